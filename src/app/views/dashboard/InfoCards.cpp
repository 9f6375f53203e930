/*
 * Builds the one-line info cards for memory use, the local address and the detected public
 * address. All three go through fillWithValueCard, which puts a value line at the bottom of a
 * fixed-height card. The two address cards follow a provider and swap the child of their value box
 * on each state. The memory card instead runs its own cycle of reading and waiting, and publishes
 * the sum through the shared MemoryValue, whose signal updates the labels.
 */
#include "views/dashboard/InfoCards.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include "common/Clock.h"
#include "common/Constant.h"
#include "common/NumExt.h"
#include "controls/IconButton.h"
#include "controls/IconView.h"
#include "l10n/AppLocalizations.h"
#include "providers/NetworkDetection.h"
#include "providers/RuntimeState.h"
#include "views/dashboard/DashboardLogic.h"
#include "views/dashboard/DashboardUi.h"
#include "widgets/CommonCard.h"
#include "widgets/SmallControls.h"
#include "widgets/TooltipText.h"
#include "widgets/Transitions.h"

using namespace Qt::StringLiterals;

namespace
{
    /// bodyMedium one size larger, at `weight` (-1 keeps the style's).
    QFont infoValueFont(int weight = 300)
    {
        QFont font = dashboardFont(material::TextStyle::bodyMedium, weight);
        // pixelSize() is -1 for a font sized in points, so the point size then serves as the base.
        // A style of 14 pixels becomes 15.
        font.setPixelSize(font.pixelSize() > 0 ? font.pixelSize() + 1 : font.pointSize() + 1);
        return font;
    }

    QWidget *infoLoadingMark()
    {
        auto *box = new QWidget;
        auto *layout = new QHBoxLayout(box);
        layout->setContentsMargins(2, 2, 2, 2);
        auto *loading = new CommonCircleLoading;
        // With the box margins of 2 above and below, the mark comes to the line height plus 2,
        // just the height infoValueLine fixes: a line height of 20 gives a side of 18 and a total
        // of 22.
        const int side = material::TypeScale::lineHeight(material::TextStyle::bodyMedium) - 2;
        loading->setFixedSize(side, side);
        loading->setObjectName(u"infoLoadingMark"_s);
        layout->addWidget(loading, 0, Qt::AlignLeft);
        return box;
    }

    QWidget *infoValueText(const QString &text)
    {
        auto *label = new TooltipText(text, material::TextStyle::bodyMedium);
        label->setFont(infoValueFont());
        label->setObjectName(u"infoValueText"_s);
        return label;
    }

    /// The red "Timeout" of a failed lookup; one line, no tooltip.
    QWidget *infoTimeoutText()
    {
        auto *label = new QLabel(u"Timeout"_s);
        label->setTextFormat(Qt::PlainText);
        label->setFont(infoValueFont(-1));
        label->setObjectName(u"infoTimeoutText"_s);
        setTextColor(label, QColor::fromRgba(DashboardColors::timeoutRed));
        return label;
    }

    /// The value line's container: card padding without the top, one text line high.
    QWidget *infoValueLine(QWidget *content)
    {
        auto *line = new QWidget;
        QMargins padding = baseInfoEdgeInsets().toMargins();
        padding.setTop(0);
        auto *layout = new QVBoxLayout(line);
        layout->setContentsMargins(padding);
        layout->addWidget(content);
        content->setFixedHeight(material::TypeScale::lineHeight(material::TextStyle::bodyMedium) + 2);
        return line;
    }

    /// Fills `card` with a one-line info card: `header` (if any) on top, the
    /// value line at the bottom.
    void fillWithValueCard(
        QWidget *card, QWidget *header, QWidget *value, std::optional<Info> info, std::function<void()> onPressed = {})
    {
        auto *body = new QWidget;
        auto *column = new QVBoxLayout(body);
        column->setContentsMargins(0, 0, 0, 0);
        if (header) {
            column->setSpacing(0);
            column->addWidget(header);
        }
        // The stretch takes up the free height and so keeps the value at the bottom, with or
        // without a header.
        column->addStretch(1);
        column->addWidget(infoValueLine(value));
        card->setFixedHeight(static_cast<int>(getWidgetHeight(1)));
        fillWithPlainCard(card, body, std::move(info), std::move(onPressed));
    }

    // Reads back what a value box shows. The loading mark is a plain box and gives an empty
    // string, as does a null widget.
    QString infoShownText(QWidget *widget)
    {
        if (auto *tooltip = qobject_cast<TooltipText *>(widget))
            return tooltip->text();
        if (auto *label = qobject_cast<QLabel *>(widget))
            return label->text();
        return {};
    }
}

MemoryValue &MemoryValue::shared()
{
    // One value for the whole process, outliving the cards, so a newly built card can show the
    // last reading before its own first one is done.
    static MemoryValue value;
    return value;
}

void MemoryValue::setBytes(qint64 bytes)
{
    // An unchanged reading emits nothing; the refresh cycle does not depend on the signal and goes
    // on regardless.
    if (bytes == m_bytes)
        return;
    m_bytes = bytes;
    Q_EMIT changed(bytes);
}

MemoryInfo::MemoryInfo(SharedDashboardServices services, QWidget *parent)
    : QWidget(parent)
    , m_services(services)
    , m_value(new QLabel)
    , m_unit(new QLabel)
{
    setObjectName(u"memoryInfo"_s);
    auto *row = new QWidget;
    auto *rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(8);
    for (QLabel *label : { m_value, m_unit }) {
        label->setTextFormat(Qt::PlainText);
        label->setFont(infoValueFont());
        rowLayout->addWidget(label);
    }
    rowLayout->addStretch(1);
    // A tap only asks the core to collect garbage; the effect shows with the next regular reading.
    fillWithValueCard(this, nullptr, row,
        Info { AppLocalizations::current().memoryInfo(), material::Icons::fromCodePoint(0xE3DB) }, [this] {
            if (m_services->requestGc)
                m_services->requestGc();
        });
    // The last known value is shown directly, since the signal connected next only reports later
    // changes.
    showBytes(MemoryValue::shared().bytes());
    connect(&MemoryValue::shared(), &MemoryValue::changed, this, &MemoryInfo::showBytes);
    updateMemory();
}

// The timer is a member, so the refresh chain ends with the card.
MemoryInfo::~MemoryInfo() = default;

// One round goes from here to readMemory, then finish, whose timer leads back here. The timer
// starts only after a reading has ended, so a slow answer from the core delays the next round
// instead of overlapping it.
void MemoryInfo::updateMemory()
{
    // Read once the current frame is done.
    QTimer::singleShot(0, this, &MemoryInfo::readMemory);
}

void MemoryInfo::readMemory()
{
    // An unreadable own size counts as 0, and so does a missing core answer below; the card then
    // shows the part that is known.
    const qint64 own = ownResidentBytes().value_or(0);
    if (!m_services->coreMemory) {
        finish(own);
        return;
    }
    // The own size is captured by value, as the answer can arrive after this method has returned.
    // Tying the continuation to the card drops the answer if the card is gone by then.
    QCoro::connect(m_services->coreMemory(), this,
        [this, own](const std::optional<qint64> &core) { finish(own + core.value_or(0)); });
}

void MemoryInfo::finish(qint64 bytes)
{
    MemoryValue::shared().setBytes(bytes);
    // Without a clock there is no next round, and the first reading stays on the card.
    if (m_services->clock)
        m_timer = m_services->clock->singleShot(interval, [this] { updateMemory(); });
}

bool MemoryInfo::isWaiting() const
{
    // The timer is empty until the first reading has finished, and remains so without a clock.
    return m_timer && m_timer->isActive();
}

void MemoryInfo::showBytes(qint64 bytes)
{
    const TrafficShow shown = NumExt::traffic(static_cast<double>(bytes));
    m_value->setText(shown.value);
    m_unit->setText(shown.unit);
}

QString MemoryInfo::valueText() const
{
    return m_value->text() + u' ' + m_unit->text();
}

IntranetIP::IntranetIP(StateContainer &container, QWidget *parent)
    : QWidget(parent)
    , m_value(new FadeThroughBox)
{
    setObjectName(u"intranetIp"_s);
    fillWithValueCard(this, nullptr, m_value,
        Info { AppLocalizations::current().intranetIP(), material::Icons::fromCodePoint(0xE1CB) });
    // The address has three states: no value means the lookup is still running, an empty string
    // means no network, and any other text is the address. The key passed with the child names the
    // state and includes the address, so two addresses have different keys.
    m_subscription = container.listen(
        localIpProvider, this,
        [this](const std::optional<QString> &address) {
            if (!address)
                m_value->setChild(infoLoadingMark(), u"loading"_s);
            else if (address->isEmpty())
                m_value->setChild(infoValueText(AppLocalizations::current().noNetwork()), u"none"_s);
            else
                m_value->setChild(infoValueText(*address), u"ip:"_s + *address);
        },
        StateListen::fireImmediately);
}

QString IntranetIP::valueText() const
{
    return infoShownText(m_value->child());
}

NetworkDetectionCard::NetworkDetectionCard(SharedDashboardServices services, QWidget *parent)
    : QWidget(parent)
    , m_services(services)
    , m_flag(new QLabel)
    , m_noFlagIcon(nullptr)
    , m_value(new FadeThroughBox)
{
    setObjectName(u"networkDetection"_s);
    const AppLocalizations texts = AppLocalizations::current();
    // This card builds its own header, because a flag has to take the place of the icon; that is
    // why no Info is passed to the card further down.
    auto *header = new QWidget;
    header->setFixedHeight(material::TypeScale::lineHeight(material::TextStyle::titleMedium) + 16);
    QMargins headerPadding = baseInfoEdgeInsets().toMargins();
    headerPadding.setBottom(0);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(headerPadding);
    row->setSpacing(0);
    m_flag->setTextFormat(Qt::PlainText);
    QFont flagFont = dashboardFont(material::TextStyle::titleMedium, 300);
    // Emoji families are named because the flag is a pair of regional indicators, which an
    // ordinary text font usually shows as letters.
    flagFont.setFamilies({ u"Twemoji"_s, u"Noto Color Emoji"_s });
    m_flag->setFont(flagFont);
    row->addWidget(m_flag);
    auto *icon = new material::IconView(material::Icons::fromCodePoint(0xE424), 24);
    icon->setColorRole(&material::ColorScheme::onSurfaceVariant);
    // Has to be set before the subscription below, which fires at once and uses the icon without a
    // null check.
    m_noFlagIcon = icon;
    // Flag and icon sit side by side in the row, and the state callback shows one and hides the
    // other.
    row->addWidget(icon);
    row->addSpacing(8);
    auto *title = new TooltipText(texts.networkDetection(), material::TextStyle::titleSmall);
    title->setColorRole(&material::ColorScheme::onSurfaceVariant);
    row->addWidget(title, 1);
    row->addSpacing(2);
    auto *info
        = new material::IconButton(material::Icons::fromCodePoint(0xE33D), material::IconButtonVariant::standard);
    info->setGlyphSize(static_cast<int>(NumExt::ap(16)));
    info->setDensity(-3);
    info->setObjectName(u"detectionInfoButton"_s);
    connect(info, &QAbstractButton::clicked, this, [this] {
        if (m_services->showMessage) {
            const AppLocalizations t = AppLocalizations::current();
            m_services->showMessage(this, t.tip(), t.detectionTip());
        }
    });
    row->addWidget(info);
    fillWithValueCard(this, header, m_value, std::nullopt, [this] {
        if (m_services->tryCheckIp)
            m_services->tryCheckIp();
    });

    // A known address wins over isLoading, so it stays visible during a new check as long as the
    // state still carries it. Only without an address does the card choose between the loading
    // mark and the timeout text.
    m_subscription = services->container->listen(
        networkDetectionProvider, this,
        [this](const NetworkDetectionState &state) {
            if (state.ipInfo) {
                // A code that is not two characters long comes back unchanged and is shown as
                // plain text in the flag's place.
                m_flag->setText(countryCodeToEmoji(state.ipInfo->countryCode));
                m_flag->show();
                m_noFlagIcon->hide();
                m_value->setChild(infoValueText(state.ipInfo->ip), u"ip:"_s + state.ipInfo->ip);
            } else {
                // Cleared as well as hidden, so that flagText() doesn't return the flag of an
                // earlier result.
                m_flag->clear();
                m_flag->hide();
                m_noFlagIcon->show();
                if (state.isLoading)
                    m_value->setChild(infoLoadingMark(), u"loading"_s);
                else
                    m_value->setChild(infoTimeoutText(), u"timeout"_s);
            }
        },
        StateListen::fireImmediately);
}

QString NetworkDetectionCard::valueText() const
{
    return infoShownText(m_value->child());
}

QString NetworkDetectionCard::flagText() const
{
    return m_flag->text();
}
