#include "pagelight/core/SystemReport.h"

#include "pagelight/core/Version.h"

#include <QLocale>
#include <QString>

#include <fstream>
#include <iterator>

#include <sys/utsname.h>
#include <unistd.h>

namespace pagelight {

namespace {

// An os-release file is a few hundred bytes; more is not one.
constexpr std::size_t MaxOSReleaseBytes = 64 * 1024;
// The locale texts had room for 19 characters with the terminating zero.
constexpr qsizetype MaxLocaleText = 18;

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
    std::ifstream in(name, std::ios::binary);
    std::string text;
    if (!in)
        return text;
    text.resize(MaxOSReleaseBytes);
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    return text;
}

std::string LocaleText(const QString& name)
{
    if (name.size() > MaxLocaleText)
        return {};
    const QByteArray bytes = name.toUtf8();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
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
    const QLocale locale = QLocale::system();
    TSystemFacts facts;
    facts.OSName = GetOSName();
    facts.Memory = GetMemoryText();
    if (locale.language() != QLocale::AnyLanguage)
        facts.Language = LocaleText(QLocale::languageToString(locale.language()));
    if (locale.territory() != QLocale::AnyTerritory)
        facts.Country = LocaleText(QLocale::territoryToString(locale.territory()));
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
