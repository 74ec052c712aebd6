// Convert and Convert To Image: the job behind the progress window, then the output folders.
#include "ConversionRun.h"
#include "MainForm.h"
#include "Prompt.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QTableWidget>
#include <QThread>

namespace pagelight {

// Every listed row goes into the job with its own password and page range, in list order; an empty
// list starts nothing.
void TMainForm::Convert()
{
    std::vector<TConversionInput> files;
    for (int r = 0; r < lvList->rowCount(); ++r) {
        const TFileRow row = Row(r);
        files.push_back(
            {row.FullName.toStdString(), row.Password.toStdString(), row.PageRange.toStdString()});
    }
    if (!files.empty())
        StartJob(std::move(files));
}

// Only the shown thumbnail file is converted, and only its selected pages; no selection, or no row
// matching FThumbFile, starts nothing.
void TMainForm::ConvertToImage()
{
    const QModelIndexList chosen = mv_display->selectionModel()->selectedIndexes();
    if (chosen.isEmpty())
        return;
    for (int r = 0; r < lvList->rowCount(); ++r) {
        const TFileRow row = Row(r);
        if (row.FullName != FThumbFile)
            continue;
        QString range;
        // Each selected thumbnail adds a comma and its 1-based page number, so selecting the first
        // and third gives ",1,3".
        for (const QModelIndex& index : chosen)
            range += "," + QString::number(index.row() + 1);
        StartJob({{row.FullName.toStdString(), row.Password.toStdString(), range.toStdString()}});
        return;
    }
}

void TMainForm::StartJob(std::vector<TConversionInput> files)
{
    if (FRun && !FRun->WaitAndClean(5000))
        return; // one conversion at a time; the last one is still ending
    TConversionSettings settings;
    settings.Format = FSettings.Format;
    settings.Resolution = FSettings.Resolution;
    settings.Quality = FSettings.Quality;
    settings.CustomSize.Enabled = FSettings.CustomSize;
    settings.CustomSize.Unit = FSettings.Unit;
    settings.CustomSize.Width = FSettings.Width;
    settings.CustomSize.Height = FSettings.Height;
    settings.CustomSize.Factor = FSettings.Factor;
    settings.ApplicationFolder = FApplicationFolder.toStdString();
    // The job gets at least one worker whatever the thread count reports.
    settings.Workers = std::max(1, QThread::idealThreadCount());
    const bool custom = rrb_custom->isChecked();
    const QString customFolder = custom ? EdtOutput->text() : QString();

    TfrmProgress progress(this);
    FController->Attach(&progress);
    FRun = std::make_unique<TConversionRun>(files, customFolder, settings, &progress);
    TConversionRun* run = FRun.get();
    // The run starts only once the progress window is running, after ProgressShown has stopped
    // thumbnails; run points into FRun, which outlives this local window.
    connect(&progress, &TfrmProgress::Running, this, [this, run] {
        ProgressShown();
        run->Start();
    });
    const int result = progress.exec();
    FController->Attach(nullptr);
    // A window closed without OK stops the run and shows no prompt.
    if (result != QDialog::Accepted) {
        FRun->Stop();
        return;
    }
    FRun->WaitAndClean(10000);
    const TConversionSummary summary = FRun->Summary();
    const std::vector<QString> folders = FRun->OutputFolders();
    const bool failures = summary.Failures > 0 || summary.Aborted;

    // With failures or an abort, every branch asks with the error text instead of its success
    // text.
    auto ask = [this, failures](const QString& success) {
        return Prompt().AskOkCancel(
            this, failures ? tr("Convert finished with errors, see the log. Do you want to open "
                                "the output folder?")
                           : success);
    };
    // The branch follows the rows listed now, not the job's files: Convert To Image from a
    // three-row list takes a multi-row branch.
    if (lvList->rowCount() == 1) {
        // On success a single file opens its first folder without asking; ask({}) runs only with
        // failures, so its empty text is never shown.
        if (!folders.empty() && (!failures || ask({})))
            ShowInFileManager(folders.front());
    } else if (custom) {
        if (ask(tr("Convert Successful! Do you want to open the output folder?")))
            OpenFolder(EdtOutput->text());
    } else if (ask(tr("Convert Successful! Do you want to open the output folder separately?"))) {
        for (const QString& folder : folders)
            OpenFolder(folder);
    }
}

} // namespace pagelight
