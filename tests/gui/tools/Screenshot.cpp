// Takes the README's pictures of the desktop program: three files dropped on the list (one
// encrypted, its password typed), thumbnails shown, the page-range and options dialogs.
// Usage: pagelight-screenshot OUTPUT_FOLDER (docs/screenshots/take.sh runs it under Xvfb).
#include "Dialogs.h"
#include "FacadeFixtures.h"
#include "GuiTestSupport.h"
#include "MainForm.h"
#include "OptionForm.h"

#include "pagelight/core/Log.h"

#include <QApplication>
#include <QComboBox>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>

#include <cstdio>

using namespace pagelight;

namespace {

// The window as the user sees it: the rounded corners transparent.
void Save(QWidget* window, const QString& file)
{
    // The grab is drawn onto a fully transparent premultiplied image through an antialiased clip
    // of a rounded rectangle with 8-pixel radii. Pixels outside the curves keep alpha zero, and
    // the corner edges blend smoothly.
    const QPixmap shot = window->grab();
    QImage out(shot.size(), QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath rounded;
    rounded.addRoundedRect(QRectF(0, 0, shot.width(), shot.height()), 8, 8);
    painter.setClipPath(rounded);
    painter.drawPixmap(0, 0, shot);
    painter.end();
    out.save(file);
    // Each saved path goes to standard output, one per line, so whoever runs the program sees
    // which pictures were written.
    std::printf("%s\n", qPrintable(file));
}

// Feeds a drop straight to the target widget with QApplication::sendEvent: an enter event first,
// then the drop, both at the target's centre, without going through the window system.
void Drop(QWidget* target, const QStringList& files)
{
    auto* data = new QMimeData;
    QList<QUrl> urls;
    for (const QString& f : files)
        urls << QUrl::fromLocalFile(f);
    data->setUrls(urls);
    const QPointF at(target->width() / 2.0, target->height() / 2.0);
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDropEvent drop(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    // sendEvent delivers each event synchronously, so both events have been handled by the time
    // the mime data is deleted here.
    delete data;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: pagelight-screenshot OUTPUT_FOLDER\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    ApplyStyle();
    // The temporary folder holds the log, the three input files and the output folder, and is
    // removed when work goes out of scope at the end of main.
    QTemporaryDir work;
    OpenSharedLog(work.filePath("Log").toStdString());
    const QString report = work.filePath("Sample shapes.pdf");
    QFile::copy(PAGELIGHT_SAMPLE_PDF, report);
    const QString slides = test::WriteFile(work, "Slides.pdf", test::ManyPagePDF(6, 480, 270));
    const QString secret =
        test::WriteFile(work, "Contract (encrypted).pdf",
                        test::EncryptedFile(test::RC4Revision4, test::RC4Revision4Title));

    TMainForm window(work.path());
    window.TitleBar()->VersionLabel()->setText(PAGELIGHT_VERSION_TEXT);
    window.EdtOutput->setText(work.filePath("Pagelight Output"));
    window.show();
    QTest::qWait(200);

    // The handler is registered before the drop because dropping the encrypted file is what brings
    // up the password dialog. It fills the field, saves the picture and confirms.
    test::WhenDialogShows<TfrmDialog>([&](TfrmDialog* dialog) {
        dialog->RzEdit1->setText("user");
        Save(dialog, out + "/2-password.png");
        dialog->btnOK->click();
    });
    Drop(window.lvList->viewport(), {report, slides, secret});
    // A timeout only prints a message; the remaining pictures are still taken.
    if (!QTest::qWaitFor([&] { return window.RowCount() == 3; }, 20000))
        std::fprintf(stderr, "the files were not added\n");

    // Clicks the centre of the cell in row 0, column 1, then waits up to 30 seconds for two
    // thumbnails.
    QTest::mouseClick(window.lvList->viewport(), Qt::LeftButton, {},
                      window.lvList->visualItemRect(window.lvList->item(0, 1)).center());
    if (!QTest::qWaitFor([&] { return window.mv_display->count() == 2; }, 30000))
        std::fprintf(stderr, "the thumbnails did not come\n");
    // Selecting the second thumbnail puts a selection into the main window's picture.
    window.mv_display->item(1)->setSelected(true);
    QTest::qWait(200);
    Save(&window, out + "/1-main-window.png");

    // Each dialog's handler is set up before the call that shows the dialog; the handler saves the
    // picture and clicks OK to close it.
    test::WhenDialogShows<TfrmMethod>([&](TfrmMethod* dialog) {
        dialog->rbPart->setChecked(true);
        dialog->edtPart->setText("1,3,5-7");
        Save(dialog, out + "/3-page-range.png");
        dialog->btnOK->click();
    });
    window.ShowMethodDialog();
    test::WhenDialogShows<TfrmOption>([&](TfrmOption* dialog) {
        dialog->rcb_style->setCurrentIndex(5);
        dialog->rsd_dpi->setValue(150);
        Save(dialog, out + "/4-options.png");
        dialog->btnOK->click();
    });
    window.ShowOptionsDialog();

    // Convert: the progress window, then the question; the folder goes to the file manager.
    test::TRecordingShell desktop;
    // The progress window is saved 60 ms after it appears. The timer's context is the progress
    // window, so the save is dropped if that window is gone first.
    test::WhenDialogShows<TfrmProgress>([&](TfrmProgress* progress) {
        QTimer::singleShot(60, progress,
                           [&, progress] { Save(progress, out + "/5-progress.png"); });
    });
    test::WhenDialogShows<QMessageBox>([&](QMessageBox* box) {
        Save(box, out + "/6-finished.png");
        box->button(QMessageBox::Ok)->click();
    });
    window.Convert();
    // The URLs that desktop collected are printed, then each output subfolder with the names of
    // its files on one line.
    for (const QUrl& url : desktop.Urls)
        std::printf("opened in the file manager: %s\n", qPrintable(url.toLocalFile()));
    const QString output = work.filePath("Pagelight Output");
    for (const QString& folder : QDir(output).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        std::printf("%s: %s\n", qPrintable(folder),
                    qPrintable(QDir(output + "/" + folder).entryList(QDir::Files).join(" ")));
    window.close();
    return 0;
}
