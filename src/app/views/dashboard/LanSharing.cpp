/*
 * Builds a dashboard card that switches the proxy's allow-lan setting and lists the addresses
 * other devices can use. The switch and its tile only write to `patchClashConfigProvider`; the
 * subscriptions then call `rebuild()`, which redraws everything from the container's state.
 * `m_entries` keeps the found addresses between rebuilds, while the rows and `m_lines` are made
 * anew each time. `copyEntry()` works from the same entries and port as the rows.
 */
#include "views/dashboard/LanSharing.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "controls/Card.h"
#include "controls/IconButton.h"
#include "controls/ListTile.h"
#include "controls/Switch.h"
#include "controls/TextLabel.h"
#include "l10n/AppLocalizations.h"
#include "providers/ConnectionState.h"
#include "providers/RuntimeState.h"
#include "providers/SettingsState.h"
#include "views/dashboard/DashboardLogic.h"
#include "views/dashboard/DashboardUi.h"
#include "widgets/FillWith.h"
#include "widgets/LayoutClear.h"

using namespace Qt::StringLiterals;

ClassicLanSharing::ClassicLanSharing(SharedDashboardServices services, QWidget *parent)
    : QWidget(parent)
    , m_services(services)
    , m_container(*services->container)
    , m_switchTile(new material::ListTile)
    , m_switch(new material::Switch)
    , m_rows(new QWidget)
    , m_rowsLayout(new QVBoxLayout(m_rows))
{
    setObjectName(u"lanSharing"_s);
    auto *card = new material::Card(material::CardVariant::elevated);
    card->setClickable(false);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(0);
    m_switchTile->setHeadline(AppLocalizations::current().mvHomeLanSharing());
    m_switchTile->setObjectName(u"lanSharingSwitchTile"_s);
    m_switch->setCheckable(true);
    m_switch->setObjectName(u"lanSharingSwitch"_s);
    m_switchTile->setTrailingWidget(m_switch);
    column->addWidget(m_switchTile);
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(0);
    column->addWidget(m_rows);
    fillWith(this, card);

    // `update` hands over a copy of the config and takes back the changed one, so the other
    // settings stay as they are.
    const auto setAllowLan = [this](bool on) {
        m_container.notifier(patchClashConfigProvider).update([on](PatchClashConfig config) {
            config.allowLan = on;
            return config;
        });
    };
    // `clicked` follows user action and not `setChecked()`, so the sync in `rebuild()` never
    // writes the value back. The switch has already flipped when it fires, so `checked` is the
    // wanted value; a click on the tile leaves the switch alone and must ask for its opposite.
    connect(m_switch, &QAbstractButton::clicked, this, [setAllowLan](bool checked) { setAllowLan(checked); });
    connect(
        m_switchTile, &QAbstractButton::clicked, this, [this, setAllowLan] { setAllowLan(!m_switch->isChecked()); });

    m_configSub = m_container.listenSelected(
        patchClashConfigProvider,
        [](const PatchClashConfig &config) {
            return std::pair { config.allowLan, config.mixedPort };
        },
        this, [this](const std::pair<bool, qint64> &) { rebuild(); });
    m_startSub = m_container.listen(isStartProvider, this, [this](bool) { rebuild(); });
    m_coreSub = m_container.listen(coreStatusProvider, this, [this](CoreStatus) { rebuild(); });
    // A new local address means the interfaces changed.
    m_localIpSub = m_container.listen(localIpProvider, this, [this](const std::optional<QString> &) {
        // `rebuild()` looks up the interfaces only when the list is empty, so the old addresses
        // have to go first.
        m_entries.clear();
        rebuild();
    });
    rebuild();
}

void ClassicLanSharing::rebuild()
{
    const AppLocalizations texts = AppLocalizations::current();
    const PatchClashConfig config = m_container.read(patchClashConfigProvider);
    const bool connected
        = m_container.read(isStartProvider) && m_container.read(coreStatusProvider) == CoreStatus::connected;
    m_switch->setChecked(config.allowLan);
    m_switchTile->setSupportingText(config.allowLan ? texts.mvHomeTrustedLan() : texts.mvHomeLanOff());
    // Kept for `copyEntry()`, so the copied port is the one on screen.
    m_port = config.mixedPort;

    clearLayoutLater(m_rowsLayout);
    m_lines.clear();
    const auto addNotice = [this](const QString &text) {
        auto *tile = new material::ListTile(text);
        tile->setClickable(false);
        m_rowsLayout->addWidget(tile);
        m_lines.append(text);
    };
    if (!config.allowLan) {
        // Forgetting the addresses makes the next switch-on look them up again.
        m_entries.clear();
    } else if (!connected) {
        addNotice(texts.mvHomeLanAfterConnect());
    } else {
        // A change of port alone, say 7890 to 7891, keeps the entries and only redraws the lines.
        // An empty result is not kept: the next rebuild tries again.
        if (m_entries.isEmpty())
            m_entries
                = melvoraLanCandidates(m_services->lanInterfaces ? m_services->lanInterfaces() : systemLanInterfaces());
        if (m_entries.isEmpty() || m_port <= 0) {
            addNotice(texts.mvHomeLanAddressMissing());
        } else {
            for (qsizetype i = 0; i < m_entries.size(); ++i) {
                const QString line = m_entries[i] + u':' + QString::number(m_port);
                auto *row = new QWidget;
                auto *rowLayout = new QHBoxLayout(row);
                rowLayout->setContentsMargins(16, 4, 12, 4);
                auto *text = plainLabel(line, material::TextStyle::bodyLarge);
                text->setTextInteractionFlags(Qt::TextSelectableByMouse);
                text->setObjectName(u"lanAddressText"_s);
                rowLayout->addWidget(text, 1);
                auto *copy = new material::IconButton(material::Icons::fromCodePoint(0xEF7F));
                copy->setToolTip(texts.copy());
                copy->setObjectName(u"lanCopyButton"_s);
                // The row holds its index, not its text, so entry order and row order must stay
                // the same.
                connect(copy, &QAbstractButton::clicked, this, [this, i] { copyEntry(static_cast<int>(i)); });
                rowLayout->addWidget(copy);
                m_rowsLayout->addWidget(row);
                m_lines.append(line);
            }
        }
    }
    // Every path with sharing on adds at least one line, so the rows are hidden only when sharing
    // is off.
    m_rows->setVisible(!m_lines.isEmpty());
}

QStringList ClassicLanSharing::lines() const
{
    return m_lines;
}

void ClassicLanSharing::copyEntry(int index)
{
    // The entries can be cleared between drawing a row and this call, so the index is checked
    // here.
    if (index < 0 || index >= m_entries.size())
        return;
    QGuiApplication::clipboard()->setText(lanEntryAddress(m_entries[index]) + u':' + QString::number(m_port));
}
