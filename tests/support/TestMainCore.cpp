/*
 * Isolates the environment, then creates the QCoreApplication and runs the registered tests.
 */
#include <QCoreApplication>

#include <gmock/gmock.h>

#include "TestEnvironment.h"

int main(int argc, char *argv[])
{
    TestEnvironment::isolate();
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
