// The conversion job: the pages of the listed PDF files into numbered image files, one new
// folder per file. No widgets: the CLI runs it and prints its messages, the desktop program maps
// them to its progress window.
#pragma once

#include "vintrel/facade/OutputFormat.h"
#include "vintrel/facade/Vintrel.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pagelight {

class TLog;

// The image formats with their names and extensions, as the engine defines them: the one table
// of the command line, the options dialog and the job.
using vintrel::OutputFormatExtension;
using vintrel::OutputFormatFromCode;
using vintrel::OutputFormatFromName;
using vintrel::OutputFormatName;
using vintrel::OutputFormats;
using vintrel::TOutputFormat;

// Resolutions a job accepts, in dots per inch (the facade's range); a page asked at another
// resolution fails.
inline constexpr int MinResolution = vintrel::TVintrel::MinResolution;
inline constexpr int MaxResolution = vintrel::TVintrel::MaxResolution;
constexpr bool IsValidResolution(int dpi) noexcept
{
    return vintrel::TVintrel::IsValidResolution(dpi);
}

// Units of a custom size, in the order of the options dialog's unit lists.
enum TSizeUnit : int {
    UnitPercent = 0,
    UnitPixel = 1,
    UnitMillimeter = 2,
    UnitCentimeter = 3,
    UnitInch = 4
};

// Points per unit of a custom size: Pixel 1, Millimeter 2.83, Centimeter 28.3, Inch 72; 1 for
// Percent (a percentage, not a length) and any other value.
double PointsPerUnit(int unit);

// The largest width or height of a custom size, in points; a page asked at a larger one fails.
inline constexpr std::int64_t MaxCustomSide = 300000;

// A custom image size: whole points for Pixel, Millimeter, Centimeter and Inch; a resolution
// factor for Percent.
struct TCustomSize
{
    bool Enabled = false;
    int Unit = UnitPixel;
    std::int64_t Width = 0; // points
    std::int64_t Height = 0;
    double Factor = 1.0;
    // Percent only: a factor chosen per page so that one side of the image has ScalePixels
    // pixels (ScaleNone keeps Factor).
    int ScaleSide = 0; // TScaleSide
    std::int64_t ScalePixels = 0;
};

// Which side of the image a scaled size fixes; the other follows the page's proportions.
enum TScaleSide : int { ScaleNone = 0, ScaleLongest = 1, ScaleWidth = 2, ScaleHeight = 3 };

// The custom size whose images have `pixels` on the given side, at any page size.
TCustomSize CustomSizeScaledTo(TScaleSide side, std::int64_t pixels);

// The resolution factor over `resolution` dpi that gives a w x h point page `pixels` on the
// side of `size` (none: its Factor), never one pixel more.
double ScaledFactor(const TCustomSize& size, double w, double h, int resolution);

// The custom size for values typed in a unit: Percent gives the factor width / 100 (the height
// is not read); the other units give width and height in whole points (points per unit: Pixel
// 1, Millimeter 2.83, Centimeter 28.3, Inch 72). Unit outside 0..4: Pixel.
TCustomSize CustomSizeFromUnits(int unit, double width, double height);

// One file of a job.
struct TConversionInput
{
    std::string File;              // full name
    std::string Password;          // empty when none
    std::string PageRange = "All"; // "All", "Odd", "Event", a range text, or ",3,5" from thumbnails
};

struct TConversionSettings
{
    TOutputFormat Format = TOutputFormat::JPEG;
    int Resolution = 72; // MinResolution..MaxResolution
    int Quality = 100;   // JPEG only
    TCustomSize CustomSize;
    // Where the drawing library is looked for (stored by the facade, never loaded).
    std::filesystem::path ApplicationFolder;
    // Largest raster of one image in pixels; 0 keeps the engine's default.
    std::int64_t MaxRasterArea = 0;
    // Pages of one file converted at the same time, each in its own facade.
    int Workers = 1;
    // The log for the job's lines; none writes to the shared log (SharedLog).
    TLog* Log = nullptr;
    // Set to end the pages being converted early (the job points it at its own stop request).
    const std::atomic<bool>* Stop = nullptr;
    // The images' names inside each file's folder (see NamePattern.h), the extension added;
    // empty names them by position in the selection: 1.jpg, 2.jpg ...
    std::string NamePattern;
};

// Stop request and running state, shared by the job, its threads and whoever wants to stop it
// (a window, a signal handler); it outlives every one of them.
struct TConversionState
{
    std::atomic<bool> Stop{false};
    std::atomic<bool> Running{false};
};

struct TConversionProgress
{
    std::size_t FileIndex = 0;
    int PagesDone = 0; // pages of this file handled so far (written or failed)
    int PageCount = 0; // pages of this file's selection
    int Percent = 0;   // PagesDone * 100 / PageCount
    std::int64_t JobPagesDone = 0;
};

// A failure (counted; also written to the log with WriteError) or a note on a page whose image
// was written but not everything of it could be drawn.
struct TConversionProblem
{
    std::size_t FileIndex = 0;
    int Page = 0; // page of the selection counted from 1; 0 for the whole file
    bool Failed = true;
    std::string Text; // without the file name
};

// One page handled: written (Blank when it came out as the blank reference) or failed. A page
// ended unwritten by the stop request has no report.
struct TPageReport
{
    std::size_t FileIndex = 0;
    int Position = 0;   // in the selection, from 1
    int SourcePage = 0; // page number in the source file
    std::filesystem::path OutputFile; // the image's name, whether or not it was written
    bool Written = false;
    bool Blank = false;
    std::string Reason;           // why it failed
    std::int64_t Width = 0;       // image size in pixels at the job's resolution; 0 unknown
    std::int64_t Height = 0;
    std::int64_t Bytes = 0;       // size of the image written
    std::int64_t Milliseconds = 0;
};

// One file finished, stopped or refused.
struct TFileReport
{
    std::size_t FileIndex = 0;
    std::filesystem::path Folder; // the file's new folder; empty when none was made
    int PageCount = 0;            // pages of the selection; 0 when it did not open
    int PagesWritten = 0;
    int PagesFailed = 0;
    bool Stopped = false;
    std::string Reason; // why the whole file failed
};

struct TConversionSummary
{
    std::int64_t PagesWritten = 0;
    std::int64_t Failures = 0;
    bool Cancelled = false;
    // An unexpected exception ended the job early (logged).
    bool Aborted = false;
};

// Calls are serialised by the job (never two at once) but may come from any of its threads.
class TConversionObserver
{
public:
    virtual ~TConversionObserver() = default;
    virtual void OnFileStart(std::size_t /*fileIndex*/) {}
    virtual void OnProgress(const TConversionProgress& /*progress*/) {}
    virtual void OnProblem(const TConversionProblem& /*problem*/) {}
    // Before the page's progress call.
    virtual void OnPageDone(const TPageReport& /*page*/) {}
    // After the file's last page, or its failure.
    virtual void OnFileDone(const TFileReport& /*file*/) {}
    // The stop request was seen; OnFinished follows.
    virtual void OnCancelled() {}
    // Always the last call.
    virtual void OnFinished(const TConversionSummary& /*summary*/) {}
};

// The base output folder of each file: `customFolder` when not empty, else the file's own
// folder. Every folder of the list that does not exist is created with its parents; one that
// cannot be created is logged (its file then fails when its images' folder is made).
std::vector<std::filesystem::path> MakeOutputFolderList(const std::vector<TConversionInput>& files,
                                                        const std::filesystem::path& customFolder,
                                                        TLog* log = nullptr);

class TBlankReferences;
class TPrivateTempFolder;

class TConversionJob
{
public:
    // outputFolders: one base folder per file (MakeOutputFolderList); observer may be none and
    // must outlive the job.
    TConversionJob(std::vector<TConversionInput> files,
                   std::vector<std::filesystem::path> outputFolders, TConversionSettings settings,
                   TConversionObserver* observer);
    // Requests a stop and waits for a started job.
    ~TConversionJob();
    TConversionJob(const TConversionJob&) = delete;
    TConversionJob& operator=(const TConversionJob&) = delete;

    // Runs the whole job on the calling thread.
    TConversionSummary Run();
    // Runs it on a thread of its own; Wait() joins it.
    void Start();
    TConversionSummary Wait();

    void RequestStop() { FState->Stop = true; }
    bool IsRunning() const { return FState->Running; }
    std::shared_ptr<TConversionState> State() const { return FState; }

    // After the run: the folder that received each file's images (the base folder while a file
    // was not reached or failed before its folder was made).
    std::vector<std::filesystem::path> OutputFolders() const;

private:
    struct TFileRun;
    void RunFiles();
    bool ConvertFile(std::size_t index, TFileReport& report);
    void ConvertPages(TFileRun& run);
    void Notify(const TConversionProgress& progress);
    void Problem(std::size_t file, int page, bool failed, const std::string& text);
    void Info(const std::string& text);
    void Error(const std::string& text);

    std::vector<TConversionInput> FFiles;
    std::vector<std::filesystem::path> FOutputFolders;
    TConversionSettings FSettings;
    TConversionObserver* FObserver;
    std::shared_ptr<TConversionState> FState;
    std::unique_ptr<TBlankReferences> FBlanks;
    // Made at the first file and kept for the job: the selections' temporary copies.
    std::unique_ptr<TPrivateTempFolder> FTempFolder;
    std::mutex FNotifyLock;
    mutable std::mutex FFoldersLock;
    TConversionSummary FSummary;
    std::atomic<bool> FCancelSeen{false};
    std::atomic<bool> FAbort{false};
    std::atomic<std::int64_t> FJobPagesDone{0};
    std::thread FThread;
};

// Makes the output-folder list (creating the folders) and starts the job on its own thread.
std::unique_ptr<TConversionJob> StartConversion(std::vector<TConversionInput> files,
                                                const std::filesystem::path& customFolder,
                                                TConversionSettings settings,
                                                TConversionObserver* observer);

// The result of PrepareSelection: the new folder for the images and the temporary PDF, or why
// not.
struct TPreparedSelection
{
    bool Ok = false;
    std::filesystem::path Folder;
    std::filesystem::path TempFile;
    std::string Reason;
    // The source page of each page of the selection, in order.
    std::vector<int> Pages;
};

// Opens the file with its password, keeps the chosen pages ("All" keeps all; a text naming no
// page keeps all), removes encryption and usage rights, makes the file's new folder under
// outputFolder (N, N_1 ...) and writes the selection as `tempFile` with mode 0600 (meant for a
// private temporary folder, never the output folder).
TPreparedSelection PrepareSelection(const std::filesystem::path& file,
                                    const std::filesystem::path& applicationFolder,
                                    const std::filesystem::path& outputFolder,
                                    const std::string& pageRange, const std::string& password,
                                    const std::filesystem::path& tempFile);

// The result of one page.
struct TPageResult
{
    bool Written = false;
    bool Blank = false; // the page rendered as the blank reference (logged once)
    std::string Reason; // why it failed
    std::string Note;   // what could not be drawn on a written page
    std::int64_t Width = 0; // the image's size in pixels, once known
    std::int64_t Height = 0;
    std::int64_t Bytes = 0; // bytes written
};

// Renders page p of the temporary file into outputFile (written under a temporary name in the
// same folder and renamed; an existing file is never replaced). `blanks` holds the job's blank
// references; none computes them for this call. A page ended by the settings' stop flag fails
// with the reason "stopped"; a resolution or custom size out of range fails it unrendered.
TPageResult ConvertPage(int page, const std::filesystem::path& tempFile,
                        const std::filesystem::path& outputFile,
                        const TConversionSettings& settings, TBlankReferences* blanks);

} // namespace pagelight
