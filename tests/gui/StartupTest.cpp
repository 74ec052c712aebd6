// Start-up of the real program: a second start while one runs ends silently.
#include "pagelight/core/SingleInstance.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

namespace pagelight {
namespace {

TEST(Startup, SecondInstanceWritesOnlyProgramEnd)
{
    TSingleInstance running("Pagelight"); // stands in for the first instance
    if (!running.IsFirst())
        GTEST_SKIP() << "a Pagelight desktop program is running on this machine";
    QProcess second;
    second.start(PAGELIGHT_GUI_EXE, {});
    ASSERT_TRUE(second.waitForFinished(20000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    QFile log(QFileInfo(PAGELIGHT_GUI_EXE).absolutePath() + "/Log/log1.txt");
    if (!log.open(QIODevice::ReadOnly))
        GTEST_SKIP() << "the program folder is not writable; its log went to the state folder";
    const QByteArray text = log.readAll();
    EXPECT_TRUE(text.endsWith("    Program end\r\n")) << text.constData();
    EXPECT_EQ(text.count('\n'), 1);
}

} // namespace
} // namespace pagelight
