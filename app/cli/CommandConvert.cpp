#include "Commands.h"

#include "pagelight/core/AppPaths.h"
#include "pagelight/core/ConversionJob.h"
#include "pagelight/core/Log.h"
#include "pagelight/core/PageChoice.h"
#include "pagelight/core/PrivateTemp.h"
#include "vintrel/facade/Vintrel.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <thread>

#include <malloc.h>
#include <sched.h>
#include <unistd.h>

namespace pagelight {

namespace {

namespace fs = std::filesystem;
using TClock = std::chrono::steady_clock;

constexpr int ExitInterrupted = 130; // the shell's status for a run ended by Ctrl-C

const char* const ConvertUsage =
    "usage: pagelight-cli convert FILE... [-o DIR] [-f FORMAT] [-r DPI]\n"
    "                     [-q QUALITY] [-p PAGES] [--password PW] [--max-pixels N]\n"
    "                     [--size WxH --unit percent|pixel|mm|cm|inch] [-j N] [--quiet]\n";

struct TConvertOptions
{
    std::vector<std::string> Files;
    std::string OutputFolder; // empty: beside each source file
    // JPEG, as the options dialog starts.
    TOutputFormat Format = TOutputFormat::JPEG;
    int Resolution = 72;
    int Quality = 100;
    std::string Pages = "All";
    std::string Password;
    std::int64_t MaxPixels = 0; // 0: the engine's default
    bool HasSize = false;
    double SizeWidth = 0;
    double SizeHeight = 0;
    int Unit = -1;
    int Workers = 0; // 0: one per usable core
    bool Quiet = false;
};

bool ParseInt(const std::string& text, int& value)
{
    auto r = std::from_chars(text.data(), text.data() + text.size(), value);
    return r.ec == std::errc() && r.ptr == text.data() + text.size();
}

bool ParseNumber(std::string_view text, double& value)
{
    auto r = std::from_chars(text.data(), text.data() + text.size(), value);
    return r.ec == std::errc() && r.ptr == text.data() + text.size() && std::isfinite(value);
}

// "WxH" (or "WXH"); a single number is taken for both.
bool ParseSize(const std::string& text, double& width, double& height)
{
    const std::size_t x = text.find_first_of("xX");
    if (x == std::string::npos)
        return ParseNumber(text, width) && ParseNumber(text, height = width);
    return ParseNumber(std::string_view(text).substr(0, x), width) &&
           ParseNumber(std::string_view(text).substr(x + 1), height);
}

int UnitFromName(const std::string& name)
{
    static const std::pair<const char*, int> units[] = {
        {"percent", UnitPercent}, {"pixel", UnitPixel}, {"px", UnitPixel}, {"mm", UnitMillimeter},
        {"cm", UnitCentimeter},   {"inch", UnitInch},   {"in", UnitInch}};
    for (const auto& [text, unit] : units) {
        if (name == text)
            return unit;
    }
    return -1;
}

// Returns an empty text when the options are fine, else the usage error.
std::string ParseOptions(const std::vector<std::string>& args, TConvertOptions& options)
{
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= args.size())
                return false;
            out = args[++i];
            return true;
        };
        std::string text;
        if (arg == "-o") {
            if (!value(options.OutputFolder))
                return "-o needs a folder";
        } else if (arg == "-f") {
            if (!value(text))
                return "-f needs a format";
            const std::optional<TOutputFormat> format = OutputFormatFromName(text);
            if (!format)
                return "unknown format: " + text;
            options.Format = *format;
        } else if (arg == "-r") {
            if (!value(text) || !ParseInt(text, options.Resolution) ||
                !IsValidResolution(options.Resolution))
                return "-r needs a resolution from " + std::to_string(MinResolution) + " to " +
                       std::to_string(MaxResolution);
        } else if (arg == "-q") {
            if (!value(text) || !ParseInt(text, options.Quality) || options.Quality < 1 ||
                options.Quality > 100)
                return "-q needs a quality from 1 to 100";
        } else if (arg == "-p") {
            if (!value(options.Pages))
                return "-p needs a page choice";
        } else if (arg == "--max-pixels") {
            long long pixels = 0;
            if (!value(text) ||
                std::from_chars(text.data(), text.data() + text.size(), pixels).ptr !=
                    text.data() + text.size() ||
                pixels < 1)
                return "--max-pixels needs a positive pixel count";
            options.MaxPixels = pixels;
        } else if (arg == "--password") {
            if (!value(options.Password))
                return "--password needs a password";
        } else if (arg == "--size") {
            if (!value(text) || !ParseSize(text, options.SizeWidth, options.SizeHeight))
                return "--size needs WxH, such as 800x600";
            options.HasSize = true;
        } else if (arg == "--unit") {
            if (!value(text) || (options.Unit = UnitFromName(text)) < 0)
                return "--unit needs percent, pixel, mm, cm or inch";
        } else if (arg == "-j") {
            if (!value(text) || !ParseInt(text, options.Workers) || options.Workers < 1 ||
                options.Workers > 256)
                return "-j needs a number of pages converted at once, from 1 to 256";
        } else if (arg == "--quiet") {
            options.Quiet = true;
        } else if (!arg.empty() && arg[0] == '-' && arg != "-") {
            return "unknown option: " + arg;
        } else {
            options.Files.push_back(arg);
        }
    }
    if (options.Files.empty())
        return "no input file";
    if (options.Unit >= 0 && !options.HasSize)
        return "--unit needs --size";
    if (options.HasSize) {
        if (options.Unit < 0)
            options.Unit = UnitPixel;
        if (options.Unit == UnitPercent) {
            if (!(options.SizeWidth > 0 && options.SizeWidth <= 10000))
                return "--size in percent needs a value above 0 and at most 10000";
        } else {
            // The sizes the options dialog accepts, in whole points.
            const TCustomSize size =
                CustomSizeFromUnits(options.Unit, options.SizeWidth, options.SizeHeight);
            const std::string range = "1 to " + std::to_string(MaxCustomSide) + " points";
            if (size.Width < 1 || size.Width > MaxCustomSide)
                return "--size: the width must be " + range;
            if (size.Height < 1 || size.Height > MaxCustomSide)
                return "--size: the height must be " + range;
        }
    }
    return {};
}

// The cores this process may run on (taskset, a container's cpuset), not all the machine has:
// a worker more than there are cores only parses the file again.
int UsableCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0)
            return count;
    }
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

// The selected pages of each file, from the file facts (read without loading the file), so the
// progress bar can show the whole job; a file whose facts do not read counts 0.
std::int64_t EstimatePages(const std::vector<TConversionInput>& files)
{
    std::int64_t total = 0;
    for (const TConversionInput& input : files) {
        vintrel::TVintrel facade;
        const vintrel::TFileFacts* facts = facade.ReadFileFacts(input.File, input.Password);
        if (facts == nullptr)
            continue;
        int count = 0;
        const std::string& text = (*facts)[vintrel::FactPageCount];
        std::from_chars(text.data(), text.data() + text.size(), count);
        std::size_t selected = 0;
        if (input.PageRange != "All")
            selected =
                vintrel::TVintrel::PageRangePages(ExpandPageChoice(input.PageRange, count), count)
                    .size();
        total += selected > 0 ? static_cast<std::int64_t>(selected) : count;
    }
    return total;
}

std::string Duration(double seconds)
{
    const auto whole = static_cast<long long>(std::max(0.0, std::min(seconds, 359999.0)));
    char text[32];
    if (whole >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60,
                      whole % 60);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
    return text;
}

// Prints the job's messages: failures on stderr (one line each, "FILE: reason"), progress on
// stdout, as a bar redrawn in place on a terminal and as plain lines otherwise.
class TConsoleObserver : public TConversionObserver
{
public:
    TConsoleObserver(const std::vector<TConversionInput>& files, bool quiet)
        : FFiles(files), FQuiet(quiet), FTerminal(::isatty(STDOUT_FILENO) == 1),
          FStart(TClock::now())
    {
        if (FTerminal && !FQuiet)
            FEstimate = EstimatePages(files);
    }

    void OnFileStart(std::size_t index) override
    {
        FFile = index;
        FLastPercent = -1;
        if (!FQuiet && !FTerminal)
            std::printf("%s: converting\n", FFiles[index].File.c_str());
    }

    void OnProgress(const TConversionProgress& p) override
    {
        FDone = p.JobPagesDone;
        if (FQuiet)
            return;
        if (!FTerminal) {
            // A line at each tenth of a file keeps a log of a long job readable.
            const int tenth = p.Percent / 10;
            if (tenth != FLastPercent) {
                FLastPercent = tenth;
                std::printf("%s: %d/%d pages\n", FFiles[p.FileIndex].File.c_str(), p.PagesDone,
                            p.PageCount);
            }
            return;
        }
        const auto now = TClock::now();
        if (p.PagesDone < p.PageCount && now - FLastDraw < std::chrono::milliseconds(100))
            return;
        FLastDraw = now;
        Draw(p);
    }

    void OnProblem(const TConversionProblem& problem) override
    {
        ClearBar();
        const std::string& file = FFiles[problem.FileIndex].File;
        std::string text = problem.Text;
        // Engine messages may span lines ("...\r\nToken position 12"); one line per report.
        std::replace_if(
            text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
        if (problem.Page > 0)
            std::fprintf(stderr, "%s: page %d: %s\n", file.c_str(), problem.Page, text.c_str());
        else
            std::fprintf(stderr, "%s: %s\n", file.c_str(), text.c_str());
    }

    void OnCancelled() override
    {
        ClearBar();
        std::fprintf(stderr, "convert: stopped\n");
    }

    void OnFinished(const TConversionSummary& summary) override
    {
        ClearBar();
        if (FQuiet)
            return;
        const double seconds = std::chrono::duration<double>(TClock::now() - FStart).count();
        const auto written = static_cast<long long>(summary.PagesWritten);
        std::printf("%lld %s written from %zu %s in %.1f s (%.1f pages/s), %lld failed%s\n",
                    written, written == 1 ? "page" : "pages", FFiles.size(),
                    FFiles.size() == 1 ? "file" : "files", seconds,
                    seconds > 0 ? static_cast<double>(FDone) / seconds : 0.0,
                    static_cast<long long>(summary.Failures), summary.Cancelled ? ", stopped" : "");
        std::fflush(stdout);
    }

private:
    void Draw(const TConversionProgress& p)
    {
        const double seconds = std::chrono::duration<double>(TClock::now() - FStart).count();
        const double rate = seconds > 0 ? static_cast<double>(p.JobPagesDone) / seconds : 0;
        // The whole job when the facts gave its size, else the file in hand.
        const std::int64_t total =
            FEstimate >= p.JobPagesDone ? FEstimate : p.JobPagesDone + (p.PageCount - p.PagesDone);
        const double share =
            total > 0 ? static_cast<double>(p.JobPagesDone) / static_cast<double>(total) : 1;
        constexpr int Width = 24;
        std::string bar(Width, '-');
        std::fill_n(bar.begin(), static_cast<int>(share * Width), '#');
        const double left = rate > 0 ? static_cast<double>(total - p.JobPagesDone) / rate : 0;
        std::printf("\r[%s] %lld/%lld pages  %.1f pages/s  %s left  file %zu/%zu\033[K",
                    bar.c_str(), static_cast<long long>(p.JobPagesDone),
                    static_cast<long long>(total), rate, Duration(left).c_str(), p.FileIndex + 1,
                    FFiles.size());
        std::fflush(stdout);
        FBarShown = true;
    }

    void ClearBar()
    {
        if (FBarShown) {
            std::printf("\r\033[K");
            std::fflush(stdout);
            FBarShown = false;
        }
    }

    const std::vector<TConversionInput>& FFiles;
    bool FQuiet;
    bool FTerminal;
    TClock::time_point FStart;
    TClock::time_point FLastDraw{};
    std::int64_t FEstimate = 0;
    std::int64_t FDone = 0;
    std::size_t FFile = 0;
    int FLastPercent = -1;
    bool FBarShown = false;
};

// Ctrl-C stops the job: the pages in progress end within a moment. A second one ends the
// process as usual, after removing the job's temporary copies.
std::atomic<TConversionState*> InterruptTarget{nullptr};
std::atomic<int> Interrupts{0};

extern "C" void OnInterrupt(int number)
{
    TConversionState* state = InterruptTarget.load();
    if (state != nullptr && Interrupts.fetch_add(1) == 0) {
        state->Stop.store(true);
        return;
    }
    RemovePrivateTempFoldersNow();
    ::signal(number, SIG_DFL);
    ::raise(number);
}

} // namespace

int RunConvert(const std::vector<std::string>& args)
{
    TConvertOptions options;
    const std::string error = ParseOptions(args, options);
    if (!error.empty()) {
        std::fprintf(stderr, "convert: %s\n%s", error.c_str(), ConvertUsage);
        return ExitUsage;
    }
    OpenSharedLog(LogFolder());
    // Every page is converted in a fresh facade, so each one frees all it had: rasters and
    // image bytes would go back to the system and be faulted in again for the next page (six
    // times the page faults, a third of a page's time). Memory freed stays for the next page;
    // the peak is the same.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);

    std::vector<TConversionInput> files;
    for (const std::string& file : options.Files) {
        // "all" as typed on a command line is the file list's "All".
        files.push_back({file, options.Password, options.Pages == "all" ? "All" : options.Pages});
    }
    TConversionSettings settings;
    settings.Format = options.Format;
    settings.Resolution = options.Resolution;
    settings.Quality = options.Quality;
    settings.ApplicationFolder = ProgramFolder();
    settings.MaxRasterArea = options.MaxPixels;
    settings.Workers = options.Workers > 0 ? options.Workers : UsableCores();
    if (options.HasSize)
        settings.CustomSize =
            CustomSizeFromUnits(options.Unit, options.SizeWidth, options.SizeHeight);

    TConsoleObserver console(files, options.Quiet);
    std::vector<fs::path> folders =
        MakeOutputFolderList(files, fs::path(options.OutputFolder), nullptr);
    TConversionJob job(files, std::move(folders), settings, &console);
    const std::shared_ptr<TConversionState> state = job.State();
    InterruptTarget = state.get();
    // SIGTERM, SIGHUP and crashes remove the temporary copies too; SIGINT is ours below.
    InstallPrivateTempCleanup();
    struct sigaction action = {};
    action.sa_handler = OnInterrupt;
    sigfillset(&action.sa_mask);
    struct sigaction previous = {};
    sigaction(SIGINT, &action, &previous);
    const TConversionSummary summary = job.Run();
    sigaction(SIGINT, &previous, nullptr);
    InterruptTarget = nullptr;
    if (summary.Cancelled)
        return ExitInterrupted;
    return summary.Failures == 0 && !summary.Aborted ? ExitOk : ExitFailed;
}

} // namespace pagelight
