// The facts about the machine that every start writes into the log.
#pragma once

#include "pagelight/core/Log.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace pagelight {

struct TSystemFacts
{
    std::string OSName;
    std::string Memory;
    std::string Language;
    std::string Country;
    std::string Metrics;
    std::string FlashPlayer; // there is no such plug-in here: always empty
    std::string ProgramVersion;
};

// PRETTY_NAME of an os-release text ("Linux" when it has none) and the kernel release:
// "Debian GNU/Linux 12 (bookworm), kernel 6.1.0-18-amd64".
std::string OSNameFromRelease(std::string_view osRelease, std::string_view kernel);
// The same from /etc/os-release (else /usr/lib/os-release) and uname.
std::string GetOSName();
// Total physical memory in whole mebibytes: "7923 MB".
std::string GetMemoryText();
// "1024 X 768"; the CLI and a headless start pass 0 and 0.
std::string GetScreenText(int width, int height);

// Everything above, with the system locale's language and country in English (empty when the
// locale names none or the name is longer than 18 characters) and the four-part version.
TSystemFacts ReadSystemFacts(int screenWidth, int screenHeight);

// A line of 69 "=", seven lines of a 17-character label and its value, the "=" line again and
// "Program begin".
std::vector<std::string> SystemReportLines(const TSystemFacts& facts);

// Writes those lines with WriteInfo.
void WriteSystemReport(TLog& log, int screenWidth, int screenHeight);

// The start of every run: rotates the logs in logFolder, makes the shared log on log1.txt and
// writes the system report into it. The run ends with LogInfo("Program end").
TLog& StartProgramLog(const std::filesystem::path& logFolder, int screenWidth, int screenHeight);

} // namespace pagelight
