// The options dialog's units and checks, and the conversion the main window starts.
#include "FacadeFixtures.h"
#include "GuiTestSupport.h"
#include "MainForm.h"
#include "OptionForm.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace pagelight {
namespace {

using test::TRecordingPrompt;
using test::TRecordingShell;

// Settings with the custom size selected and the width and height stored in points, shown in the
// given unit.
TConvertSettings CustomPoints(int unit, int width, int height)
{
    TConvertSettings s;
    s.CustomSize = true;
    s.Unit = unit;
    s.Width = width;
    s.Height = height;
    return s;
}

TEST(OptionsDialog, UnitsShowAndReadTheStoredPoints)
{
    // In the pixel unit the stored points show unchanged; 612 by 792 points are 8.5 by 11 inches
    // at 72 points per inch.
    TfrmOption dialog(CustomPoints(unit::Pixel, 612, 792), {}, nullptr);
    EXPECT_EQ(dialog.edtWidth->value(), 612);
    // The two unit boxes are linked: changing the width unit also changes the height unit, and
    // both values are converted from the stored points.
    dialog.cbWidthUnit->setCurrentIndex(unit::Millimeter);
    EXPECT_EQ(dialog.cbHeightUnit->currentIndex(), unit::Millimeter);
    EXPECT_DOUBLE_EQ(dialog.edtWidth->value(), 216.25);
    EXPECT_EQ(dialog.edtWidth->decimals(), 2);
    dialog.cbHeightUnit->setCurrentIndex(unit::Inch);
    EXPECT_DOUBLE_EQ(dialog.edtWidth->value(), 8.5);
    EXPECT_DOUBLE_EQ(dialog.edtHeight->value(), 11.0);

    // 10 inches read back as 720 points.
    dialog.edtWidth->setValue(10);
    dialog.ReadUnitValues();
    EXPECT_EQ(dialog.WidthPoints(), 720);

    // Percent shows 100 for both sides with no decimals; the 50 entered becomes Factor 0.5, while
    // Width keeps the last points.
    dialog.cbWidthUnit->setCurrentIndex(unit::Percent);
    EXPECT_EQ(dialog.edtWidth->value(), 100);
    EXPECT_EQ(dialog.edtHeight->value(), 100);
    EXPECT_EQ(dialog.edtWidth->decimals(), 0);
    dialog.edtWidth->setValue(50);
    QTest::mouseClick(dialog.btnOK, Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    const TConvertSettings s = dialog.Settings();
    EXPECT_DOUBLE_EQ(s.Factor, 0.5);
    EXPECT_EQ(s.Unit, unit::Percent);
    EXPECT_EQ(s.Width, 720) << "Percent keeps the points";
}

TEST(OptionsDialog, CustomSizeOutsideTheBoundsIsRefused)
{
    TRecordingPrompt prompts;
    struct Case
    {
        int width, height;
        const char* message;
    };
    // Each side must be between 1 and 300000. A refused value shows a prompt and leaves the result
    // Rejected; 300000 by 1 is accepted.
    const Case cases[] = {
        {0, 100, "Image Width can not be set to this value,please check it!"},
        {300001, 100, "Image Width can not be set to this value,please check it!"},
        {100, 0, "Image Height can not be set to this value,please check it!"},
        {300000, 1, nullptr},
    };
    for (const Case& c : cases) {
        prompts.Texts.clear();
        // A new dialog for each case, so one case cannot affect the next.
        TfrmOption dialog(CustomPoints(unit::Pixel, 1, 1), {}, nullptr);
        dialog.edtWidth->setValue(c.width);
        dialog.edtHeight->setValue(c.height);
        QTest::mouseClick(dialog.btnOK, Qt::LeftButton);
        EXPECT_EQ(dialog.result(), c.message ? QDialog::Rejected : QDialog::Accepted);
        // value(0) is an empty string when no prompt appeared.
        EXPECT_EQ(prompts.Texts.value(0), c.message ? c.message : "");
    }
    // With "Default Size" nothing is checked.
    TfrmOption dialog(CustomPoints(unit::Pixel, 1, 1), {}, nullptr);
    dialog.rbDefault->setChecked(true);
    dialog.edtWidth->setValue(0);
    QTest::mouseClick(dialog.btnOK, Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST(OptionsDialog, EnablingAndTheFirstPageSize)
{
    TConvertSettings defaults;
    defaults.Unit = unit::Inch;
    int asked = 0;
    // The page-size callback is called once, at construction. Its 595.3 by 841.9 shows in the
    // pixel unit, rounded to 595 and 842, instead of in the stored inch unit.
    TfrmOption dialog(
        defaults,
        [&] {
            ++asked;
            return QSizeF(595.3, 841.9);
        },
        nullptr);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(dialog.cbWidthUnit->currentIndex(), unit::Pixel);
    EXPECT_EQ(dialog.edtWidth->value(), 595);
    EXPECT_EQ(dialog.edtHeight->value(), 842);
    // With the default size selected, the size edits are disabled.
    EXPECT_TRUE(dialog.rsd_quality->isEnabled());
    EXPECT_FALSE(dialog.edtWidth->isEnabled());
    // Style index 5 disables the quality slider, and the saved settings then report PNG.
    dialog.rcb_style->setCurrentIndex(5);
    EXPECT_FALSE(dialog.rsd_quality->isEnabled());
    dialog.rbCustom->setChecked(true);
    EXPECT_TRUE(dialog.edtWidth->isEnabled());
    EXPECT_TRUE(dialog.cbHeightUnit->isEnabled());
    QTest::mouseClick(dialog.btnOK, Qt::LeftButton);
    const TConvertSettings s = dialog.Settings();
    EXPECT_EQ(s.Format, TOutputFormat::PNG);
    EXPECT_EQ(s.Width, 595);
}

class ConvertTest : public testing::Test
{
protected:
    // Window is built from Dir's path, so Dir must be declared before Window because members are
    // constructed in declaration order.
    ConvertTest() : Window(Dir.path())
    {
        Window.EdtOutput->setText(Dir.filePath("out"));
        Window.show();
    }
    // Drops pending dialog answers and stops the conversion workers before the window and the
    // temporary folder are destroyed.
    ~ConvertTest() override
    {
        test::CancelDialogAnswers();
        Window.StopWorkers();
    }
    QString Pdf(const QString& name, int pages)
    {
        return test::WriteFile(Dir, name, test::ManyPagePDF(pages));
    }
    QStringList Images(const QString& folder)
    {
        // Sorted by name, so the expected lists are given in order.
        return QDir(folder).entryList({"*.jpg", "*.png"}, QDir::Files, QDir::Name);
    }

    TRecordingPrompt Prompts;
    TRecordingShell Desktop;
    QTemporaryDir Dir;
    TMainForm Window;
};

TEST_F(ConvertTest, OneRowShowsItsFolderInTheFileManager)
{
    Window.AddFiles({Pdf("report.pdf", 3)});
    // Column 4 holds the page range; Odd on three pages converts pages 1 and 3, saved as 1.jpg and
    // 2.jpg.
    Window.lvList->item(0, 4)->setText("Odd");
    QTest::mouseClick(Window.btn_convert, Qt::LeftButton);
    // A single row opens its own output folder without asking.
    ASSERT_EQ(Desktop.Items.size(), 1);
    EXPECT_EQ(QDir::cleanPath(Desktop.Items[0]), Dir.filePath("out/report"));
    EXPECT_EQ(Images(Dir.filePath("out/report")), (QStringList{"1.jpg", "2.jpg"}));
    EXPECT_TRUE(Prompts.Texts.isEmpty());
    EXPECT_TRUE(test::LogText().contains("Begin to convert File: report.pdf Range: Odd"));
    EXPECT_TRUE(test::LogText().contains("Convert finished!"));
}

TEST_F(ConvertTest, SeveralRowsAskBeforeOpeningAndFailuresSaySo)
{
    const QString gone = Pdf("gone.pdf", 1);
    Window.AddFiles({Pdf("a.pdf", 2), gone});
    // Answering yes opens the common output folder.
    Prompts.Answers = {true};
    Window.Convert();
    EXPECT_EQ(Prompts.Texts,
              QStringList{"Convert Successful! Do you want to open the output folder?"});
    ASSERT_EQ(Desktop.Urls.size(), 1);
    EXPECT_EQ(QDir::cleanPath(Desktop.Urls[0].toLocalFile()), Dir.filePath("out"));

    // Beside the sources: one question, then each file's folder.
    Window.rrb_source->setChecked(true);
    EXPECT_FALSE(Window.BtnBrowse->isEnabled());
    Prompts.Texts.clear();
    Window.Convert();
    EXPECT_EQ(Prompts.Texts, QStringList{"Convert Successful! Do you want to open the output "
                                         "folder separately?"});
    // Two more opens, one for each source file's folder.
    EXPECT_EQ(Desktop.Urls.size(), 3);
    EXPECT_EQ(Images(Dir.filePath("a")), (QStringList{"1.jpg", "2.jpg"}));

    // Removing a source makes its row fail on the next run, so the question mentions errors;
    // answering no opens nothing more.
    QFile::remove(gone);
    Prompts.Texts.clear();
    Prompts.Answers = {false};
    Window.Convert();
    EXPECT_EQ(Prompts.Texts, QStringList{"Convert finished with errors, see the log. Do you want "
                                         "to open the output folder?"});
    EXPECT_EQ(Desktop.Urls.size(), 3);
}

TEST_F(ConvertTest, ConvertToImageTakesTheSelectedThumbnails)
{
    Window.AddFiles({Pdf("five.pdf", 5)});
    Window.lvList->selectRow(0);
    // Clicking column 1 of the row loads its page thumbnails, and the test waits up to 20 seconds
    // for all five.
    QTest::mouseClick(Window.lvList->viewport(), Qt::LeftButton, {},
                      Window.lvList->visualItemRect(Window.lvList->item(0, 1)).center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return Window.mv_display->count() == 5; }, 20000));
    Window.mv_display->item(0)->setSelected(true);
    Window.mv_display->item(3)->setSelected(true);
    // Thumbnails 0 and 3 become pages 1 and 4 in the logged range and are saved as 1.jpg and
    // 2.jpg.
    Window.ConvertToImage();
    EXPECT_TRUE(test::LogText().contains("Begin to convert File: five.pdf Range: ,1,4"));
    EXPECT_EQ(Images(Dir.filePath("out/five")), (QStringList{"1.jpg", "2.jpg"}));
}

TEST_F(ConvertTest, StopEndsTheJobAndAsksNothing)
{
    Window.AddFiles({Pdf("long.pdf", 1000)});
    // Once the progress dialog appears, Stop is clicked 150 ms later, well before the 1000-page
    // job could finish.
    test::WhenDialogShows<TfrmProgress>([](TfrmProgress* p) {
        QTimer::singleShot(150, p, [p] { QTest::mouseClick(p->btnStop, Qt::LeftButton); });
    });
    Window.Convert();
    EXPECT_TRUE(Prompts.Texts.isEmpty());
    EXPECT_TRUE(Desktop.Items.isEmpty());
    // The workers are stopped before the log and the output folder are checked.
    Window.StopWorkers();
    EXPECT_TRUE(test::LogText().contains("Cancel"));
    EXPECT_LT(Images(Dir.filePath("out/long")).size(), 1000);
    EXPECT_TRUE(QDir(Dir.filePath("out/long")).entryList({"*.pdf"}, QDir::Files).isEmpty())
        << "the temporary PDF is removed";
}

} // namespace
} // namespace pagelight
