#pragma once

#include "CoreLink.h"
#include "CoreRuntime.h"
#include "RequestDispatcher.h"
#include "StandinSwitches.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

/// The core process: connects to the client's socket, answers each request
/// with a reply of the same id and pushes events (empty id).
class StandinCore final : public QObject
{
    Q_OBJECT

public:
    StandinCore(QString socketPath, StandinSwitches switches, QObject *parent = nullptr);

    /// Connects to the client (after the configured delay, unless told never to).
    void start();

Q_SIGNALS:
    /// The client is gone; the process should end.
    void finished();

private:
    void onConnected();
    void onMessage(const QByteArray &message);
    QCoro::Task<> answer(QString method, Json id, Json data);
    void sendReply(const QString &method, const Json &id, const Json &data, bool ok);
    void sendEvent(const QString &type, const Json &data);
    void floodEvents();
    [[noreturn]] void crash(const QString &reason);

    StandinSwitches m_switches;
    CoreLink m_link;
    CoreRuntime m_runtime;
    RequestDispatcher m_dispatcher;
};
