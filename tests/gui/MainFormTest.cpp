// The main window driven as a user would: adding (drops, passwords, skipped files), the list's
// buttons and dialogs, thumbnails, conversion and the addresses it opens.
#include "MainForm.h"
#include "ConversionRun.h"
#include "Dialogs.h"
#include "FacadeFixtures.h"
#include "GuiTestSupport.h"
#include "OptionForm.h"

#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace pagelight {
namespace {

using test::TRecordingPrompt;
using test::TRecordingShell;
using test::WhenDialogShows;

// Members are built in order, and the prompt and shell are installed before the window exists. Dir
// is built before Window, so the window's folder already exists. The output box points at Dir/out,
// and the window is shown so that clicks and modal dialogs behave as they do for a user.
class MainFormTest : public testing::Test
{
protected:
    MainFormTest() : Window(Dir.path())
    {
        Window.EdtOutput->setText(Dir.filePath("out"));
        Window.show();
    }
    ~MainFormTest() override
    {
        // Pending answers are cancelled first, so no leftover timer answers a dialog from a later
        // test. Workers are stopped before the members are destroyed.
        test::CancelDialogAnswers();
        Window.StopWorkers();
    }

    QString Pdf(const QString& name, int pages = 3)
    {
        return test::WriteFile(Dir, name, test::ManyPagePDF(pages));
    }
    QString Encrypted(const QString& name)
    {
        return test::WriteFile(Dir, name,
                               test::EncryptedFile(test::RC4Revision4, test::RC4Revision4Title));
    }
    // sendEvent delivers the drag-enter and drop at once to the list's viewport. Anything the drop
    // starts afterwards has to be waited for by the caller.
    void Drop(const QList<QUrl>& urls)
    {
        QMimeData data;
        data.setUrls(urls);
        QWidget* target = Window.lvList->viewport();
        const QPoint at(10, 10);
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &drop);
    }
    QStringList Column(int column) const
    {
        QStringList texts;
        for (int r = 0; r < Window.lvList->rowCount(); ++r)
            texts << Window.lvList->item(r, column)->text();
        return texts;
    }
    void ClickRow(int row)
    {
        // The selection is cleared first, so the click on the centre of the name cell leaves
        // exactly one row selected.
        Window.lvList->clearSelection();
        QTest::mouseClick(Window.lvList->viewport(), Qt::LeftButton, {},
                          Window.lvList->visualItemRect(Window.lvList->item(row, 1)).center());
    }
    // True once at least count thumbnails are shown; false after ms milliseconds, 20 s by default.
    bool WaitThumbnails(int count, int ms = 20000)
    {
        return QTest::qWaitFor([&] { return Window.mv_display->count() >= count; }, ms);
    }

    TRecordingPrompt Prompts;
    TRecordingShell Desktop;
    QTemporaryDir Dir;
    TMainForm Window;
};

// From the assertions, the columns are: number, name, page count, password state, page range and
// full path. The name with an extra .txt ending is left out. The missing and damaged files are
// skipped and logged, and the second a.pdf is a duplicate.
TEST_F(MainFormTest, AddingSkipsDuplicatesOtherNamesAndUnreadableFiles)
{
    EXPECT_FALSE(Window.rbButtonOptions->isEnabled());
    EXPECT_FALSE(Window.btn_convert->isEnabled());
    const QString a = Pdf("a.pdf");
    const QString upper = Pdf("B.PDF", 2);
    const QString text = Pdf("c.pdf.txt");
    const QString damaged = test::WriteFile(Dir, "damaged.pdf", "this is not a PDF file");
    const QString emptyUser = test::WriteFile(
        Dir, "emptyuser.pdf", test::EncryptedFile(test::AESEmptyUser, test::AESEmptyUserTitle));
    bool prompted = false;
    // A password dialog would be rejected and recorded here. The test expects none, even for the
    // encrypted file with an empty user password.
    WhenDialogShows<TfrmDialog>([&](TfrmDialog* d) {
        prompted = true;
        d->reject();
    });
    Window.AddFiles({a, upper, text, Dir.filePath("missing.pdf"), damaged, emptyUser, a});

    EXPECT_EQ(Column(1), (QStringList{"a.pdf", "B.PDF", "emptyuser.pdf"}));
    EXPECT_EQ(Column(0), (QStringList{"1", "2", "3"}));
    EXPECT_EQ(Column(2), (QStringList{"3", "2", "1"}));
    EXPECT_EQ(Column(3), (QStringList{"N/A", "N/A", "N/A"}));
    EXPECT_EQ(Column(4), (QStringList{"All", "All", "All"}));
    EXPECT_EQ(Column(5), (QStringList{a, upper, emptyUser}));
    EXPECT_FALSE(prompted) << "no password can open a missing or damaged file";
    const QString log = test::LogText();
    EXPECT_TRUE(log.contains("Adding file: " + damaged));
    EXPECT_TRUE(log.contains("Skipped " + damaged));
    EXPECT_TRUE(log.contains("Skipped " + Dir.filePath("missing.pdf")));
    EXPECT_TRUE(log.contains("Add files finished!"));
    EXPECT_TRUE(Window.rbButtonOptions->isEnabled());
    EXPECT_TRUE(Window.btn_convert->isEnabled());

    // Adding an already listed path again leaves three rows.
    Window.AddFiles({a});
    EXPECT_EQ(Window.RowCount(), 3);
}

TEST_F(MainFormTest, PasswordIsAskedMaskedUntilRightOrCancelledAndNeverLogged)
{
    const QString locked = Encrypted("locked.pdf");
    const QString second = Encrypted("second.pdf");
    const QString plain = Pdf("plain.pdf");
    QStringList labels;
    int round = 0;
    // Each round answers one dialog. Round 1 gives a wrong password, so locked.pdf is asked for
    // again. Round 2 gives "user", which is accepted. Round 3 cancels second.pdf, so it is left
    // out. plain.pdf needs no dialog.
    std::function<void(TfrmDialog*)> answer = [&](TfrmDialog* d) {
        labels << d->lb_file->text();
        EXPECT_EQ(d->RzEdit1->echoMode(), QLineEdit::Password);
        ++round;
        if (round == 1)
            QTest::keyClicks(d->RzEdit1, "wrong-secret");
        else if (round == 2)
            QTest::keyClicks(d->RzEdit1, "user");
        if (round == 3)
            QTest::mouseClick(d->btnCancel, Qt::LeftButton);
        else {
            QTest::mouseClick(d->btnOK, Qt::LeftButton);
            // One WhenDialogShows handles only one dialog, so each answer queues the next one.
            WhenDialogShows<TfrmDialog>(answer);
        }
    };
    WhenDialogShows<TfrmDialog>(answer);
    Window.AddFiles({locked, second, plain});

    EXPECT_EQ(labels, (QStringList{"Password for locked.pdf", "Password for locked.pdf",
                                   "Password for second.pdf"}));
    EXPECT_EQ(Column(1), (QStringList{"locked.pdf", "plain.pdf"}));
    EXPECT_EQ(Column(3), (QStringList{"Need", "N/A"}));
    EXPECT_EQ(Window.Row(0).Password, "user");
    EXPECT_FALSE(test::LogText().contains("wrong-secret"));
}

TEST_F(MainFormTest, DropsKeepFullPathsAndOnlyPdfNames)
{
    // Two nested folders of 70 and 60 characters make a full path longer than 120 characters.
    const QString deep = Dir.filePath(QString(70, 'd') + "/" + QString(60, 'e'));
    ASSERT_TRUE(QDir().mkpath(deep));
    const QString longName = deep + "/a file with a long name.pdf";
    QFile::copy(Pdf("short.pdf"), longName);
    ASSERT_GT(longName.size(), 120);
    Drop({QUrl::fromLocalFile(longName), QUrl::fromLocalFile(Pdf("notes.txt"))});
    // The drop is checked by polling because its add finishes later.
    EXPECT_TRUE(QTest::qWaitFor([&] { return Window.RowCount() == 1; }, 10000));
    EXPECT_EQ(Column(5), QStringList{longName});

    // A drop without PDF names still runs an (empty) add.
    Drop({QUrl::fromLocalFile(Dir.filePath("notes.txt"))});
    QTest::qWait(300);
    EXPECT_EQ(Window.RowCount(), 1);
    // No progress object means no add is still running after the drop without PDF names.
    EXPECT_EQ(Window.Controller()->Progress(), nullptr);
}

TEST_F(MainFormTest, FilesNamedAtStartAreAddedLikeADrop)
{
    // A relative path, a file:// URL and a name that is no PDF: the first two are listed with
    // full paths.
    const QString first = Pdf("short.pdf");
    QFile::copy(first, Dir.filePath("second copy.pdf"));
    const QString saved = QDir::currentPath();
    // The relative "short.pdf" is resolved against the current folder, so that folder is set to
    // Dir for the call and restored straight after it.
    QDir::setCurrent(Dir.path());
    Window.OpenCommandLine({"short.pdf",
                            QUrl::fromLocalFile(Dir.filePath("second copy.pdf")).toString(),
                            "notes.txt"});
    QDir::setCurrent(saved);
    EXPECT_TRUE(QTest::qWaitFor([&] { return Window.RowCount() == 2; }, 10000));
    EXPECT_EQ(Column(5), (QStringList{first, Dir.filePath("second copy.pdf")}));
    // Nothing named: no add runs.
    Window.OpenCommandLine({});
    QTest::qWait(200);
    EXPECT_EQ(Window.Controller()->Progress(), nullptr);
}

TEST_F(MainFormTest, RemoveSelectsTheNextRowAndClearAsksFirst)
{
    Window.AddFiles({Pdf("1.pdf"), Pdf("2.pdf"), Pdf("3.pdf"), Pdf("4.pdf")});
    ASSERT_EQ(Window.RowCount(), 4);
    EXPECT_FALSE(Window.rbButtonRemove->isEnabled());
    // Remove needs any selection, while the range button needs exactly one selected row (see the
    // selectAll check below).
    Window.lvList->selectRow(1);
    EXPECT_TRUE(Window.rbButtonRemove->isEnabled());
    EXPECT_TRUE(Window.rbButtonMethod->isEnabled());
    QTest::mouseClick(Window.rbButtonRemove, Qt::LeftButton);
    EXPECT_EQ(Column(1), (QStringList{"1.pdf", "3.pdf", "4.pdf"}));
    EXPECT_EQ(Column(0), (QStringList{"1", "2", "3"}));
    // After row 1 of four is removed, the current row stays at 1, which now holds 3.pdf.
    EXPECT_EQ(Window.lvList->currentRow(), 1);

    Window.lvList->clearSelection();
    Window.lvList->selectRow(2);
    QTest::mouseClick(Window.rbButtonRemove, Qt::LeftButton);
    // Removing the last row, index 2 of three, selects the row before it.
    EXPECT_EQ(Window.lvList->selectionModel()->selectedRows().value(0).row(), 1);

    Window.lvList->selectAll();
    EXPECT_TRUE(Window.rbButtonRemove->isEnabled());
    EXPECT_FALSE(Window.rbButtonMethod->isEnabled());

    // The first clear is refused, so the list keeps its two rows; the second is confirmed.
    Prompts.Answers = {false, true};
    Window.ClearList();
    EXPECT_EQ(Window.RowCount(), 2);
    Window.ClearList();
    EXPECT_EQ(Window.RowCount(), 0);
    EXPECT_EQ(Prompts.Texts.value(0), "Are you sure to clear all the files from the list?");
    EXPECT_FALSE(Window.btn_convert->isEnabled());
    EXPECT_FALSE(Window.rbButtonRemove->isEnabled());
}

TEST_F(MainFormTest, PageRangeDialogReadsAndWritesTheRow)
{
    Window.AddFiles({Pdf("a.pdf", 5)});
    Window.lvList->selectRow(0);
    // The range is set in the cell directly, and the dialog is expected to read it from there.
    Window.lvList->item(0, 4)->setText("2-4");
    bool checked = false;
    WhenDialogShows<TfrmMethod>([&](TfrmMethod* d) {
        // The row's "2-4" should select the part option, with its box filled in and enabled.
        checked = d->rbPart->isChecked() && d->edtPart->text() == "2-4" && d->edtPart->isEnabled();
        d->edtPart->clear();
        QTest::mouseClick(d->btnOK, Qt::LeftButton); // refused: empty part
        // Choosing Odd disables the part box, and OK then writes "Odd" to the row.
        d->rbOdd->setChecked(true);
        EXPECT_FALSE(d->edtPart->isEnabled());
        QTest::mouseClick(d->btnOK, Qt::LeftButton);
    });
    QTest::mouseClick(Window.rbButtonMethod, Qt::LeftButton);
    EXPECT_TRUE(checked);
    EXPECT_EQ(Prompts.Texts, QStringList{"Page Range can not be empty"});
    EXPECT_EQ(Window.Row(0).PageRange, "Odd");

    WhenDialogShows<TfrmMethod>([&](TfrmMethod* d) {
        d->rbPart->setChecked(true);
        // The spaces around the range are trimmed before it is stored.
        d->edtPart->setText("  1,3 ");
        QTest::mouseClick(d->btnOK, Qt::LeftButton);
    });
    Window.ShowMethodDialog();
    EXPECT_EQ(Window.Row(0).PageRange, "1,3");
}

TEST_F(MainFormTest, ThumbnailsFollowTheClickedRow)
{
    Window.AddFiles({Pdf("three.pdf", 3), Pdf("five.pdf", 5)});
    ClickRow(0);
    ASSERT_TRUE(WaitThumbnails(3));
    QStringList captions;
    for (int i = 0; i < Window.mv_display->count(); ++i)
        captions << Window.mv_display->item(i)->text();
    EXPECT_EQ(captions, (QStringList{"Page1", "Page2", "Page3"}));
    EXPECT_EQ(Window.lb_display->text(), "Generating thumbnails 3/3");
    // Both the view's icon size and the first icon's stored size are 120 pixels high.
    EXPECT_EQ(Window.mv_display->iconSize().height(), 120);
    EXPECT_EQ(Window.mv_display->item(0)->icon().availableSizes().value(0).height(), 120);

    ClickRow(1);
    ASSERT_TRUE(WaitThumbnails(5));
    EXPECT_EQ(Window.mv_display->count(), 5);
    EXPECT_EQ(Window.CurrentThumbFile(), Window.Row(1).FullName);
    // The worker is kept so the repeated click on the same row can be checked against it.
    const TWorkerStatePtr worker = Window.ThumbWorker();
    ClickRow(1); // the same file: nothing starts
    EXPECT_EQ(Window.ThumbWorker(), worker);
}

TEST_F(MainFormTest, ManyThumbnailsArriveProgressivelyWhileTheListChanges)
{
    // With 200 pages, the worker is still running when the first three thumbnails appear.
    Window.AddFiles({Pdf("big.pdf", 200), Pdf("other.pdf", 2)});
    ClickRow(0);
    ASSERT_TRUE(WaitThumbnails(3));
    const TWorkerStatePtr worker = Window.ThumbWorker();
    EXPECT_TRUE(worker->Running) << "the first pages show before the last is made";
    EXPECT_LT(Window.mv_display->count(), 200);

    // Removing another row meanwhile: the thumbnails go on.
    Window.lvList->clearSelection();
    Window.lvList->selectRow(1);
    Window.RemoveSelected();
    const int shown = Window.mv_display->count();
    // At least two more thumbnails must arrive after the other row is removed.
    EXPECT_TRUE(WaitThumbnails(shown + 2));

    // Adding a file stops them (the progress window shows) and says so.
    Window.AddFiles({Pdf("third.pdf", 1)});
    EXPECT_EQ(Window.RowCount(), 2);
    // AddFiles sets Stop at once, while Running only drops later, when the worker notices the
    // flag.
    EXPECT_TRUE(worker->Stop);
    EXPECT_EQ(Window.lb_display->text(), "Generate Cancelled");
    EXPECT_TRUE(QTest::qWaitFor([&] { return !worker->Running.load(); }, 10000));
    const int frozen = Window.mv_display->count();
    // After the worker has ended, the count stays where it stopped.
    QTest::qWait(200);
    EXPECT_EQ(Window.mv_display->count(), frozen);

    // Removing every row clears the view.
    ClickRow(0);
    ASSERT_TRUE(WaitThumbnails(1));
    Window.lvList->selectAll();
    Window.RemoveSelected();
    EXPECT_EQ(Window.mv_display->count(), 0);
    // The progress label is cleared along with the view.
    EXPECT_TRUE(Window.lb_display->text().isEmpty());
    QTest::qWait(200);
    EXPECT_EQ(Window.mv_display->count(), 0);
}

TEST_F(MainFormTest, ClosingWaitsForWorkers)
{
    Window.AddFiles({Pdf("big.pdf", 200)});
    ClickRow(0);
    ASSERT_TRUE(WaitThumbnails(1));
    Window.close();
    // The count is already zero when close returns, so closing the window waits for the thumbnail
    // worker.
    EXPECT_EQ(RunningWorkerCount(), 0);
}

TEST_F(MainFormTest, AddressesOpenOnlyAsWebAddresses)
{
    // The help page is opened through the recording shell and must use https.
    Window.OpenHelpPage();
    ASSERT_EQ(Desktop.Urls.size(), 1);
    EXPECT_EQ(Desktop.Urls[0].scheme(), "https");
    for (const char* address : {"javascript:alert(1)", "file:///etc/passwd", "-e rm", ""})
        EXPECT_FALSE(Window.OpenWebPage(address)) << address;
    // A plain http address containing a space is still accepted and opened.
    EXPECT_TRUE(Window.OpenWebPage("http://example.org/a?b=c d"));
    EXPECT_EQ(Desktop.Urls.size(), 2);
}

} // namespace
} // namespace pagelight
