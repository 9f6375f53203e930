/*
 * Backs up and restores the application data through a WebDAV server or a local file, and edits
 * the server binding and restore strategy. The stored binding drives the page: a change creates a
 * new client, may check the server again and redraws the sections. Transfers pass through one gate
 * that admits a single operation at a time, then run under the loading indicator. Both backups
 * share one packing step and differ in how the archive is delivered; both restores first obtain an
 * archive and then share the final step. Operations wait on dialogs and transfers, so they check
 * after waiting that the objects they need still exist.
 */
#include "views/advanced/BackupAndRestore.h"

#include <QFile>
#include <QHBoxLayout>
#include <QHostAddress>
#include <QPainter>
#include <QSizePolicy>
#include <QUrl>
#include <QVBoxLayout>

#include "actions/GlobalState.h"
#include "actions/StoreActions.h"
#include "common/FileExt.h"
#include "common/StringExt.h"
#include "common/Utils.h"
#include "controls/Button.h"
#include "controls/ProgressIndicator.h"
#include "controls/TextField.h"
#include "controls/TextLabel.h"
#include "l10n/AppLocalizations.h"
#include "network/DAVClient.h"
#include "pickers/Picker.h"
#include "platform/AppPath.h"
#include "providers/RuntimeState.h"
#include "providers/SettingsState.h"
#include "theme/Theme.h"
#include "views/advanced/SettingRows.h"
#include "widgets/CommonScaffold.h"
#include "widgets/FillWith.h"
#include "widgets/InputDialogs.h"
#include "widgets/ListItem.h"
#include "widgets/SmallButton.h"
#include "widgets/TooltipText.h"

using namespace Qt::StringLiterals;

namespace
{
    /// The binding without its file name: what decides whether the server
    /// is checked again.
    std::optional<DAVProps> serverOf(std::optional<DAVProps> binding)
    {
        // The argument is a copy, so the caller's binding keeps its file name. Two bindings that
        // differ just in "a.zip" and "b.zip" become equal, and an absent binding stays absent.
        if (binding)
            binding->fileName.clear();
        return binding;
    }

    /// The 12 px reachability mark: a spinner until the first answer, then a dot.
    QWidget *reachabilityMark(BackupAndRestore::Reachability reachability)
    {
        if (reachability == BackupAndRestore::Reachability::unknown) {
            auto *spinner = new material::CircularProgressIndicator;
            spinner->setDiameter(12);
            spinner->setStrokeWidth(2);
            spinner->setObjectName(u"davReachabilityPending"_s);
            return spinner;
        }
        class Dot final : public QWidget
        {
        public:
            explicit Dot(bool reachable)
                : m_reachable(reachable)
            {
                setFixedSize(12, 12);
            }

        protected:
            void paintEvent(QPaintEvent *) override
            {
                // The scheme is read on each paint, so a repaint after a theme change picks up the
                // new colours.
                const material::ColorScheme &scheme = material::Theme::instance().scheme();
                QColor color = QColor::fromRgb(scheme.error);
                if (m_reachable) {
                    const QColor green(0x4C, 0xAF, 0x50);
                    const QColor primary = QColor::fromRgb(scheme.primary);
                    // Three parts green to one part primary, per channel in whole numbers. With a
                    // primary red of 100, the red channel becomes (76 * 3 + 100) / 4 = 82.
                    color = QColor((green.red() * 3 + primary.red()) / 4, (green.green() * 3 + primary.green()) / 4,
                        (green.blue() * 3 + primary.blue()) / 4);
                }
                QPainter painter(this);
                painter.setRenderHint(QPainter::Antialiasing);
                painter.setPen(Qt::NoPen);
                painter.setBrush(color);
                // One pixel is left free on each side, so the circle measures 10 px inside the 12
                // px widget and its smoothed edge is not cut off.
                painter.drawEllipse(rect().adjusted(1, 1, -1, -1));
            }

        private:
            bool m_reachable;
        };
        auto *dot = new Dot(reachability == BackupAndRestore::Reachability::reachable);
        dot->setObjectName(
            reachability == BackupAndRestore::Reachability::reachable ? u"davReachable"_s : u"davUnreachable"_s);
        return dot;
    }

    // An absent subtitle leaves the line out, while an empty string still creates one. An empty
    // `onTap` is passed on as it is, as the row without a binding does.
    ListItem *plainRow(const QString &title, const std::optional<QString> &subtitle, std::function<void()> onTap,
        const QString &objectName, QWidget *trailing = nullptr)
    {
        ListItem::Props props;
        props.title = ListItem::titleText(title);
        if (subtitle)
            props.subtitle = ListItem::subtitleText(*subtitle);
        props.trailing = trailing;
        props.onTap = std::move(onTap);
        auto *item = new ListItem(props);
        item->setObjectName(objectName);
        return item;
    }

    QString strategyLabel(RestoreStrategy strategy)
    {
        const AppLocalizations texts = AppLocalizations::current();
        return strategy == RestoreStrategy::override ? texts.restoreStrategy_override()
                                                     : texts.restoreStrategy_compatible();
    }

    /// The column of a section of the page, under its header.
    QVBoxLayout *sectionColumn(QWidget *section, const QString &title)
    {
        auto *column = new QVBoxLayout(section);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        column->addWidget(new ListHeader(title));
        return column;
    }
}

// Narrows the general URL check to the two schemes WebDAV runs over, so an ftp address is refused.
// QUrl gives the scheme in lower case, which is why a plain comparison is enough.
bool isWebDavAddress(const QString &address)
{
    if (address.isEmpty() || !StringExtension::isUrl(address))
        return false;
    const QString scheme = QUrl(address).scheme();
    return scheme == "http"_L1 || scheme == "https"_L1;
}

bool isPlainRemoteHttp(const QString &address)
{
    const QUrl url(address);
    if (url.scheme() != "http"_L1)
        return false;
    const QString host = url.host();
    if (host.compare("localhost"_L1, Qt::CaseInsensitive) == 0)
        return false;
    // QHostAddress parses literal addresses and resolves no names. A host name therefore gives a
    // null address and counts as remote, which is also why localhost needs its own test above.
    const QHostAddress ip(host);
    return ip.isNull() || !ip.isLoopback();
}

// --- WebDAVFormDialog ---------------------------------------------------------

namespace
{
    QWidget *davFormContent(material::TextField *uri, material::TextField *user, material::TextField *password)
    {
        auto *content = new QWidget;
        auto *column = new QVBoxLayout(content);
        column->setContentsMargins(0, 8, 0, 0);
        column->setSpacing(16);
        column->addWidget(uri);
        column->addWidget(user);
        column->addWidget(password);
        return content;
    }

    material::TextField *davField(const QString &label, const QString &text, const QString &objectName)
    {
        auto *field = new material::TextField;
        field->setLabel(label);
        field->setText(text);
        field->setObjectName(objectName);
        return field;
    }
}

// Creates the fields before the dialog exists, because the base class takes the finished content
// in its constructor. The returned struct keeps the pointers that the dialog later reads its input
// from. Without a binding the fields start empty.
WebDAVFormDialog::Fields WebDAVFormDialog::makeFields(const std::optional<DAVProps> &binding)
{
    const AppLocalizations texts = AppLocalizations::current();
    Fields fields;
    fields.uri = davField(texts.address(), binding ? binding->uri : QString(), u"davAddressField"_s);
    fields.user = davField(texts.account(), binding ? binding->user : QString(), u"davAccountField"_s);
    fields.password = davField(texts.password(), binding ? binding->password : QString(), u"davPasswordField"_s);
    fields.uri->setSupportingText(texts.addressHelp());
    fields.uri->setLineRange(1, 5);
    fields.password->setPasswordMode(true);
    fields.content = davFormContent(fields.uri, fields.user, fields.password);
    return fields;
}

// Delegates so that makeFields runs once and its result serves both the base class and the member
// pointers.
WebDAVFormDialog::WebDAVFormDialog(
    StateContainer &container, UiHost *ui, std::optional<DAVProps> binding, QWidget *parent)
    : WebDAVFormDialog(container, ui, binding.has_value(), makeFields(binding), parent)
{
}

// `bound` decides whether there is something to delete: the delete button is added just for an
// existing binding, in front of Save.
WebDAVFormDialog::WebDAVFormDialog(
    StateContainer &container, UiHost *ui, bool bound, const Fields &fields, QWidget *parent)
    : CommonDialog(AppLocalizations::current().webDAVConfiguration(), fields.content, {}, std::nullopt, parent)
    , m_container(&container)
    , m_ui(ui)
    , m_uri(fields.uri)
    , m_user(fields.user)
    , m_password(fields.password)
{
    setObjectName(u"webDavFormDialog"_s);
    const AppLocalizations texts = AppLocalizations::current();
    QList<QWidget *> actions;
    if (bound) {
        auto *remove = new material::Button(texts.delete_(), material::ButtonVariant::text);
        remove->setObjectName(u"davDeleteButton"_s);
        // The explicit `this->` is needed because the local button variable has the same name as
        // the method.
        connect(remove, &QAbstractButton::clicked, this, [this] { this->remove(); });
        actions.append(remove);
    }
    auto *saveButton = new material::Button(texts.save(), material::ButtonVariant::text);
    saveButton->setObjectName(u"davSaveButton"_s);
    connect(saveButton, &QAbstractButton::clicked, this, [this] { save(); });
    actions.append(saveButton);
    setActions(actions);
}

// Returns false and leaves the dialog open when a field is not acceptable. Otherwise it stores the
// binding, which the page's listener on the provider picks up, and closes.
bool WebDAVFormDialog::save()
{
    const AppLocalizations texts = AppLocalizations::current();
    const QString uri = m_uri->text();
    const QString user = m_user->text();
    const QString password = m_password->text();
    // The three fields are judged before the result is tested, so the user sees all the errors at
    // once. An empty text clears an error left from an earlier attempt.
    m_uri->setErrorText(isWebDavAddress(uri) ? QString() : texts.addressTip());
    m_user->setErrorText(user.isEmpty() ? texts.emptyTip(texts.account()) : QString());
    m_password->setErrorText(password.isEmpty() ? texts.emptyTip(texts.password()) : QString());
    // The address help gives way to the error and returns once the address is accepted.
    m_uri->setSupportingText(m_uri->hasError() ? QString() : texts.addressHelp());
    if (m_uri->hasError() || m_user->hasError() || m_password->hasError())
        return false;
    if (m_container) {
        DAVProps props;
        props.uri = uri;
        props.user = user;
        props.password = password;
        m_container->notifier(davSettingProvider).setValue(props);
    }
    // LAN storage often speaks plain http, so it is allowed, with a word of warning.
    if (m_ui && isPlainRemoteHttp(uri))
        m_ui->showNotifier(texts.webDAVPlainHttpWarning());
    dismiss();
    return true;
}

// Storing an absent binding is what unbinds the server. The page reacts through its listener,
// drops its client and shows the bind row.
void WebDAVFormDialog::remove()
{
    if (m_container)
        m_container->notifier(davSettingProvider).setValue(std::nullopt);
    dismiss();
}

// With an absent binding the form opens empty and without a delete button. The fields take their
// text from the `binding` passed in, not from the provider.
QCoro::Task<> showWebDavForm(StateContainer &container, GlobalState &global, std::optional<DAVProps> binding)
{
    UiHost *ui = &global.ui();
    QPointer<StateContainer> state(&container);
    auto showing = global.ui().showCommonDialog(
        [state, ui, binding](
            QWidget *parent) -> QWidget * { return new WebDAVFormDialog(*state, ui, binding, parent); },
        true);
    co_await std::move(showing);
}

// --- BackupAndRestore -----------------------------------------------------------

BackupAndRestore::BackupAndRestore(BackupPageServices services, QWidget *parent)
    : QWidget(parent)
    , m_services(std::move(services))
    , m_scaffold(new CommonScaffold(this))
{
    setObjectName(u"backupAndRestore"_s);
    m_scaffold->setTitle(AppLocalizations::current().backupAndRestore());
    fillWith(this, m_scaffold);
    StateContainer &container = *m_services.container;
    // The order matters: followBinding updates the client and the reachability, and rebuild then
    // draws from them.
    m_subscriptions.push_back(container.listen(davSettingProvider, this, [this](const std::optional<DAVProps> &) {
        followBinding();
        rebuild();
    }));
    // Firing at once matters when the page is opened while a transfer is still loading; the
    // indicator then shows from the start.
    m_subscriptions.push_back(container.listen(
        loadingProvider(LoadingTag::backup_restore), this,
        [this](const bool &loading) { m_scaffold->setLoading(loading); }, StateListen::fireImmediately));
    // Listens to the strategy alone, so a change of another application setting does not rebuild
    // the page.
    m_subscriptions.push_back(container.listenSelected(
        appSettingProvider, [](const AppSettingProps &props) { return props.restoreStrategy; }, this,
        [this](const RestoreStrategy &) { rebuild(); }));
    // Does by hand for the first display what the binding listener does for later changes, in the
    // same order.
    followBinding();
    rebuild();
}

BackupAndRestore::~BackupAndRestore() = default;

// Brings the client and the reachability in line with the stored binding. The client is replaced
// on each call, but the server is pinged just when something other than the file name differs. It
// does not redraw for the immediate cases, because its callers call rebuild right after it.
void BackupAndRestore::followBinding()
{
    const std::optional<DAVProps> binding = m_services.container->read(davSettingProvider);
    // This stands before the early return because the client is built from the whole binding, file
    // name included. After a rename from "backup.zip" to "home.zip" no ping is needed, but the old
    // client would still hold the old name.
    m_client = binding && m_services.paths ? std::make_shared<DAVClient>(*binding, *m_services.paths) : nullptr;
    // The flag lets the first call through even when both sides compare equal, as two absent
    // bindings do; without it the reachability would stay undecided.
    if (m_bindingSeen && serverOf(binding) == serverOf(m_boundWith))
        return;
    m_bindingSeen = true;
    m_boundWith = binding;
    // Without a binding or the paths there is nothing to ping, so the answer is set at once.
    if (!m_client) {
        m_reachability = Reachability::unreachable;
        emit reachabilityChanged();
        return;
    }
    const std::shared_ptr<DAVClient> client = m_client;
    const std::optional<DAVProps> checked = serverOf(binding);
    // The callback holds the client, so it lives until the answer arrives even if m_client is
    // replaced meanwhile. The answer comes after the caller's rebuild, so this path has to redraw
    // the page itself.
    QCoro::connect(client->ping(), this, [this, client, checked](bool reachable) {
        // A later binding's check decides, not this one.
        if (serverOf(m_boundWith) != checked)
            return;
        m_reachability = reachable ? Reachability::reachable : Reachability::unreachable;
        emit reachabilityChanged();
        rebuild();
    });
}

// Builds the three sections anew instead of updating widgets in place, so the section methods can
// read the current state once and need no update code. State kept just in a row's widget does not
// survive this.
void BackupAndRestore::rebuild()
{
    QList<QWidget *> items;
    items.append(remoteSection());
    items.append(localSection());
    items.append(optionsSection());
    m_scaffold->setBody(generateListView(items));
}

// Runs an operation started by a tap. Its result is dropped because the operations show their own
// messages.
void BackupAndRestore::start(QCoro::Task<bool> task)
{
    QCoro::connect(std::move(task), this, [](bool) {});
}

// Has two forms. Without a binding it is a single row with a bind button, and the early return
// leaves out the file and transfer rows, which need a server. With one it shows the server, the
// file name and both transfers.
QWidget *BackupAndRestore::remoteSection()
{
    const AppLocalizations texts = AppLocalizations::current();
    auto *section = new QWidget;
    section->setObjectName(u"backupRemoteSection"_s);
    auto *column = sectionColumn(section, texts.remote());
    const std::optional<DAVProps> binding = m_services.container->read(davSettingProvider);
    if (!binding) {
        auto *bind = new material::Button(texts.bind(), material::ButtonVariant::tonal);
        bind->setObjectName(u"davBindButton"_s);
        connect(bind, &QAbstractButton::clicked, this, [this] { QCoro::connect(editBinding(), this, [] {}); });
        column->addWidget(plainRow(texts.noInfo(), texts.pleaseBindWebDAV(), {}, u"davNoInfoItem"_s, bind));
        return section;
    }
    // The server row: address, reachability and Edit.
    auto *edit = new material::Button(texts.edit(), material::ButtonVariant::tonal);
    edit->setObjectName(u"davEditButton"_s);
    connect(edit, &QAbstractButton::clicked, this, [this] { QCoro::connect(editBinding(), this, [] {}); });
    auto *subtitle = new QWidget;
    auto *line = new QHBoxLayout(subtitle);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(4);
    line->addWidget(new material::TextLabel(texts.connectivity(), material::TextStyle::bodyMedium));
    line->addWidget(reachabilityMark(m_reachability));
    line->addStretch(1);
    // Limited to one line so that a long address does not stretch the row.
    auto *address = new TooltipText(binding->uri, material::TextStyle::bodyLarge);
    address->setMaxLines(1);
    ListItem::Props server;
    server.title = address;
    server.subtitle = subtitle;
    server.trailing = edit;
    auto *serverRow = new ListItem(server);
    serverRow->setObjectName(u"davServerItem"_s);
    column->addWidget(serverRow);
    column->addSpacing(4);
    column->addWidget(plainRow(
        texts.file(), binding->fileName, [this] { QCoro::connect(editFileName(), this, [] {}); }, u"davFileItem"_s));
    addTransferRows(column, u"dav"_s, texts.remoteBackupDesc(), &BackupAndRestore::backupToWebDav,
        texts.restoreFromWebDAVDesc(), &BackupAndRestore::restoreFromWebDav);
    return section;
}

QWidget *BackupAndRestore::localSection()
{
    const AppLocalizations texts = AppLocalizations::current();
    auto *section = new QWidget;
    auto *column = sectionColumn(section, texts.local());
    addTransferRows(column, u"local"_s, texts.localBackupDesc(), &BackupAndRestore::backupLocally,
        texts.restoreFromFileDesc(), &BackupAndRestore::restoreLocally);
    return section;
}

// Adds the same pair of rows to the remote and the local section; the member pointers say which
// methods they start. `name` is the prefix of the object names, so "dav" gives "davBackupItem" and
// "davRestoreItem".
void BackupAndRestore::addTransferRows(QVBoxLayout *column, const QString &name, const QString &backupDesc,
    Transfer backup, const QString &restoreDesc, Transfer restore)
{
    const AppLocalizations texts = AppLocalizations::current();
    column->addWidget(plainRow(
        texts.backup(), backupDesc, [this, backup] { start((this->*backup)()); }, name + u"BackupItem"_s));
    column->addWidget(plainRow(
        texts.restore(), restoreDesc, [this, restore] { start((this->*restore)()); }, name + u"RestoreItem"_s));
}

// The row and the button in it open the same dialog, so a tap on either works. The button's label
// is the current strategy, which stays right because a change of strategy rebuilds the page.
QWidget *BackupAndRestore::optionsSection()
{
    const AppLocalizations texts = AppLocalizations::current();
    auto *section = new QWidget;
    auto *column = sectionColumn(section, texts.options());
    const RestoreStrategy strategy = m_services.container->read(appSettingProvider).restoreStrategy;
    auto *button = smallButton(strategyLabel(strategy), material::ButtonVariant::filled, u"restoreStrategyButton"_s);
    connect(button, &QAbstractButton::clicked, this, [this] { QCoro::connect(chooseStrategy(), this, [] {}); });
    column->addWidget(plainRow(
        texts.restoreStrategy(), std::nullopt, [this] { QCoro::connect(chooseStrategy(), this, [] {}); },
        u"restoreStrategyItem"_s, button));
    return section;
}

// Lets one backup or restore run at a time. A second call while one is running returns false at
// once; it is not queued. The flag is set before the operation starts, so a tap during its first
// dialog is refused as well.
QCoro::Task<bool> BackupAndRestore::exclusive(std::function<QCoro::Task<bool>()> operation)
{
    if (m_running)
        co_return false;
    m_running = true;
    QPointer<BackupAndRestore> self(this);
    // The operations are lambda coroutines, whose captures live in the lambda object and not in
    // the coroutine. `operation` is held by value in this frame until the wait ends, which keeps
    // those captures alive.
    auto running = operation();
    const bool done = co_await std::move(running);
    // The page may have been closed during the wait, and its flag may then no longer be touched.
    if (self)
        m_running = false;
    co_return done;
}

// Packs an archive, passes its path to `deliver` and reports success. The result is true just when
// delivery returned true and the message was shown. The lambda captures the services and not the
// page, so a backup can finish after the page is gone.
QCoro::Task<bool> BackupAndRestore::backupTo(Delivery deliver)
{
    BackupAction *action = m_services.backup;
    GlobalState *global = m_services.global;
    auto running = exclusive([action, global, deliver]() -> QCoro::Task<bool> {
        // An empty `deliver` is how the two callers say that they have no client or no picker;
        // nothing is packed then.
        if (!action || !global || !deliver)
            co_return false;
        const AppLocalizations texts = AppLocalizations::current();
        auto loading = global->loadingRun<bool>(
            [action, deliver]() -> QCoro::Task<tl::expected<bool, QString>> {
                auto packing = action->backup();
                const tl::expected<QString, QString> archive = co_await std::move(packing);
                if (!archive)
                    co_return tl::unexpected(archive.error());
                // An empty path ends the run without an error and without the success message.
                if (archive->isEmpty())
                    co_return false;
                auto delivering = deliver(*archive);
                const tl::expected<bool, QString> delivered = co_await std::move(delivering);
                co_return delivered;
            },
            LoadingTag::backup_restore, false, texts.backup());
        const std::optional<bool> done = co_await std::move(loading);
        // An absent result and false both differ from true, so one test covers a failed run and a
        // cancelled one.
        if (done != true)
            co_return false;
        auto telling = global->ui().showMessage(texts.backup(), texts.backupSuccess(), texts.confirm(), false);
        co_await std::move(telling);
        co_return true;
    });
    const bool done = co_await std::move(running);
    co_return done;
}

// Supplies the upload as the delivery step. The shared client is captured at the start, so a
// binding changed later does not redirect or destroy a running upload.
QCoro::Task<bool> BackupAndRestore::backupToWebDav()
{
    Delivery upload;
    if (const std::shared_ptr<DAVClient> client = m_client) {
        upload = [client](QString archive) -> QCoro::Task<tl::expected<bool, QString>> {
            auto uploading = client->backup(archive);
            const tl::expected<void, HttpError> uploaded = co_await std::move(uploading);
            // Removed before the result is examined, so a failed upload does not leave the archive
            // behind either.
            QFile::remove(archive);
            if (!uploaded)
                co_return tl::unexpected(uploaded.error().toString());
            co_return true;
        };
    }
    auto running = backupTo(std::move(upload));
    const bool done = co_await std::move(running);
    co_return done;
}

QCoro::Task<bool> BackupAndRestore::backupLocally()
{
    Delivery save;
    if (Picker *picker = m_services.picker) {
        save = [picker](QString archive) -> QCoro::Task<tl::expected<bool, QString>> {
            // The temporary archive goes whether or not a place was picked.
            auto saving = picker->saveFileWithPath(Utils::getBackupFileName(), archive);
            const tl::expected<std::optional<QString>, FileError> saved = co_await std::move(saving);
            if (!saved)
                co_return tl::unexpected(saved.error().message);
            // No chosen path means the user cancelled the save dialog. That is passed on as false,
            // so backupTo ends without an error or a success message.
            co_return saved->has_value();
        };
    }
    auto running = backupTo(std::move(save));
    const bool done = co_await std::move(running);
    co_return done;
}

// Gives nothing when the dialog is closed without a choice. A choice travels through the dialog's
// result as the name of the enum value and is turned back into the enum at the end.
QCoro::Task<std::optional<RestoreOption>> BackupAndRestore::askRestoreOption()
{
    GlobalState *global = m_services.global;
    if (!global)
        co_return std::nullopt;
    auto asking = global->ui().showCommonDialog(
        [](QWidget *parent) -> QWidget * {
            const AppLocalizations texts = AppLocalizations::current();
            auto *content = new QWidget;
            // The rows' heights at the dialog's width decide, not their
            // minimum at the narrow width a wrapping title suggests, which
            // made the two rows scroll.
            content->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
            auto *column = new QVBoxLayout(content);
            column->setContentsMargins(0, 0, 0, 0);
            column->setSpacing(0);
            auto *dialog = new CommonDialog(texts.restore(), content, {}, std::nullopt, parent);
            dialog->setObjectName(u"restoreOptionsDialog"_s);
            // The dialog is created before its rows because their callbacks need it to close it.
            // The guard makes a late tap do nothing once the dialog is gone.
            QPointer<CommonDialog> guard(dialog);
            column->addWidget(plainRow(
                texts.restoreOnlyConfig(), std::nullopt,
                [guard] {
                    if (guard)
                        guard->dismiss(enumName(RestoreOption::onlyProfiles));
                },
                u"restoreOnlyConfigItem"_s));
            column->addWidget(plainRow(
                texts.restoreAllData(), std::nullopt,
                [guard] {
                    if (guard)
                        guard->dismiss(enumName(RestoreOption::all));
                },
                u"restoreAllDataItem"_s));
            return dialog;
        },
        true);
    const QVariant chosen = co_await std::move(asking);
    if (!chosen.isValid())
        co_return std::nullopt;
    co_return enumFromName<RestoreOption>(chosen.toString());
}

// The last step of both restores, run once the archive is in place. `before` must be the binding
// read before the restore, since the stored one may be replaced by it. Callers check `backup` and
// `global` first. The services are copied to local variables up front, so nothing after a wait
// touches the page.
QCoro::Task<bool> BackupAndRestore::runRestore(RestoreOption option, std::optional<DAVProps> before)
{
    BackupAction *action = m_services.backup;
    GlobalState *global = m_services.global;
    StateContainer *container = m_services.container;
    QPointer<StateContainer> state(container);
    const AppLocalizations texts = AppLocalizations::current();
    auto loading = global->loadingRun<bool>(
        [action, option]() -> QCoro::Task<tl::expected<bool, QString>> {
            auto restoring = action->restore(option);
            const tl::expected<int, QString> restored = co_await std::move(restoring);
            if (!restored)
                co_return tl::unexpected(restored.error());
            co_return true;
        },
        LoadingTag::backup_restore, false, texts.restore());
    const std::optional<bool> done = co_await std::move(loading);
    // The container is checked as well, because the code below reads and changes the restored
    // settings through it.
    if (done != true || !state)
        co_return false;
    // Archives never hold the WebDAV password: keep the one we have for the
    // same server and account, else ask for it.
    const std::optional<DAVProps> restored = state->read(davSettingProvider);
    bool askPassword = false;
    if (restored && restored->password.isEmpty()) {
        // Address and account must both match, so a password is not carried over to another server
        // or user. If the same address comes back with a different account, the form is opened
        // instead.
        if (before && before->uri == restored->uri && before->user == restored->user && !before->password.isEmpty()) {
            DAVProps completed = *restored;
            completed.password = before->password;
            state->notifier(davSettingProvider).setValue(completed);
        } else {
            askPassword = true;
        }
    }
    auto telling = global->ui().showMessage(texts.restore(), texts.restoreSuccess(), texts.confirm(), false);
    co_await std::move(telling);
    // The form opens after the success message is closed, so the two dialogs do not overlap. The
    // container is tested again because that wait may have outlived it.
    if (askPassword && state) {
        auto asking = showWebDavForm(*state, *global, state->read(davSettingProvider));
        co_await std::move(asking);
    }
    co_return true;
}

// Asks what to restore, downloads the archive and then applies it. The question comes first, so
// closing that dialog costs no download. The page is checked again after each wait, because the
// following step uses its members.
QCoro::Task<bool> BackupAndRestore::restoreFromWebDav()
{
    QPointer<BackupAndRestore> self(this);
    auto running = exclusive([self]() -> QCoro::Task<bool> {
        if (!self || !self->m_services.backup || !self->m_services.global || !self->m_client)
            co_return false;
        auto asking = self->askRestoreOption();
        const std::optional<RestoreOption> option = co_await std::move(asking);
        if (!option || !self)
            co_return false;
        // Taken after the dialog, so a binding changed while it was open is respected; the local
        // copy then keeps this client for the download.
        const std::shared_ptr<DAVClient> client = self->m_client;
        GlobalState *global = self->m_services.global;
        // Read before runRestore, which needs the old password to complete the restored binding.
        const std::optional<DAVProps> before = self->m_services.container->read(davSettingProvider);
        const AppLocalizations texts = AppLocalizations::current();
        // The download replaces the local archive only once it is whole.
        auto downloading = global->loadingRun<bool>(
            [client]() -> QCoro::Task<tl::expected<bool, QString>> {
                auto restoring = client->restore();
                const tl::expected<void, HttpError> fetched = co_await std::move(restoring);
                if (!fetched)
                    co_return tl::unexpected(fetched.error().toString());
                co_return true;
            },
            LoadingTag::backup_restore, false, texts.restore());
        const std::optional<bool> fetched = co_await std::move(downloading);
        // A failed download stops here, so runRestore does not go on to apply an older archive.
        if (fetched != true || !self)
            co_return false;
        auto restoring = self->runRestore(*option, before);
        const bool done = co_await std::move(restoring);
        co_return done;
    });
    const bool done = co_await std::move(running);
    co_return done;
}

// Like restoreFromWebDav, but the archive comes from a file the user picks. runRestore passes no
// path on, so the file is first copied to the backup path. Failures up to that point happen
// outside loadingRun and are therefore logged and shown here.
QCoro::Task<bool> BackupAndRestore::restoreLocally()
{
    QPointer<BackupAndRestore> self(this);
    auto running = exclusive([self]() -> QCoro::Task<bool> {
        if (!self || !self->m_services.backup || !self->m_services.global || !self->m_services.picker
            || !self->m_services.paths)
            co_return false;
        auto asking = self->askRestoreOption();
        const std::optional<RestoreOption> option = co_await std::move(asking);
        if (!option || !self)
            co_return false;
        Picker *picker = self->m_services.picker;
        GlobalState *global = self->m_services.global;
        const QString target = self->m_services.paths->backupFilePath();
        auto picking = picker->pickerFile(false);
        const tl::expected<std::optional<PickedFile>, FileError> picked = co_await std::move(picking);
        if (!self)
            co_return false;
        // A picker error is reported, while an empty pick just below means that the user cancelled
        // and ends quietly.
        if (!picked) {
            global->log(u"restore: the file could not be opened: "_s + picked.error().message, LogLevel::warning);
            global->ui().showNotifier(GlobalState::friendlyMessage(picked.error().message));
            co_return false;
        }
        if (!*picked)
            co_return false;
        // The archive is copied in place before the loading bar shows.
        const auto copied = FileExt::safeCopy((*picked)->path, target);
        // Two failures are told apart: an error from the copy carries its own message, and a copy
        // that returned false is reported as a missing source file.
        if (!copied || !*copied) {
            const QString error = copied ? u"the chosen file is gone"_s : copied.error().message;
            global->log(u"restore: could not copy the archive: "_s + error, LogLevel::warning);
            global->ui().showNotifier(GlobalState::friendlyMessage(error));
            co_return false;
        }
        const std::optional<DAVProps> before = self->m_services.container->read(davSettingProvider);
        auto restoring = self->runRestore(*option, before);
        const bool done = co_await std::move(restoring);
        co_return done;
    });
    const bool done = co_await std::move(running);
    co_return done;
}

// Refused while a backup or restore is running, so the form does not change the binding in the
// middle of a transfer.
QCoro::Task<> BackupAndRestore::editBinding()
{
    if (!m_services.global || m_running)
        co_return;
    auto showing
        = showWebDavForm(*m_services.container, *m_services.global, m_services.container->read(davSettingProvider));
    co_await std::move(showing);
}

// Asks for the archive's name on the server and stores it in the binding. The change reaches
// followBinding, which creates a client with the new name and, as the server is the same, does not
// ping again.
QCoro::Task<> BackupAndRestore::editFileName()
{
    GlobalState *global = m_services.global;
    if (!global || m_running)
        co_return;
    QPointer<StateContainer> state(m_services.container);
    const std::optional<DAVProps> binding = state->read(davSettingProvider);
    if (!binding)
        co_return;
    InputDialog::Props props;
    props.title = AppLocalizations::current().file();
    props.value = binding->fileName;
    props.resetValue = u"backup.zip"_s;
    auto asking = SettingRows::askText(global->ui(), props, u"davFileNameDialog"_s);
    const QVariant chosen = co_await std::move(asking);
    // An invalid result means that the dialog was closed without an answer, and the name then
    // stays as it was.
    if (!state || !chosen.isValid() || !chosen.canConvert<QString>())
        co_return;
    const QString fileName = chosen.toString();
    // Works on the binding stored now, not on the one read before the dialog. If it was removed in
    // the meantime, it stays removed instead of coming back with a new name.
    state->notifier(davSettingProvider).update([fileName](const std::optional<DAVProps> &current) {
        std::optional<DAVProps> next = current;
        if (next)
            next->fileName = fileName;
        return next;
    });
}

// Lets the user pick one of the two strategies. Storing the choice is enough, because the listener
// on this field rebuilds the page and with it the button's label.
QCoro::Task<> BackupAndRestore::chooseStrategy()
{
    GlobalState *global = m_services.global;
    if (!global)
        co_return;
    QPointer<StateContainer> state(m_services.container);
    const RestoreStrategy current = state->read(appSettingProvider).restoreStrategy;
    auto asking = global->ui().showCommonDialog(
        [current](QWidget *parent) -> QWidget * {
            QVariantList options;
            // The options are passed as enum names because the dialog works with QVariant values;
            // the callback below turns a name into its label.
            for (const RestoreStrategy option : { RestoreStrategy::compatible, RestoreStrategy::override })
                options.append(enumName(option));
            auto *dialog = new OptionsDialog(
                AppLocalizations::current().restoreStrategy(), options, enumName(current),
                [](const QVariant &option) {
                    return strategyLabel(
                        enumFromName<RestoreStrategy>(option.toString()).value_or(RestoreStrategy::compatible));
                },
                parent);
            dialog->setObjectName(u"restoreStrategyDialog"_s);
            return dialog;
        },
        true);
    const QVariant chosen = co_await std::move(asking);
    if (!state || !chosen.isValid())
        co_return;
    const std::optional<RestoreStrategy> next = enumFromName<RestoreStrategy>(chosen.toString());
    // A name that matches no strategy leaves the setting unchanged.
    if (!next)
        co_return;
    state->notifier(appSettingProvider).update([next](const AppSettingProps &props) {
        AppSettingProps changed = props;
        changed.restoreStrategy = *next;
        return changed;
    });
}
