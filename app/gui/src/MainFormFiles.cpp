// Adding files: the open dialog, drops, the add worker and the password request.
#include "Dialogs.h"
#include "MainForm.h"

#include "pagelight/core/Config.h"
#include "pagelight/core/Log.h"
#include "pagelight/core/PdfFiles.h"

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QSet>
#include <QTableWidget>

namespace pagelight {

namespace {

// Case-insensitive extension test: "Report.PDF" passes, "report.pdfx" does not.
bool IsPdfName(const QString& name)
{
    return name.toLower().endsWith(".pdf");
}

} // namespace

void TMainForm::AddClicked()
{
    // With no picker set, nothing is asked and nothing is added.
    const QStringList names =
        PickFiles ? PickFiles(QString::fromStdString(CurrentConfig().OpenPath)) : QStringList();
    if (names.isEmpty())
        return;
    // The folder of the first chosen file, with a trailing slash, becomes the next start folder
    // before the files are added.
    SaveConfigValue(std::filesystem::path(FConfigFolder.toStdString()), "OpenPath",
                    (QFileInfo(names.first()).absolutePath() + "/").toStdString());
    AddFiles(names);
}

void TMainForm::DropFiles(const QList<QUrl>& urls)
{
    // Full paths: a dropped name is never cut.
    QStringList names;
    // Only local files with a PDF name are kept; other URLs are silently dropped.
    for (const QUrl& url : urls)
        if (url.isLocalFile() && IsPdfName(url.toLocalFile()))
            names << url.toLocalFile();
    AddFiles(names);
}

void TMainForm::OpenCommandLine(const QStringList& arguments)
{
    QList<QUrl> urls;
    // An argument that parses as a file URL is kept as is; any other non-empty one is made
    // absolute against the current folder, then filtered like a drop.
    for (const QString& argument : arguments) {
        const QUrl url(argument);
        if (url.isLocalFile())
            urls << url;
        else if (!argument.isEmpty())
            urls << QUrl::fromLocalFile(QFileInfo(argument).absoluteFilePath());
    }
    if (!urls.isEmpty())
        DropFiles(urls);
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == lvList->viewport()) {
        // Enter and move must be accepted for the viewport to allow a drop at all; drags without
        // URLs fall through to the base filter.
        if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
            auto* drag = static_cast<QDropEvent*>(event);
            if (drag->mimeData()->hasUrls()) {
                drag->acceptProposedAction();
                return true;
            }
        } else if (event->type() == QEvent::Drop) {
            auto* drop = static_cast<QDropEvent*>(event);
            if (drop->mimeData()->hasUrls()) {
                const QList<QUrl> urls = drop->mimeData()->urls();
                drop->acceptProposedAction();
                // After the drop has returned to the window system: AddFiles runs a modal loop.
                QMetaObject::invokeMethod(
                    this, [this, urls] { DropFiles(urls); }, Qt::QueuedConnection);
                return true;
            }
        }
    }
    return TSkinDialog::eventFilter(watched, event);
}

QString TMainForm::AskPassword(const QString& fileName, bool& cancelled)
{
    // The dialog sits over the progress window when one is attached, so it is not hidden behind
    // that modal window.
    QWidget* over = FController->Progress() ? static_cast<QWidget*>(FController->Progress())
                                            : static_cast<QWidget*>(this);
    TfrmDialog dialog(over);
    dialog.lb_file->setText(tr("Password for ") + QFileInfo(fileName).fileName());
    cancelled = dialog.exec() != QDialog::Accepted;
    return cancelled ? QString() : dialog.RzEdit1->text();
}

void TPDFHandlerThread::operator()(TWorkerState& st)
{
    // Files are tried first with an empty password; only a 404 result asks the user.
    Progress([](TfrmProgress* p) { p->OnStart(true, {}); });
    const int count = static_cast<int>(Names.size());
    for (int i = 0; i < count; ++i) {
        const QString name = Names[i];
        // Listed holds both the rows already shown and the names added earlier in this batch, so a
        // name given twice is added once.
        if (Listed.contains(name) || !IsPdfName(name))
            continue;
        LogInfo("Adding file: " + name.toStdString());
        QString password;
        int failure = ProbeFile(name.toStdString(), password.toStdString());
        // Each round waits for the user, who ends it with the right password or Cancel.
        while (failure == 404 && !st.Stop) {
            // cancelled starts true, so a round in which the form never asks counts as Cancel and
            // ends the loop.
            bool cancelled = true;
            QString typed;
            Form([&](TMainForm* form) { typed = form->AskPassword(name, cancelled); });
            if (cancelled)
                break;
            // A wrong password leaves failure at 404 and the loop asks again.
            if (ProbeFile(name.toStdString(), typed.toStdString()) == 0) {
                password = typed;
                failure = 0;
            }
        }
        if (failure == 401 || failure == 409)
            LogError("Skipped " + name.toStdString() + ": the file " +
                     (failure == 401 ? "cannot be read" : "is damaged") + " (failure " +
                     std::to_string(failure) + ")");
        TFileRow row;
        // The outline is read only for a file that opened; any other file is left without an
        // outline read.
        if (failure == 0) {
            const TFileOutline outline =
                ReadFileOutline(name.toStdString(), password.toStdString());
            row.Pages = outline.Pages;
            row.FirstWidth = outline.FirstWidth;
            row.FirstHeight = outline.FirstHeight;
        }
        // The stop flag is checked after the slow reads, so a stopped worker appends nothing more
        // and never reports finished.
        if (st.Stop) {
            Progress([](TfrmProgress* p) { p->OnCancelled(true); });
            return;
        }
        // A row is listed only with a positive page count.
        if (row.Pages > 0) {
            row.FileName = QFileInfo(name).fileName();
            row.FullName = name;
            row.Password = password;
            Form([&](TMainForm* form) { form->AppendRow(row); });
            Listed.insert(name);
        }
        // Progress is by files handled, skipped ones included: with three names it reports 33, 66
        // and 100.
        const int percent = (i + 1) * 100 / count;
        Progress([percent](TfrmProgress* p) { p->OnProgress(percent); });
    }
    // Posted: the window closes with OK once it handles this.
    QPointer<TfrmProgress> window = Window;
    // Posted through qApp and checked through a QPointer, because the window may already be gone
    // when the call runs.
    QMetaObject::invokeMethod(
        qApp,
        [window] {
            if (window)
                window->OnFinished(true);
        },
        Qt::QueuedConnection);
}

void TMainForm::AddFiles(const QStringList& names)
{
    TPDFHandlerThread worker;
    worker.Names = names;
    // Column 5 supplies the names already listed, which the worker skips.
    for (int r = 0; r < lvList->rowCount(); ++r)
        worker.Listed.insert(lvList->item(r, 5)->text());

    TfrmProgress progress(this);
    FController->Attach(&progress);
    worker.Window = &progress;
    worker.Owner = this;
    // The stop flag is shared with the worker and kept in FAddState so other code can reach it.
    auto state = std::make_shared<TWorkerState>();
    FAddState = state;
    // The worker starts only once the window is running; the lambda is mutable so the captured
    // worker can be moved into StartWorker.
    connect(&progress, &TfrmProgress::Running, this, [this, worker, state]() mutable {
        ProgressShown();
        StartWorker(std::move(worker), "Add", state);
    });
    const int result = progress.exec();
    FController->Attach(nullptr);
    // Closing without OK raises the stop flag, which the worker reads in its password loop and
    // after each file.
    if (result != QDialog::Accepted && !state->Stop)
        state->Stop = true;
}

} // namespace pagelight
