/*
 * Exercises the settings file app.cfg that LoadConfig and SaveConfigValue keep in a folder,
 * together with the in-memory copy CurrentConfig returns. Each test gets its own empty temporary
 * folder, writes or damages the file by hand, then checks both the exact bytes on disk and the
 * values in memory. Loading a missing or damaged file leaves the defaults, built on
 * GetMyDocumentsFolder. Saving rewrites the whole file, indented, with its other elements kept in
 * order. A failed save reports false yet still changes the value in memory.
 */
#include "pagelight/core/Config.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace pagelight;

namespace {

class ConfigTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The process id and the test name keep parallel runs and separate tests from sharing one
        // file.
        Folder = fs::temp_directory_path() /
                 ("pagelight-config-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears whatever an earlier run left behind, so each test starts without app.cfg.
        fs::remove_all(Folder);
        fs::create_directories(Folder);
    }
    void TearDown() override { fs::remove_all(Folder); }

    std::string ReadFile() const
    {
        // Binary mode keeps the bytes as written, so the comparisons below see every line feed
        // exactly.
        std::ifstream in(Folder / "app.cfg", std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    void WriteFile(const std::string& text) const
    {
        // The temporary stream is closed at the end of the statement, so the text is on disk
        // before the code under test reads it.
        std::ofstream(Folder / "app.cfg", std::ios::binary) << text;
    }

    fs::path Folder;
};

TEST_F(ConfigTest, MissingFileIsWrittenWithTheDefaults)
{
    const std::string documents = GetMyDocumentsFolder();
    ASSERT_FALSE(documents.empty());
    // The expected paths are made by appending to this folder, which only works if it ends in a
    // slash.
    EXPECT_EQ(documents.back(), '/');

    LoadConfig(Folder);
    EXPECT_EQ(ReadFile(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                          "<Path>\n"
                          "  <OutputPath>" +
                              documents +
                              "Zelvano/Pagelight Output</OutputPath>\n"
                              "  <OpenPath>" +
                              documents +
                              "</OpenPath>\n"
                              "</Path>\n");
    EXPECT_EQ(CurrentConfig().OutputPath, documents + "Zelvano/Pagelight Output");
    EXPECT_EQ(CurrentConfig().OpenPath, documents);
}

TEST_F(ConfigTest, SavingKeepsOtherElementsAndTheirOrder)
{
    WriteFile("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Path><Skin>blue</Skin>"
              "<OutputPath>/old</OutputPath><OpenPath>/open</OpenPath>"
              "<Extra a=\"1\"><Inner>x</Inner></Extra></Path>\n");
    // Non-ASCII names and XML's special characters survive the round trip.
    const std::string folder = "/home/ünï/R&D <2026>";
    ASSERT_TRUE(SaveConfigValue(Folder, "OutputPath", folder));
    // The file comes back indented by two spaces per level, with & and < escaped but > and the
    // non-ASCII bytes left as they are.
    EXPECT_EQ(ReadFile(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                          "<Path>\n"
                          "  <Skin>blue</Skin>\n"
                          "  <OutputPath>/home/ünï/R&amp;D &lt;2026></OutputPath>\n"
                          "  <OpenPath>/open</OpenPath>\n"
                          "  <Extra a=\"1\">\n"
                          "    <Inner>x</Inner>\n"
                          "  </Extra>\n"
                          "</Path>\n");
    EXPECT_EQ(CurrentConfig().OutputPath, folder);

    // Loading again turns the escaped text back into the original string.
    LoadConfig(Folder);
    EXPECT_EQ(CurrentConfig().OutputPath, folder);
    EXPECT_EQ(CurrentConfig().OpenPath, "/open");
}

TEST_F(ConfigTest, MissingElementIsAppended)
{
    WriteFile("<Path><OutputPath>/out</OutputPath></Path>");
    ASSERT_TRUE(SaveConfigValue(Folder, "OpenPath", "/added"));
    EXPECT_EQ(ReadFile(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                          "<Path>\n"
                          "  <OutputPath>/out</OutputPath>\n"
                          "  <OpenPath>/added</OpenPath>\n"
                          "</Path>\n");
    // Only the first element of a name is the setting.
    WriteFile("<Path><OpenPath>/first</OpenPath><OpenPath>/second</OpenPath></Path>");
    ASSERT_TRUE(SaveConfigValue(Folder, "OpenPath", "/new"));
    // The first OpenPath takes the new value and the second stays right after it, unchanged.
    EXPECT_NE(ReadFile().find("<OpenPath>/new</OpenPath>\n  <OpenPath>/second</OpenPath>"),
              std::string::npos);
}

TEST_F(ConfigTest, DamagedFileIsReplacedByTheDefaults)
{
    // Well-formed but nested deeper than any settings file.
    std::string deep;
    // 100000 levels of nesting, well-formed, yet still treated as damaged.
    for (int k = 0; k < 100000; ++k)
        deep += "<a>";
    for (int k = 0; k < 100000; ++k)
        deep += "</a>";
    const std::string damaged[] = {"<Path><OutputPath>/out</Outpu", "", "not xml at all",
                                   "<Path><Deep>" + deep + "</Deep></Path>"};
    for (const std::string& text : damaged) {
        WriteFile(text);
        // The return value is not checked here; the test only looks at what the next load finds.
        SaveConfigValue(Folder, "OpenPath", "/x"); // the value goes into the default file
        LoadConfig(Folder);
        EXPECT_EQ(CurrentConfig().OpenPath, "/x") << text.substr(0, 40);
        EXPECT_EQ(CurrentConfig().OutputPath, GetMyDocumentsFolder() + "Zelvano/Pagelight Output");
    }
}

TEST_F(ConfigTest, UnwritableFolderFailsWithoutThrowing)
{
    std::ofstream(Folder / "blocker") << "a file where a folder should be";
    // A regular file where the folder should be makes the write fail, and the call must return
    // false rather than throw.
    EXPECT_FALSE(SaveConfigValue(Folder / "blocker", "OpenPath", "/a"));
    // The value in memory changes even though nothing reached the disk.
    EXPECT_EQ(CurrentConfig().OpenPath, "/a");
}

} // namespace
