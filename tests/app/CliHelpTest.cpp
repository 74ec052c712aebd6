// The help, version and log of pagelight-cli, run as a program.
#include "pagelight/core/Version.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

struct TRun
{
    int Status = -1;
    std::string Out;
};

TRun RunCli(const std::string& command)
{
    TRun run;
    FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
    if (!pipe)
        return run;
    std::array<char, 4096> buffer;
    std::size_t got;
    while ((got = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        run.Out.append(buffer.data(), got);
    const int status = ::pclose(pipe);
    run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

std::string ReadText(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

const std::string Cli = PAGELIGHT_CLI;
const char* const CommandNames[] = {"inspect", "info", "convert", "extract"};

TEST(CliHelpTest, EveryCommandHasHelpAndVersion)
{
    const std::string version = "pagelight-cli " + pagelight::GetVersionText(true) + "\n";
    for (const std::string args : {"--version", "convert --version", "info a.pdf --version"}) {
        const TRun run = RunCli(Cli + " " + args);
        EXPECT_EQ(run.Status, 0) << args;
        EXPECT_EQ(run.Out, version) << args;
    }
    for (const std::string command : CommandNames) {
        for (const std::string flag : {"--help", "-h"}) {
            const TRun run = RunCli(Cli + " " + command + " " + flag);
            EXPECT_EQ(run.Status, 0) << command;
            EXPECT_EQ(run.Out.rfind("usage: pagelight-cli " + command, 0), 0u) << run.Out;
        }
    }
    const TRun general = RunCli(Cli + " --help");
    EXPECT_EQ(general.Status, 0);
    for (const std::string command : CommandNames)
        EXPECT_NE(general.Out.find("pagelight-cli " + command), std::string::npos) << command;
    // After an option that takes a value, "--help" is that value: here a password.
    EXPECT_EQ(RunCli(Cli + " info --password --help /nonexistent.pdf").Status, 3);
    EXPECT_EQ(RunCli(Cli + " frobnicate --help").Status, 2);
}

// The options a command's help names: "-x" or "--word-word" after a space, "[", "," or "(".
std::set<std::string> HelpOptions(const std::string& command)
{
    std::set<std::string> options;
    const std::string help = RunCli(Cli + " " + command + " --help").Out;
    for (std::size_t k = 0; k + 1 < help.size(); ++k) {
        const bool starts =
            help[k] == '-' &&
            (k == 0 || std::string_view(" \n[,(").find(help[k - 1]) != std::string_view::npos);
        if (!starts)
            continue;
        std::size_t end = k + 1;
        if (help[end] == '-')
            ++end;
        const auto word = [](char c) { return (c >= 'a' && c <= 'z') || c == '-'; };
        const bool digitOrUpper = (help[end] >= '0' && help[end] <= '9') ||
                                  (help[end] >= 'A' && help[end] <= 'Z');
        if (end >= help.size() || (!word(help[end]) && !(end == k + 1 && digitOrUpper)))
            continue;
        if (digitOrUpper)
            ++end; // a one-letter option such as -0 or -R
        else
            while (end < help.size() && word(help[end]))
                ++end;
        options.insert(help.substr(k, end - k));
        k = end;
    }
    return options;
}

// Every option a help text names is described in the manual page.
TEST(CliHelpTest, ManualPageDescribesEveryOption)
{
    std::string manual = ReadText(fs::path(PAGELIGHT_SOURCE_DIR) / "docs" / "pagelight-cli.1");
    ASSERT_FALSE(manual.empty());
    for (std::size_t at; (at = manual.find("\\-")) != std::string::npos;)
        manual.erase(at, 1); // roff's "\-" is a plain hyphen
    std::set<std::string> options;
    for (const std::string command : CommandNames)
        options.merge(HelpOptions(command));
    EXPECT_GE(options.size(), 19u);
    for (const std::string& name : options)
        EXPECT_NE(manual.find(name), std::string::npos) << name;
    for (const std::string command : CommandNames)
        EXPECT_NE(manual.find(".BI " + command), std::string::npos) << command;
}

// The completions of each shell offer every command and every option of convert's help.
TEST(CliHelpTest, CompletionsOfferEveryOption)
{
    const fs::path folder = fs::path(PAGELIGHT_SOURCE_DIR) / "app" / "cli" / "completions";
    struct TShell
    {
        const char* File;
        // How the script spells an option.
        std::string (*Spelling)(const std::string& option);
    };
    const TShell shells[] = {
        {"pagelight-cli.bash", [](const std::string& o) { return " " + o + " "; }},
        {"_pagelight-cli", [](const std::string& o) { return o + "["; }},
        {"pagelight-cli.fish",
         [](const std::string& o) {
             return o[1] == '-' ? "-l " + o.substr(2) + " " : "-s " + o.substr(1) + " ";
         }},
    };
    const std::set<std::string> options = HelpOptions("convert");
    EXPECT_GE(options.size(), 18u);
    for (const TShell& shell : shells) {
        std::string script = ReadText(folder / shell.File);
        ASSERT_FALSE(script.empty()) << shell.File;
        std::replace(script.begin(), script.end(), '\n', ' ');
        for (const std::string command : CommandNames)
            EXPECT_NE(script.find(command), std::string::npos) << shell.File << " " << command;
        for (const std::string& option : options) {
            if (option == "-h" || option == "--help" || option == "--version")
                continue; // spelled once for every command
            EXPECT_NE(script.find(shell.Spelling(option)), std::string::npos)
                << shell.File << " " << option;
        }
    }
}

// A command run from a copy of the program writes its log beside that copy: the former logs move
// up, the new log1.txt holds the system report, and the run ends with "Program end".
TEST(CliHelpTest, CommandRunWritesTheLog)
{
    const fs::path folder =
        fs::temp_directory_path() / ("pagelight-cli-log-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder / "Log");
    fs::copy_file(Cli, folder / "pagelight-cli");
    std::ofstream(folder / "Log" / "log3.txt") << "older run\n";

    EXPECT_EQ(RunCli((folder / "pagelight-cli").string() + " --help").Status, 0);
    EXPECT_FALSE(fs::exists(folder / "Log" / "log1.txt")); // help alone is no run
    EXPECT_EQ(
        RunCli((folder / "pagelight-cli").string() + " inspect " + PAGELIGHT_SAMPLE_PDF).Status, 0);
    EXPECT_EQ(ReadText(folder / "Log" / "log4.txt"), "older run\n");
    const std::string log = ReadText(folder / "Log" / "log1.txt");
    EXPECT_NE(log.find("    Metrics:         0 X 0\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("    Program begin\r\n"), std::string::npos) << log;
    EXPECT_EQ(log.substr(log.size() - 17), "    Program end\r\n") << log;
    fs::remove_all(folder);
}

} // namespace
