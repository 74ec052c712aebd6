#include "pagelight/core/PageChoice.h"
#include "FacadeFixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>

using namespace pagelight;

namespace {

TEST(PageChoice, OddAndEvenExpand)
{
    EXPECT_EQ(ExpandPageChoice("Odd", 5), "1,3,5");
    EXPECT_EQ(ExpandPageChoice("Event", 6), "2,4,6");
    EXPECT_EQ(ExpandPageChoice("even", 1), "2"); // names no page: the whole file converts
    EXPECT_EQ(ExpandPageChoice("1-3", 9), "1-3");
}

TEST(OutputFolders, NextFreeNameIsCreated)
{
    namespace fs = std::filesystem;
    const fs::path base = fs::temp_directory_path() / "pagelight-folders-test";
    fs::remove_all(base);
    EXPECT_EQ(FolderForFile(base / "report.v2.pdf"), base / "report.v2");
    EXPECT_EQ(MakeUniqueFolder(base / "N"), base / "N");
    EXPECT_EQ(MakeUniqueFolder(base / "N"), base / "N_1");
    EXPECT_EQ(MakeUniqueFolder(base / "N"), base / "N_2");
    EXPECT_TRUE(fs::is_directory(base / "N_2"));
    // A name of the longest length leaves room for its number, cut between characters.
    const std::string longest = std::string(253, 'n') + "\xC3\xA9";
    EXPECT_EQ(MakeUniqueFolder(base / longest), base / longest);
    EXPECT_EQ(MakeUniqueFolder(base / longest), base / (std::string(253, 'n') + "_1"));
    EXPECT_EQ(FitName(std::string(251, 'n') + "\xC3\xA9n", "_10"), std::string(251, 'n') + "_10");
    fs::remove_all(base);
}

TEST(ConvertCommand, WritesNumberedImagesAndReportsFailures)
{
    namespace fs = std::filesystem;
    const fs::path out = fs::temp_directory_path() / "pagelight-convert-test";
    fs::remove_all(out);
    const std::string cli = PAGELIGHT_CLI;
    const std::string run = cli + " convert " PAGELIGHT_SAMPLE_PDF " -o " + out.string() +
                            " -f png -r 20 -p Even 2>/dev/null";
    EXPECT_EQ(std::system(run.c_str()), 0);
    EXPECT_TRUE(fs::exists(out / "sample" / "1.png"));
    EXPECT_FALSE(fs::exists(out / "sample" / "2.png"));
    // A missing file fails with status 1; a bad option is a usage error (2).
    EXPECT_EQ(WEXITSTATUS(std::system(
                  (cli + " convert /nonexistent.pdf -o " + out.string() + " 2>/dev/null").c_str())),
              1);
    EXPECT_EQ(WEXITSTATUS(std::system(
                  (cli + " convert " PAGELIGHT_SAMPLE_PDF " -f xyz 2>/dev/null").c_str())),
              2);
    fs::remove_all(out);
}

// The exit status of a shell command line, or -1 when it ended by a signal (an abort).
int ExitStatus(const std::string& command)
{
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ReadText(const std::filesystem::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(ConvertCommand, RefusesFilesWhosePasswordIsNotAccepted)
{
    namespace fs = std::filesystem;
    using namespace pagelight::test;
    const fs::path out = fs::temp_directory_path() / "pagelight-convert-password";
    fs::remove_all(out);
    fs::create_directories(out);
    const fs::path locked = out / "locked.pdf";
    std::ofstream(locked, std::ios::binary) << EncryptedFile(RC4Revision4, RC4Revision4Title);
    const std::string cli = PAGELIGHT_CLI;
    const std::string errors = (out / "errors.txt").string();
    // Missing and wrong passwords: refused with info's words, no folder, the next file goes on.
    for (const char* password : {"", " --password wrong"}) {
        const std::string run = cli + " convert " + locked.string() +
                                " " PAGELIGHT_SAMPLE_PDF " -o " + out.string() + " -f png -r 10" +
                                password + " 2>" + errors;
        EXPECT_EQ(ExitStatus(run), 1) << password;
        EXPECT_NE(ReadText(errors).find(locked.string() + ": the password was not accepted\n"),
                  std::string::npos)
            << ReadText(errors);
        EXPECT_FALSE(fs::exists(out / "locked")) << password;
        EXPECT_TRUE(fs::exists(out / "sample" / "2.png")) << password;
        fs::remove_all(out / "sample");
    }
    // The right one converts.
    EXPECT_EQ(ExitStatus(cli + " convert " + locked.string() + " -o " + out.string() +
                         " -f png -r 10 --password user 2>/dev/null"),
              0);
    EXPECT_TRUE(fs::exists(out / "locked" / "1.png"));
    fs::remove_all(out);
}

TEST(ConvertCommand, PagesWithoutMemoryFailAlone)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer cannot run under a virtual memory limit";
#else
    namespace fs = std::filesystem;
    const fs::path out = fs::temp_directory_path() / "pagelight-convert-memory";
    fs::remove_all(out);
    fs::create_directories(out);
    const std::string errors = (out / "errors.txt").string();
    // Two pages of 4,000 x 4,000 pixels: each raster (64 MB) and its BMP bytes (48 MB) do not
    // all fit in a 200 MB address space, so allocations fail on both worker threads. Every
    // page is reported and both files are attempted.
    const fs::path big = out / "big.pdf";
    std::ofstream(big, std::ios::binary) << pagelight::test::BuildPDF(
        "%PDF-1.4\n"
        "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
        "2 0 obj\n<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 4000 4000] "
        ">>\nendobj\n"
        "3 0 obj\n<< /Type /Page /Parent 2 0 R >>\nendobj\n"
        "4 0 obj\n<< /Type /Page /Parent 2 0 R >>\nendobj\n"
        "{xref}trailer\n<< /Size {size} /Root 1 0 R >>\nstartxref\n{startxref}\n%%EOF\n");
    const std::string run = "ulimit -v 200000; " + std::string(PAGELIGHT_CLI) + " convert " +
                            big.string() + " " + big.string() + " -o " + out.string() +
                            " -f bmp 2>" + errors;
    EXPECT_EQ(ExitStatus(run), 1);
    const std::string text = ReadText(errors);
    EXPECT_NE(text.find("not enough memory"), std::string::npos) << text;
    // Every page of both files was attempted (and no folder without an image is left).
    std::size_t failures = 0;
    for (std::size_t at = text.find("not enough memory"); at != std::string::npos;
         at = text.find("not enough memory", at + 1))
        ++failures;
    EXPECT_EQ(failures, 4U) << text;
    EXPECT_FALSE(fs::exists(out / "big_1")) << text;
    fs::remove_all(out);
#endif
}

} // namespace
