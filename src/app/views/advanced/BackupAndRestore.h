#pragma once

#include <QPointer>
#include <QWidget>

#include <QCoroTask>

#include <memory>
#include <optional>
#include <vector>

#include "enum/Enums.h"
#include "models/DAVProps.h"
#include "providers/StateContainer.h"
#include "widgets/CommonDialog.h"

class AppPath;
class BackupAction;
class CommonScaffold;
class DAVClient;
class GlobalState;
class Picker;
class QVBoxLayout;
class UiHost;

namespace material
{
    class TextField;
}

/// What the backup and restore page works with.
struct BackupPageServices
{
    StateContainer *container = nullptr;
    GlobalState *global = nullptr;
    BackupAction *backup = nullptr;
    AppPath *paths = nullptr;
    Picker *picker = nullptr;
};

/// Backup and restore: to and from a bound WebDAV server or a local file,
/// and how a restore treats the data already there. One run at a time: the
/// rows do nothing while one is under way.
class BackupAndRestore final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BackupAndRestore)

public:
    enum class Reachability
    {
        unknown,
        reachable,
        unreachable,
    };

    explicit BackupAndRestore(BackupPageServices services, QWidget *parent = nullptr);
    ~BackupAndRestore() override;

    [[nodiscard]] Reachability reachability() const { return m_reachability; }
    [[nodiscard]] bool isRunning() const { return m_running; }

    /// Each returns whether it ended with success; a second start while one
    /// runs returns false at once.
    QCoro::Task<bool> backupToWebDav();
    QCoro::Task<bool> restoreFromWebDav();
    QCoro::Task<bool> backupLocally();
    QCoro::Task<bool> restoreLocally();
    /// Opens the WebDAV form on the current binding (or an empty one).
    QCoro::Task<> editBinding();
    /// Asks for the remote file name.
    QCoro::Task<> editFileName();
    /// Asks for the restore strategy.
    QCoro::Task<> chooseStrategy();

Q_SIGNALS:
    /// A server check ended (the mark shows its answer).
    void reachabilityChanged();

private:
    void rebuild();
    void followBinding();
    [[nodiscard]] QWidget *remoteSection();
    [[nodiscard]] QWidget *localSection();
    [[nodiscard]] QWidget *optionsSection();
    using Transfer = QCoro::Task<bool> (BackupAndRestore::*)();
    /// The backup row and the restore row of one place (`name`: "dav", "local").
    void addTransferRows(QVBoxLayout *column, const QString &name, const QString &backupDesc, Transfer backup,
        const QString &restoreDesc, Transfer restore);
    /// Runs `operation` unless another run is under way.
    QCoro::Task<bool> exclusive(std::function<QCoro::Task<bool>()> operation);
    QCoro::Task<std::optional<RestoreOption>> askRestoreOption();
    QCoro::Task<bool> runRestore(RestoreOption option, std::optional<DAVProps> before);
    void start(QCoro::Task<bool> task);

    BackupPageServices m_services;
    CommonScaffold *m_scaffold;
    std::shared_ptr<DAVClient> m_client;
    std::optional<DAVProps> m_boundWith;
    bool m_bindingSeen = false;
    Reachability m_reachability = Reachability::unknown;
    bool m_running = false;
    std::vector<StateSubscription> m_subscriptions;
};

/// The WebDAV form: address, account and password. Save writes a new
/// binding with the default file name; Delete removes the binding.
class WebDAVFormDialog final : public CommonDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WebDAVFormDialog)

public:
    WebDAVFormDialog(StateContainer &container, UiHost *ui, std::optional<DAVProps> binding, QWidget *parent = nullptr);

    [[nodiscard]] material::TextField *addressField() const { return m_uri; }
    [[nodiscard]] material::TextField *accountField() const { return m_user; }
    [[nodiscard]] material::TextField *passwordField() const { return m_password; }

    /// Checks the three fields, showing every error at once; on success
    /// stores the binding and closes.
    bool save();
    /// Removes the binding without asking and closes.
    void remove();

private:
    struct Fields
    {
        material::TextField *uri = nullptr;
        material::TextField *user = nullptr;
        material::TextField *password = nullptr;
        QWidget *content = nullptr;
    };
    [[nodiscard]] static Fields makeFields(const std::optional<DAVProps> &binding);
    WebDAVFormDialog(StateContainer &container, UiHost *ui, bool bound, const Fields &fields, QWidget *parent);

    QPointer<StateContainer> m_container;
    UiHost *m_ui;
    material::TextField *m_uri;
    material::TextField *m_user;
    material::TextField *m_password;
};

/// Shows the WebDAV form over the window; writes the binding itself.
QCoro::Task<> showWebDavForm(StateContainer &container, GlobalState &global, std::optional<DAVProps> binding);
/// Whether the form takes `address`: an http or https address with a host.
[[nodiscard]] bool isWebDavAddress(const QString &address);
/// Whether `address` sends the password in the clear to another machine.
[[nodiscard]] bool isPlainRemoteHttp(const QString &address);
