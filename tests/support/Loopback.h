#pragma once

#include <QHostAddress>
#include <QTcpServer>

#include <gtest/gtest.h>

namespace Loopback
{
    /// A loopback port that was free a moment ago, for a server the test
    /// starts in another process.
    inline quint16 freePort()
    {
        QTcpServer probe;
        EXPECT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        return probe.serverPort();
    }
}
