/*
 * Runs the update dialog and its background check. The dialog builds its labels, progress bar and
 * text area, and on first show it queues StartWorker. StartWorker hands the worker a TUpdateThread
 * holding a copy of the settings and a guarded pointer to the dialog, together with the shared
 * TWorkerState. The worker downloads and reads update.ini and decides on a message. It writes each
 * result back through blocking calls on the interface thread, which are skipped once Stop is set
 * or the dialog is gone. OK, the close button and the destructor each set Stop.
 */
#include "UpdateForm.h"

#include "MakerAddresses.h"
#include "Prompt.h"

#include "pagelight/core/AppPaths.h"
#include "pagelight/core/Log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

namespace pagelight {

TUpdateSettings::TUpdateSettings()
    : Folder(QString::fromUtf8(maker::UpdateFolder)),
      DownloadPage(QString::fromUtf8(maker::DownloadPage)),
      HomePage(QString::fromUtf8(maker::HomePage))
{
}

TfrmCheckupdate::TfrmCheckupdate(const TUpdateSettings& settings, QWidget* parent)
    : TSkinDialog(tr("Update"), QSize(380, 232), parent), FSettings(settings),
      FState(std::make_shared<TWorkerState>())
{
    // An empty DownloadFolder falls back to the program's cache folder, where both downloads are
    // saved.
    if (FSettings.DownloadFolder.isEmpty())
        FSettings.DownloadFolder = QString::fromStdString(CacheFolder().string());
    auto* grid = new QGridLayout;
    lb_old = new QLabel(FSettings.CurrentVersion, this);
    lb_new = new QLabel("---", this);
    lbDownload =
        new QLabel(QStringLiteral("<a href=\"download\">%1</a>").arg(tr("Download Here")), this);
    // Stays hidden until the worker reads a latest version.
    lbDownload->hide();
    grid->addWidget(new QLabel(tr("You current version is:"), this), 0, 0);
    grid->addWidget(lb_old, 0, 1);
    grid->addWidget(new QLabel(tr("The latest version is:"), this), 1, 0);
    grid->addWidget(lb_new, 1, 1);
    grid->addWidget(lbDownload, 1, 2);
    grid->setColumnStretch(1, 1);
    Body()->addLayout(grid);
    ProgressBar = new QProgressBar(this);
    ProgressBar->setRange(0, 100);
    ProgressBar->setValue(0);
    Body()->addWidget(ProgressBar);
    memo = new QPlainTextEdit(this);
    memo->setReadOnly(true);
    memo->setFrameShape(QFrame::NoFrame);
    memo->setPlainText(tr("Download files online,please wait a few seconds..."));
    Body()->addWidget(memo, 1);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    btnOK = new QPushButton(tr("OK"), this);
    btnOK->setObjectName("Accent");
    row->addWidget(btnOK);
    Body()->addLayout(row);
    resize(420, 300);

    connect(lbDownload, &QLabel::linkActivated, this,
            [this](const QString&) { OpenWebAddress(FSettings.DownloadPage); });
    connect(btnOK, &QPushButton::clicked, this, [this] {
        Stop();
        accept();
    });
    // The title strip's close already rejects the dialog through the base class; this connection
    // only tells the worker to stop.
    connect(TitleBar(), &TTitleBar::CloseClicked, this, &TfrmCheckupdate::Stop);
}

TfrmCheckupdate::~TfrmCheckupdate()
{
    // FState is a shared pointer that is also passed to the worker, so the Stop set here still
    // reaches a running worker.
    Stop();
}

void TfrmCheckupdate::Stop()
{
    FState->Stop = true;
}

void TfrmCheckupdate::showEvent(QShowEvent* event)
{
    TSkinDialog::showEvent(event);
    if (!FStarted) {
        FStarted = true;
        // Deferred through the event loop so the dialog is on screen before the worker starts.
        // FStarted prevents a later show from starting a second worker.
        QTimer::singleShot(0, this, &TfrmCheckupdate::StartWorker);
    }
}

void TfrmCheckupdate::StartWorker()
{
    pagelight::StartWorker(TUpdateThread{FSettings, this}, "Update", FState);
}

void TUpdateThread::operator()(TWorkerState& st) const
{
    int percent = 0;
    bool barVisible = true;
    // Every step on the interface thread checks there that the dialog is still open.
    const TUpdateSettings& settings = Settings;
    const QPointer<TfrmCheckupdate>& dialog = Dialog;
    // BlockingQueuedConnection makes the worker wait until the step has run on qApp's thread. That
    // wait is what lets the steps capture the worker's locals by reference.
    auto onDialog = [&st, &dialog](auto step) {
        QMetaObject::invokeMethod(
            qApp,
            [&st, dialog, &step] {
                if (!st.Stop && dialog)
                    step(dialog.data());
            },
            Qt::BlockingQueuedConnection);
    };
    auto refreshBar = [&] {
        onDialog([&](TfrmCheckupdate* d) {
            d->ProgressBar->setValue(percent & 0xFFFF);
            d->ProgressBar->setVisible(barVisible);
        });
    };
    auto download = [&](const QString& name, qint64 cap) {
        percent = 0;
        refreshBar();
        TDownloadOptions options = settings.Options;
        options.MaxBytes = cap;
        // The name is resolved against Folder by URL rules. If Folder's path ends in a slash, the
        // name is appended; otherwise the name replaces the last path segment.
        const QUrl address = settings.Folder.resolved(QUrl(name));
        return DownloadFile(address, settings.DownloadFolder + "/" + name, options, st.Stop,
                            [&](int p) {
                                percent = p;
                                refreshBar();
                            });
    };

    if (st.Stop)
        return;
    QDir().mkpath(settings.DownloadFolder);
    QString message;
    QString latest;
    // A failed download leaves latest empty, so the version label and download link stay
    // unchanged.
    if (!download("update.ini", UpdateIniMaxBytes))
        message = "Update occurred a quesstion,make sure that you have connected to the "
                  "Internet!";
    else {
        // A missing section or key returns an empty string, which CompareVersions reports as
        // unreadable.
        latest = ReadIniValue(settings.DownloadFolder + "/update.ini", "PAGELIGHT", "Version", {});
        switch (CompareVersions(settings.CurrentVersion, latest)) {
        case LatestIsOlder:
            message = "The software version is wrong,please contact us!  " + settings.HomePage;
            break;
        case LatestIsNewer:
            // If the news download fails, message stays empty and the text area is later cleared.
            if (download("whatsnew.xml", NewsMaxBytes) && !st.Stop) {
                QFile news(settings.DownloadFolder + "/whatsnew.xml");
                if (news.open(QIODevice::ReadOnly))
                    message = QString::fromUtf8(news.read(NewsMaxBytes));
            }
            break;
        case VersionsEqual:
            message = "Your software is already the latest version.";
            break;
        default:
            LogInfo("Update check: the latest version \"" + latest.toStdString() +
                    "\" is not a version number");
            // An unreadable version ends the run without updating the dialog, so the waiting text
            // and the bar stay as they were.
            return;
        }
    }
    barVisible = false;
    onDialog([&](TfrmCheckupdate* d) {
        // The latest version and the download link are shown for every readable result, not only
        // for a newer one.
        if (!latest.isEmpty()) {
            d->lb_new->setText(latest);
            d->lbDownload->show();
        }
    });
    onDialog([&](TfrmCheckupdate* d) { d->memo->setPlainText(message); });
    // Hides the bar, because barVisible was cleared above.
    refreshBar();
}

} // namespace pagelight
