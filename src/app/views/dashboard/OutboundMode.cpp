/*
 * Provides two dashboard cards for choosing the outbound mode, one with radio rows and one with a
 * segmented bar. A tap goes through `handleChangeMode()`, which asks the services for the new mode
 * and then may explain global mode in a dialog. Neither card stores the tapped mode itself:
 * `m_mode` changes only in `showMode()`, called by the subscription to the config. That
 * subscription also fires once while the card is being built, so the widgets `showMode()` touches
 * must exist before it is made.
 */
#include "views/dashboard/OutboundMode.h"

#include <QPointer>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <algorithm>

#include "common/Constant.h"
#include "common/NumExt.h"
#include "controls/Button.h"
#include "controls/TextLabel.h"
#include "enum/Enums.h"
#include "l10n/AppLocalizations.h"
#include "manager/appstate/ui/UiExtensions.h"
#include "providers/SettingsState.h"
#include "theme/Theme.h"
#include "views/dashboard/DashboardUi.h"
#include "widgets/CommonCard.h"
#include "widgets/CommonDialog.h"
#include "widgets/CommonTabBar.h"
#include "widgets/ListItem.h"
#include "widgets/TooltipText.h"
#include "widgets/WidgetExt.h"

using namespace Qt::StringLiterals;

namespace
{
    /// Shows the current mode at once and every change after.
    StateSubscription listenToMode(
        const DashboardServices &services, QWidget *card, const std::function<void(Mode)> &showMode)
    {
        return services.container->listenSelected(
            patchClashConfigProvider, [](const PatchClashConfig &config) { return config.mode; }, card, showMode,
            StateListen::fireImmediately);
    }
}

QList<Mode> offeredModes()
{
    // `OutboundMode` matches its rows to this list by index, so the order must be the same on each
    // call.
    QList<Mode> modes = enumValues<Mode>();
    modes.removeAll(Mode::direct);
    return modes;
}

bool entersGlobalMode(Mode previous, Mode next)
{
    // Rule to global gives true; global to global and global to rule give false, so tapping global
    // again does not repeat the notice.
    return next == Mode::global && previous != Mode::global;
}

QCoro::Task<> showGlobalModeNoticeIfNeeded(QWidget *context, Mode previous, Mode next)
{
    if (!entersGlobalMode(previous, next))
        co_return;
    // A null `context` ends here without a dialog.
    QPointer<QWidget> guard(context);
    if (!guard)
        co_return;
    const AppLocalizations texts = AppLocalizations::current();
    // The four parts are joined without separators, so the translations must bring their own
    // spaces and line breaks.
    auto *content = new material::TextLabel(texts.mvGlobalModeDialog1() + texts.mvGlobalModeDialog2()
            + texts.mvGlobalModeDialog3() + texts.mvGlobalModeDialog4(),
        material::TextStyle::bodyMedium);
    content->setTextFormat(Qt::PlainText);
    content->setWordWrap(true);
    auto *gotIt = new material::Button(texts.mvGotIt(), material::ButtonVariant::text);
    gotIt->setObjectName(u"globalModeGotItButton"_s);
    auto *dialog = new CommonDialog(texts.mvSwitchedToGlobal(), content, { gotIt });
    dialog->setObjectName(u"globalModeDialog"_s);
    // With the dialog as the receiver, the connection ends when the dialog is destroyed.
    QObject::connect(gotIt, &QAbstractButton::clicked, dialog, [dialog] { dialog->dismiss(); });
    auto showing = showCommonDialog(guard, dialog);
    // The task stays suspended here until the dialog's own task completes, which is what lets
    // callers wait for the notice to close.
    co_await std::move(showing);
}

// `previous` is taken by value on purpose of order: `changeMode` can trigger `showMode()`, which
// overwrites the card's `m_mode`, and the notice still needs the mode from before the change.
void handleChangeMode(const DashboardServices &services, QWidget *context, Mode previous, Mode next)
{
    if (services.changeMode)
        services.changeMode(next);
    // Nothing follows the notice, so the continuation is empty and this function returns while the
    // dialog may still be open.
    QCoro::connect(showGlobalModeNoticeIfNeeded(context, previous, next), context, [] {});
}

OutboundMode::OutboundMode(SharedDashboardServices services, QWidget *parent)
    : QWidget(parent)
    , m_services(services)
    , m_options(new QWidget)
{
    setObjectName(u"outboundMode"_s);
    setFixedHeight(static_cast<int>(getWidgetHeight(2)));
    auto *body = new QWidget;
    auto *bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(0, 12, 0, 12);
    bodyLayout->addWidget(m_options, 1);
    auto *optionsLayout = new QVBoxLayout(m_options);
    optionsLayout->setContentsMargins(0, 0, 0, 0);
    optionsLayout->setSpacing(0);
    const int horizontalLeft = static_cast<int>(NumExt::ap(12));
    const int horizontalRight = static_cast<int>(NumExt::ap(16));
    for (const Mode mode : offeredModes()) {
        auto delegate = std::make_shared<RadioDelegate>();
        delegate->value = QVariant::fromValue(static_cast<int>(mode));
        // Value and group value are both stored as int so that they compare equal for the selected
        // mode. This is only the starting state; `showMode()` later sets the radio controls
        // directly.
        delegate->groupValue = QVariant::fromValue(static_cast<int>(m_mode));
        delegate->onTap = [this, mode] { choose(mode); };
        // A long translation is cut with an ellipsis (full text in the tooltip).
        auto *title = new TooltipText(melvoraModeLabel(mode), material::TextStyle::bodyMedium);
        title->setFont(dashboardFont(material::TextStyle::bodyMedium, 500));
        title->setObjectName(u"outboundModeLabel"_s);
        ListItem::Props props;
        props.title = title;
        props.padding = QMargins(horizontalLeft, 0, horizontalRight, 0);
        props.horizontalTitleGap = 8;
        props.minVerticalPadding = 0;
        auto *item = new ListItem(props, delegate);
        item->setObjectName(u"outboundModeItem_"_s + enumName(mode));
        optionsLayout->addWidget(item, 0, Qt::AlignTop);
        // Appended in the order of `offeredModes()`, which `showMode()` relies on.
        m_items.append(item);
    }
    // The stretch takes the leftover height, so the rows stay together at the top.
    optionsLayout->addStretch(1);
    m_options->installEventFilter(this);

    fillWithPlainCard(
        this, body, Info { AppLocalizations::current().mvOutboundModeTitle(), material::Icons::fromCodePoint(0xE82A) });

    // Must come after the rows are made, because the immediate call to `showMode()` goes through
    // `m_items`.
    m_subscription = listenToMode(*services, this, [this](Mode mode) { showMode(mode); });
}

int OutboundMode::itemHeight(int availableHeight)
{
    // One text line plus 16, but at most a third of the space. With a line of 20, a height of 120
    // gives min(40, 36) = 36, and a height of 90 gives min(30, 36) = 30.
    const int line = material::TypeScale::lineHeight(material::TextStyle::bodyMedium) + 16;
    return std::min(availableHeight / 3, line);
}

void OutboundMode::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutItems();
}

bool OutboundMode::eventFilter(QObject *watched, QEvent *event)
{
    // The options area gets its size after the card's own resize.
    if (watched == m_options && event->type() == QEvent::Resize)
        layoutItems();
    // The event is only observed; the base call lets it go on to the options area.
    return QWidget::eventFilter(watched, event);
}

// Gives each row one line first, then lets long labels take a second line from the spare height,
// from top to bottom. With two rows, a line of 20 and a height of 90, rows start at 30 and `used`
// at 60. The first long label grows to 48, making `used` 78; a second would need 78 - 30 + 48 =
// 96, over 90, and stays at one line.
void OutboundMode::layoutItems()
{
    const int available = m_options->height();
    const int oneLine = itemHeight(available);
    const int line = material::TypeScale::lineHeight(material::TextStyle::bodyMedium);
    int used = oneLine * static_cast<int>(m_items.size());
    for (ListItem *item : m_items) {
        auto *label = item->findChild<TooltipText *>(u"outboundModeLabel"_s);
        int height = oneLine;
        int lines = 1;
        if (label) {
            const ListItemTile::Props &tile = item->tile()->props();
            // The label gets what is left of the row after the padding and, if there is one, the
            // leading widget with its gap.
            int width = m_options->width() - tile.padding.left() - tile.padding.right();
            if (tile.leading)
                width -= tile.leading->sizeHint().width() + item->tile()->titleGap();
            // A label too long for one line takes a second where the card has
            // the room; only what two lines cannot hold is cut.
            const int twoLines = 2 * line + 8;
            // All three must hold: the text overflows one line, fits in two, and the taller row
            // still fits the card. A text too long even for two lines keeps the single line.
            if (WidgetExt::computeTextIsOverflow(label->text(), label->font(), width)
                && !WidgetExt::computeTextIsOverflow(label->text(), label->font(), width, 2)
                && used - oneLine + twoLines <= available) {
                used += twoLines - oneLine;
                height = twoLines;
                lines = 2;
            }
            // Set in both cases, so a label that had two lines returns to one when the card gets
            // wider or lower.
            label->setMaxLines(lines);
        }
        item->setFixedHeight(height);
    }
}

void OutboundMode::choose(Mode next)
{
    // `m_mode` is still the old mode here and is left unchanged; the subscription updates it once
    // the config holds the new one.
    handleChangeMode(*m_services, this, m_mode, next);
}

void OutboundMode::showMode(Mode mode)
{
    m_mode = mode;
    const QList<Mode> modes = offeredModes();
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        // Direct mode has no row, so with it no radio is asked to be checked.
        if (QAbstractButton *radio = m_items[i]->control())
            radio->setChecked(modes[i] == mode);
    }
}

OutboundModeV2::OutboundModeV2(SharedDashboardServices services, QWidget *parent)
    : QWidget(parent)
    , m_services(services)
    , m_holder(new QWidget)
{
    setObjectName(u"outboundModeV2"_s);
    setFixedHeight(static_cast<int>(getWidgetHeight(1)));
    auto *holderLayout = new QVBoxLayout(m_holder);
    holderLayout->setContentsMargins(baseInfoEdgeInsets().toMargins());
    fillWithPlainCard(this, m_holder);
    // The first tab bar is made during this call, so `m_holder` must already have its layout.
    m_subscription = listenToMode(*services, this, [this](Mode mode) { showMode(mode); });
}

void OutboundModeV2::showMode(Mode mode)
{
    m_mode = mode;
    const material::ColorScheme &scheme = material::Theme::instance().scheme();
    CommonTheme theme(scheme, material::Theme::instance().isDark(), NumExt::textScaleFactor());
    QColor thumb;
    // Direct is not among the segments but can still be the current mode, so it needs a colour
    // too.
    switch (mode) {
    case Mode::rule:
        thumb = QColor::fromRgb(scheme.secondaryContainer);
        break;
    case Mode::global:
        thumb = theme.darken3PrimaryContainer();
        break;
    case Mode::direct:
        thumb = QColor::fromRgb(scheme.tertiaryContainer);
        break;
    }
    QList<CommonTabBar::Segment> segments;
    for (const Mode offered : offeredModes())
        segments.append({ QVariant::fromValue(static_cast<int>(offered)), melvoraModeLabel(offered) });
    // The thumb colour follows the mode, so the bar is made anew for a new mode.
    if (m_tabBar) {
        // This can run inside the old bar's own tap callback, so deleting it at once would destroy
        // an object still in use. Hiding it takes it out of the layout's space until the event
        // loop deletes it.
        m_tabBar->hide();
        m_tabBar->deleteLater();
    }
    m_tabBar = new CommonTabBar(
        segments, QVariant::fromValue(static_cast<int>(mode)),
        [this](const QVariant &value) {
            // Undoes the cast to int made for the segments above.
            const Mode next = static_cast<Mode>(value.toInt());
            handleChangeMode(*m_services, this, m_mode, next);
        },
        thumb);
    m_holder->layout()->addWidget(m_tabBar);
}
