#pragma once

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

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

    /// A loopback port on which nothing listens, held for the test's life: a
    /// socket bound to it without listening refuses every connection, and
    /// no other server can take the port meanwhile.
    class ClosedPort final
    {
    public:
        ClosedPort() { EXPECT_TRUE(m_holder.bind(QHostAddress::LocalHost, 0)); }
        [[nodiscard]] quint16 port() const { return m_holder.localPort(); }

    private:
        QTcpSocket m_holder;
    };
}
