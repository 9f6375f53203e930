#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>

class QLocalServer;
class QLocalSocket;

/// The local socket in the data directory over which a second launch hands
/// its link to the running client, or asks it to show its window. Only the
/// running client's user may connect; each connection carries one line: the
/// link, or the activation request.
class LinkServer final : public QObject
{
public:
    using LinkHandler = std::function<void(const QUrl &)>;

    /// The longest link accepted.
    static constexpr qsizetype maxLinkBytes = 8 * 1024;
    /// The line of a launch without a link: no link has this form.
    static constexpr auto activateLine = "activate";

    LinkServer(QString socketPath, LinkHandler onLink, QObject *parent = nullptr);
    ~LinkServer() override;

    /// Listens, replacing a socket file a previous run left behind. Call only
    /// while holding the single-instance lock.
    [[nodiscard]] bool listen();
    [[nodiscard]] QString errorString() const;
    [[nodiscard]] QString socketPath() const { return m_socketPath; }
    /// What a second launch without a link asks for: the running window.
    void setActivateHandler(std::function<void()> onActivate) { m_onActivate = std::move(onActivate); }

    /// The second launch's side: sends `link` to the running client.
    /// Blocks up to `timeoutMs`; the process exits right after.
    [[nodiscard]] static bool forward(const QString &socketPath, const QString &link, int timeoutMs = 3000);
    /// The second launch's side without a link: asks the running client to
    /// show its window.
    [[nodiscard]] static bool activate(const QString &socketPath, int timeoutMs = 3000);

    /// The first argument that looks like a link (scheme "://"), or nothing.
    [[nodiscard]] static QString linkFromArguments(const QStringList &arguments);

private:
    void acceptConnections();
    void readFrom(QLocalSocket *socket);

    QString m_socketPath;
    LinkHandler m_onLink;
    std::function<void()> m_onActivate;
    QLocalServer *m_server = nullptr;
};
