#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "async/Completer.h"

class Clock;
class ClockTimer;

/// How a browser sign-in ended.
struct BrowserSignInResult
{
    enum class Outcome
    {
        /// The callback arrived; `url` holds it.
        callback,
        cancelled,
        timedOut,
        /// The browser could not be opened.
        openFailed,
    };

    Outcome outcome = Outcome::cancelled;
    QUrl url;
};

/// The browser sign-in the client waits for. The panel sends the browser back
/// to "melvora://auth?…" and the desktop hands that link to the running client;
/// it is taken only while a sign-in started here is pending. There is at most
/// one, it expires, and it is cleared when used or cancelled, so a link that
/// arrives unasked never signs anybody in.
class BrowserSignIn final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BrowserSignIn)

public:
    using Opener = std::function<bool(const QUrl &)>;
    using LogSink = std::function<void(const QString &)>;

    static constexpr std::chrono::minutes timeLimit { 10 };

    BrowserSignIn(Opener open, Clock &clock, LogSink log, QObject *parent = nullptr);
    ~BrowserSignIn() override;

    /// Whether `url` is a sign-in callback link ("melvora://auth").
    [[nodiscard]] static bool isCallback(const QUrl &url);

    /// Opens `url` in the browser and waits for its callback. A sign-in still
    /// pending is cancelled first.
    [[nodiscard]] QCoro::Task<BrowserSignInResult> start(QUrl url);
    /// Ends the pending sign-in without a callback.
    void cancel();
    [[nodiscard]] bool isPending() const { return m_pending.has_value(); }

    /// An incoming callback link: true when it finished the pending sign-in.
    /// Anything else is logged without its query and dropped.
    bool handleCallback(const QUrl &url);

private:
    void finish(BrowserSignInResult result);

    Opener m_open;
    Clock &m_clock;
    LogSink m_log;
    std::optional<Completer<BrowserSignInResult>> m_pending;
    std::unique_ptr<ClockTimer> m_expiry;
};
