// The update dialog and its worker.
#pragma once

#include "SkinWindow.h"
#include "UpdateCheck.h"
#include "Workers.h"

#include <QPointer>

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace pagelight {

struct TUpdateSettings
{
    QString CurrentVersion;
    // The https folder holding "update.ini" and "whatsnew.xml".
    QUrl Folder;
    // Where they are saved (the program's download folder when empty).
    QString DownloadFolder;
    QString DownloadPage;
    QString HomePage;
    TDownloadOptions Options;
    TUpdateSettings();
};

// Caps of the two downloads: a few lines of INI, a page of news.
inline constexpr qint64 UpdateIniMaxBytes = 64 * 1024;
inline constexpr qint64 NewsMaxBytes = 1024 * 1024;

class TfrmCheckupdate;

// The update worker's run: downloads "update.ini", compares versions, fetches the news when
// newer, then fills the dialog in steps that are skipped once the dialog was closed.
struct TUpdateThread
{
    TUpdateSettings Settings;
    QPointer<TfrmCheckupdate> Dialog;
    void operator()(TWorkerState& st) const;
};

class TfrmCheckupdate : public TSkinDialog
{
    Q_OBJECT
public:
    TfrmCheckupdate(const TUpdateSettings& settings, QWidget* parent);
    ~TfrmCheckupdate() override;

    QLabel* lb_old;
    QLabel* lb_new;
    QLabel* lbDownload;
    QProgressBar* ProgressBar;
    QPlainTextEdit* memo;
    QPushButton* btnOK;
    TWorkerStatePtr Worker() const { return FState; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void StartWorker();
    void Stop();

    TUpdateSettings FSettings;
    TWorkerStatePtr FState;
    bool FStarted = false;
};

} // namespace pagelight
