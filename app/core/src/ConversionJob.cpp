// The run of a conversion job: files one after another, the pages of a file on several threads.
#include "pagelight/core/ConversionJob.h"

#include "BlankReferences.h"
#include "pagelight/core/Log.h"
#include "pagelight/core/NamePattern.h"
#include "pagelight/core/PageChoice.h"
#include "pagelight/core/PdfFiles.h"
#include "pagelight/core/PrivateTemp.h"

#include <algorithm>
#include <chrono>
#include <new>
#include <system_error>

namespace pagelight {

namespace fs = std::filesystem;

// Gives one folder per input, in the inputs' order: the custom folder when set, else the source's
// parent, and "." for a bare file name such as "a.pdf". A folder that cannot be created is logged
// (to the global log when no log is given) and still listed, so index i keeps matching file i.
std::vector<fs::path> MakeOutputFolderList(const std::vector<TConversionInput>& files,
                                           const fs::path& customFolder, TLog* log)
{
    std::vector<fs::path> folders;
    folders.reserve(files.size());
    for (const TConversionInput& input : files) {
        fs::path folder = customFolder.empty() ? fs::path(input.File).parent_path() : customFolder;
        if (folder.empty())
            folder = ".";
        std::error_code error;
        if (!fs::is_directory(folder, error)) {
            fs::create_directories(folder, error);
            if (error) {
                const std::string text =
                    "Cannot create the output folder " + folder.string() + ": " + error.message();
                if (log != nullptr)
                    log->WriteError(text);
                else
                    LogError(text);
            }
        }
        folders.push_back(std::move(folder));
    }
    return folders;
}

// Per-file state shared by the worker threads of ConvertPages. The paths, count, stem and page
// list are set before any thread starts and only read afterwards. Next hands out page positions,
// Done counts finished pages for progress, and Written and Failed split that count by outcome.
struct TConversionJob::TFileRun
{
    std::size_t Index = 0;
    fs::path Folder;
    fs::path TempFile;
    int PageCount = 0;
    std::string Extension;
    std::string Stem; // the source's name without extension, for the name pattern
    // Source page number for each position of the selection, in selection order; position k reads
    // entry k-1.
    std::vector<int> SourcePages;
    std::atomic<int> Next{0};
    std::atomic<int> Done{0};
    std::atomic<int> Written{0};
    std::atomic<int> Failed{0};
};

// The folder list is resized to the file count, so indexing by file index stays in range when
// fewer folders were passed; the added entries are empty paths. Workers is clamped, e.g. 0 becomes
// 1 and 1000 becomes 256. Stop points into the shared state, so each page's facade sees a stop
// request.
TConversionJob::TConversionJob(std::vector<TConversionInput> files,
                               std::vector<fs::path> outputFolders, TConversionSettings settings,
                               TConversionObserver* observer)
    : FFiles(std::move(files)), FOutputFolders(std::move(outputFolders)),
      FSettings(std::move(settings)), FObserver(observer),
      FState(std::make_shared<TConversionState>()), FBlanks(std::make_unique<TBlankReferences>())
{
    FOutputFolders.resize(FFiles.size());
    FSettings.Workers = std::clamp(FSettings.Workers, 1, 256);
    FSettings.Stop = &FState->Stop;
}

// Asks for a stop before joining, so a running job ends early instead of holding the destructor
// until every page is done; the thread's lambda uses this.
TConversionJob::~TConversionJob()
{
    if (FThread.joinable()) {
        RequestStop();
        FThread.join();
    }
}

std::vector<fs::path> TConversionJob::OutputFolders() const
{
    // A copy under the lock, because ConvertFile replaces entries with the folders it actually
    // creates while the job runs.
    const std::lock_guard guard(FFoldersLock);
    return FOutputFolders;
}

void TConversionJob::Info(const std::string& text)
{
    if (FSettings.Log != nullptr)
        FSettings.Log->WriteInfo(text);
    else
        LogInfo(text);
}

void TConversionJob::Error(const std::string& text)
{
    if (FSettings.Log != nullptr)
        FSettings.Log->WriteError(text);
    else
        LogError(text);
}

void TConversionJob::Notify(const TConversionProgress& progress)
{
    // Observer calls from several worker threads are serialised under this lock, so they never
    // overlap.
    const std::lock_guard guard(FNotifyLock);
    if (FObserver != nullptr)
        FObserver->OnProgress(progress);
}

// Page 0 marks a problem with the whole file, and the message then carries no page. When failed is
// false the text is passed on as a note and is not counted as a failure. The log line is written
// before the lock is taken.
void TConversionJob::Problem(std::size_t file, int page, bool failed, const std::string& text)
{
    const std::string name = FFiles[file].File;
    Error(page > 0 ? name + ": page " + std::to_string(page) + ": " + text : name + ": " + text);
    const std::lock_guard guard(FNotifyLock);
    if (failed)
        ++FSummary.Failures;
    if (FObserver != nullptr)
        FObserver->OnProblem(TConversionProblem{file, page, failed, text});
}

TConversionSummary TConversionJob::Run()
{
    // Set here as well as in Start, so a direct Run on the caller's thread also shows as running.
    FState->Running = true;
    // Nothing leaves the job: an exception here would end a thread, and with it the process.
    try {
        RunFiles();
    } catch (const std::bad_alloc&) {
        Error("Conversion ended: not enough memory");
        const std::lock_guard guard(FNotifyLock);
        ++FSummary.Failures;
        FSummary.Aborted = true;
    } catch (const std::exception& e) {
        Error(std::string("Conversion ended: ") + e.what());
        const std::lock_guard guard(FNotifyLock);
        ++FSummary.Failures;
        FSummary.Aborted = true;
    } catch (...) {
        Error("Conversion ended: unknown failure");
        const std::lock_guard guard(FNotifyLock);
        ++FSummary.Failures;
        FSummary.Aborted = true;
    }
    // Releasing the job's private temporary folder before the final report.
    FTempFolder.reset();
    TConversionSummary summary;
    {
        const std::lock_guard guard(FNotifyLock);
        // A cancel takes precedence: a cancelled run reports OnCancelled, and an aborted one logs
        // neither closing line. OnFinished is called in every case.
        FSummary.Cancelled = FCancelSeen;
        if (FSummary.Cancelled) {
            Info("Convert cancelled!");
            if (FObserver != nullptr)
                FObserver->OnCancelled();
        } else if (!FSummary.Aborted) {
            Info("Convert finished!");
        }
        summary = FSummary;
        if (FObserver != nullptr)
            FObserver->OnFinished(summary);
    }
    FState->Running = false;
    return summary;
}

void TConversionJob::Start()
{
    // A second Start while the thread is still joinable does nothing.
    if (FThread.joinable())
        return;
    // Set before the thread exists, so a caller that checks right after Start already sees the job
    // as running.
    FState->Running = true;
    FThread = std::thread([this] { Run(); });
}

TConversionSummary TConversionJob::Wait()
{
    // Without Start this returns the summary as it stands, which is empty until Run has finished.
    if (FThread.joinable())
        FThread.join();
    const std::lock_guard guard(FNotifyLock);
    return FSummary;
}

void TConversionJob::RunFiles()
{
    for (std::size_t i = 0; i < FFiles.size(); ++i) {
        {
            // OnFileStart is sent before the stop check, so a stopped job still announces the file
            // it then skips.
            const std::lock_guard guard(FNotifyLock);
            if (FObserver != nullptr)
                FObserver->OnFileStart(i);
        }
        Info("Begin to convert File: " + fs::path(FFiles[i].File).filename().string() +
             " Range: " + FFiles[i].PageRange);
        // Stops are only checked between files here; inside a file, ConvertPages checks them
        // before every page.
        if (FState->Stop) {
            FCancelSeen = true;
            return;
        }
        TFileReport report;
        report.FileIndex = i;
        const bool more = ConvertFile(i, report);
        {
            const std::lock_guard guard(FNotifyLock);
            if (FObserver != nullptr)
                FObserver->OnFileDone(report);
        }
        // A file that failed as a whole returns true and the loop goes on; only a stop or an abort
        // ends it.
        if (!more)
            return;
    }
}

// False when the job ends here (stopped, or ended by an unexpected failure).
bool TConversionJob::ConvertFile(std::size_t index, TFileReport& report)
{
    const TConversionInput& input = FFiles[index];
    TFileRun run;
    run.Index = index;
    run.Extension = std::string(OutputFormatExtension(FSettings.Format));
    fs::path base;
    {
        const std::lock_guard guard(FFoldersLock);
        base = FOutputFolders[index];
    }
    // When creating the folder fails, only this file is reported. FTempFolder stays null, so the
    // next file tries again.
    if (!FTempFolder) {
        try {
            // Copies left by runs that were killed go first.
            RemoveStalePrivateTempFolders();
            FTempFolder = std::make_unique<TPrivateTempFolder>();
        } catch (const std::system_error& e) {
            report.Reason = e.what();
            Problem(index, 0, true, report.Reason);
            return true;
        }
    }
    // A name of the job's own: never a page's name, and short whatever the source is called.
    const fs::path temp = FTempFolder->Path() / ("selection-" + std::to_string(index) + ".pdf");
    const TPreparedSelection prepared = PrepareSelection(
        input.File, FSettings.ApplicationFolder, base, input.PageRange, input.Password, temp);
    // A file that cannot be prepared is reported as a failure, and the job moves on to the next
    // file.
    if (!prepared.Ok) {
        report.Reason = prepared.Reason;
        Problem(index, 0, true, report.Reason);
        return true;
    }
    run.TempFile = prepared.TempFile;
    run.Folder = prepared.Folder;
    run.Stem = fs::path(input.File).stem().string();
    run.SourcePages = prepared.Pages;
    {
        const std::lock_guard guard(FFoldersLock);
        // The folder PrepareSelection made replaces the planned one, so OutputFolders() shows
        // where the images really go.
        FOutputFolders[index] = run.Folder;
    }
    // The temporary file goes whatever happens below, and the folder made for this file with it
    // when no image was written into it.
    struct TRemove
    {
        // References into run: run is declared first, so it is destroyed after this guard and the
        // paths stay valid inside the destructor.
        const fs::path& File;
        const fs::path& Folder;
        ~TRemove()
        {
            std::error_code error;
            fs::remove(File, error);
            // A folder that is missing sets the error, and removal is then skipped.
            if (fs::is_empty(Folder, error) && !error)
                fs::remove(Folder, error);
        }
    } remove{run.TempFile, run.Folder};

    // The temporary copy was written without encryption, hence the empty password.
    run.PageCount = GetPageCount(run.TempFile.string(), "");
    if (run.PageCount <= 0) {
        report.Reason = "the selection has no page that opens";
        Problem(index, 0, true, report.Reason);
        return true;
    }
    ConvertPages(run);
    report.PageCount = run.PageCount;
    report.PagesWritten = run.Written;
    report.PagesFailed = run.Failed;
    report.Stopped = FCancelSeen;
    // The folder is reported only when it received an image. A reason is given only for an abort
    // that left nothing written.
    if (report.PagesWritten > 0)
        report.Folder = run.Folder;
    else if (FAbort)
        report.Reason = "the conversion ended early";
    return !FCancelSeen && !FAbort;
}

void TConversionJob::ConvertPages(TFileRun& run)
{
    // One page at a time per thread, taken in order; every page has its own facade, so its
    // name and bytes do not depend on which thread converts it.
    auto convert = [&]() {
        std::string why;
        for (;;) {
            if (FAbort)
                return;
            if (FState->Stop) {
                FCancelSeen = true;
                return;
            }
            // The atomic increment gives each thread its own position. With 3 pages and 2 threads,
            // positions 1 to 3 are taken, then 4 and 5 end both loops.
            const int k = ++run.Next;
            if (k > run.PageCount)
                return;
            TPageReport report;
            report.FileIndex = run.Index;
            report.Position = k;
            // A selection list shorter than the page count falls back to the position itself.
            report.SourcePage = k <= static_cast<int>(run.SourcePages.size())
                                    ? run.SourcePages[static_cast<std::size_t>(k - 1)]
                                    : k;
            // Without a pattern the image is named by its position, e.g. "3" for the third page of
            // the selection.
            const std::string name =
                FSettings.NamePattern.empty()
                    ? std::to_string(k)
                    : ExpandNamePattern(FSettings.NamePattern, run.Stem, report.SourcePage, k);
            report.OutputFile = run.Folder / FitName(name, run.Extension);
            const auto start = std::chrono::steady_clock::now();
            TPageResult page;
            try {
                page = ConvertPage(k, run.TempFile, report.OutputFile, FSettings, FBlanks.get());
            } catch (const std::bad_alloc&) {
                // The facade lets only exhausted memory through; the next page may need less.
                page = TPageResult{};
                page.Reason = "not enough memory";
            }
            // A page that was written counts as written even if a stop came in while it was being
            // drawn.
            if (!page.Written && FState->Stop) {
                // Ended by the stop request: neither written nor a failure.
                FCancelSeen = true;
                return;
            }
            if (page.Blank)
                Info("page " + std::to_string(k) + " is blank image");
            if (!page.Written)
                Problem(run.Index, k, true, "not converted: " + page.Reason);
            else if (!page.Note.empty())
                Problem(run.Index, k, false, page.Note);
            // Each page increments exactly one of the two counters.
            ++(page.Written ? run.Written : run.Failed);
            report.Written = page.Written;
            report.Blank = page.Blank;
            report.Reason = page.Reason;
            report.Width = page.Width;
            report.Height = page.Height;
            report.Bytes = page.Bytes;
            report.Milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(
                                      std::chrono::steady_clock::now() - start)
                                      .count();
            {
                const std::lock_guard guard(FNotifyLock);
                if (FObserver != nullptr)
                    FObserver->OnPageDone(report);
            }
            const int done = ++run.Done;
            TConversionProgress progress;
            progress.FileIndex = run.Index;
            progress.PagesDone = done;
            progress.PageCount = run.PageCount;
            // Computed in 64 bits so done * 100 cannot overflow; for example, 1 of 3 pages gives
            // 33.
            progress.Percent = static_cast<int>(std::int64_t{done} * 100 / run.PageCount);
            {
                const std::lock_guard guard(FNotifyLock);
                if (page.Written)
                    ++FSummary.PagesWritten;
            }
            // Counts pages across all files of the job, not just this one.
            progress.JobPagesDone = ++FJobPagesDone;
            Notify(progress);
        }
    };
    // A thread body lets nothing out: one error line, and the job ends after this file.
    auto worker = [&]() noexcept {
        try {
            convert();
        } catch (const std::exception& e) {
            FAbort = true;
            try {
                Error(std::string("Conversion ended: ") + e.what());
            } catch (...) {
            }
        } catch (...) {
            FAbort = true;
            try {
                Error("Conversion ended: unknown failure");
            } catch (...) {
            }
        }
    };
    // PageCount is above zero here. With 8 workers and 3 pages there are 3 threads: 2 helpers and
    // the calling thread.
    const int threads = std::min(FSettings.Workers, run.PageCount);
    std::vector<std::thread> helpers;
    helpers.reserve(static_cast<std::size_t>(threads));
    for (int t = 1; t < threads; ++t) {
        // Fewer threads when the system gives no more; the pages still all get converted.
        try {
            helpers.emplace_back(worker);
        } catch (const std::system_error&) {
            break;
        }
    }
    // The calling thread converts pages too, so at least one worker always runs.
    worker();
    for (auto& helper : helpers)
        helper.join();
    // Counted once per file here, however many threads ran into the failure.
    if (FAbort) {
        const std::lock_guard guard(FNotifyLock);
        ++FSummary.Failures;
        FSummary.Aborted = true;
    }
}

// The folders are made before the job starts. The caller owns the returned job, and destroying it
// stops and joins the conversion.
std::unique_ptr<TConversionJob> StartConversion(std::vector<TConversionInput> files,
                                                const fs::path& customFolder,
                                                TConversionSettings settings,
                                                TConversionObserver* observer)
{
    std::vector<fs::path> folders = MakeOutputFolderList(files, customFolder, settings.Log);
    auto job = std::make_unique<TConversionJob>(std::move(files), std::move(folders),
                                                std::move(settings), observer);
    job->Start();
    return job;
}

} // namespace pagelight
