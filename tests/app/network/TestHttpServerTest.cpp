// The loopback server other tests rely on: its proxy modes must really relay.

#include "TestHttpServer.h"
#include "Wait.h"

#include <QElapsedTimer>
#include <QNetworkProxy>
#include <QTcpSocket>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace
{
    // Sends one request and gathers the answer until the blank line after the headers has arrived
    // and the bytes end in "hello". If the wait gives up first, the partial answer is returned, so
    // the caller's check on the status line fails with something to show.
    QByteArray exchange(QTcpSocket &socket, const QByteArray &request)
    {
        socket.write(request);
        QByteArray answer;
        (void)TestWait::until([&] {
            answer += socket.readAll();
            return answer.contains("\r\n\r\n") && answer.endsWith("hello");
        });
        return answer;
    }

    // With an HTTP proxy set, the socket sends CONNECT first and reports ConnectedState once the
    // tunnel stands. The GET written afterwards therefore passes through the proxy to the origin.
    TEST(TestHttpServerTest, TunnelsConnectAndRelaysToTheTarget)
    {
        TestHttpServer origin;
        TestHttpServer proxy;
        origin.route(u"/t"_s, TestHttpResponse::ok("hello"));
        QTcpSocket socket;
        socket.setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, u"127.0.0.1"_s, proxy.port()));
        socket.connectToHost(u"127.0.0.1"_s, origin.port());
        ASSERT_TRUE(TestWait::until([&] { return socket.state() == QAbstractSocket::ConnectedState; }));

        const QByteArray answer = exchange(socket, "GET /t HTTP/1.1\r\nHost: x\r\n\r\n");

        EXPECT_TRUE(answer.startsWith("HTTP/1.1 200 OK\r\n")) << answer.toStdString();
        ASSERT_EQ(proxy.requests().size(), 1);
        EXPECT_EQ(proxy.requests().first().method, "CONNECT");
        EXPECT_EQ(proxy.proxiedCount(), 1);
        ASSERT_EQ(origin.requests().size(), 1);
        // The tunnelled GET carries a bare path, so the origin must not take it for a proxied one.
        EXPECT_FALSE(origin.requests().first().proxied);
    }

    TEST(TestHttpServerTest, AnswersAbsoluteFormForItselfAndKeepsTheConnection)
    {
        TestHttpServer server;
        server.route(u"/a"_s, TestHttpResponse::ok("hello").delayed(50ms));
        QTcpSocket socket;
        // Overrides any application-wide proxy, so the bytes reach the server as written.
        socket.setProxy(QNetworkProxy::NoProxy);
        socket.connectToHost(u"127.0.0.1"_s, server.port());
        ASSERT_TRUE(TestWait::until([&] { return socket.state() == QAbstractSocket::ConnectedState; }));

        QElapsedTimer timer;
        timer.start();
        const QByteArray first
            = exchange(socket, "GET " + server.url(u"/a?q=1"_s).toEncoded() + " HTTP/1.1\r\nHost: x\r\n\r\n");
        EXPECT_GE(timer.elapsed(), 50);
        // Uses the same socket again, so an answer here proves that the first exchange left the
        // connection open.
        const QByteArray second = exchange(socket, "GET /a HTTP/1.1\r\nHost: x\r\n\r\n");

        EXPECT_TRUE(first.startsWith("HTTP/1.1 200 OK\r\n"));
        EXPECT_TRUE(second.startsWith("HTTP/1.1 200 OK\r\n"));
        // The query is kept apart from the path: "/a?q=1" is recorded as "/a" with "q=1", so both
        // requests count here.
        ASSERT_EQ(server.requests(u"/a"_s).size(), 2);
        EXPECT_TRUE(server.requests().at(0).proxied);
        EXPECT_EQ(server.requests().at(0).query, u"q=1"_s);
        EXPECT_FALSE(server.requests().at(1).proxied);
    }
}
