// The remembered folders, kept in "app.cfg": an XML file with the root "Path" and one child per
// setting ("OutputPath", "OpenPath"); children of other names are kept as they are.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace pagelight {

// Texts are UTF-8.
struct TConfig
{
    std::string OutputPath; // where converted images go
    std::string OpenPath;   // start folder of the open dialog
};

// The user's documents folder with a trailing "/" (QStandardPaths::DocumentsLocation).
std::string GetMyDocumentsFolder();

// The process's settings as last loaded or saved (empty texts before the first load).
TConfig CurrentConfig();

// Writes folder/app.cfg with the defaults: "OutputPath" the documents folder followed by
// "Zelvano/Pagelight Output", "OpenPath" the documents folder with its trailing "/".
// False when the file cannot be written.
bool CreateDefaultConfig(const std::filesystem::path& folder);

// Reads folder/app.cfg into the process's settings, writing the default file first when it is
// missing. A file that is not well-formed XML is logged and replaced by the default file.
void LoadConfig(const std::filesystem::path& folder);

// Sets the text of the first root child named `name` in folder/app.cfg, appending the element
// when there is none, and saves the file; then updates the process's settings when the name is
// "OutputPath" or "OpenPath". A missing or unreadable file is made from the defaults first.
// False when the file cannot be written (logged).
bool SaveConfigValue(const std::filesystem::path& folder, std::string_view name,
                     std::string_view text);
// The same on the program's own settings file (ConfigFolder()).
bool SaveConfigValue(std::string_view name, std::string_view text);

} // namespace pagelight
