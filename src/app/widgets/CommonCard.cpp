/*
 * Turns a card's type, selection and error state into colours and builds tappable cards from them.
 * CommonCard keeps the state in m_options and shows it on an inner surface, m_card, by two routes:
 * a style resolver supplies background, border and state layer, while applyForeground pushes the
 * text colour through the surface's palette. Both read the scheme that PrimaryColorBox::schemeOf
 * finds for the card, so a card inside such a box can differ from the theme. A change to m_options
 * has to end in applyForeground, which also repaints. The setting cards wrap a CommonCard around
 * centred content.
 */
#include "widgets/CommonCard.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "common/Constant.h"
#include "common/NumExt.h"
#include "controls/Card.h"
#include "controls/IconView.h"
#include "controls/TextLabel.h"
#include "theme/Theme.h"
#include "widgets/ColorSchemeBox.h"
#include "widgets/FillWith.h"
#include "widgets/TooltipText.h"
#include "widgets/Transitions.h"
#include "widgets/WidgetExt.h"

using material::ColorScheme;
using namespace Qt::StringLiterals;

InfoHeader::InfoHeader(
    const Info &info, const QList<QWidget *> &actions, std::optional<QMarginsF> padding, QWidget *parent)
    : QWidget(parent)
    , m_padding(padding.value_or(baseInfoEdgeInsets()))
{
    setObjectName(u"infoHeader"_s);
    if (!actions.isEmpty()) {
        // The action box below is taller than the title line, so the vertical padding gives up
        // room on both sides for it. This applies to a padding passed by the caller as well as to
        // the default.
        const double shrink = NumExt::mAp(8);
        m_padding.setTop(m_padding.top() - shrink);
        m_padding.setBottom(m_padding.bottom() - shrink);
    }
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(WidgetExt::rounded(m_padding));
    row->setSpacing(0);
    if (info.iconData) {
        auto *icon = new material::IconView(*info.iconData, 24, this);
        icon->setObjectName(u"infoHeaderIcon"_s);
        icon->setColorRole(&ColorScheme::onSurfaceVariant);
        row->addWidget(icon);
        row->addSpacing(8);
    }
    auto *label = new TooltipText(info.label, material::TextStyle::titleSmall, this);
    label->setObjectName(u"infoHeaderLabel"_s);
    label->setColorRole(&ColorScheme::onSurfaceVariant);
    // The stretch gives the label the leftover width, which pushes the actions to the end side.
    row->addWidget(label, 1);
    row->addSpacing(8);
    if (!actions.isEmpty()) {
        auto *box = new QWidget(this);
        box->setObjectName(u"infoHeaderActions"_s);
        // The height comes from the title's line height plus a scaled 16, not from the actions, so
        // a tall action does not make the header grow.
        box->setFixedHeight(static_cast<int>(
            std::lround(WidgetExt::measuredLineHeight(material::TextStyle::titleSmall) + NumExt::ap(16))));
        auto *actionRow = new QHBoxLayout(box);
        actionRow->setContentsMargins(0, 0, 0, 0);
        actionRow->setSpacing(0);
        actionRow->addStretch(1);
        // Adding an action to the layout makes the box its parent, so the actions are destroyed
        // with the header.
        for (QWidget *action : actions)
            actionRow->addWidget(action, 0, Qt::AlignVCenter);
        row->addWidget(box);
    }
}

SelectIcon::SelectIcon(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"selectIcon"_s);
    setFixedSize(24, 24);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // The colours are looked up on each paint, so a repaint is enough after a theme change.
    // qOverload picks the update() without arguments.
    connect(&material::Theme::instance(), &material::Theme::changed, this, qOverload<>(&QWidget::update));
}

void SelectIcon::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const ColorScheme &scheme = PrimaryColorBox::schemeOf(this);
    painter.setBrush(QColor::fromRgb(scheme.inversePrimary));
    painter.drawEllipse(QRectF(rect()));
    // The 16 px check is centred in the 24 px disc: 4 + 16 + 4.
    material::Icons::paint(
        painter, QRectF(4, 4, 16, 16), material::Icon::check, QColor::fromRgb(scheme.onPrimaryContainer));
}

QColor CommonCard::backgroundColor(const material::ColorScheme &scheme, CommonCardType type, bool selected)
{
    // A selected filled card is translucent and lets what lies behind it show through; the other
    // three combinations use the scheme colour as it is. The error state does not affect the
    // background.
    if (type == CommonCardType::filled) {
        return selected ? WidgetExt::withAlpha(QColor::fromRgb(scheme.secondaryContainer), Opacity::opacity80)
                        : QColor::fromRgb(scheme.surfaceContainerHigh);
    }
    return QColor::fromRgb(selected ? scheme.secondaryContainer : scheme.surfaceContainerLow);
}

QColor CommonCard::backgroundColor(CommonCardType type, bool selected)
{
    return backgroundColor(material::Theme::instance().scheme(), type, selected);
}

material::ColorRole CommonCard::foregroundRole(bool error, bool selected)
{
    // Error wins over selection, so a selected card with an error keeps the error colour.
    if (error)
        return &ColorScheme::error;
    return selected ? &ColorScheme::onSecondaryContainer : &ColorScheme::onSurfaceVariant;
}

QColor CommonCard::foregroundColor(const material::ColorScheme &scheme, bool error, bool selected)
{
    // A role is a pointer to a member of ColorScheme, so the same choice can be applied to
    // whichever scheme is passed in.
    return QColor::fromRgb(scheme.*foregroundRole(error, selected));
}

QColor CommonCard::foregroundColor(bool error, bool selected)
{
    return foregroundColor(material::Theme::instance().scheme(), error, selected);
}

QColor CommonCard::iconColor(bool error)
{
    return WidgetExt::role(error ? &ColorScheme::error : &ColorScheme::primary);
}

std::optional<QColor> CommonCard::borderColor(
    const material::ColorScheme &scheme, CommonCardType type, bool error, bool selected, bool interacting)
{
    // A filled card has a border only for an error, at full strength and regardless of selection
    // or interaction.
    if (type == CommonCardType::filled) {
        if (error)
            return QColor::fromRgb(scheme.error);
        return std::nullopt;
    }
    // For a plain card in error both selection and interaction strengthen the border: unselected
    // it goes from opacity30 at rest to opacity38, selected from opacity60 to opacity80.
    if (error) {
        const QColor base = QColor::fromRgb(scheme.error);
        if (interacting)
            return WidgetExt::withAlpha(base, selected ? Opacity::opacity80 : Opacity::opacity38);
        return WidgetExt::withAlpha(base, selected ? Opacity::opacity60 : Opacity::opacity30);
    }
    const QColor primary = QColor::fromRgb(scheme.primary);
    // Without an error, interaction gives an unselected card a border it lacks at rest (none to
    // opacity60), while a selected card goes from solid primary to opacity80.
    if (interacting)
        return WidgetExt::withAlpha(primary, selected ? Opacity::opacity80 : Opacity::opacity60);
    if (selected)
        return primary;
    return std::nullopt;
}

std::optional<QColor> CommonCard::borderColor(CommonCardType type, bool error, bool selected, bool interacting)
{
    return borderColor(material::Theme::instance().scheme(), type, error, selected, interacting);
}

// The select widget is read from m_options, not from the parameter, because options has already
// been moved from by then. This relies on m_options being declared before m_selectWidget.
CommonCard::CommonCard(QWidget *child, Options options, QWidget *parent)
    : QWidget(parent)
    , m_options(std::move(options))
    , m_card(new material::Card(material::CardVariant::outlined, this))
    , m_selectWidget(m_options.selectWidget)
{
    setObjectName(u"commonCard"_s);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    if (m_options.enterAnimated)
        outer->addWidget(new FadeScaleEnterBox(m_card));
    else
        outer->addWidget(m_card);

    m_card->setObjectName(u"commonCardSurface"_s);
    m_card->setCornerRadius(m_options.radius.value_or(14));
    if (m_options.shape)
        m_card->setShape(m_options.shape);
    m_card->setClickable(true);
    // The card can be reached with the Tab key, but a click on it does not take the focus from
    // another widget.
    m_card->setFocusPolicy(Qt::TabFocus);
    // The resolver reads m_options when it is called rather than capturing values, so a later
    // change of selection or error needs a repaint but no new resolver.
    m_card->setStyleResolver([this](const material::CardState &state) {
        material::CardStyle style;
        style.container = currentBackground();
        const material::ColorScheme &scheme = PrimaryColorBox::schemeOf(this);
        const auto border
            = borderColor(scheme, m_options.type, m_options.isError, m_options.isSelected, state.interacting());
        // A missing border becomes a transparent one of the same width, so the style's border
        // width does not vary with the state.
        style.border = border.value_or(QColor(Qt::transparent));
        style.borderWidth = 1;
        style.elevation = 0;
        style.stateLayer = foregroundColor(scheme, m_options.isError, m_options.isSelected);
        return style;
    });
    connect(m_card, &material::Card::clicked, this, [this] {
        // Calling an empty std::function throws, so a card without a callback ignores the click.
        if (m_options.onPressed)
            m_options.onPressed();
    });

    auto *content = new QVBoxLayout(m_card);
    content->setContentsMargins(WidgetExt::rounded(m_options.padding));
    content->setSpacing(0);
    if (m_options.info) {
        QMarginsF headerPadding = baseInfoEdgeInsets();
        // The child follows directly below the header, so the header drops its bottom padding.
        // With a header present the child also takes the remaining height.
        headerPadding.setBottom(0);
        content->addWidget(new InfoHeader(*m_options.info, {}, headerPadding, m_card));
        if (child)
            content->addWidget(child, 1);
    } else if (child) {
        content->addWidget(child);
    }
    // The select widget stays outside the layout because it has to cover the content;
    // placeSelectWidget positions it by hand. Being transparent for the mouse, it leaves clicks to
    // the surface underneath.
    if (m_selectWidget) {
        m_selectWidget->setParent(m_card);
        m_selectWidget->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    placeSelectWidget();
    applyForeground();
    connect(&material::Theme::instance(), &material::Theme::changed, this, &CommonCard::applyForeground);
}

// The palette is set on m_card and not on the card itself: changeEvent calls this method on a
// palette change of the card, so setting its own palette here would re-enter it.
void CommonCard::applyForeground()
{
    // Plain texts inside the card take the card's content colour.
    QPalette palette = m_card->palette();
    const QColor foreground = foregroundColor(PrimaryColorBox::schemeOf(this), m_options.isError, m_options.isSelected);
    palette.setColor(QPalette::WindowText, foreground);
    palette.setColor(QPalette::Text, foreground);
    palette.setColor(QPalette::ButtonText, foreground);
    m_card->setPalette(palette);
    // The background or border can change while the text colour stays the same, as when a card in
    // error is selected, so the repaint is requested explicitly.
    m_card->update();
}

CommonCard::~CommonCard() = default;

void CommonCard::setSelected(bool selected)
{
    if (m_options.isSelected == selected)
        return;
    m_options.isSelected = selected;
    // The surface keeps a selected flag of its own, so it is told as well as m_options.
    m_card->setSelected(selected);
    placeSelectWidget();
    applyForeground();
}

void CommonCard::setError(bool error)
{
    m_options.isError = error;
    applyForeground();
}

QColor CommonCard::currentBackground() const
{
    return backgroundColor(PrimaryColorBox::schemeOf(this), m_options.type, m_options.isSelected);
}

std::optional<QColor> CommonCard::currentBorder() const
{
    return borderColor(PrimaryColorBox::schemeOf(this), m_options.type, m_options.isError, m_options.isSelected,
        m_card->state().interacting());
}

void CommonCard::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // A PrimaryColorBox above hands its new scheme down with its palette.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange)
        applyForeground();
}

void CommonCard::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeSelectWidget();
}

void CommonCard::placeSelectWidget()
{
    // The pointer is null when no select widget was given, and becomes null if the widget is
    // deleted elsewhere.
    if (!m_selectWidget)
        return;
    // The widget is a child of the surface, so the surface's own rect, starting at 0, 0, covers it
    // exactly. Raising keeps it above the content.
    m_selectWidget->setGeometry(m_card->rect());
    m_selectWidget->setVisible(m_options.isSelected);
    m_selectWidget->raise();
}

namespace
{
    // Shared by both setting cards. No info is set, so the card builds no header and the content
    // is its sole child.
    CommonCard::Options choiceCardOptions(bool isSelected, std::function<void()> onPressed)
    {
        CommonCard::Options options;
        options.type = CommonCardType::plain;
        options.isSelected = isSelected;
        options.onPressed = std::move(onPressed);
        options.padding = QMarginsF(12, 12, 12, 12);
        return options;
    }
}

SettingInfoCard::SettingInfoCard(const Info &info, bool isSelected, std::function<void()> onPressed, QWidget *parent)
    : QWidget(parent)
{
    auto *content = new QWidget;
    auto *row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // This stretch and the one after the label share the spare width equally, which centres icon
    // and label as a group.
    row->addStretch(1);
    if (info.iconData) {
        auto *icon = new material::IconView(*info.iconData, 20, content);
        icon->setColorRole(&ColorScheme::primary);
        row->addWidget(icon);
        row->addSpacing(8);
    }
    auto *label = new material::TextLabel(info.label, material::TextStyle::bodyMedium, content);
    label->setObjectName(u"settingInfoCardLabel"_s);
    // The role is chosen from the isSelected passed here, with error fixed to false.
    label->setColorRole(CommonCard::foregroundRole(false, isSelected));
    row->addWidget(label);
    row->addStretch(1);
    m_card = new CommonCard(content, choiceCardOptions(isSelected, std::move(onPressed)), this);
    fillWith(this, m_card);
}

SettingTextCard::SettingTextCard(const QString &text, bool isSelected, std::function<void()> onPressed, QWidget *parent)
    : QWidget(parent)
{
    auto *label = new material::TextLabel(text, material::TextStyle::bodyMedium);
    label->setObjectName(u"settingTextCardLabel"_s);
    // The label itself fills the card's content area, so its alignment does the centring that the
    // stretches do in SettingInfoCard.
    label->setAlignment(Qt::AlignCenter);
    label->setColorRole(CommonCard::foregroundRole(false, isSelected));
    m_card = new CommonCard(label, choiceCardOptions(isSelected, std::move(onPressed)), this);
    fillWith(this, m_card);
}
