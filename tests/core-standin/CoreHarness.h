#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include <nlohmann/json.hpp>

#include <chrono>
#include <memory>
#include <optional>

using Json = nlohmann::ordered_json;

/// Drives the stand-in core the way the client does: serves the IPC socket
/// through the native library, starts TorvaneCore with the socket path,
/// admits its pid, sends requests and collects replies and events.
class CoreHarness
{
public:
    explicit CoreHarness(const QString &socketPath);
    ~CoreHarness();

    CoreHarness(const CoreHarness &) = delete;
    CoreHarness &operator=(const CoreHarness &) = delete;

    /// Gives the next core started a main stack of this size (and its
    /// threads the same by default).
    void limitStack(qint64 bytes) { m_stackLimit = bytes; }

    /// Starts the core with extra environment; waits for it to connect
    /// unless told not to.
    [[nodiscard]] bool start(const QProcessEnvironment &extra = {}, bool waitConnected = true);

    /// Sends a request; the whole reply object, or nothing at the timeout.
    [[nodiscard]] std::optional<Json> request(const QString &method, const Json &data = nullptr,
        std::chrono::milliseconds timeout = std::chrono::seconds(15));
    /// Sends a request without waiting; returns its id.
    QString send(const QString &method, const Json &data = nullptr);
    /// The reply to an id, once it arrived.
    [[nodiscard]] std::optional<Json> reply(const QString &id) const;

    /// The "data" of a successful reply (fails the test otherwise).
    [[nodiscard]] Json call(const QString &method, const Json &data = nullptr);
    /// call() for replies whose data is a text holding JSON.
    [[nodiscard]] Json callJsonText(const QString &method, const Json &data = nullptr);

    /// Events received so far ({"type", "data"}), in order.
    [[nodiscard]] const QList<Json> &events() const { return m_events; }
    [[nodiscard]] QList<Json> events(const QString &type) const;
    void clearEvents() { m_events.clear(); }
    /// Waits for an event of the type whose data satisfies the predicate.
    [[nodiscard]] bool waitForEvent(const QString &type, const std::function<bool(const Json &)> &predicate,
        std::chrono::milliseconds timeout = std::chrono::seconds(15));

    /// Messages that did not parse as JSON.
    [[nodiscard]] const QList<QByteArray> &unreadable() const { return m_unreadable; }
    [[nodiscard]] const QList<QByteArray> &errors() const { return m_errors; }
    [[nodiscard]] int connectedCount() const { return m_connected; }
    [[nodiscard]] int disconnectedCount() const { return m_disconnected; }
    [[nodiscard]] bool isConnected() const;

    QProcess &process() { return *m_process; }
    /// Waits until the core process has ended.
    [[nodiscard]] bool waitExited(std::chrono::milliseconds timeout = std::chrono::seconds(15));

private:
    static void sink(void *context, const unsigned char *frame, size_t length);
    void onFrame(int type, const QByteArray &payload);

    QString m_socketPath;
    std::unique_ptr<QProcess> m_process;
    QHash<QString, Json> m_replies;
    QList<Json> m_events;
    QList<QByteArray> m_unreadable;
    QList<QByteArray> m_errors;
    int m_ready = 0;
    int m_connected = 0;
    int m_disconnected = 0;
    int m_nextId = 0;
    qint64 m_stackLimit = 0;
};
