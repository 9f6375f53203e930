// A stand-in for the core on the other end of the IPC socket.
//
//   ipc_test_peer <socket> echo          send "hello", then echo each message back
//                                        prefixed with "echo:"; exit when closed
//   ipc_test_peer <socket> split         send two messages one byte per write
//   ipc_test_peer <socket> oversize      send a header above the frame limit
//   ipc_test_peer <socket> partial       send half a frame, then exit
//   ipc_test_peer <socket> burst <n>     send n numbered messages in one write
//   ipc_test_peer <socket> uid <uid>     drop to that user id, then echo
//   ipc_test_peer <socket> stall         send "hello", then never read again
//
// Prints "connected" or "refused" on stdout once the outcome is known.

#include "FrameCodec.h"

#include <QCoreApplication>
#include <QLocalSocket>
#include <QTextStream>
#include <QTimer>

#include <cstdio>

#include <unistd.h>

namespace
{
    void say(const char *line)
    {
        std::fputs(line, stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }
}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3)
        return 2;
    const QString path = args.at(1);
    const QString mode = args.at(2);

    if (mode == QStringLiteral("uid")) {
        if (args.size() < 4 || ::setuid(args.at(3).toUInt()) != 0)
            return 3;
    }

    QLocalSocket socket;
    MelvoraWire::FrameDecoder decoder;
    QObject::connect(&socket, &QLocalSocket::disconnected, &app, [] {
        say("closed");
        QCoreApplication::exit(0);
    });
    QObject::connect(&socket, &QLocalSocket::errorOccurred, &app, [&socket](QLocalSocket::LocalSocketError) {
        if (socket.state() == QLocalSocket::UnconnectedState) {
            say("refused");
            QCoreApplication::exit(0);
        }
    });
    if (mode == QStringLiteral("stall")) {
        // Keep Qt from draining the socket on our behalf.
        socket.setReadBufferSize(1024);
    }
    QObject::connect(&socket, &QLocalSocket::readyRead, &app, [&] {
        if (mode == QStringLiteral("stall"))
            return;
        decoder.append(socket.readAll());
        while (true) {
            auto frame = decoder.take();
            if (!frame || !frame->has_value())
                return;
            if (mode == QStringLiteral("echo") || mode == QStringLiteral("uid"))
                socket.write(MelvoraWire::encodeFrame(QByteArray(QByteArray("echo:") + **frame)));
        }
    });
    QObject::connect(&socket, &QLocalSocket::connected, &app, [&] {
        say("connected");
        if (mode == QStringLiteral("echo") || mode == QStringLiteral("uid") || mode == QStringLiteral("stall")) {
            socket.write(MelvoraWire::encodeFrame("hello"));
        } else if (mode == QStringLiteral("split")) {
            const QByteArray bytes = MelvoraWire::encodeFrame("first") + MelvoraWire::encodeFrame("second");
            for (char byte : bytes) {
                socket.write(&byte, 1);
                socket.flush();
            }
        } else if (mode == QStringLiteral("oversize")) {
            socket.write(MelvoraWire::encodeHeader(MelvoraWire::kMaxFrameLength + 1) + QByteArray("{}"));
        } else if (mode == QStringLiteral("partial")) {
            socket.write(MelvoraWire::encodeHeader(100) + QByteArray(10, 'x'));
            socket.flush();
            // Leave with the frame unfinished.
            QTimer::singleShot(0, &app, [&socket] {
                socket.flush();
                socket.disconnectFromServer();
                QCoreApplication::exit(0);
            });
        } else if (mode == QStringLiteral("burst")) {
            const int count = args.size() > 3 ? args.at(3).toInt() : 10;
            QByteArray bytes;
            for (int i = 0; i < count; ++i)
                bytes += MelvoraWire::encodeFrame(QByteArray::number(i));
            socket.write(bytes);
        }
    });
    socket.connectToServer(path);
    return app.exec();
}
