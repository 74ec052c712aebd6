// The desktop program's start: logs first, one instance per user, the system report, the about
// window as a splash, the main window, "Program end".
#include "Dialogs.h"
#include "MainForm.h"
#include "SkinWindow.h"

#include "pagelight/core/AppPaths.h"
#include "pagelight/core/Log.h"
#include "pagelight/core/PrivateTemp.h"
#include "pagelight/core/SingleInstance.h"
#include "pagelight/core/SystemReport.h"
#include "pagelight/core/Version.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QScreen>
#include <QThread>

#include <exception>
#include <string>

int main(int argc, char* argv[])
{
    using namespace pagelight;
    TLog& log = OpenSharedLog(LogFolder());
    {
        TSingleInstance instance("Pagelight");
        if (!instance.IsFirst()) {
            log.WriteInfo("Program end");
            return 0;
        }
        // A logout or kill ends the program without its windows' goodbyes: the conversions'
        // temporary copies go even then.
        InstallPrivateTempCleanup();
        try {
            QApplication app(argc, argv);
            QScreen* screen = QGuiApplication::primaryScreen();
            const QSize size = screen ? screen->size() : QSize(0, 0);
            WriteSystemReport(log, size.width(), size.height());
            const QString version = QString::fromStdString(GetVersionText(true));
            ApplyStyle();

            auto* splash = new TfrmAbout(version, nullptr);
            splash->setWindowFlags(splash->windowFlags() | Qt::WindowStaysOnTopHint |
                                   Qt::SplashScreen);
            splash->setEnabled(false);
            splash->show();
            // One second of splash; the loop keeps it painted meanwhile.
            QElapsedTimer shown;
            shown.start();
            while (shown.elapsed() < 1000) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
                QThread::msleep(10);
            }

            QApplication::setApplicationName("Pagelight");
            QApplication::setApplicationDisplayName("Pagelight");
            QApplication::setDesktopFileName("pagelight");
            TMainForm mainForm;
            mainForm.TitleBar()->VersionLabel()->setText(version);
            delete splash;
            mainForm.show();
            // Files given at start (a file manager's "Open with"): added once the loop runs,
            // as a drop would add them.
            const QStringList named = QCoreApplication::arguments().mid(1);
            if (!named.isEmpty())
                QMetaObject::invokeMethod(
                    &mainForm, [&mainForm, named] { mainForm.OpenCommandLine(named); },
                    Qt::QueuedConnection);
            app.exec();
        } catch (const std::exception& error) {
            log.WriteError(std::string("Pagelight start-up (main): ") + error.what());
            log.WriteError(error.what());
        }
    }
    log.WriteInfo("Program end");
    return 0;
}
