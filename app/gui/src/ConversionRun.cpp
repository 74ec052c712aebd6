/*
 * Runs one conversion job for the interface and relays its reports to a progress window. Start
 * works out the base output folders, builds the TConversionJob with this object as its listener,
 * and starts it. The On... callbacks never touch the window directly; they queue steps onto the
 * application's event loop. Summary reads the result that OnFinished stores under FLock.
 * WaitAndClean waits a bounded time before the program ends and removes the temporary copies of an
 * unfinished job.
 */
#include "ConversionRun.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>

namespace pagelight {

TConversionRun::TConversionRun(std::vector<TConversionInput> files, QString customFolder,
                               TConversionSettings settings, TfrmProgress* progress)
    : FFiles(std::move(files)), FCustomFolder(std::move(customFolder)),
      FSettings(std::move(settings)), FProgress(progress)
{
}

TConversionRun::~TConversionRun()
{
    // The job's destructor joins its threads; one that did not end in time is let go rather
    // than blocking the interface.
    if (FJob && FJob->IsRunning())
        static_cast<void>(FJob.release());
}

template <typename F> void TConversionRun::Post(F step)
{
    // Posted, never waited for: the interface may be waiting for this job to end.
    QPointer<TfrmProgress> progress = FProgress;
    // Queued on qApp, so the step runs in the interface's event loop. The QPointer skips it when
    // the progress window has been deleted in the meantime.
    QMetaObject::invokeMethod(
        qApp,
        [progress, step] {
            if (progress)
                step(progress.data());
        },
        Qt::QueuedConnection);
}

void TConversionRun::Start()
{
    // The base folders are kept so that WaitAndClean can tell which outputs went into new folders
    // of their own.
    FBaseFolders = MakeOutputFolderList(FFiles, FCustomFolder.toStdString());
    FJob = std::make_unique<TConversionJob>(FFiles, FBaseFolders, FSettings, this);
    FJob->Start();
}

void TConversionRun::Stop()
{
    if (FJob)
        FJob->RequestStop();
}

bool TConversionRun::IsRunning() const
{
    return FJob && FJob->IsRunning();
}

// Returns true when there is no job or it ended in time. Pumping events lets posted progress steps
// run during the wait; with zero milliseconds, the job's state is checked only once.
bool TConversionRun::WaitAndClean(int milliseconds)
{
    if (!FJob)
        return true;
    QElapsedTimer clock;
    clock.start();
    while (FJob->IsRunning() && clock.elapsed() < milliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    if (FJob->IsRunning()) {
        // The program ends before the job: remove the temporary PDF of every file that has its
        // own new folder (the job names it after the source, inside that folder), never the
        // source itself.
        FJob->RequestStop();
        const std::vector<std::filesystem::path> folders = FJob->OutputFolders();
        for (std::size_t i = 0; i < folders.size() && i < FFiles.size(); ++i) {
            // An output folder equal to its base folder is an existing folder rather than a new
            // one, so nothing is removed from it.
            if (i < FBaseFolders.size() && folders[i] == FBaseFolders[i])
                continue;
            const std::filesystem::path source(FFiles[i].File);
            const std::filesystem::path temp = folders[i] / source.filename();
            std::error_code error;
            // If the comparison fails, for example because the copy does not exist, removal is
            // still attempted and its error ignored.
            if (!std::filesystem::equivalent(temp, source, error))
                std::filesystem::remove(temp, error);
        }
        return false;
    }
    // Wait runs only after the job has stopped running, so it does not block here.
    FJob->Wait();
    return true;
}

TConversionSummary TConversionRun::Summary() const
{
    // The lock pairs with OnFinished's write; the caller receives a copy.
    std::lock_guard<std::mutex> hold(FLock);
    return FSummary;
}

std::vector<QString> TConversionRun::OutputFolders() const
{
    std::vector<QString> folders;
    if (FJob)
        for (const auto& folder : FJob->OutputFolders())
            folders.push_back(QString::fromStdString(folder.string()));
    return folders;
}

void TConversionRun::OnFileStart(std::size_t fileIndex)
{
    // An index beyond the file list is ignored.
    if (fileIndex >= FFiles.size())
        return;
    const TConversionInput& file = FFiles[fileIndex];
    // For file "/data/b.pdf" with range "1-3", this gives "Begin to convert File: b.pdf Range:
    // 1-3".
    const QString text =
        "Begin to convert File: " + QFileInfo(QString::fromStdString(file.File)).fileName() +
        " Range: " + QString::fromStdString(file.PageRange);
    Post([text](TfrmProgress* p) { p->OnStart(false, text); });
}

void TConversionRun::OnProgress(const TConversionProgress& progress)
{
    const int percent = progress.Percent;
    Post([percent](TfrmProgress* p) { p->OnProgress(percent); });
}

void TConversionRun::OnCancelled()
{
    Post([](TfrmProgress* p) { p->OnCancelled(false); });
}

void TConversionRun::OnFinished(const TConversionSummary& summary)
{
    {
        std::lock_guard<std::mutex> hold(FLock);
        FSummary = summary;
    }
    // A cancelled summary posts nothing here; the window learns of cancellation only through
    // OnCancelled.
    if (!summary.Cancelled)
        Post([](TfrmProgress* p) { p->OnFinished(false); });
}

} // namespace pagelight
