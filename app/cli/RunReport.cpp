/*
 * Turns the job's observer calls into JSON Lines: OnPageDone and OnFileDone write one object per
 * page and per file as they arrive, and OnFinished writes the run's object with the exit status
 * from ConvertExitStatus. Each object is dumped compactly on one line and passed to WriteLine,
 * which flushes it and clears Good on a failure. Empty texts and unknown sizes become null.
 */
#include "RunReport.h"

#include "Commands.h"

#include <nlohmann/json.hpp>

namespace pagelight {

namespace {

// Keys in the order written, so that a line reads as the schema lists it.
using json = nlohmann::ordered_json;

json TextOrNull(const std::string& text)
{
    return text.empty() ? json(nullptr) : json(text);
}

// Zero and negative numbers become null; a page report uses 0 for a size not yet known.
json NumberOrNull(std::int64_t number)
{
    return number > 0 ? json(number) : json(nullptr);
}

} // namespace

// Cancelled outranks everything, so a stopped run with failures still exits with ExitInterrupted.
// Otherwise ExitOk needs no failures and no abort: Failures 0 with Aborted set gives ExitFailed.
int ConvertExitStatus(const TConversionSummary& summary)
{
    if (summary.Cancelled)
        return ExitInterrupted;
    return summary.Failures == 0 && !summary.Aborted ? ExitOk : ExitFailed;
}

// FFiles is a reference to `files`, so that vector must outlive the report. FStart is taken here,
// so the run's milliseconds count from the report's creation.
TRunReport::TRunReport(std::FILE* stream, const std::vector<TConversionInput>& files,
                       bool imageToStdout)
    : FStream(stream), FFiles(files), FImageToStdout(imageToStdout),
      FStart(std::chrono::steady_clock::now())
{
}

void TRunReport::WriteLine(const std::string& line)
{
    // One write per line, flushed at once: a run ended by a signal leaves whole lines only.
    if (std::fputs((line + "\n").c_str(), FStream) < 0 || std::fflush(FStream) != 0)
        FGood = false;
}

void TRunReport::OnPageDone(const TPageReport& page)
{
    // A page that was not written is "failed" whatever Blank says; a written page is "blank" or
    // "written".
    json object = {
        {"type", "page"},
        {"file", FFiles[page.FileIndex].File},
        {"page", page.SourcePage},
        {"n", page.Position},
        {"output", nullptr},
        {"status", !page.Written ? "failed" : page.Blank ? "blank" : "written"},
        {"reason", TextOrNull(page.Reason)},
        {"width", NumberOrNull(page.Width)},
        {"height", NumberOrNull(page.Height)},
        {"milliseconds", page.Milliseconds},
        {"bytes", page.Bytes},
    };
    if (page.Written)
        object["output"] = FImageToStdout ? std::string("-") : page.OutputFile.string();
    // File names need not be UTF-8; such bytes come out as U+FFFD rather than ending the run.
    WriteLine(object.dump(-1, ' ', false, json::error_handler_t::replace));
}

void TRunReport::OnFileDone(const TFileReport& file)
{
    // A file fails on its own reason or on any failed page; Stopped outranks both in the status.
    const bool failed = !file.Reason.empty() || file.PagesFailed > 0;
    json object = {
        {"type", "file"},
        {"file", FFiles[file.FileIndex].File},
        {"folder", nullptr},
        {"pages", file.PageCount},
        {"written", file.PagesWritten},
        {"failed", file.PagesFailed},
        {"status", file.Stopped ? "stopped" : failed ? "failed" : "done"},
        {"reason", TextOrNull(file.Reason)},
    };
    if (!file.Folder.empty() && !FImageToStdout)
        object["folder"] = file.Folder.string();
    WriteLine(object.dump(-1, ' ', false, json::error_handler_t::replace));
}

void TRunReport::OnFinished(const TConversionSummary& summary)
{
    // Any status other than ExitOk or ExitFailed, that is ExitInterrupted, is reported as
    // "stopped".
    const int status = ConvertExitStatus(summary);
    const json object = {
        {"type", "run"},
        {"files", FFiles.size()},
        {"written", summary.PagesWritten},
        {"failed", summary.Failures},
        {"status", status == ExitOk ? "done" : status == ExitFailed ? "failed" : "stopped"},
        {"exit_status", status},
        {"milliseconds", std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - FStart)
                             .count()},
    };
    WriteLine(object.dump(-1, ' ', false, json::error_handler_t::replace));
}

} // namespace pagelight
