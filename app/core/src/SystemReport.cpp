#include "pagelight/core/SystemReport.h"

#include "pagelight/core/Version.h"

#include <cstdio>
#include <iterator>

#include <langinfo.h>
#include <locale.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace pagelight {

namespace {

// An os-release file is a few hundred bytes; more is not one.
constexpr std::size_t MaxOSReleaseBytes = 64 * 1024;
// The locale texts had room for 19 characters with the terminating zero.
constexpr std::size_t MaxLocaleText = 18;

// A value as the shell would read it: quotes removed, backslash escapes resolved.
std::string Unquote(std::string_view value)
{
    std::string text;
    char quote = 0;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (quote == 0 && (c == '"' || c == '\'')) {
            quote = c;
        } else if (c == quote) {
            quote = 0;
        } else if (c == '\\' && quote != '\'' && i + 1 < value.size()) {
            text += value[++i];
        } else {
            text += c;
        }
    }
    return text;
}

std::string ReadSmallFile(const char* name)
{
    // stdio, not a file stream, which would set up the C++ locale machinery for one read.
    std::string text;
    std::FILE* in = std::fopen(name, "rb");
    if (in == nullptr)
        return text;
    text.resize(MaxOSReleaseBytes);
    text.resize(std::fread(text.data(), 1, text.size(), in));
    std::fclose(in);
    return text;
}

// The system locale's language and territory in English, as the C library's locale data
// names them ("English", "United States"); empty when it names none or the text is too long.
// Read without Qt: the command-line program must not load it to write its log.
void LocaleNames(std::string& language, std::string& country)
{
    const locale_t system = newlocale(LC_IDENTIFICATION_MASK, "", static_cast<locale_t>(nullptr));
    if (system == static_cast<locale_t>(nullptr))
        return;
    auto text = [&](nl_item item) {
        const char* value = nl_langinfo_l(item, system);
        const std::string name = value != nullptr ? value : "";
        return name.size() > MaxLocaleText ? std::string() : name;
    };
    language = text(_NL_IDENTIFICATION_LANGUAGE);
    country = text(_NL_IDENTIFICATION_TERRITORY);
    freelocale(system);
}

} // namespace

std::string OSNameFromRelease(std::string_view osRelease, std::string_view kernel)
{
    std::string name = "Linux";
    while (!osRelease.empty()) {
        const std::size_t end = osRelease.find('\n');
        const std::string_view line = osRelease.substr(0, end);
        osRelease = end == std::string_view::npos ? std::string_view() : osRelease.substr(end + 1);
        constexpr std::string_view Key = "PRETTY_NAME=";
        if (line.substr(0, Key.size()) == Key) {
            std::string value = Unquote(line.substr(Key.size()));
            if (!value.empty())
                name = std::move(value);
        }
    }
    if (!kernel.empty()) {
        name += ", kernel ";
        name += kernel;
    }
    return name;
}

std::string GetOSName()
{
    std::string release = ReadSmallFile("/etc/os-release");
    if (release.empty())
        release = ReadSmallFile("/usr/lib/os-release");
    utsname system{};
    const bool haveKernel = ::uname(&system) == 0;
    return OSNameFromRelease(release, haveKernel ? system.release : "");
}

std::string GetMemoryText()
{
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    const unsigned long long bytes =
        pages > 0 && pageSize > 0
            ? static_cast<unsigned long long>(pages) * static_cast<unsigned long long>(pageSize)
            : 0;
    return std::to_string(bytes >> 20) + " MB";
}

std::string GetScreenText(int width, int height)
{
    return std::to_string(width) + " X " + std::to_string(height);
}

TSystemFacts ReadSystemFacts(int screenWidth, int screenHeight)
{
    TSystemFacts facts;
    facts.OSName = GetOSName();
    facts.Memory = GetMemoryText();
    LocaleNames(facts.Language, facts.Country);
    facts.Metrics = GetScreenText(screenWidth, screenHeight);
    facts.ProgramVersion = GetVersionText(false);
    return facts;
}

std::vector<std::string> SystemReportLines(const TSystemFacts& facts)
{
    const std::string rule(69, '=');
    return {rule,
            "System Version:  " + facts.OSName,
            "Memory:          " + facts.Memory,
            "Language:        " + facts.Language,
            "Country:         " + facts.Country,
            "Metrics:         " + facts.Metrics,
            "Flash Player:    " + facts.FlashPlayer,
            "Program Version: " + facts.ProgramVersion,
            rule,
            "Program begin"};
}

void WriteSystemReport(TLog& log, int screenWidth, int screenHeight)
{
    for (const std::string& line : SystemReportLines(ReadSystemFacts(screenWidth, screenHeight)))
        log.WriteInfo(line);
}

TLog& StartProgramLog(const std::filesystem::path& logFolder, int screenWidth, int screenHeight)
{
    TLog& log = OpenSharedLog(logFolder);
    WriteSystemReport(log, screenWidth, screenHeight);
    return log;
}

} // namespace pagelight
