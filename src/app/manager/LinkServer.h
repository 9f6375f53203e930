#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>

class QLocalServer;
class QLocalSocket;

/// The local socket in the data directory over which a second launch hands
/// its link to the running client. Only the running client's user may
/// connect; each connection carries one line, the link.
class LinkServer final : public QObject
{
public:
    using LinkHandler = std::function<void(const QUrl &)>;

    /// The longest link accepted.
    static constexpr qsizetype maxLinkBytes = 8 * 1024;

    LinkServer(QString socketPath, LinkHandler onLink, QObject *parent = nullptr);
    ~LinkServer() override;

    /// Listens, replacing a socket file a previous run left behind. Call only
    /// while holding the single-instance lock.
    [[nodiscard]] bool listen();
    [[nodiscard]] QString errorString() const;
    [[nodiscard]] QString socketPath() const { return m_socketPath; }

    /// The second launch's side: sends `link` to the running client.
    /// Blocks up to `timeoutMs`; the process exits right after.
    [[nodiscard]] static bool forward(const QString &socketPath, const QString &link, int timeoutMs = 3000);

    /// The first argument that looks like a link (scheme "://"), or nothing.
    [[nodiscard]] static QString linkFromArguments(const QStringList &arguments);

private:
    void acceptConnections();
    void readFrom(QLocalSocket *socket);

    QString m_socketPath;
    LinkHandler m_onLink;
    QLocalServer *m_server = nullptr;
};
