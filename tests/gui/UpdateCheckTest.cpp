// The update check: version comparison, INI values, the guarded download and the dialog, against
// a local https server the test starts.
#include "GuiTestSupport.h"
#include "LocalHttpsServer.h"
#include "UpdateForm.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <future>

namespace pagelight {
namespace {

using test::TLocalHttpsServer;

TEST(CompareVersions, ComparesPartByPartAsNumbers)
{
    struct Case
    {
        const char* current;
        const char* latest;
        int expected;
    };
    // Missing parts count as equal to zero ("1.5" vs "1.5.0"), and leading zeros are ignored. A
    // part too big for a 64-bit integer still compares as newer. An empty version, an empty part
    // or a non-digit suffix is unreadable, and spaces around the version are ignored.
    const Case cases[] = {
        {"1.5.2", "1.5.2", VersionsEqual},    {"1.5.2", "1.5.10", LatestIsNewer},
        {"1.5.2", "1.6", LatestIsNewer},      {"1.5.2", "1.5", LatestIsOlder},
        {"1.5", "1.5.0", VersionsEqual},      {"1.5.2", "01.05.02", VersionsEqual},
        {"2.0", "10.0", LatestIsNewer},       {"1.5.2", "99999999999999999999.0", LatestIsNewer},
        {"1.5.2", "", VersionUnreadable},     {"1.5.2", "1.6-beta", VersionUnreadable},
        {"1.5.2", "1..6", VersionUnreadable}, {"1.5.2", " 1.6 ", LatestIsNewer},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CompareVersions(c.current, c.latest), c.expected)
            << c.current << " against " << c.latest;
}

TEST(ReadIniValue, FollowsTheProfileRules)
{
    QTemporaryDir dir;
    // The INI text mixes CRLF and LF line ends, a comment, another section and a repeated key.
    const QString file = test::WriteFile(dir, "update.ini",
                                         "; comment\n[Other]\nVersion=9.9\n"
                                         "[pagelight]\r\nversion = 1.6.0 \r\nVersion=2.0\n");
    // Section and key names match without regard to case, and the first matching key in the
    // section wins. The spaces around "1.6.0" are trimmed, and Version=9.9 under [Other] is not
    // used.
    EXPECT_EQ(ReadIniValue(file, "PAGELIGHT", "Version", "x"), "1.6.0");
    EXPECT_EQ(ReadIniValue(file, "PAGELIGHT", "Missing", "x"), "x");
    // A missing file gives the default, just as a missing key does.
    EXPECT_EQ(ReadIniValue(dir.filePath("none.ini"), "PAGELIGHT", "Version", "d"), "d");
}

class DownloadTest : public testing::Test
{
protected:
    // The download runs on a thread of its own, as in the program; the server answers here.
    bool Download(const QUrl& url, const QString& file, TDownloadOptions options)
    {
        // Stop is never set here, so each download ends only by finishing or failing.
        std::atomic<bool> stop{false};
        auto result =
            std::async(std::launch::async, [&] { return DownloadFile(url, file, options, stop); });
        // The server's sockets belong to this thread, so events are processed every 5 ms until the
        // download ends. Without this loop the server would never answer.
        while (result.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
            QCoreApplication::processEvents();
        return result.get();
    }
    TDownloadOptions Trusting()
    {
        TDownloadOptions options;
        // The server's self-signed certificate is trusted only through this option. With default
        // options, the download below fails.
        options.ExtraAuthorities = {Server.Certificate};
        return options;
    }
    static QByteArray Read(const QString& file)
    {
        QFile in(file);
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray("<none>");
    }

    TLocalHttpsServer Server;
    QTemporaryDir Dir;
};

TEST_F(DownloadTest, WritesTheFileOnlyWhenTheWholeAnswerIsGood)
{
    Server.Answers["/update/update.ini"] = {200, "[PAGELIGHT]\nVersion=1.6\n", 0};
    Server.Answers["/update/big"] = {200, QByteArray(5000, 'x'), 0};
    Server.Answers["/update/error"] = {500, "server broke", 0};
    const QString file = Dir.filePath("update.ini");

    EXPECT_TRUE(Download(Server.Folder().resolved(QUrl("update.ini")), file, Trusting()));
    EXPECT_EQ(Read(file), "[PAGELIGHT]\nVersion=1.6\n");

    // Failures leave the earlier file as it was.
    EXPECT_FALSE(Download(Server.Folder().resolved(QUrl("error")), file, Trusting()));
    EXPECT_FALSE(Download(Server.Folder().resolved(QUrl("missing")), file, Trusting()));
    TDownloadOptions small = Trusting();
    small.MaxBytes = 1000;
    // A 5000-byte body is over the 1000-byte limit.
    EXPECT_FALSE(Download(Server.Folder().resolved(QUrl("big")), file, small));
    EXPECT_EQ(Read(file), "[PAGELIGHT]\nVersion=1.6\n");
    // Only update.ini remains in the folder, so none of the failed downloads left a file behind.
    EXPECT_EQ(QDir(Dir.path()).entryList(QDir::Files), QStringList{"update.ini"});
}

TEST_F(DownloadTest, RefusesPlainHttpUntrustedCertificatesAndSlowServers)
{
    Server.Answers["/update/update.ini"] = {200, "[PAGELIGHT]\nVersion=1.6\n", 0};
    Server.Answers["/update/slow"] = {200, "late", 3000};
    const QString file = Dir.filePath("update.ini");
    QUrl plain = Server.Folder().resolved(QUrl("update.ini"));
    plain.setScheme("http");
    // Plain http is refused even when the certificate is trusted.
    EXPECT_FALSE(Download(plain, file, Trusting()));
    EXPECT_FALSE(Download(Server.Folder().resolved(QUrl("update.ini")), file, {}));
    TDownloadOptions impatient = Trusting();
    impatient.IdleTimeoutMs = 300;
    // The server waits 3000 ms, which is far past the 300 ms idle limit.
    EXPECT_FALSE(Download(Server.Folder().resolved(QUrl("slow")), file, impatient));
    // None of the three attempts created the file.
    EXPECT_FALSE(QFile::exists(file));
}

class UpdateDialogTest : public DownloadTest
{
protected:
    TUpdateSettings Settings(const QString& version)
    {
        TUpdateSettings s;
        s.CurrentVersion = version;
        // The dialog checks the local server and downloads into the test folder, trusting its
        // certificate.
        s.Folder = Server.Folder();
        s.DownloadFolder = Dir.path();
        s.Options.ExtraAuthorities = {Server.Certificate};
        return s;
    }
    // Shows the dialog and waits for its worker to end.
    void Run(TfrmCheckupdate& dialog)
    {
        dialog.show();
        // The test first waits for the worker to start and then for it to end. Processing events
        // afterwards applies any results queued to the dialog before the checks run.
        EXPECT_TRUE(QTest::qWaitFor([&] { return dialog.Worker()->Running.load(); }, 2000));
        EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog.Worker()->Running.load(); }, 10000));
        QCoreApplication::processEvents();
    }
};

TEST_F(UpdateDialogTest, ShowsTheOutcomeOfEachComparison)
{
    Server.Answers["/update/whatsnew.xml"] = {200, "<b>New</b> pages\nfaster", 0};
    struct Case
    {
        const char* serverVersion;
        QString text;
        bool link;
    };
    // An equal version shows the up-to-date text. A newer one shows whatsnew.xml as its raw text,
    // markup included. An older one shows the error text. The download link shows in all three
    // cases.
    const Case cases[] = {
        {"1.5.2", "Your software is already the latest version.", true},
        {"1.5.10", "<b>New</b> pages\nfaster", true},
        {"1.5", "The software version is wrong,please contact us!  https://www.zelvano.example/",
         true},
    };
    for (const Case& c : cases) {
        Server.Answers["/update/update.ini"] = {
            200, QByteArray("[PAGELIGHT]\nVersion=") + c.serverVersion + "\n", 0};
        TfrmCheckupdate dialog(Settings("1.5.2"), nullptr);
        EXPECT_EQ(dialog.lb_new->text(), "---");
        Run(dialog);
        EXPECT_EQ(dialog.memo->toPlainText(), c.text) << c.serverVersion;
        EXPECT_EQ(dialog.lb_new->text(), c.serverVersion);
        EXPECT_EQ(dialog.lbDownload->isVisibleTo(&dialog), c.link);
        EXPECT_FALSE(dialog.ProgressBar->isVisibleTo(&dialog));
    }
}

TEST_F(UpdateDialogTest, FailuresAndUnreadableVersions)
{
    {
        // No answer is set for update.ini, so the server returns 404, and the dialog shows the
        // connection message and hides the link.
        TfrmCheckupdate dialog(Settings("1.5.2"), nullptr); // the server has no update.ini
        Run(dialog);
        EXPECT_EQ(dialog.memo->toPlainText(), "Update occurred a quesstion,make sure that you "
                                              "have connected to the Internet!");
        EXPECT_EQ(dialog.lb_new->text(), "---");
        EXPECT_FALSE(dialog.lbDownload->isVisibleTo(&dialog));
    }
    {
        // An unreadable version leaves the waiting text and the "---" placeholder in place.
        Server.Answers["/update/update.ini"] = {200, "[PAGELIGHT]\nVersion=next\n", 0};
        TfrmCheckupdate dialog(Settings("1.5.2"), nullptr);
        Run(dialog);
        EXPECT_EQ(dialog.memo->toPlainText(), "Download files online,please wait a few seconds...");
        EXPECT_EQ(dialog.lb_new->text(), "---");
    }
}

TEST_F(UpdateDialogTest, ClosingDuringTheDownloadLeavesTheDialogAlone)
{
    // The 600 ms delay keeps the download running when OK is clicked.
    Server.Answers["/update/update.ini"] = {200, "[PAGELIGHT]\nVersion=1.5.2\n", 600};
    auto* dialog = new TfrmCheckupdate(Settings("1.5.2"), nullptr);
    dialog->show();
    // The shared worker state is kept, so Running can still be read after the dialog is deleted.
    const TWorkerStatePtr worker = dialog->Worker();
    ASSERT_TRUE(QTest::qWaitFor([&] { return worker->Running.load(); }, 2000));
    QTest::mouseClick(dialog->btnOK, Qt::LeftButton);
    // Clicking OK sets Stop before the dialog is deleted while its worker is still running.
    EXPECT_TRUE(worker->Stop);
    delete dialog;
    // The worker ends on its own without touching the freed dialog.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !worker->Running.load(); }, 10000));
}

} // namespace
} // namespace pagelight
