// The main window: file list, thumbnails, toolbar, output folder and Convert.
#pragma once

#include "Dialogs.h"
#include "GuiTypes.h"
#include "SkinWindow.h"
#include "Workers.h"

#include "pagelight/core/ConversionJob.h"

#include <QApplication>
#include <QPointer>
#include <QSet>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class QAction;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPushButton;
class QRadioButton;
class QTableWidget;
class QToolButton;

namespace pagelight {

class TfrmProgress;
class TConversionRun;

// Receives the workers' messages on the interface thread and hands them to the progress window
// while one is open. It lives as long as the main window, so a message that arrives after the
// progress window closed finds nothing to update instead of a freed window.
class TJobController : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    void Attach(TfrmProgress* progress) { FProgress = progress; }
    TfrmProgress* Progress() const { return FProgress; }

private:
    QPointer<TfrmProgress> FProgress;
};

class TMainForm;

// Runs `step` on the interface thread and waits for it; skipped there when `target` is gone.
template <typename T, typename F> void WaitForInterface(const QPointer<T>& target, F&& step)
{
    QMetaObject::invokeMethod(
        qApp,
        [&target, &step] {
            if (target)
                step(target.data());
        },
        Qt::BlockingQueuedConnection);
}

// The add worker's run: skips names already listed or not ".pdf", asks for passwords, counts
// pages and appends rows, reporting to the progress window it was started with.
struct TPDFHandlerThread
{
    QStringList Names;
    QSet<QString> Listed;
    QPointer<TfrmProgress> Window;
    QPointer<TMainForm> Owner;
    void operator()(TWorkerState& st);

private:
    template <typename F> void Progress(F step) { WaitForInterface(Window, step); }
    template <typename F> void Form(F step) { WaitForInterface(Owner, step); }
};

// The thumbnail worker's run: one picture per page, each handed to the main window.
struct TThumbHandlerThread
{
    QString FileName;
    QString Password;
    int PageCount = 0;
    QPointer<TMainForm> Owner;
    TWorkerStatePtr State;
    void operator()(TWorkerState& st);
};

class TMainForm : public TSkinDialog
{
    Q_OBJECT
public:
    // `configFolder` holds app.cfg (the program's settings folder when empty); the application
    // folder is the working folder.
    explicit TMainForm(const QString& configFolder = {}, QWidget* parent = nullptr);
    ~TMainForm() override;

    // Part of the public surface the tests drive.
    void AddFiles(const QStringList& names);
    // The drop rule: keeps the ".pdf" names (full paths) and calls AddFiles, also when empty.
    void DropFiles(const QList<QUrl>& urls);
    // Files named on the command line (paths, relative to the working folder, or file:// URLs)
    // go through the drop rule; nothing happens without any.
    void OpenCommandLine(const QStringList& arguments);
    void RemoveSelected();
    void ClearList();
    void ShowMethodDialog();
    void ShowOptionsDialog();
    void Convert();
    void ConvertToImage();
    void OpenOutputFolder();
    void ShowUpdateDialog();
    void ShowAbout();
    void OpenHelpPage();
    bool OpenWebPage(const QString& address);

    TFileRow Row(int index) const;
    int RowCount() const;
    const TConvertSettings& Settings() const { return FSettings; }
    void SetSettings(const TConvertSettings& settings) { FSettings = settings; }
    QString CurrentThumbFile() const { return FThumbFile; }
    TWorkerStatePtr ThumbWorker() const { return FThumbState; }
    TJobController* Controller() const { return FController; }
    // Waits (bounded) for every worker and removes what they left behind; closing does this.
    void StopWorkers();

    // Controls, under the object names the skin and the tests look them up by.
    QToolButton* rbButtonAdd;
    QToolButton* rbButtonRemove;
    QToolButton* rbButtonMethod;
    QToolButton* rbButtonOptions;
    QToolButton* BtnHelp;
    QTableWidget* lvList;
    QListWidget* mv_display;
    QLabel* lb_display;
    QRadioButton* rrb_source;
    QRadioButton* rrb_custom;
    QLineEdit* EdtOutput;
    QToolButton* EdtOutputButton;
    QToolButton* BtnBrowse;
    QPushButton* btn_convert;
    QMenu* ListMenu;
    QAction* actOpen;
    QAction* actMethod;
    QAction* actOption;
    QAction* actClear;
    QMenu* HelpMenu;
    QAction* actHelp;
    QAction* actRecommend;
    QAction* actUpdate;
    QAction* actAbout;
    QMenu* ThumbMenu;
    QAction* actConvertToImage;

    // The folder picker; the tests replace it.
    std::function<QString(const QString& start)> PickFolder;
    // The open dialog; the tests replace it.
    std::function<QStringList(const QString& start)> PickFiles;

    // Escape and the title's close button close the program through closeEvent.
    void reject() override { close(); }

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    friend struct TPDFHandlerThread;
    friend struct TThumbHandlerThread;
    void BuildWindow();
    void BuildMenus();
    void UpdateEnabling();
    void SelectionChanged();
    void RowClicked(int row);
    void AddClicked();
    void OutputChanged(const QString& text);
    void BrowseOutput();
    void AppendRow(const TFileRow& row);
    QString AskPassword(const QString& fileName, bool& cancelled);
    void StartThumbnails(int row);
    void StopThumbnails();
    void ShowThumbnail(int index, const QImage& image, int pageCount);
    void ClearThumbnails();
    void StartJob(std::vector<TConversionInput> files);
    void ProgressShown();

    TConvertSettings FSettings;
    QString FApplicationFolder;
    QString FConfigFolder;
    QString FThumbFile;
    TWorkerStatePtr FThumbState;
    TWorkerStatePtr FAddState;
    TJobController* FController;
    std::unique_ptr<TConversionRun> FRun;
};

} // namespace pagelight
