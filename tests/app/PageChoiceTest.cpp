#include "pagelight/core/PageChoice.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace pagelight;

namespace {

TEST(PageChoice, RangeTexts)
{
    struct
    {
        const char* Text;
        int Count;
        std::vector<int> Pages;
    } cases[] = {{"1,3,5-7", 10, {1, 3, 5, 6, 7}},
                 {",2,4", 10, {2, 4}},
                 {"7-5", 10, {5, 6, 7}},
                 {"0,99", 10, {}},
                 {"[1,3,5-7]", 6, {1, 3, 5, 6}},
                 {"abc", 6, {}},
                 {"3,3,1-2,2", 5, {1, 2, 3}},
                 {"1-999999999999999", 3, {1, 2, 3}},
                 {"2-", 5, {}},
                 {"1--3", 5, {}}};
    for (const auto& c : cases)
        EXPECT_EQ(ParsePageRange(c.Text, c.Count), c.Pages) << c.Text;
}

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

} // namespace
