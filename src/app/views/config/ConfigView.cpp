/*
 * Builds the general settings page as a column of rows, each bound to a value in the state
 * container. followInRow subscribes a WatchedRow to that value and remakes the list row inside it,
 * at once and after each change. Edits travel the other way: a delegate hands over the new value,
 * its callback writes it with the notifier's update, and the subscription then redraws the row.
 * The port row instead opens a dialog that is given the container. The callbacks hold the
 * container by raw pointer, so it must outlive the rows.
 */
#include "views/config/ConfigView.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QRandomGenerator>
#include <QVBoxLayout>

#include <array>

#include "controls/IconButton.h"
#include "controls/TextLabel.h"
#include "l10n/AppLocalizations.h"
#include "models/AppSettingProps.h"
#include "models/NetworkProps.h"
#include "models/PatchClashConfig.h"
#include "providers/SettingsState.h"
#include "views/config/PortDialog.h"
#include "widgets/CommonDialog.h"
#include "widgets/EditorDelegates.h"
#include "widgets/EnumOptions.h"
#include "widgets/FillWith.h"
#include "widgets/ListItem.h"
#include "widgets/SettingRow.h"
#include "widgets/UrlFieldError.h"

using namespace Qt::StringLiterals;

namespace
{
    // The options in the order the picker gets them. The empty text stands for the default and is
    // stored as an absent value; the others are stored as written.
    constexpr auto configUaChoices = std::array { u"", u"clash-verge/v2.4.2", u"ClashforWindows/0.19.23" };

    // This form takes a ready widget as subtitle, which the external controller row needs for its
    // secret and copy button; the one below takes plain text. Both turn the icon into the leading
    // widget the same way.
    ListItem *configRow(material::Icon icon, const QString &title, QWidget *subtitle,
        std::shared_ptr<const Delegate> delegate, const QString &name, std::function<void()> onTap = {})
    {
        return settingRow(title, subtitle, std::move(delegate), name, settingRowIcon(icon), std::move(onTap));
    }

    ListItem *configRow(material::Icon icon, const QString &title, const QString &subtitle,
        std::shared_ptr<const Delegate> delegate, const QString &name, std::function<void()> onTap = {})
    {
        return settingRow(title, subtitle, std::move(delegate), name, settingRowIcon(icon), std::move(onTap));
    }

    /// A switch row: shows `value`, writes through `change`, and then shows
    /// what the record holds, so the switch follows the stored value.
    template <class P, class Read, class Write>
    WatchedRow *configSwitchItem(StateContainer *container, const P &provider, Read read, Write write,
        material::Icon icon, QString title, QString subtitle, const QString &name)
    {
        // Providers are identified by their address: keep a pointer, never a copy.
        const P *declared = &provider;
        // The row is made without a parent, so whoever receives it must place it in a layout or
        // own it.
        auto *row = new WatchedRow(name);
        followInRow(*row, *container, provider, read,
            [row, container, declared, read, write, icon, title, subtitle, name](bool on) {
                // The second callback reads the container again when asked, rather than reusing
                // the value the row was built with, so the switch shows the stored state even if
                // the write changed nothing.
                auto delegate = row->followingSwitch(
                    on,
                    [container, declared, write](bool next) {
                        // The update gets the current record by value, changes one field and
                        // returns it, so edits made to other fields since the row was built are
                        // kept. The record is declared auto because this template serves providers
                        // of different record types.
                        container->notifier(*declared).update([write, next](auto record) {
                            write(record, next);
                            return record;
                        });
                    },
                    [container, declared, read] { return read(container->read(*declared)); });
                // The inner row gets its own object name, so ipv6Item holds ipv6ItemSwitch and the
                // two can be found separately.
                return configRow(icon, title, subtitle, delegate, name + u"Switch"_s);
            });
        return row;
    }

    WatchedRow *logLevelItem(StateContainer *container)
    {
        auto *row = new WatchedRow(u"logLevelItem"_s);
        followInRow(
            *row, *container, patchClashConfigProvider, [](const PatchClashConfig &config) { return config.logLevel; },
            [container](LogLevel level) {
                const AppLocalizations texts = AppLocalizations::current();
                // The levels run from most to least verbose. The row's subtitle comes from the
                // same level the picker starts on, so the two agree after each rebuild.
                auto delegate = enumOptions<LogLevel>(texts.logLevel(),
                    { LogLevel::debug, LogLevel::info, LogLevel::warning, LogLevel::error, LogLevel::silent }, level,
                    [container](LogLevel next) {
                        container->notifier(patchClashConfigProvider).update([next](PatchClashConfig config) {
                            config.logLevel = next;
                            return config;
                        });
                    });
                return configRow(
                    material::Icon::article, texts.logLevel(), enumName(level), delegate, u"logLevelOptions"_s);
            });
        return row;
    }

    WatchedRow *uaItem(StateContainer *container)
    {
        auto *row = new WatchedRow(u"uaItem"_s);
        followInRow(
            *row, *container, patchClashConfigProvider, [](const PatchClashConfig &config) { return config.globalUa; },
            [container](const std::optional<QString> &ua) {
                // Texts are fetched inside the builder, so each rebuild uses the localization that
                // is current then.
                const AppLocalizations texts = AppLocalizations::current();
                auto delegate = std::make_shared<OptionsDelegate>();
                delegate->title = u"UA"_s;
                // "Default" is the empty text: a valid choice, unlike a dismissal.
                for (const char16_t *choice : configUaChoices)
                    delegate->options.append(QString::fromUtf16(choice));
                // An absent value becomes the empty text, which equals the first option, so the
                // picker starts on the default. A stored text outside the listed choices still
                // appears in the subtitle, though it matches no option.
                delegate->value = ua.value_or(QString());
                // The empty option would otherwise be a blank line, so it is shown under the
                // localized default name. Only the label changes; the option handed back on choice
                // is still the empty text.
                delegate->textBuilder = [](const QVariant &option) {
                    const QString text = option.toString();
                    return text.isEmpty() ? AppLocalizations::current().defaultText() : text;
                };
                delegate->onChanged = [container](const std::optional<QVariant> &choice) {
                    // No choice means the picker was dismissed, and the stored value stays.
                    // Choosing the default does arrive here, as a present but empty text, so the
                    // two cases must not be merged.
                    if (!choice)
                        return;
                    const QString text = choice->toString();
                    container->notifier(patchClashConfigProvider).update([text](PatchClashConfig config) {
                        // Empty is turned into an absent value, which is what lets the subtitle
                        // fall back to the default name; a stored empty text would leave it blank.
                        // The explicit optional type gives both branches of the conditional a
                        // common type.
                        config.globalUa = text.isEmpty() ? std::nullopt : std::optional<QString>(text);
                        return config;
                    });
                };
                return configRow(
                    material::Icon::language, u"UA"_s, ua.value_or(texts.defaultText()), delegate, u"uaOptions"_s);
            });
        return row;
    }

    WatchedRow *keepAliveIntervalItem(StateContainer *container)
    {
        auto *row = new WatchedRow(u"keepAliveIntervalItem"_s);
        followInRow(
            *row, *container, patchClashConfigProvider,
            [](const PatchClashConfig &config) { return config.keepAliveInterval; },
            [container](qint64 interval) {
                const AppLocalizations texts = AppLocalizations::current();
                auto delegate = std::make_shared<InputDelegate>();
                delegate->title = texts.keepAliveIntervalDesc();
                delegate->value = QString::number(interval);
                delegate->suffixText = texts.seconds();
                delegate->resetValue = u"30"_s;
                // Empty is tested first so that it gets its own message. A text of spaces is not
                // empty, but trims to nothing and fails the number test instead.
                delegate->validator = [](const QString &text) -> std::optional<QString> {
                    const AppLocalizations l10n = AppLocalizations::current();
                    if (text.isEmpty())
                        return l10n.emptyTip(l10n.interval());
                    bool ok = false;
                    // Only the success flag matters here. With trimming, " 45 " passes as 45,
                    // while "4.5", "30s" and a number too large for 64 bits are refused.
                    static_cast<void>(text.trimmed().toLongLong(&ok));
                    if (!ok)
                        return l10n.numberTip(l10n.interval());
                    return std::nullopt;
                };
                delegate->onChanged = [container](const std::optional<QString> &text) {
                    if (!text)
                        return;
                    bool ok = false;
                    // The delegate hands over text, not the number the validator parsed, so it is
                    // parsed again. The trimming must match the validator's, or an accepted text
                    // such as " 45 " could be dropped here without a message.
                    const qint64 next = text->trimmed().toLongLong(&ok);
                    if (!ok)
                        return;
                    container->notifier(patchClashConfigProvider).update([next](PatchClashConfig config) {
                        config.keepAliveInterval = next;
                        return config;
                    });
                };
                // After the number the unit takes the number's form (Russian has three).
                return configRow(material::Icon::timer, texts.keepAliveIntervalDesc(), texts.nSeconds(interval),
                    delegate, u"keepAliveIntervalInput"_s);
            });
        return row;
    }

    WatchedRow *testUrlItem(StateContainer *container)
    {
        auto *row = new WatchedRow(u"testUrlItem"_s);
        followInRow(
            *row, *container, appSettingProvider, [](const AppSettingProps &props) { return props.testUrl; },
            [container](const QString &url) {
                const AppLocalizations texts = AppLocalizations::current();
                auto delegate = std::make_shared<InputDelegate>();
                delegate->title = texts.testUrl();
                delegate->value = url;
                delegate->resetValue = AppSettingProps::defaultTestUrl();
                // The localization is looked up on each check instead of being captured, so the
                // message uses the one current at that moment.
                delegate->validator
                    = [](const QString &text) { return urlFieldError(text, AppLocalizations::current().testUrl()); };
                delegate->onChanged = [container](const std::optional<QString> &text) {
                    if (!text)
                        return;
                    const QString next = *text;
                    // Only a submitted text gets this far, and it is stored exactly as given,
                    // without trimming.
                    container->notifier(appSettingProvider).update([next](AppSettingProps props) {
                        props.testUrl = next;
                        return props;
                    });
                };
                return configRow(material::Icon::networkPing, texts.testUrl(), url, delegate, u"testUrlInput"_s);
            });
        return row;
    }

    WatchedRow *portItem(StateContainer *container)
    {
        auto *row = new WatchedRow(u"portItem"_s);
        followInRow(
            *row, *container, patchClashConfigProvider, [](const PatchClashConfig &config) { return config.mixedPort; },
            [row, container](qint64 mixedPort) {
                const AppLocalizations texts = AppLocalizations::current();
                // The tap handler may run after the row is gone, so it holds a guarded pointer and
                // does nothing once that is null. It refers to the outer WatchedRow because the
                // list row inside is remade whenever the port changes.
                QPointer<WatchedRow> holder(row);
                // A plain Delegate is enough because the tap handler does the work of opening the
                // dialog.
                return configRow(material::Icon::lan, texts.port(), QString::number(mixedPort),
                    std::make_shared<Delegate>(), u"portRow"_s, [holder, container] {
                        if (!holder)
                            return;
                        WatchedRow *over = holder.data();
                        // Each tap makes a new dialog. Its result is ignored: the dialog works on
                        // the container, and a changed port comes back through this row's
                        // subscription. Passing the row as context ties the continuation to its
                        // lifetime.
                        QCoro::connect(
                            showCommonDialog(over, new PortDialog(*container)), over, [](const QVariant &) {});
                    });
            });
        return row;
    }

    WatchedRow *hostsItem(StateContainer *container)
    {
        auto *row = new WatchedRow(u"hostsItem"_s);
        followInRow(
            *row, *container, patchClashConfigProvider, [](const PatchClashConfig &config) { return config.hosts; },
            [container](const TextMap &hosts) {
                const AppLocalizations texts = AppLocalizations::current();
                // The editor returns the complete map, which replaces the stored one, so entries
                // removed in the editor disappear from the record too.
                auto delegate = mapEditorDelegate(u"Hosts"_s, hosts, [container](const TextMap &next) {
                    container->notifier(patchClashConfigProvider).update([next](PatchClashConfig config) {
                        config.hosts = next;
                        return config;
                    });
                });
                return configRow(material::Icon::dns, u"Hosts"_s, texts.hostsDesc(), delegate, u"hostsOpen"_s);
            });
        return row;
    }

    /// The external controller's secret under the row's description, with a
    /// copy button, while the controller is open.
    QWidget *controllerSubtitle(
        const QString &desc, const std::optional<QString> &secret, const std::function<void(const QString &)> &copyText)
    {
        // Without a secret the subtitle is the bare description, with no empty line or idle button
        // below it.
        if (!secret)
            return ListItem::subtitleText(desc);
        // The box has no parent yet; the caller must pass it to a row that takes it over.
        auto *box = new QWidget;
        auto *column = new QVBoxLayout(box);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(2);
        column->addWidget(ListItem::subtitleText(desc));
        auto *line = new QHBoxLayout;
        line->setSpacing(4);
        auto *text = new material::TextLabel(
            AppLocalizations::current().mvControllerSecret() + u": "_s + *secret, material::TextStyle::bodySmall);
        text->setMonospace(true);
        text->setObjectName(u"externalControllerSecretLabel"_s);
        // Selecting by mouse lets the secret be copied by hand, even when no copy callback was
        // supplied.
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // The stretch of 1 gives the label the spare width and pushes the copy button to the end
        // of the line.
        line->addWidget(text, 1);
        auto *copy = new material::IconButton(material::Icon::contentCopy);
        copy->setDensity(-3);
        copy->setGlyphSize(16);
        copy->setObjectName(u"externalControllerCopySecretButton"_s);
        copy->setToolTip(AppLocalizations::current().copy());
        // The button copies the bare secret, without the label and colon shown before it. The
        // value is captured by copy because the parameter is a reference that ends with this call;
        // a new secret rebuilds the row and with it this handler. Without a callback the click
        // does nothing.
        QObject::connect(copy, &QAbstractButton::clicked, copy, [copyText, value = *secret] {
            if (copyText)
                copyText(value);
        });
        line->addWidget(copy);
        column->addLayout(line);
        return box;
    }

    WatchedRow *externalControllerItem(const ConfigViewServices &services)
    {
        StateContainer *container = services.container;
        auto *row = new WatchedRow(u"externalControllerItem"_s);
        using Shown = std::pair<ExternalControllerStatus, std::optional<QString>>;
        // Status and secret are selected as a pair, so a change to either remakes the row.
        // Following the status alone would leave an old secret on display if only the secret were
        // replaced.
        followInRow(
            *row, *container, patchClashConfigProvider,
            [](const PatchClashConfig &config) {
                return Shown { config.externalController, config.secret };
            },
            [row, services, container](const Shown &shown) {
                const AppLocalizations texts = AppLocalizations::current();
                const bool open = shown.first == ExternalControllerStatus::open;
                // The builder has its own copy of the services, and the generator is copied again
                // for the switch callback, so neither depends on the caller's services object
                // staying alive.
                const std::function<QString()> newSecret = services.newSecret;
                auto delegate = row->followingSwitch(
                    open,
                    [container, newSecret](bool next) {
                        // Status and secret change in one update, so a listener never sees the
                        // controller opened here with the previous secret still in place. For
                        // example, on stores a first secret, off clears it, and on again stores a
                        // different one, so a secret copied earlier no longer matches the record.
                        container->notifier(patchClashConfigProvider)
                            .update([next, newSecret](PatchClashConfig config) {
                                config.externalController
                                    = next ? ExternalControllerStatus::open : ExternalControllerStatus::close;
                                // Opening the control API asks for a fresh secret, so
                                // no other local program or web page can drive the core.
                                if (next)
                                    config.secret = newSecret ? newSecret() : makeControllerSecret();
                                else
                                    config.secret.reset();
                                return config;
                            });
                    },
                    [container] {
                        return container->read(patchClashConfigProvider).externalController
                            == ExternalControllerStatus::open;
                    });
                // The secret is passed on only while the controller is open. If the record holds
                // one with the controller closed, the row shows just the description.
                QWidget *subtitle = controllerSubtitle(
                    texts.externalControllerDesc(), open ? shown.second : std::nullopt, services.copyText);
                return configRow(material::Icon::hub, texts.externalController(), subtitle, delegate,
                    u"externalControllerItemSwitch"_s);
            });
        return row;
    }
}

// Draws 256 random bits from the system generator and writes them as hex: 8 words of 4 bytes make
// 32 bytes, hence 64 characters. The external controller row uses this when the services supply no
// generator of their own.
QString makeControllerSecret()
{
    std::array<quint32, 8> words {};
    // The count is in words, 8, while the byte array below takes the size in bytes, 32. The two
    // must stay in step if the word type or array length changes.
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    QByteArray bytes(reinterpret_cast<const char *>(words.data()), static_cast<qsizetype>(sizeof(words)));
    // Hex digits are plain ASCII, so the conversion from Latin-1 loses nothing.
    return QString::fromLatin1(bytes.toHex());
}

// Returns the rows in display order, each already filled because its subscription fires at once.
// They have no parent, so the caller takes them over.
QList<WatchedRow *> configGeneralItems(const ConfigViewServices &services)
{
    StateContainer *container = services.container;
    // The switch rows capture these texts once, when the list is made, and reuse them on each
    // rebuild; the other rows fetch theirs anew.
    const AppLocalizations texts = AppLocalizations::current();
    return {
        logLevelItem(container),
        uaItem(container),
        keepAliveIntervalItem(container),
        testUrlItem(container),
        portItem(container),
        hostsItem(container),
        configSwitchItem(
            container, patchClashConfigProvider, [](const PatchClashConfig &config) { return config.ipv6; },
            [](PatchClashConfig &config, bool on) { config.ipv6 = on; }, material::Icon::public_, u"IPv6"_s,
            texts.ipv6Desc(), u"ipv6Item"_s),
        configSwitchItem(
            container, patchClashConfigProvider, [](const PatchClashConfig &config) { return config.allowLan; },
            [](PatchClashConfig &config, bool on) { config.allowLan = on; }, material::Icon::devices, texts.allowLan(),
            texts.allowLanDesc(), u"allowLanItem"_s),
        configSwitchItem(
            container, patchClashConfigProvider, [](const PatchClashConfig &config) { return config.unifiedDelay; },
            [](PatchClashConfig &config, bool on) { config.unifiedDelay = on; }, material::Icon::speed,
            texts.unifiedDelay(), texts.unifiedDelayDesc(), u"unifiedDelayItem"_s),
        configSwitchItem(
            container, networkSettingProvider, [](const NetworkProps &props) { return props.appendSystemDns; },
            [](NetworkProps &props, bool on) { props.appendSystemDns = on; }, material::Icon::dns,
            texts.appendSystemDns(), texts.appendSystemDnsTip(), u"appendSystemDnsItem"_s),
        configSwitchItem(
            container, patchClashConfigProvider,
            [](const PatchClashConfig &config) { return config.findProcessMode == FindProcessMode::always; },
            [](PatchClashConfig &config, bool on) {
                // The switch reduces a mode to two states: any stored mode other than always shows
                // as off, and is overwritten only when the user flips the switch.
                config.findProcessMode = on ? FindProcessMode::always : FindProcessMode::off;
            },
            material::Icon::search, texts.findProcessMode(), texts.findProcessModeDesc(), u"findProcessItem"_s),
        configSwitchItem(
            container, patchClashConfigProvider, [](const PatchClashConfig &config) { return config.tcpConcurrent; },
            [](PatchClashConfig &config, bool on) { config.tcpConcurrent = on; }, material::Icon::swapHoriz,
            texts.tcpConcurrent(), texts.tcpConcurrentDesc(), u"tcpConcurrentItem"_s),
        configSwitchItem(
            container, patchClashConfigProvider,
            [](const PatchClashConfig &config) { return config.geodataLoader == GeodataLoader::memconservative; },
            [](PatchClashConfig &config, bool on) {
                // The loader is reduced the same way: on means memconservative, and switching off
                // writes standard.
                config.geodataLoader = on ? GeodataLoader::memconservative : GeodataLoader::standard;
            },
            material::Icon::memory, texts.geodataLoader(), texts.geodataLoaderDesc(), u"geodataLoaderItem"_s),
        externalControllerItem(services),
    };
}

// Fills the page with the general rows as one section. The services are not kept here, since the
// rows copy what they need.
ConfigView::ConfigView(const ConfigViewServices &services, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"configView"_s);
    const QList<WatchedRow *> rows = configGeneralItems(services);
    // A list of WatchedRow pointers does not convert to a list of QWidget pointers, so a new list
    // is built from the range, converting each pointer.
    fillWith(this, generateListView(generateSection(QList<QWidget *>(rows.cbegin(), rows.cend()))));
}
