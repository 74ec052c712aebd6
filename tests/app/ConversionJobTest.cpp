/*
 * Exercises TConversionJob, ConvertPage and the file probes against small PDFs built in the test,
 * then checks the image files, the job's log and the events an observer receives. The fixture
 * gives each test its own folder with an input folder and a log, and Convert builds the output
 * folder list, runs one job and keeps the folders it used. TRecorder records the observer's events
 * as text and can raise the job's stop flag from inside a progress callback. Image checks read BMP
 * and PNG headers, and BMP pixels, straight from the bytes, so a page's size, rotation and crop
 * can be checked without a decoder. Some tests call ConvertPage and RenderThumbnailPage directly,
 * without a job.
 */
#include "pagelight/core/ConversionJob.h"
#include "BlankReferences.h"
#include "FacadeFixtures.h"
#include "pagelight/core/Log.h"
#include "pagelight/core/PdfFiles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <map>
#include <sstream>

#include <sys/resource.h>
#include <zlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace pagelight;
namespace fs = std::filesystem;

namespace {

// One page of a generated PDF: media box size in points, /Rotate value, and its content stream, by
// default a 20 by 20 filled square at the origin.
struct TPageSpec
{
    int Width = 200;
    int Height = 100;
    int Rotate = 0;
    std::string Content = "0 0 20 20 re f";
};

// pageKeys: more entries for every page dictionary.
std::string PagesPDF(const std::vector<TPageSpec>& pages, const std::string& pageKeys = "")
{
    // Object references listed in the page tree's /Kids array.
    std::string kids;
    std::string objects;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        // Objects 1 and 2 are the catalog and the page tree, so page i is object 3 + 2i and its
        // content stream is the next object; for example i = 1 gives objects 5 and 6.
        const int page = 3 + 2 * static_cast<int>(i);
        kids += std::to_string(page) + " 0 R ";
        objects += std::to_string(page) + " 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " +
                   std::to_string(pages[i].Width) + " " + std::to_string(pages[i].Height) + "] " +
                   pageKeys + " /Rotate " + std::to_string(pages[i].Rotate) + " /Contents " +
                   std::to_string(page + 1) + " 0 R >>\nendobj\n" + std::to_string(page + 1) +
                   " 0 obj\n<< /Length {len} >>\nstream\n" + pages[i].Content +
                   "\nendstream\nendobj\n";
    }
    // pageKeys goes into every page dictionary, just before /Rotate.
    return test::BuildPDF("%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
                          "2 0 obj\n<< /Type /Pages /Kids [" +
                          kids + "] /Count " + std::to_string(pages.size()) + " >>\nendobj\n" +
                          objects +
                          "{xref}trailer\n<< /Size {size} /Root 1 0 R >>\nstartxref\n"
                          "{startxref}\n%%EOF\n");
}

// n pages told apart by their widths: page p is 100 + 10p points wide.
std::string NumberedPages(int n)
{
    std::vector<TPageSpec> pages;
    for (int p = 1; p <= n; ++p)
        pages.push_back({100 + 10 * p, 100, 0, "0 0 " + std::to_string(p * 5) + " 30 re f"});
    return PagesPDF(pages);
}

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::uint32_t LE32(const std::string& b, std::size_t at)
{
    // Little-endian, as BMP headers store their numbers.
    return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}

std::uint32_t BE32(const std::string& b, std::size_t at)
{
    // Big-endian, as PNG headers store their numbers.
    return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) << 24 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3]));
}

// Width and height of a BMP or PNG file.
std::pair<int, int> ImageSize(const fs::path& path)
{
    const std::string b = ReadFile(path);
    // BMP keeps its width at offset 18 and its height at 22; a negative height marks a top-down
    // file, hence the absolute value.
    if (b.size() > 26 && b.compare(0, 2, "BM") == 0)
        return {static_cast<int>(LE32(b, 18)), std::abs(static_cast<std::int32_t>(LE32(b, 22)))};
    // The PNG signature has the letters PNG at bytes 1 to 3, and the IHDR chunk's width and height
    // sit at offsets 16 and 20.
    if (b.size() > 24 && b.compare(1, 3, "PNG") == 0)
        return {static_cast<int>(BE32(b, 16)), static_cast<int>(BE32(b, 20))};
    // Any other file, or one too short, gives 0 by 0.
    return {0, 0};
}

// Whether pixel (x, y), counted from the top, of a 24-bit bottom-up BMP is dark.
bool DarkBMPPixel(const std::string& b, int x, int y)
{
    const int width = static_cast<int>(LE32(b, 18));
    const int height = static_cast<int>(LE32(b, 22));
    // Each row is padded to a multiple of four bytes: a width of 201 takes 603 bytes, stored as
    // 604.
    const std::size_t stride = (static_cast<std::size_t>(width) * 3 + 3) / 4 * 4;
    // The pixel data starts at the offset kept at byte 10, and the last stored row is the top one.
    // This assumes a positive height.
    const std::size_t at = LE32(b, 10) + static_cast<std::size_t>(height - 1 - y) * stride +
                           static_cast<std::size_t>(x) * 3;
    // Only the first byte of the pixel (blue in BMP order) is tested; black marks and a white
    // background are enough for that.
    return static_cast<unsigned char>(b[at]) < 128;
}

std::vector<std::string> Files(const fs::path& folder)
{
    std::vector<std::string> names;
    std::error_code error;
    // The error_code overload turns a missing folder into an empty list instead of an exception.
    for (const auto& entry : fs::directory_iterator(folder, error))
        names.push_back(entry.path().filename().string());
    // Sorted, so comparisons do not depend on the order the directory returns.
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> LogLines(const fs::path& file)
{
    std::vector<std::string> lines;
    std::istringstream text(ReadFile(file));
    for (std::string line; std::getline(text, line);)
        lines.push_back(line);
    return lines;
}

class TRecorder : public TConversionObserver
{
public:
    void OnFileStart(std::size_t fileIndex) override
    {
        Events.push_back("start " + std::to_string(fileIndex));
    }
    void OnProgress(const TConversionProgress& p) override
    {
        // State must be set before the job runs (Convert does so); a true answer from StopAt asks
        // the job to stop.
        if (StopAt && StopAt(p))
            State->Stop = true;
        // Counts every progress callback, including the one that raised the stop.
        ++Progress;
    }
    void OnProblem(const TConversionProblem& problem) override
    {
        Events.push_back((problem.Failed ? "failed " : "note ") + problem.Text);
    }
    void OnCancelled() override { Events.push_back("cancelled"); }
    void OnFinished(const TConversionSummary& s) override
    {
        Summary = s;
        Events.push_back("finished");
    }

    std::shared_ptr<TConversionState> State;
    std::function<bool(const TConversionProgress&)> StopAt;
    std::vector<std::string> Events;
    int Progress = 0;
    TConversionSummary Summary;
};

// A folder of its own for each test, with the job's log in it.
class ConversionJob : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Root = fs::temp_directory_path() /
               ("pagelight-job-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(Root);
        fs::create_directories(Root / "in");
        // The job's log goes into the test folder, where the tests read it line by line.
        Log = std::make_unique<TLog>(Root / "log.txt");
        Settings.Log = Log.get();
        // BMP by default, which DarkBMPPixel can read.
        Settings.Format = TOutputFormat::BMP;
    }
    void TearDown() override { fs::remove_all(Root); }

    fs::path Source(const std::string& name, const std::string& bytes)
    {
        const fs::path path = Root / "in" / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    TConversionSummary Convert(std::vector<TConversionInput> files, TRecorder* recorder = nullptr)
    {
        // Output folders are laid out before the job starts, one per input, under the out folder.
        auto folders = MakeOutputFolderList(files, Root / "out", Log.get());
        TConversionJob job(std::move(files), std::move(folders), Settings, recorder);
        if (recorder != nullptr)
            recorder->State = job.State();
        const TConversionSummary summary = job.Run();
        // Read back after Run, as these are the folders the job actually used, for example N_1
        // once N exists.
        Folders = job.OutputFolders();
        return summary;
    }

    fs::path Root;
    std::unique_ptr<TLog> Log;
    TConversionSettings Settings;
    std::vector<fs::path> Folders;
};

TEST_F(ConversionJob, NamesFoldersAfterTheFileAndImagesByPosition)
{
    const fs::path file = Source("N.pdf", NumberedPages(3));
    Settings.Format = TOutputFormat::JPEG;
    TRecorder recorder;
    EXPECT_EQ(Convert({{file.string(), "", "All"}}, &recorder).PagesWritten, 3);
    // The temporary PDF and the images' temporary names are gone.
    EXPECT_EQ(Files(Root / "out" / "N"), (std::vector<std::string>{"1.jpg", "2.jpg", "3.jpg"}));
    // The folder is named after the file without its extension.
    EXPECT_EQ(Folders[0], Root / "out" / "N");
    EXPECT_EQ(recorder.Progress, 3);
    // A clean run reports only the file's start and the end, with no problem events.
    EXPECT_EQ(recorder.Events, (std::vector<std::string>{"start 0", "finished"}));
    Convert({{file.string(), "", "All"}});
    // N already exists, so the second run gets the next free name.
    EXPECT_EQ(Folders[0], Root / "out" / "N_1");
    EXPECT_EQ(Files(Root / "out" / "N_1").size(), 3u);
    const auto log = LogLines(Root / "log.txt");
    ASSERT_FALSE(log.empty());
    // The log ends its lines with CR LF, and getline splits only at LF, so each line keeps its \r.
    EXPECT_NE(log[0].find("    Begin to convert File: N.pdf Range: All\r"), std::string::npos);
    EXPECT_NE(log.back().find("    Convert finished!\r"), std::string::npos);
}

TEST_F(ConversionJob, PageChoicesPickThePagesInAscendingOrder)
{
    const struct
    {
        const char* Range;
        int Count;
        std::vector<int> Pages;
    } cases[] = {{"Odd", 5, {1, 3, 5}}, {"Event", 1, {1}},    {"[2, 4-3]", 5, {2, 3, 4}},
                 {",3,5", 5, {3, 5}},   {"Event", 4, {2, 4}}, {"abc", 2, {1, 2}}};
    for (const auto& c : cases) {
        const fs::path file = Source("f.pdf", NumberedPages(c.Count));
        EXPECT_EQ(Convert({{file.string(), "", c.Range}}).Failures, 0) << c.Range;
        std::vector<int> pages;
        // Looks one name past the expected count, so an extra image would show up as an extra
        // page.
        for (std::size_t k = 1; k <= c.Pages.size() + 1; ++k) {
            const fs::path image = Folders[0] / (std::to_string(k) + ".bmp");
            if (fs::exists(image))
                pages.push_back((ImageSize(image).first - 100) / 10);
        }
        EXPECT_EQ(pages, c.Pages) << c.Range;
        // Removing the folder lets the next case use the same folder name again.
        fs::remove_all(Folders[0]);
    }
}

TEST_F(ConversionJob, CustomSizes)
{
    const fs::path file = Source("s.pdf", PagesPDF({{400, 300, 0, "0 0 200 150 re f"}}));
    Settings.Format = TOutputFormat::PNG;
    // Pixel 300 x 200 at 72 dpi: the page stretched to the size.
    Settings.CustomSize = CustomSizeFromUnits(UnitPixel, 300, 200);
    Convert({{file.string(), "", "All"}});
    // Stretched to exactly the pixel size asked for, although the page is 400 by 300 points.
    EXPECT_EQ(ImageSize(Folders[0] / "1.png"), (std::pair{300, 200}));
    // Percent 50 at 144 dpi gives the 72-dpi image.
    Settings.CustomSize = CustomSizeFromUnits(UnitPercent, 50, 50);
    Settings.Resolution = 144;
    Convert({{file.string(), "", "All"}});
    const std::string half = ReadFile(Folders[0] / "1.png");
    Settings.CustomSize = {};
    Settings.Resolution = 72;
    Convert({{file.string(), "", "All"}});
    // Percent 50 at 144 dpi has to give the same bytes as the plain 72-dpi image, not just the
    // same size.
    EXPECT_EQ(half, ReadFile(Folders[0] / "1.png"));
    EXPECT_EQ(ImageSize(Folders[0] / "1.png"), (std::pair{400, 300}));
    // "Default Size" after a Percent value: the factor is not used.
    Settings.CustomSize = CustomSizeFromUnits(UnitPercent, 50, 50);
    // A disabled custom size must be ignored even though it still holds a factor.
    Settings.CustomSize.Enabled = false;
    Convert({{file.string(), "", "All"}});
    EXPECT_EQ(ImageSize(Folders[0] / "1.png"), (std::pair{400, 300}));
    // Units in points.
    EXPECT_EQ(CustomSizeFromUnits(UnitMillimeter, 100, 10).Width, 283);
    EXPECT_EQ(CustomSizeFromUnits(UnitCentimeter, 2, 1).Height, 28);
    EXPECT_EQ(CustomSizeFromUnits(UnitInch, 8.5, 11).Width, 612);
}

TEST_F(ConversionJob, OversizedTargetsFailTheirPageAlone)
{
    const fs::path file = Source("big.pdf", NumberedPages(2));
    // 300000 x 300000 points: 9e10 pixels, far past the raster limit and 32 bits.
    Settings.CustomSize = CustomSizeFromUnits(UnitPixel, 300000, 300000);
    TRecorder recorder;
    const TConversionSummary summary = Convert({{file.string(), "", "All"}}, &recorder);
    EXPECT_EQ(summary.PagesWritten, 0);
    EXPECT_EQ(summary.Failures, 2);
    // No image, and no temporary file, is left for either page.
    EXPECT_EQ(Files(Folders[0]), std::vector<std::string>{});
    ASSERT_GE(recorder.Events.size(), 2u);
    // Events[0] is the file's start, so Events[1] is the first page's problem.
    EXPECT_NE(recorder.Events[1].find("300000 x 300000 pixels, more than the raster limit"),
              std::string::npos)
        << recorder.Events[1];
    // A plain resolution past the limit fails the same way; the log has one error line each.
    Settings.CustomSize = {};
    // Page 2 is 120 by 100 pixels at 72 dpi, 12000 pixels, well past a limit of 1000.
    Settings.MaxRasterArea = 1000;
    EXPECT_EQ(Convert({{file.string(), "", "2"}}).Failures, 1);
    int errors = 0;
    for (const auto& line : LogLines(Root / "log.txt"))
        errors += line.find("  " + file.string() + ": page ") != std::string::npos;
    // Two failed pages from the first run and one from the second.
    EXPECT_EQ(errors, 3);
}

// Settings outside what the front ends offer fail the page before anything is drawn.
TEST_F(ConversionJob, OutOfRangeSettingsFailThePageUnrendered)
{
    const fs::path file = Source("r.pdf", NumberedPages(1));
    const fs::path image = Root / "1.bmp";
    // One dpi below the lowest allowed and one above the highest are both rejected by name.
    for (int dpi : {MinResolution - 1, MaxResolution + 1}) {
        Settings.Resolution = dpi;
        EXPECT_EQ(ConvertPage(1, file, image, Settings, nullptr).Reason,
                  "the resolution " + std::to_string(dpi) + " dpi is not valid");
    }
    Settings.Resolution = 72;
    Settings.CustomSize = CustomSizeFromUnits(UnitPixel, MaxCustomSide + 1, 10);
    EXPECT_EQ(ConvertPage(1, file, image, Settings, nullptr).Reason,
              "the custom size 300001 x 10 points is not valid");
    // The page failed before any image was written.
    EXPECT_FALSE(fs::exists(image));
}

TEST_F(ConversionJob, AFileWithoutAnyImageWrittenLeavesNoFolder)
{
    const fs::path file = Source("huge.pdf", NumberedPages(2));
    Settings.MaxRasterArea = 1000; // every page fails
    EXPECT_EQ(Convert({{file.string(), "", "All"}}).PagesWritten, 0);
    EXPECT_FALSE(fs::exists(Root / "out" / "huge"));
    // Zero lifts the limit, so both pages are written this time.
    Settings.MaxRasterArea = 0;
    EXPECT_EQ(Convert({{file.string(), "", "All"}}).PagesWritten, 2);
    EXPECT_TRUE(fs::exists(Root / "out" / "huge" / "2.bmp"));
}

TEST_F(ConversionJob, SourcesThatDoNotOpenAreCountedAndLoggedOnOneLine)
{
    const fs::path good = Source("good.pdf", NumberedPages(1));
    const fs::path locked =
        Source("locked.pdf", test::EncryptedFile(test::RC4Revision4, test::RC4Revision4Title));
    const std::string odd = (Root / "in" / "no\nsuch.pdf").string();
    TRecorder recorder;
    // The first input has an LF in its name and CR LF in its range, which the log must escape.
    const TConversionSummary summary = Convert({{odd, "", "1\r\n2"},
                                                {locked.string(), "wrong", "All"},
                                                {good.string(), "", "All"},
                                                {locked.string(), "user", "All"}},
                                               &recorder);
    // The missing file and the wrong password fail; each opened copy of the locked file writes its
    // one page and good.pdf writes one.
    EXPECT_EQ(summary.Failures, 2);
    EXPECT_EQ(summary.PagesWritten, 2);
    EXPECT_FALSE(fs::exists(Root / "out" / "no\nsuch"));
    // The second input never opened, so its entry still points at the shared output folder.
    EXPECT_EQ(Folders[1], Root / "out"); // no folder was made for it
    EXPECT_TRUE(fs::exists(Root / "out" / "locked" / "1.bmp"));
    // The events run start 0, failed, start 1, failed, so the two problems sit at indexes 1 and 3.
    EXPECT_EQ(recorder.Events[1], "failed the file does not exist or cannot be read");
    EXPECT_EQ(recorder.Events[3], "failed the password was not accepted");
    // Every write is one line: the name's line feed and the range's CR LF are escaped.
    const auto log = LogLines(Root / "log.txt");
    EXPECT_NE(log[0].find("File: no\\nsuch.pdf Range: 1\\r\\n2\r"), std::string::npos) << log[0];
    // The error line gives the whole source path, escaped the same way.
    EXPECT_NE(log[1].find("  " + Root.string() + "/in/no\\nsuch.pdf: the file does not exist"),
              std::string::npos)
        << log[1];
}

TEST_F(ConversionJob, StopDuringTheSecondFileKeepsWhatWasWritten)
{
    const fs::path first = Source("A.pdf", NumberedPages(2));
    const fs::path second = Source("B.pdf", NumberedPages(4));
    TRecorder recorder;
    // Asks for a stop once the second file has written its first page.
    recorder.StopAt = [](const TConversionProgress& p) {
        return p.FileIndex == 1 && p.PagesDone == 1;
    };
    const TConversionSummary summary =
        Convert({{first.string(), "", "All"}, {second.string(), "", "All"}}, &recorder);
    EXPECT_TRUE(summary.Cancelled);
    // Two pages from A plus one from B.
    EXPECT_EQ(summary.PagesWritten, 3);
    EXPECT_EQ(Files(Root / "out" / "A"), (std::vector<std::string>{"1.bmp", "2.bmp"}));
    EXPECT_EQ(Files(Root / "out" / "B"), (std::vector<std::string>{"1.bmp"}));
    // A cancelled job still reports finished after cancelled.
    EXPECT_EQ(recorder.Events,
              (std::vector<std::string>{"start 0", "start 1", "cancelled", "finished"}));
    EXPECT_NE(LogLines(Root / "log.txt").back().find("    Convert cancelled!"), std::string::npos);
}

TEST_F(ConversionJob, AnEmptyPageIsRenderedTwiceAndLoggedOnce)
{
    // BMP is never smaller than the blank reference, yet only the empty page counts as blank.
    const fs::path file =
        Source("e.pdf", PagesPDF({{200, 100, 0, ""}, {200, 100, 0, "0 0 9 9 re f"}}));
    // The empty page is still written as an image, and only logged as blank.
    EXPECT_EQ(Convert({{file.string(), "", "All"}}).PagesWritten, 2);
    int blank = 0;
    for (const auto& line : LogLines(Root / "log.txt"))
        blank += line.find("page") != std::string::npos &&
                 line.find("is blank image") != std::string::npos;
    EXPECT_EQ(blank, 1);
    EXPECT_NE(ReadFile(Root / "log.txt").find("    page 1 is blank image\r\n"), std::string::npos);
    EXPECT_EQ(ImageSize(Folders[0] / "1.bmp"), (std::pair{200, 100}));

    // One reference per size, format, resolution and quality, whatever the number of pages.
    TBlankReferences blanks;
    // Page 1 is converted twice. The reference count is part of each name, so the second image of
    // page 1 gets a new name once a reference exists and never lands on an existing file.
    for (int p : {1, 2, 1})
        EXPECT_TRUE(
            ConvertPage(p, file,
                        Root / ("p" + std::to_string(blanks.Count()) + std::to_string(p) + ".bmp"),
                        Settings, &blanks)
                .Written);
    // All three calls use the same page size and settings, so they share one reference.
    EXPECT_EQ(blanks.Count(), 1u);
}

// A page turned a quarter is shown across, whole, as viewers show it: the corner that was at
// the bottom left is at the top left.
TEST_F(ConversionJob, TurnedPageKeepsItsShownSize)
{
    const fs::path file = Source("r.pdf", PagesPDF({{612, 792, 90, "0 0 100 50 re f"}}));
    Convert({{file.string(), "", "All"}});
    const fs::path image = Folders[0] / "1.bmp";
    // A quarter turn swaps the sides: 612 by 792 points are shown as 792 by 612.
    ASSERT_EQ(ImageSize(image), (std::pair{792, 612}));
    const std::string b = ReadFile(image);
    // The 100 by 50 mark at the bottom left of the unturned page ends up at the top left, 50 wide
    // and 100 tall, so (25, 50) is inside it while (25, 150) and (75, 25) are not.
    EXPECT_TRUE(DarkBMPPixel(b, 25, 50));
    EXPECT_FALSE(DarkBMPPixel(b, 25, 150));
    EXPECT_FALSE(DarkBMPPixel(b, 75, 25));
    // The far corner stays light.
    EXPECT_FALSE(DarkBMPPixel(b, 770, 590));
}

// Only the crop box is shown, as viewers show it: the mark inside it lands at its place, the
// one outside is not drawn.
TEST_F(ConversionJob, PageShowsItsCropBox)
{
    const fs::path file =
        Source("c.pdf", PagesPDF({{612, 792, 0, "0 0 50 50 re f 100 100 20 20 re f"}},
                                 "/CropBox [100 100 300 400]"));
    Convert({{file.string(), "", "All"}});
    const fs::path image = Folders[0] / "1.bmp";
    // The crop box [100 100 300 400] is 200 by 300 points.
    ASSERT_EQ(ImageSize(image), (std::pair{200, 300}));
    const std::string b = ReadFile(image);
    // The 20-point square at (100, 100) is the crop box's bottom left corner, so it covers the
    // image's bottom left 20 by 20 pixels.
    EXPECT_TRUE(DarkBMPPixel(b, 10, 290));
    // The square at the origin lies outside the crop box, and nothing is drawn for it.
    EXPECT_FALSE(DarkBMPPixel(b, 30, 290));
    EXPECT_FALSE(DarkBMPPixel(b, 10, 270));
}

TEST_F(ConversionJob, ImagesAreTheSameBytesWhateverTheNumberOfWorkers)
{
    std::vector<TPageSpec> pages;
    // Seven pages of different widths that go through all four rotations, with red marks of
    // growing width; the fourth page is empty.
    for (int p = 0; p < 7; ++p)
        pages.push_back(
            {150 + p, 120, (p % 4) * 90,
             p == 3 ? "" : "1 0 0 rg 10 10 " + std::to_string(20 * p + 5) + " 40 re f"});
    const fs::path file = Source("j.pdf", PagesPDF(pages));
    Settings.Format = TOutputFormat::PNG;
    std::map<int, std::vector<std::string>> images;
    for (int workers : {1, 2, 3}) {
        Settings.Workers = workers;
        EXPECT_EQ(Convert({{file.string(), "", "All"}}).PagesWritten, 7);
        for (int k = 1; k <= 7; ++k)
            images[workers].push_back(ReadFile(Folders[0] / (std::to_string(k) + ".png")));
    }
    // Splitting the pages among workers must not change a single byte of any image.
    EXPECT_EQ(images[1], images[2]);
    EXPECT_EQ(images[1], images[3]);
}

// A thumbnail is the page as a 72-dpi JPEG conversion at the engine's quality writes it, turned
// and cropped alike; a file that no longer opens gives none.
TEST_F(ConversionJob, ThumbnailIsThePageAsConverted)
{
    const fs::path file = Source(
        "t.pdf", PagesPDF({{612, 792, 90, "0 0 100 50 re f"}, {300, 200, 0, "0 0 9 9 re f"}},
                          "/CropBox [0 0 300 400]"));
    Settings.Format = TOutputFormat::JPEG;
    Settings.Quality = vintrel::TVintrel::DefaultOutputQuality;
    const std::atomic<bool> stop{false};
    for (int page : {1, 2}) {
        const fs::path image = Root / (std::to_string(page) + ".jpg");
        // The page is first converted by ConvertPage to a JPEG at the default quality, which the
        // thumbnail must match byte for byte.
        ASSERT_TRUE(ConvertPage(page, file, image, Settings, nullptr).Written);
        EXPECT_EQ(RenderThumbnailPage(page, file.string(), "", stop), ReadFile(image)) << page;
    }
    // A file that does not open gives an empty string rather than an error.
    EXPECT_EQ(RenderThumbnailPage(1, (Root / "gone.pdf").string(), "", stop), "");
}

TEST_F(ConversionJob, AnImageNeverReplacesAFile)
{
    const fs::path file = Source("w.pdf", NumberedPages(1));
    const fs::path taken = Root / "taken.bmp";
    std::ofstream(taken) << "mine";
    const TPageResult result = ConvertPage(1, file, taken, Settings, nullptr);
    EXPECT_FALSE(result.Written);
    // The existing file makes the page fail with a reason that names it.
    EXPECT_NE(result.Reason.find("exists already"), std::string::npos) << result.Reason;
    EXPECT_EQ(ReadFile(taken), "mine");
    // The hidden .part name next to the target is not left behind either.
    EXPECT_FALSE(fs::exists(Root / ".taken.bmp.part"));
}

// The selection is copied into a private temporary folder, never among the images (a source
// named like its own second page once collided with it); an encrypted source's decrypted copy
// is readable by its owner only; nothing is left once the job ends.
TEST_F(ConversionJob, SelectionsAreCopiedIntoAPrivateFolderOnly)
{
    const fs::path tmp = Root / "tmp";
    fs::create_directories(tmp);
    const char* old = std::getenv("TMPDIR");
    const std::string saved = old != nullptr ? old : "";
    ::setenv("TMPDIR", tmp.c_str(), 1);
    // A source named like the job's own second image, 2.bmp.
    const fs::path named = Source("2.bmp", NumberedPages(2));
    const fs::path locked =
        Source("locked.pdf", test::EncryptedFile(test::RC4Revision4, test::RC4Revision4Title));
    std::vector<std::string> seen;
    TRecorder recorder;
    // Called after each page and always returns false: it only lists the temporary folders and
    // their files with their permission bits, skipping .lock.
    recorder.StopAt = [&](const TConversionProgress& p) {
        for (const auto& folder : fs::directory_iterator(tmp)) {
            struct stat info
            {
            };
            ::stat(folder.path().c_str(), &info);
            seen.push_back("folder " + std::to_string(info.st_mode & 0777));
            for (const auto& file : fs::directory_iterator(folder.path())) {
                if (file.path().filename() == ".lock")
                    continue;
                ::stat(file.path().c_str(), &info);
                seen.push_back(std::to_string(p.FileIndex) + " " + file.path().filename().string() +
                               " " + std::to_string(info.st_mode & 0777));
            }
        }
        return false;
    };
    const TConversionSummary summary =
        Convert({{named.string(), "", "All"}, {locked.string(), "user", "All"}}, &recorder);
    if (old != nullptr)
        ::setenv("TMPDIR", saved.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
    EXPECT_EQ(summary.Failures, 0);
    EXPECT_EQ(Files(Root / "out" / "2"), (std::vector<std::string>{"1.bmp", "2.bmp"}));
    EXPECT_EQ(Files(Root / "out" / "locked"), (std::vector<std::string>{"1.bmp"}));
    // 0700 = 448, 0600 = 384; seen after each of the three pages.
    EXPECT_EQ(seen, (std::vector<std::string>{"folder 448", "0 selection-0.pdf 384", "folder 448",
                                              "0 selection-0.pdf 384", "folder 448",
                                              "1 selection-1.pdf 384"}));
    // Nothing is left in the temporary folder after the job.
    EXPECT_TRUE(Files(tmp).empty());
}

TEST_F(ConversionJob, AStopRequestEndsThePageInProgressUnwritten)
{
    // Enough operators for the render loop to look at the request on its way.
    std::string content;
    // 20000 short strokes, so the render loop meets the stop flag on its way through.
    for (int i = 0; i < 20000; ++i)
        content += "1 1 m 2 2 l S\n";
    const fs::path file = Source("long.pdf", PagesPDF({{200, 100, 0, content}}));
    // The stop is raised before the call even begins.
    std::atomic<bool> stop{true};
    Settings.Stop = &stop;
    const TPageResult result = ConvertPage(1, file, Root / "1.bmp", Settings, nullptr);
    EXPECT_FALSE(result.Written);
    EXPECT_EQ(result.Reason, "stopped");
    EXPECT_FALSE(fs::exists(Root / "1.bmp"));
    stop = false;
    // With the flag cleared the same call writes the image, so the earlier failure came from the
    // stop alone.
    EXPECT_TRUE(ConvertPage(1, file, Root / "1.bmp", Settings, nullptr).Written);
}

// Memory running out while part of a page is decoded (here a form's content stream that
// inflates to 150 MB) fails the page (counted, exit 1 for the CLI) instead of writing the page
// without that part.
TEST_F(ConversionJob, RunningOutOfMemoryFailsThePageInsteadOfDroppingAPart)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's shadow memory does not fit an address-space limit";
#endif
    // 150 MB of spaces, then a square, deflated: about 150 KB of file.
    std::string content;
    {
        z_stream z{};
        deflateInit(&z, 9);
        const std::string spaces(1 << 20, ' ');
        std::string chunk(1 << 16, '\0');
        const std::string tail = "\n0 0 10 10 re f\n";
        // 143 parts of 1 MiB of spaces (about 150 MB), then the square. Only the last part uses
        // Z_FINISH, to close the stream.
        for (int part = 0; part <= 143; ++part) {
            const std::string& input = part < 143 ? spaces : tail;
            z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
            z.avail_in = static_cast<uInt>(input.size());
            const int flush = part < 143 ? Z_NO_FLUSH : Z_FINISH;
            // Output is taken 64 KiB at a time until deflate leaves room in the buffer, which
            // means it has nothing more to give for this input.
            do {
                z.next_out = reinterpret_cast<Bytef*>(chunk.data());
                z.avail_out = static_cast<uInt>(chunk.size());
                deflate(&z, flush);
                content.append(chunk.data(), chunk.size() - z.avail_out);
            } while (z.avail_out == 0);
        }
        deflateEnd(&z);
    }
    const std::string pdf = test::BuildPDF(
        "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
        "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n"
        "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents 4 0 R "
        "/Resources << /XObject << /Fm 5 0 R >> >> >>\nendobj\n"
        "4 0 obj\n<< /Length {len} >>\nstream\n50 50 20 20 re f /Fm Do\nendstream\nendobj\n"
        "5 0 obj\n<< /Type /XObject /Subtype /Form /BBox [0 0 200 100] "
        "/Filter /FlateDecode /Length " +
        std::to_string(content.size()) + " >>\nstream\n" + content +
        "\nendstream\nendobj\n"
        "{xref}trailer\n<< /Size {size} /Root 1 0 R >>\nstartxref\n{startxref}\n%%EOF\n");
    const fs::path file = Source("form.pdf", pdf);
    const fs::path verdict = Root / "verdict.txt";
    // The address-space limit is set in a child process, so it cannot affect the test runner
    // itself.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The address space in use now, plus far less than the form's content needs.
        std::ifstream status("/proc/self/status");
        std::int64_t kb = 0;
        for (std::string line; std::getline(status, line);)
            if (line.rfind("VmSize:", 0) == 0)
                kb = std::stoll(line.substr(7));
        // The current VmSize in KiB, plus 64 MiB, turned into bytes; used for both the soft and
        // the hard limit.
        const rlimit limit{static_cast<rlim_t>((kb + 64 * 1024) * 1024),
                           static_cast<rlim_t>((kb + 64 * 1024) * 1024)};
        ::setrlimit(RLIMIT_AS, &limit);
        TRecorder recorder;
        const TConversionSummary summary = Convert({{file.string(), "", "All"}}, &recorder);
        // The child writes its results to a file, since its assertions would not reach the parent.
        std::ofstream(verdict) << summary.PagesWritten << " " << summary.Failures << " "
                               << fs::exists(Root / "out" / "form" / "1.bmp") << " "
                               << (recorder.Events.size() > 1 ? recorder.Events[1] : "");
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // No image written, one failure, no file, and a problem event that names the missing memory.
    EXPECT_EQ(ReadFile(verdict), "0 1 0 failed not converted: not enough memory");
}

TEST(PageCount, OpensWithThePasswordOnly)
{
    const test::TTempFile locked(test::EncryptedFile(test::RC4Revision4, test::RC4Revision4Title));
    // ProbeFile gives 0 when the file opens, otherwise a failure code from vintrel.
    EXPECT_EQ(ProbeFile(locked.Path, ""), vintrel::FailurePasswordRejected);
    EXPECT_EQ(ProbeFile(locked.Path, "user"), 0);
    EXPECT_EQ(ProbeFile("/nonexistent/file.pdf", ""), vintrel::FailureFileUnreadable);
    // A file that does not open, for whatever reason, counts as having no pages.
    EXPECT_EQ(GetPageCount(locked.Path, ""), 0);
    EXPECT_EQ(GetPageCount(locked.Path, "user"), 1);
    EXPECT_EQ(GetPageCount("/nonexistent/file.pdf", ""), 0);
    // Opened without its key the file outlines as nothing, like a file that does not open.
    EXPECT_EQ(ReadFileOutline(locked.Path, "").Pages, 0);
    const test::TTempFile three(NumberedPages(3));
    EXPECT_EQ(GetPageCount(three.Path, ""), 3);
    const TFileOutline outline = ReadFileOutline(three.Path, "");
    EXPECT_EQ(outline.Pages, 3);
    // The first page of NumberedPages(3) is 110 by 100 points.
    EXPECT_EQ(outline.FirstWidth, 110);
    EXPECT_EQ(outline.FirstHeight, 100);
    // Facts read, but no page tree: no page (not the facade's blank one).
    const test::TTempFile treeless(test::BuildPDF(
        "%PDF-1.4\n1 0 obj\n<< /Type /Catalog >>\nendobj\n"
        "{xref}trailer\n<< /Size {size} /Root 1 0 R >>\nstartxref\n{startxref}\n%%EOF\n"));
    EXPECT_EQ(GetPageCount(treeless.Path, ""), 0);
}

} // namespace
