// The widget tests run on the offscreen platform unless another is asked for.
#include "SkinWindow.h"

#include "pagelight/core/Log.h"

#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    pagelight::ApplyStyle();
    QTemporaryDir logs;
    pagelight::OpenSharedLog(logs.filePath("Log").toStdString());
    return RUN_ALL_TESTS();
}
