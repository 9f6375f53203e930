#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

/// Whether `code` is a web sign-in code: 16 to 64 ASCII letters, digits and hyphens.
[[nodiscard]] bool isWebLoginCode(const QString &code);

/// What an incoming app link asks for.
struct AppLink
{
    enum class Kind
    {
        webLogin,
        installConfig,
    };

    Kind kind = Kind::webLogin;
    /// The sign-in code, or the profile URL (percent-decoded).
    QString value;

    bool operator==(const AppLink &) const = default;
};

namespace AppLinks
{
    /// The link's meaning: a "morvix://login" link with a valid "verify"
    /// code, or an "install-config" link (any scheme) with a "url"; nothing
    /// for anything else.
    [[nodiscard]] std::optional<AppLink> parse(const QUrl &url);
}

/// Receives the custom-scheme links handed to the client and passes their
/// payload to the two handlers of the application.
class LinkManager final : public QObject
{
public:
    using LogSink = std::function<void(const QString &)>;
    using Handler = std::function<void(const QString &)>;

    explicit LinkManager(LogSink log, QObject *parent = nullptr);

    /// Starts passing links on; a second call replaces the handlers.
    void initAppLinksListen(Handler installConfig, Handler webLogin);
    /// Stops passing links on.
    void destroy();
    /// Where browser sign-in callbacks ("melvora://auth") go, at once and
    /// never queued: one that arrives while nobody waits for it is dropped.
    void setBrowserSignInHandler(std::function<void(const QUrl &)> handler);
    [[nodiscard]] bool isListening() const { return m_listening; }

    /// One incoming link (from the link server or the command line). Links
    /// that arrive before the handlers are set wait for them.
    void handleLink(const QUrl &url);

    static constexpr qsizetype maxWaitingLinks = 8;

private:
    void dispatch(const QUrl &url);

    LogSink m_log;
    Handler m_installConfig;
    Handler m_webLogin;
    std::function<void(const QUrl &)> m_browserSignIn;
    bool m_listening = false;
    QList<QUrl> m_waiting;
};
