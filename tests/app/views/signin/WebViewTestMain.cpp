/*
 * Entry point of the web view tests: it settles the process environment first and only then builds
 * the QApplication and runs the tests.
 */
#include <QApplication>

#include <gmock/gmock.h>

#include "TestEnvironment.h"
#include "WebViewTestMain.h"

bool WebViewTestMain::hasDisplay = false;

int main(int argc, char *argv[])
{
    TestEnvironment::isolate();
    // The web engine's sandbox and GPU process do not run in the test container.
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox --disable-gpu");
    qputenv("QT_QUICK_BACKEND", "software");
    qputenv("QT_FONT_DPI", "96");
    WebViewTestMain::hasDisplay = !qEnvironmentVariableIsEmpty("DISPLAY");
    qputenv("QT_QPA_PLATFORM", WebViewTestMain::hasDisplay ? "xcb" : "offscreen");
    // Qt honours this attribute only when it is set before the application object exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
