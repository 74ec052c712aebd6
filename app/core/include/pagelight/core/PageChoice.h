// Page choices of the file list and the output folders of a conversion.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace pagelight {

// "Odd" gives 1,3,5 ... and "Event" (also "Even", any case) 2,4,6 ... up to pageCount (the first
// number is always written); any other text comes back unchanged. The pages of a range text are
// read by the engine alone (TVintrel::PageRangePages), as the conversion keeps them.
std::string ExpandPageChoice(std::string_view choice, int pageCount);

// The file's folder joined with its name without extension: /out/report.pdf gives /out/report.
std::filesystem::path FolderForFile(const std::filesystem::path& file);

// `name` + `suffix` as a file name of at most 255 bytes: the name is shortened (never inside a
// UTF-8 sequence) when the whole would be longer.
std::string FitName(const std::string& name, const std::string& suffix);

// The first of folder, folder_1, folder_2 ... that does not exist yet, created with its parents
// (a long name is shortened to leave room for its number).
// Throws std::filesystem::filesystem_error when it cannot be created.
std::filesystem::path MakeUniqueFolder(const std::filesystem::path& folder);

} // namespace pagelight
