// The widget tests run on the offscreen platform unless another is asked for.
#include "SkinWindow.h"

#include "pagelight/core/Log.h"

#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The offscreen platform reports every window mask and size hint it cannot apply.
void QuietHandler(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (text.startsWith("This plugin does not support"))
        return;
    qt_message_output(type, context, text);
}

} // namespace

int main(int argc, char** argv)
{
    qInstallMessageHandler(QuietHandler);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    pagelight::ApplyStyle();
    QTemporaryDir logs;
    pagelight::OpenSharedLog(logs.filePath("Log").toStdString());
    return RUN_ALL_TESTS();
}
