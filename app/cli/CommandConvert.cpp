#include "Commands.h"
#include "ConvertOptions.h"
#include "RunReport.h"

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
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>

#include <malloc.h>
#include <sched.h>
#include <unistd.h>

namespace pagelight {

namespace {

namespace fs = std::filesystem;
using TClock = std::chrono::steady_clock;

const char* const ConvertUsage =
    "usage: pagelight-cli convert FILE... [-o DIR|-] [-f FORMAT] [-r DPI]\n"
    "                     [-q QUALITY] [-p PAGES] [--password PW] [--max-pixels N]\n"
    "                     [--size WxH --unit percent|pixel|mm|cm|inch] [-j N] [--quiet]\n"
    "                     [--scale-to N | --scale-to-x N | --scale-to-y N]\n"
    "                     [--name PATTERN] [--report FILE|-] [--files-from FILE|- [-0]] [-R]\n";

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

// Hands every call to each observer in turn.
class TObserverList : public TConversionObserver
{
public:
    void Add(TConversionObserver* observer) { FObservers.push_back(observer); }
    void OnFileStart(std::size_t index) override
    {
        for (auto* o : FObservers)
            o->OnFileStart(index);
    }
    void OnProgress(const TConversionProgress& progress) override
    {
        for (auto* o : FObservers)
            o->OnProgress(progress);
    }
    void OnProblem(const TConversionProblem& problem) override
    {
        for (auto* o : FObservers)
            o->OnProblem(problem);
    }
    void OnPageDone(const TPageReport& page) override
    {
        for (auto* o : FObservers)
            o->OnPageDone(page);
    }
    void OnFileDone(const TFileReport& file) override
    {
        for (auto* o : FObservers)
            o->OnFileDone(file);
    }
    void OnCancelled() override
    {
        for (auto* o : FObservers)
            o->OnCancelled();
    }
    void OnFinished(const TConversionSummary& summary) override
    {
        for (auto* o : FObservers)
            o->OnFinished(summary);
    }

private:
    std::vector<TConversionObserver*> FObservers;
};

// Remembers the image written, for -o -.
class TWrittenImage : public TConversionObserver
{
public:
    void OnPageDone(const TPageReport& page) override
    {
        if (page.Written)
            File = page.OutputFile;
    }
    fs::path File;
};

// Copies the image to standard output; false with the reason on stderr.
bool CopyToStandardOutput(const fs::path& file)
{
    std::FILE* in = std::fopen(file.c_str(), "rbe");
    if (in == nullptr) {
        std::fprintf(stderr, "convert: cannot read the image %s\n", file.c_str());
        return false;
    }
    char buffer[1 << 16];
    bool ok = true;
    for (std::size_t got; ok && (got = std::fread(buffer, 1, sizeof buffer, in)) > 0;)
        ok = std::fwrite(buffer, 1, got, stdout) == got;
    ok = ok && !std::ferror(in) && std::fflush(stdout) == 0;
    std::fclose(in);
    if (!ok)
        std::fprintf(stderr, "convert: cannot write the image to standard output: %s\n",
                     std::strerror(errno));
    return ok;
}

int UsageError(const std::string& error)
{
    std::fprintf(stderr, "convert: %s\n%s", error.c_str(), ConvertUsage);
    return ExitUsage;
}

} // namespace

int RunConvert(const std::vector<std::string>& args)
{
    TConvertOptions options;
    std::string error = ParseConvertOptions(args, options);
    if (!error.empty())
        return UsageError(error);
    std::vector<TConvertInput> inputs;
    error = CollectConvertInputs(options, inputs);
    if (!error.empty())
        return UsageError(error);
    OpenSharedLog(LogFolder());
    // Every page is converted in a fresh facade, so each one frees all it had: rasters and
    // image bytes would go back to the system and be faulted in again for the next page (six
    // times the page faults, a third of a page's time). Memory freed stays for the next page;
    // the peak is the same.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);

    std::vector<TConversionInput> files;
    for (const TConvertInput& input : inputs) {
        // "all" as typed on a command line is the file list's "All".
        files.push_back(
            {input.File, options.Password, options.Pages == "all" ? "All" : options.Pages});
    }
    const bool toStdout = options.ToStandardOutput();
    if (toStdout) {
        if (files.size() != 1)
            return UsageError("-o - writes one page of one file; " +
                              std::to_string(files.size()) + " files were given");
        // A file whose facts do not read counts 0 and fails in the job as usual.
        const std::int64_t pages = EstimatePages(files);
        if (pages > 1)
            return UsageError("-o - writes one page; the choice has " + std::to_string(pages) +
                              " (choose one with -p)");
    }
    TConversionSettings settings;
    settings.Format = options.Format;
    settings.Resolution = options.Resolution;
    settings.Quality = options.Quality;
    settings.ApplicationFolder = ProgramFolder();
    settings.MaxRasterArea = options.MaxPixels;
    settings.Workers = options.Workers > 0 ? options.Workers : UsableCores();
    settings.NamePattern = options.NamePattern;
    if (options.HasSize)
        settings.CustomSize =
            CustomSizeFromUnits(options.Unit, options.SizeWidth, options.SizeHeight);
    else if (options.ScaleSide != ScaleNone)
        settings.CustomSize =
            CustomSizeScaledTo(static_cast<TScaleSide>(options.ScaleSide), options.ScalePixels);

    std::FILE* reportStream = nullptr;
    if (options.ReportFile == "-") {
        reportStream = stdout;
    } else if (!options.ReportFile.empty()) {
        reportStream = std::fopen(options.ReportFile.c_str(), "we");
        if (reportStream == nullptr) {
            std::fprintf(stderr, "convert: cannot write the report %s: %s\n",
                         options.ReportFile.c_str(), std::strerror(errno));
            return ExitFailed;
        }
    }
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> reportCloser(
        reportStream != nullptr && reportStream != stdout ? reportStream : nullptr, std::fclose);

    // SIGTERM, SIGHUP and crashes remove the temporary copies too; SIGINT is ours below.
    InstallPrivateTempCleanup();
    // The image for standard output goes through a private folder, removed at the end.
    std::unique_ptr<TPrivateTempFolder> stdoutFolder;
    std::vector<fs::path> folders;
    if (toStdout) {
        try {
            stdoutFolder = std::make_unique<TPrivateTempFolder>();
        } catch (const std::system_error& e) {
            std::fprintf(stderr, "convert: %s\n", e.what());
            return ExitFailed;
        }
        folders.push_back(stdoutFolder->Path());
    } else {
        for (const TConvertInput& input : inputs) {
            const std::vector<TConversionInput> one = {{input.File, "", "All"}};
            folders.push_back(MakeOutputFolderList(one, input.BaseFolder, nullptr).front());
        }
    }

    // Standard output carries the image or the report alone: no progress there then.
    TConsoleObserver console(files, options.Quiet || toStdout);
    TRunReport report(reportStream, files, toStdout);
    TWrittenImage written;
    TObserverList observers;
    observers.Add(&console);
    if (reportStream != nullptr)
        observers.Add(&report);
    observers.Add(&written);

    TConversionJob job(files, std::move(folders), settings, &observers);
    const std::shared_ptr<TConversionState> state = job.State();
    InterruptTarget = state.get();
    struct sigaction action = {};
    action.sa_handler = OnInterrupt;
    sigfillset(&action.sa_mask);
    struct sigaction previous = {};
    sigaction(SIGINT, &action, &previous);
    const TConversionSummary summary = job.Run();
    sigaction(SIGINT, &previous, nullptr);
    InterruptTarget = nullptr;
    int status = ConvertExitStatus(summary);
    if (reportStream != nullptr && !report.Good()) {
        std::fprintf(stderr, "convert: the report could not be written completely\n");
        if (status == ExitOk)
            status = ExitFailed;
    }
    if (toStdout && status == ExitOk && (written.File.empty() || !CopyToStandardOutput(written.File)))
        status = ExitFailed;
    return status;
}

} // namespace pagelight
