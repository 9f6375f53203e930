#pragma once

#include "FrameCodec.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QLocalSocket>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>

/// The core's end of the IPC socket: connects (retrying while the client's
/// server comes up) and exchanges length-prefixed messages.
class CoreLink final : public QObject
{
    Q_OBJECT

public:
    explicit CoreLink(QString socketPath, QObject *parent = nullptr);

    /// Connects, retrying until the patience runs out.
    void open(std::chrono::milliseconds patience);
    /// Sends one message, framed.
    void send(const QByteArray &message);
    /// Sends bytes as they are (for the malformed-stream test switches).
    void sendRaw(const QByteArray &bytes);
    /// Pushes buffered bytes to the socket now.
    void flush();
    [[nodiscard]] bool isConnected() const;

Q_SIGNALS:
    void connected();
    void messageReceived(const QByteArray &message);
    /// The link is gone (or never came); the core has nobody to serve.
    void closed(const QString &reason);

private:
    void attempt();
    void readMessages();

    QString m_socketPath;
    QLocalSocket m_socket;
    MelvoraWire::FrameDecoder m_decoder;
    QTimer m_retry;
    QElapsedTimer m_since;
    std::chrono::milliseconds m_patience { 0 };
    bool m_wasConnected = false;
};
