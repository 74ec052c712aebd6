// One conversion started from the main window: the job of app/core on its own threads, its
// messages posted to the progress window it was started with.
#pragma once

#include "Dialogs.h"

#include "pagelight/core/ConversionJob.h"

#include <QPointer>
#include <QString>

#include <memory>
#include <mutex>
#include <vector>

namespace pagelight {

class TConversionRun final : public TConversionObserver
{
public:
    // Messages go to `progress` while it exists; a later window never receives them.
    TConversionRun(std::vector<TConversionInput> files, QString customFolder,
                   TConversionSettings settings, TfrmProgress* progress);
    // Call WaitAndClean first: a job still running is left to end with the process.
    ~TConversionRun() override;

    // Makes the output-folder list (creating the folders) and starts the job.
    void Start();
    void Stop();
    bool IsRunning() const;
    // Waits up to `milliseconds` for the job, serving the interface thread meanwhile; true when
    // it has ended. A job that did not end in time is stopped and its temporary PDFs removed.
    bool WaitAndClean(int milliseconds);

    TConversionSummary Summary() const;
    // The folder that received each file's images.
    std::vector<QString> OutputFolders() const;

    void OnFileStart(std::size_t fileIndex) override;
    void OnProgress(const TConversionProgress& progress) override;
    void OnCancelled() override;
    void OnFinished(const TConversionSummary& summary) override;

private:
    template <typename F> void Post(F step);

    std::vector<TConversionInput> FFiles;
    QString FCustomFolder;
    TConversionSettings FSettings;
    QPointer<TfrmProgress> FProgress;
    mutable std::mutex FLock;
    TConversionSummary FSummary;
    std::vector<std::filesystem::path> FBaseFolders;
    std::unique_ptr<TConversionJob> FJob;
};

} // namespace pagelight
