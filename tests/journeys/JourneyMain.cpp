// The journeys start their application object the way the client's own
// entry point does, so what the entry point readies (or forgets) before Qt
// starts is what they run with.

#include <QApplication>

#include <gmock/gmock.h>

#include "AppEntry.h"
#include "JourneyClient.h"
#include "TestEnvironment.h"

int main(int argc, char *argv[])
{
    TestEnvironment::isolate();
    // On a display (the CI runs under Xvfb) the windows are real X windows,
    // as the web view needs; without one they are drawn off screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", qEnvironmentVariableIsEmpty("DISPLAY") ? "offscreen" : "xcb");
    AppEntry::prepareApplication();
    QApplication app(argc, argv);
    // Named as the client names itself: the update check compares versions.
    QApplication::setApplicationName(QStringLiteral("Melvora"));
    QApplication::setOrganizationDomain(QStringLiteral("melvora.app"));
    QApplication::setApplicationVersion(QStringLiteral(MELVORA_VERSION));
    ::testing::InitGoogleMock(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new JourneyWorld);
    return RUN_ALL_TESTS();
}
