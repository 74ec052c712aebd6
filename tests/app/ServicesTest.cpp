/*
 * Tests the version text, the system report, the start of the program log and the single-instance
 * lock. FreshFolder gives each test an empty folder per process, and ReadLines reads files back
 * keeping each line's carriage return. The report tests run OSNameFromRelease on sample os-release
 * texts and check the labelled lines between two rules. The log test starts from ten existing
 * files and checks rotation and the new first file's layout. The lock test checks that a second
 * holder of a name is refused while the first exists.
 */
#include "pagelight/core/Log.h"
#include "pagelight/core/SingleInstance.h"
#include "pagelight/core/SystemReport.h"
#include "pagelight/core/Version.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace pagelight;

namespace {

fs::path FreshFolder(const std::string& name)
{
    const fs::path folder =
        fs::temp_directory_path() / ("pagelight-" + name + "-" + std::to_string(::getpid()));
    // Removing first makes the folder empty even when an earlier run with the same pid left files
    // in it.
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

std::vector<std::string> ReadLines(const fs::path& file)
{
    // Binary mode and getline on the newline keep any '\r', so the tests can check for CR LF line
    // endings.
    std::ifstream in(file, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

TEST(VersionTest, ThreeAndFourParts)
{
    // With true a zero fourth part is dropped; with false all four parts are printed.
    EXPECT_EQ(FormatVersionText({1, 5, 2, 0}, true), "1.5.2");
    EXPECT_EQ(FormatVersionText({1, 5, 2, 0}, false), "1.5.2.0");
    EXPECT_EQ(FormatVersionText({10, 0, 33, 4071}, false), "10.0.33.4071");
    // The build's own numbers come from the project's version; a missing fourth part is 0.
    const std::string project = PAGELIGHT_PROJECT_VERSION;
    // Compared with the project version's prefix of the same length, since the project version may
    // have three parts or four.
    EXPECT_EQ(GetVersionText(true), project.substr(0, GetVersionText(true).size()));
    // The four-part text is the project version itself when it has four parts, or that version
    // with ".0" appended when it has three.
    EXPECT_TRUE(GetVersionText(false) == project || GetVersionText(false) == project + ".0");
}

TEST(SystemReportTest, OSNameFromOSRelease)
{
    const struct
    {
        const char* Release;
        const char* Kernel;
        const char* Name;
    } cases[] = {
        {"NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n",
         "6.1.0-18-amd64", "Debian GNU/Linux 12 (bookworm), kernel 6.1.0-18-amd64"},
        {"PRETTY_NAME='Fedora Linux 39'", "6.5", "Fedora Linux 39, kernel 6.5"},
        {"PRETTY_NAME=Plain\\ \\\"name\\\"\n", "", "Plain \"name\""},
        {"NAME=Alpine\n", "6.6", "Linux, kernel 6.6"},
        {"", "", "Linux"},
    };
    // The cases show PRETTY_NAME wins, its quotes and backslash escapes are removed, NAME alone
    // gives just "Linux", and an empty kernel drops the kernel part.
    for (const auto& c : cases)
        EXPECT_EQ(OSNameFromRelease(c.Release, c.Kernel), c.Name) << c.Release;
    // The live name fills one report line, so it must not hold a newline.
    EXPECT_EQ(GetOSName().find('\n'), std::string::npos);
}

TEST(SystemReportTest, LinesHaveTheirLabelsAndRules)
{
    TSystemFacts facts;
    facts.OSName = "Debian";
    facts.Memory = GetMemoryText();
    facts.Metrics = GetScreenText(1024, 768);
    facts.ProgramVersion = "1.5.2.0";
    const auto lines = SystemReportLines(facts);
    // Ten lines: a rule, seven labelled lines, the same rule again and "Program begin".
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(lines[0], std::string(69, '='));
    EXPECT_EQ(lines[8], lines[0]);
    EXPECT_EQ(lines[9], "Program begin");
    EXPECT_EQ(lines[1], "System Version:  Debian");
    EXPECT_EQ(lines[5], "Metrics:         1024 X 768");
    // This label is printed even though the facts give it no value.
    EXPECT_EQ(lines[6], "Flash Player:    ");
    EXPECT_EQ(lines[7], "Program Version: 1.5.2.0");
    // The screen text joins the two numbers with " X ", zeros included.
    EXPECT_EQ(GetScreenText(0, 0), "0 X 0");
    // "7923 MB": whole mebibytes of a machine that has some.
    EXPECT_GT(std::stoll(facts.Memory), 0);
    EXPECT_EQ(facts.Memory.substr(facts.Memory.size() - 3), " MB");
}

// A start with log files 1 to 10 present shifts 1-9 up, drops 10 and begins a new file 1 with
// the system report.
TEST(SystemReportTest, StartRotatesAndBeginsWithTheReport)
{
    const fs::path folder = FreshFolder("start-log");
    for (int n = 1; n <= 10; ++n)
        std::ofstream(folder / ("log" + std::to_string(n) + ".txt")) << "run " << n << "\n";
    // Zero screen sizes make the metrics line "0 X 0", checked below.
    StartProgramLog(folder, 0, 0);
    OpenSharedLog(folder); // a command opening the log again neither rotates nor restarts it
    LogInfo("Program end");
    for (int n = 2; n <= 10; ++n)
        EXPECT_EQ(ReadLines(folder / ("log" + std::to_string(n) + ".txt")),
                  std::vector<std::string>{"run " + std::to_string(n - 1)});
    EXPECT_FALSE(fs::exists(folder / "log11.txt"));
    const auto lines = ReadLines(folder / "log1.txt");
    // Ten report lines plus the "Program end" written through the shared log.
    ASSERT_EQ(lines.size(), 11u);
    // "2026-12-13 23:50:01    " then the text, each line ended by CR LF.
    const std::string labels[] = {
        "System Version:  ", "Memory:          ", "Language:        ", "Country:         ",
        "Metrics:         ", "Flash Player:    ", "Program Version: "};
    // Each line is a 19-character timestamp and four spaces, so the text starts at column 23; the
    // labels are 17 wide, so values start at column 40.
    EXPECT_EQ(lines[0].substr(19), "    " + std::string(69, '=') + "\r");
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(lines[static_cast<std::size_t>(i + 1)].substr(23, 17), labels[i]);
    EXPECT_EQ(lines[5].substr(40), "0 X 0\r");
    // The log records the four-part version text.
    EXPECT_EQ(lines[7].substr(40), GetVersionText(false) + "\r");
    EXPECT_EQ(lines[9].substr(19), "    Program begin\r");
    EXPECT_EQ(lines[10].substr(19), "    Program end\r");
    fs::remove_all(folder);
}

TEST(SingleInstanceTest, SecondHolderIsRefusedUntilTheFirstEnds)
{
    const fs::path folder = FreshFolder("instance");
    const char* before = std::getenv("XDG_RUNTIME_DIR");
    const std::string saved = before ? before : "";
    ::setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
    // With a runtime folder set, the lock file is named after the instance name alone.
    EXPECT_EQ(TSingleInstance::LockFile("Test"), folder / "pagelight-Test.lock");
    {
        TSingleInstance first("Test");
        EXPECT_TRUE(first.IsFirst());
        TSingleInstance second("Test");
        // The same name is refused while the first holder lives; a different name has its own
        // lock.
        EXPECT_FALSE(second.IsFirst());
        TSingleInstance other("Other");
        EXPECT_TRUE(other.IsFirst());
    }
    TSingleInstance again("Test");
    // Destroying the holders at the end of the scope frees the name again.
    EXPECT_TRUE(again.IsFirst());
    // Without a runtime folder the lock goes to the temporary folder, one per user.
    ::unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(TSingleInstance::LockFile("Test").filename(),
              "pagelight-" + std::to_string(::getuid()) + "-Test.lock");
    // The variable is put back only if it was set before; otherwise it stays unset.
    if (before)
        ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
    fs::remove_all(folder);
}

} // namespace
