// `pagelight-cli convert` for scripts, run as a program: the image on standard output, name
// patterns, file lists and folders, and the JSON Lines run report.
#include "PDFTemplate.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// The program's path comes from the build; Run and the Ctrl-C test both start it from this one
// string.
const std::string Cli = PAGELIGHT_CLI;

// n pages told apart by their widths and content; `content` repeats on every page.
std::string Pages(int n, const std::string& content = "")
{
    std::string kids;
    std::string objects;
    for (int i = 0; i < n; ++i) {
        // Page i is object 3 + 2i and its content stream the next number. For n = 3 the pages are
        // 3, 5 and 7, with contents 4, 6 and 8, widths 110, 120 and 130, and filled rectangles 5,
        // 10 and 15 wide.
        const int page = 3 + 2 * i;
        kids += std::to_string(page) + " 0 R ";
        objects += std::to_string(page) + " 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " +
                   std::to_string(110 + 10 * i) + " 100] /Contents " + std::to_string(page + 1) +
                   " 0 R >>\nendobj\n" + std::to_string(page + 1) +
                   " 0 obj\n<< /Length {len} >>\nstream\n0 0 " + std::to_string(5 + 5 * i) +
                   " 30 re f " + content + "\nendstream\nendobj\n";
    }
    // The text keeps the marks {len}, {xref}, {size} and {startxref}, and BuildPDF receives them
    // as they stand.
    return pagelight::test::BuildPDF(
        "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n2 0 obj\n<< /Type /Pages "
        "/Kids [" +
        kids + "] /Count " + std::to_string(n) + " >>\nendobj\n" + objects +
        "{xref}trailer\n<< /Size {size} /Root 1 0 R >>\nstartxref\n{startxref}\n%%EOF\n");
}

std::string ReadFile(const fs::path& path)
{
    // A missing file fails to open and yields an empty string. The Ctrl-C test relies on this
    // while it polls for a report that does not exist yet.
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The files below `root`, as relative paths.
std::set<std::string> Tree(const fs::path& root)
{
    std::set<std::string> files;
    std::error_code error;
    // The error_code form turns a missing root into an empty set instead of a throw, and the loop
    // stops at the first error. Being a set, the result compares equal whatever order the files
    // were visited in.
    for (fs::recursive_directory_iterator it(root, error), end; !error && it != end; ++it) {
        if (it->is_regular_file())
            files.insert(it->path().lexically_relative(root).string());
    }
    return files;
}

class CliConvert : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The process id and test name make the folder unique, so concurrent test binaries or
        // cases never share files; removing it first clears what an aborted run left.
        Root = fs::temp_directory_path() /
               ("pagelight-cli-convert-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(Root);
        fs::create_directories(Root);
    }
    void TearDown() override { fs::remove_all(Root); }

    fs::path Write(const std::string& name, const std::string& bytes)
    {
        const fs::path file = Root / name;
        fs::create_directories(file.parent_path());
        // The temporary stream is destroyed at the end of the statement, which flushes and closes
        // the file before any Run reads it.
        std::ofstream(file, std::ios::binary) << bytes;
        return file;
    }

    // Runs the command line in Root through the shell; standard output goes to Out.
    int Run(const std::string& args)
    {
        // Running from Root lets every argument use relative paths. out.bin and err.txt land
        // inside Root, which is why the Tree(Root) check lists them. Shell redirections such as
        // `<list.txt` in args work because the whole line goes through the shell.
        const std::string command =
            "cd '" + Root.string() + "' && '" + Cli + "' convert " + args + " >out.bin 2>err.txt";
        const int status = std::system(command.c_str());
        Out = ReadFile(Root / "out.bin");
        Err = ReadFile(Root / "err.txt");
        // A run ended by a signal reports -1, never a real exit code.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // The report's lines, each parsed; a line that is not JSON fails the test.
    std::vector<json> ReadReport(const fs::path& file)
    {
        std::vector<json> lines;
        std::istringstream text(ReadFile(file));
        for (std::string line; std::getline(text, line);) {
            // A bad line, including an empty one, fails here but is not kept, so the caller's
            // count check fails as well.
            EXPECT_TRUE(json::accept(line)) << line;
            if (json::accept(line))
                lines.push_back(json::parse(line));
        }
        return lines;
    }

    fs::path Root;
    std::string Out;
    std::string Err;
};

TEST_F(CliConvert, StandardOutputHoldsTheImageAlone)
{
    Write("three.pdf", Pages(3));
    // Page 2 is rendered twice, once to a folder and once to standard output. The byte comparison
    // then shows that nothing but the image reached standard output.
    for (const std::string format : {"png", "jpeg", "bmp", "eps"}) {
        const std::string options = " -f " + format + " -r 30 -p 2";
        ASSERT_EQ(Run("three.pdf -o dir --quiet" + options), 0) << Err;
        ASSERT_EQ(Run("three.pdf -o -" + options), 0) << Err;
        const std::set<std::string> files = Tree(Root / "dir" / "three");
        ASSERT_EQ(files.size(), 1u) << format;
        EXPECT_FALSE(Out.empty()) << format;
        EXPECT_EQ(Out, ReadFile(Root / "dir" / "three" / *files.begin())) << format;
        fs::remove_all(Root / "dir");
    }
    // Nothing is made beside the file, and a choice of more than one page is refused.
    EXPECT_EQ(Tree(Root), (std::set<std::string>{"three.pdf", "out.bin", "err.txt"}));
    Write("other.pdf", Pages(1));
    // Each of these exits with 2 and writes nothing: three pages with no choice, a two-page range,
    // two inputs, and a report that would share standard output with the image.
    for (const std::string args : {"three.pdf -o -", "three.pdf -o - -p 1-2",
                                   "three.pdf other.pdf -o - -p 1", "other.pdf -o - --report -"}) {
        EXPECT_EQ(Run(args), 2) << args;
        EXPECT_EQ(Out, "") << args;
    }
}

TEST_F(CliConvert, NamePatterns)
{
    Write("Report 7.pdf", Pages(12));
    struct TCase
    {
        std::string Pattern;
        std::string Pages;
        std::set<std::string> Names;
    };
    // A width pads with zeros, so 3 with :03 becomes 003. The default names files by position in
    // the choice, so pages 3 and 10 become 1 and 2.
    const TCase cases[] = {
        {"", "3,10", {"1.png", "2.png"}}, // the default: position in the choice
        {"{n}", "3,10", {"1.png", "2.png"}},
        {"{page}", "3,10", {"3.png", "10.png"}},
        {"{name}-{page:03}", "3,10", {"Report 7-003.png", "Report 7-010.png"}},
        {"p{page:02}_{n:04}", "9-10", {"p09_0001.png", "p10_0002.png"}},
        {"{page:01}", "10", {"10.png"}}, // a width never cuts a number
    };
    for (const TCase& c : cases) {
        const std::string name = c.Pattern.empty() ? "" : " --name '" + c.Pattern + "'";
        ASSERT_EQ(Run("'Report 7.pdf' -f png -r 10 --quiet -o out -p " + c.Pages + name), 0)
            << c.Pattern << Err;
        EXPECT_EQ(Tree(Root / "out" / "Report 7"), c.Names) << c.Pattern;
        fs::remove_all(Root / "out");
    }
    // Refused patterns include ones with no page or position field, a width without a leading zero
    // or on {name}, unbalanced braces, an unknown field, a slash and a zero width. Each exits with
    // 2 before any folder is made.
    for (const std::string bad : {"{name}", "fixed", "{page:3}", "{name:03}", "{page", "a}{n}",
                                  "{pages}", "sub/{n}", "{n:00}"}) {
        EXPECT_EQ(Run("'Report 7.pdf' -o out --name '" + bad + "'"), 2) << bad;
        EXPECT_FALSE(fs::exists(Root / "out")) << bad;
    }
}

TEST_F(CliConvert, FileListsAndFolders)
{
    const std::string one = Pages(1);
    Write("a.pdf", one);
    Write("tree/Upper.PDF", one);
    Write("tree/x/y/deep.Pdf", one);
    Write("tree/x/notes.txt", "not a PDF");
    Write("tree/x/pdf", one); // no extension
    Write("empty/notes.txt", "no PDF below");
    Write("list.txt", "a.pdf\n\ntree/x/y/deep.Pdf\n");
    // The explicit length 21 (6 + 15) keeps the embedded NULs; the literal alone would stop at
    // "a.pdf".
    Write("list0.bin", std::string("a.pdf\0tree/Upper.PDF\0", 21));
    struct TCase
    {
        std::string Args;
        std::set<std::string> Files; // below out
    };
    // Extensions match in any case (Upper.PDF, deep.Pdf), while a file named pdf or notes.txt is
    // skipped. The blank line in list.txt is ignored, a second a.pdf gets the folder a_1, and -R
    // keeps the subfolders below the given folder, with or without a trailing slash.
    const TCase cases[] = {
        {"--files-from list.txt", {"a/1.jpg", "deep/1.jpg"}},
        {"--files-from - <list.txt", {"a/1.jpg", "deep/1.jpg"}},
        {"--files-from list0.bin -0", {"a/1.jpg", "Upper/1.jpg"}},
        {"a.pdf --files-from list0.bin -0", {"a/1.jpg", "a_1/1.jpg", "Upper/1.jpg"}},
        {"-R tree", {"Upper/1.jpg", "x/y/deep/1.jpg"}},
        {"-R tree/ a.pdf", {"Upper/1.jpg", "x/y/deep/1.jpg", "a/1.jpg"}},
    };
    for (const TCase& c : cases) {
        ASSERT_EQ(Run(c.Args + " -r 10 --quiet -o out"), 0) << c.Args << Err;
        EXPECT_EQ(Tree(Root / "out"), c.Files) << c.Args;
        fs::remove_all(Root / "out");
    }
    // Without -o each file's folder is made beside it.
    ASSERT_EQ(Run("-R tree -r 10 --quiet"), 0) << Err;
    EXPECT_TRUE(fs::exists(Root / "tree" / "x" / "y" / "deep" / "1.jpg"));
    // A folder without -R, a missing list, a tree with no PDF and -0 without --files-from all exit
    // with 2 and make no output folder.
    for (const std::string args : {"tree -o out", "--files-from missing.txt -o out",
                                   "-R empty -o out", "a.pdf -0 -o out"}) {
        EXPECT_EQ(Run(args), 2) << args;
        EXPECT_FALSE(fs::exists(Root / "out")) << args;
    }
}

TEST_F(CliConvert, ReportRecordsEveryPageFileAndRun)
{
    // Page 2 is far larger than the others: a pixel limit fails it alone. One page at a time
    // keeps the lines in page order.
    const std::string bytes = pagelight::test::Edit(Pages(3), "[0 0 120 100]", "[0 0 1200 1000]");
    Write("mixed.pdf", bytes);
    const int status = Run("mixed.pdf missing.pdf -f png -r 72 --max-pixels 100000 --quiet -j 1 -o out "
                           "--report run.jsonl --name '{name}-{page}'");
    // Status 1 means the run finished but some page or file failed.
    EXPECT_EQ(status, 1);
    const std::vector<json> lines = ReadReport(Root / "run.jsonl");
    // The six lines are three page lines and a file line for mixed.pdf, then a file line for
    // missing.pdf (which has no pages), then the run line.
    ASSERT_EQ(lines.size(), 6u);
    const json& first = lines[0];
    EXPECT_EQ(first["type"], "page");
    EXPECT_EQ(first["file"], "mixed.pdf");
    EXPECT_EQ(first["page"], 1);
    EXPECT_EQ(first["n"], 1);
    EXPECT_EQ(first["status"], "written");
    EXPECT_EQ(first["output"], "out/mixed/mixed-1.png");
    EXPECT_EQ(first["width"], 110);
    EXPECT_EQ(first["height"], 100);
    EXPECT_EQ(first["bytes"], fs::file_size(Root / "out" / "mixed" / "mixed-1.png"));
    EXPECT_TRUE(first["reason"].is_null());
    EXPECT_TRUE(first["milliseconds"].is_number_integer());
    EXPECT_EQ(lines[1]["page"], 2);
    EXPECT_EQ(lines[1]["status"], "failed");
    EXPECT_TRUE(lines[1]["output"].is_null());
    EXPECT_EQ(lines[1]["bytes"], 0);
    EXPECT_NE(lines[1]["reason"].get<std::string>().find("raster limit"), std::string::npos);
    EXPECT_EQ(lines[2]["status"], "written");
    EXPECT_EQ(lines[3],
              (json{{"type", "file"}, {"file", "mixed.pdf"}, {"folder", "out/mixed"},
                    {"pages", 3}, {"written", 2}, {"failed", 1}, {"status", "failed"},
                    {"reason", nullptr}}));
    EXPECT_EQ(lines[4]["file"], "missing.pdf");
    EXPECT_EQ(lines[4]["status"], "failed");
    EXPECT_TRUE(lines[4]["folder"].is_null());
    EXPECT_FALSE(lines[4]["reason"].get<std::string>().empty());
    EXPECT_EQ(lines[5]["type"], "run");
    EXPECT_EQ(lines[5]["files"], 2);
    EXPECT_EQ(lines[5]["written"], 2);
    EXPECT_EQ(lines[5]["failed"], 2);
    EXPECT_EQ(lines[5]["status"], "failed");
    EXPECT_EQ(lines[5]["exit_status"], 1);

    // To standard output, the report alone; it needs --quiet.
    EXPECT_EQ(Run("mixed.pdf -p 1 -r 10 -o out2 --report -"), 2);
    ASSERT_EQ(Run("mixed.pdf -p 1 -r 10 -o out2 --report - --quiet"), 0) << Err;
    // One page line, one file line and one run line give three newlines.
    EXPECT_EQ(std::count(Out.begin(), Out.end(), '\n'), 3) << Out;
    // Starting the search at size - 2 skips the final newline, so the match is the newline before
    // the last line and the substring is the run line.
    EXPECT_EQ(json::parse(Out.substr(Out.rfind('\n', Out.size() - 2) + 1))["status"], "done");
}

// Ctrl-C stops the run within a moment; the report written so far is whole lines and ends with
// the stopped run.
TEST_F(CliConvert, StoppedRunLeavesAValidReport)
{
    std::string heavy;
    // Three thousand filled subpaths per page at 300 dpi keep each page slow enough that the
    // signal lands with most of the 40 pages still to do.
    for (int i = 0; i < 3000; ++i)
        heavy += "0 0 m 100 " + std::to_string(i % 97) + " l 50 3 l h f ";
    constexpr int PageCount = 40;
    Write("slow.pdf", Pages(PageCount, heavy));
    const fs::path report = Root / "run.jsonl";
    // The program is forked and exec'd directly, with no shell, so SIGINT reaches the converter
    // itself. If execl fails, _exit(127) keeps the child from running the rest of the test.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        const std::string input = (Root / "slow.pdf").string();
        const std::string output = (Root / "out").string();
        const std::string record = report.string();
        ::execl(Cli.c_str(), Cli.c_str(), "convert", input.c_str(), "-o", output.c_str(), "-r",
                "300", "-j", "1", "--report", record.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Stop once the first page is recorded.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // A newline means at least one whole line has been recorded. Polling every 20 ms, with a
    // 60-second limit, keeps a stuck child from hanging the test.
    while (ReadFile(report).find('\n') == std::string::npos &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ::kill(child, SIGINT);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    // WIFEXITED is asserted, so the program must catch SIGINT and exit with 130 (128 + 2) rather
    // than die from the signal.
    EXPECT_EQ(WEXITSTATUS(status), 130);

    const std::string text = ReadFile(report);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    const std::vector<json> lines = ReadReport(report);
    ASSERT_GE(lines.size(), 3u);
    // The last two lines are the file line and the run line, so the rest are page lines. Fewer
    // than PageCount of them shows the run really stopped early.
    const std::size_t pages = lines.size() - 2;
    EXPECT_LT(pages, static_cast<std::size_t>(PageCount));
    for (std::size_t i = 0; i < pages; ++i)
        EXPECT_EQ(lines[i]["status"], "written") << i;
    EXPECT_EQ(lines[pages]["type"], "file");
    EXPECT_EQ(lines[pages]["status"], "stopped");
    EXPECT_EQ(lines[pages]["written"], pages);
    EXPECT_EQ(lines.back()["type"], "run");
    EXPECT_EQ(lines.back()["status"], "stopped");
    EXPECT_EQ(lines.back()["exit_status"], 130);
}

} // namespace

namespace {

// One page per media box; `extra` is added to the page dictionary of the same index.
std::string BoxPages(const std::vector<std::string>& boxes,
                     const std::vector<std::string>& extra = {})
{
    std::string kids;
    std::string objects;
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        // Pages here are numbered 3 + i in a row and have no contents.
        const std::string page = std::to_string(3 + i);
        kids += page + " 0 R ";
        objects += page + " 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [" + boxes[i] + "] " +
                   (i < extra.size() ? extra[i] : "") + " >>\nendobj\n";
    }
    return pagelight::test::BuildPDF(
        "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n2 0 obj\n<< /Type /Pages "
        "/Kids [" +
        kids + "] /Count " + std::to_string(boxes.size()) + " >>\nendobj\n" + objects +
        "{xref}trailer\n<< /Size {size} /Root 1 0 R >>\nstartxref\n{startxref}\n%%EOF\n");
}

// A PNG file's width and height from its header; 0 x 0 when it is not one.
std::pair<long, long> PngSize(const std::string& png)
{
    // Bytes 1 to 3 of a PNG signature read "PNG". Width and height are big-endian 32-bit numbers
    // at offsets 16 and 20 of the IHDR chunk, so 24 bytes are the least needed.
    if (png.size() < 24 || png.compare(1, 3, "PNG") != 0)
        return {0, 0};
    auto number = [&](std::size_t at) {
        long value = 0;
        for (std::size_t i = 0; i < 4; ++i)
            value = value * 256 + static_cast<unsigned char>(png[at + i]);
        return value;
    };
    return {number(16), number(20)};
}

} // namespace

TEST_F(CliConvert, ScaleToFixesOneSideInPixels)
{
    // Portrait with fractional sides, landscape, and a tall page turned a quarter (shown wide).
    Write("sizes.pdf", BoxPages({"0 0 595.3 841.9", "0 0 300 200", "0 0 100 250"},
                                {"", "", "/Rotate 90"}));
    struct TCase
    {
        std::string Option;
        std::vector<std::pair<long, long>> Sizes; // of pages 1, 2, 3
    };
    // The other side follows the page's proportion and is rounded up. With --scale-to-x 50, the
    // 300 by 200 page gives 50 * 200 / 300 = 33.3, which becomes 34, and 595.3 by 841.9 at
    // --scale-to 1000 gives 707.1, which becomes 708. The rotated 100 by 250 page is shown as 250
    // by 100.
    const TCase cases[] = {
        {"--scale-to 100", {{71, 100}, {100, 67}, {100, 40}}},
        {"--scale-to-x 50", {{50, 71}, {50, 34}, {50, 20}}},
        {"--scale-to-y 60", {{43, 60}, {90, 60}, {150, 60}}},
        {"--scale-to 1000", {{708, 1000}, {1000, 667}, {1000, 400}}},
    };
    for (const TCase& c : cases) {
        ASSERT_EQ(Run("sizes.pdf -f png --quiet -o out " + c.Option), 0) << c.Option << Err;
        for (int page = 1; page <= 3; ++page)
            EXPECT_EQ(PngSize(ReadFile(Root / "out" / "sizes" / (std::to_string(page) + ".png"))),
                      c.Sizes[page - 1])
                << c.Option << " page " << page;
        fs::remove_all(Root / "out");
    }
    // Refused forms include zero, a word, a missing value, any mix with -r, --size or a second
    // scale option, and 300001. Each exits with 2 and makes no output.
    for (const std::string bad :
         {"--scale-to 0", "--scale-to x", "--scale-to", "--scale-to 100 -r 96",
          "--scale-to-x 100 --size 50x50", "--scale-to-y 10 --size 50 --unit percent",
          "--scale-to 100 --scale-to-x 100", "--scale-to 300001"}) {
        EXPECT_EQ(Run("sizes.pdf -o out " + bad), 2) << bad;
        EXPECT_FALSE(fs::exists(Root / "out")) << bad;
    }
}
