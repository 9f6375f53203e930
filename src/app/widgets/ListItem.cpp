/*
 * Builds the rows of list pages and groups them into sections. A tile lays out leading, title,
 * subtitle and trailing widgets by hand and reports clicks; the row types wrap one tile each and
 * decide what a click does. A settings row hands its click to a delegate, which may open a page or
 * dialog in a coroutine and report the result through a callback. A decorated row takes its
 * corners and divider from its ancestors: the section builder wraps the edge rows in a position
 * provider, and the row looks it up when it paints.
 */
#include "widgets/ListItem.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

#include <QCoroCore>

#include "common/Constant.h"
#include "common/NumExt.h"
#include "controls/RadioButton.h"
#include "controls/Switch.h"
#include "controls/TextLabel.h"
#include "navigation/PageStack.h"
#include "theme/Theme.h"
#include "theme/TypeScale.h"
#include "widgets/AdaptiveSheet.h"
#include "widgets/CommonCard.h"
#include "widgets/CommonScaffold.h"
#include "widgets/Effects.h"
#include "widgets/FillWith.h"
#include "widgets/InputDialogs.h"
#include "widgets/OpenContainer.h"
#include "widgets/Scopes.h"
#include "widgets/ScrollColumn.h"
#include "widgets/WidgetExt.h"

using namespace Qt::StringLiterals;

namespace
{
    // A null widget yields an invalid size of -1 by -1, so callers that add up widths test the
    // pointer first.
    QSize listWidgetHint(const QWidget *w)
    {
        return w ? w->sizeHint().expandedTo(w->minimumSizeHint()) : QSize();
    }

    // Wrapping text must be measured at the width it will really get; widgets without
    // height-for-width fall back on their hint. An empty slot takes no height.
    int listWidgetHeight(const QWidget *w, int width)
    {
        if (!w)
            return 0;
        if (w->hasHeightForWidth())
            return w->heightForWidth(width);
        return listWidgetHint(w).height();
    }

    void adoptListWidget(QWidget *w, QWidget *parent)
    {
        if (w)
            w->setParent(parent);
    }

    /// A 1 px line, inset on both sides.
    class ListDividerLine final : public QWidget
    {
    public:
        explicit ListDividerLine(int indent, QWidget *parent = nullptr)
            : QWidget(parent)
            , m_indent(indent)
        {
            setFixedHeight(1);
            setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
            setObjectName(u"listDivider"_s);
        }

    protected:
        void paintEvent(QPaintEvent *) override
        {
            QPainter p(this);
            // The inset counts twice: at width 360 and indent 14 the line starts at 14 and is 332
            // long. A widget narrower than both insets gets a zero width instead of a negative
            // one.
            p.fillRect(QRect(m_indent, 0, std::max(0, width() - 2 * m_indent), 1),
                WidgetExt::role(&material::ColorScheme::outlineVariant));
        }

    private:
        int m_indent;
    };

    // Both pointers are taken by value because the coroutine outlives the tap. The QPointer turns
    // null if the row is destroyed, while the shared pointer keeps the delegate and its callbacks
    // alive until the page has closed.
    QCoro::Task<> runOpenDelegate(
        QPointer<ListItem> item, std::shared_ptr<const Delegate> delegate, const AdaptivePresenter *presenter)
    {
        // The static cast relies on tap(), which starts this coroutine only after a dynamic_cast
        // has found an OpenDelegate.
        const auto *open = static_cast<const OpenDelegate *>(delegate.get());
        if (!item || !open->widget)
            co_return;
        QVariant result;
        // The way in depends on the presenter: in mobile view the page opens out of the row,
        // otherwise the presenter shows it with the delegate's width and blur. Without a presenter
        // the page goes on the nearest page stack, and with no stack either nothing opens and the
        // result stays invalid.
        if (presenter && presenter->isMobileView()) {
            auto *page = new SheetProvider(SheetType::page, open->widget());
            auto opening = OpenContainer::open(item, page);
            result = co_await std::move(opening);
        } else if (presenter) {
            ExtendProps props;
            props.maxWidth = open->maxWidth;
            props.blur = open->blur;
            props.forcePage = true;
            auto builder = open->widget;
            auto opening = presenter->showExtend(
                item, [builder](QWidget *) { return builder(); }, props);
            result = co_await std::move(opening);
        } else if (material::PageStack *stack = material::PageStack::of(item)) {
            auto pushing = stack->push(new SheetProvider(SheetType::page, open->widget()));
            result = co_await std::move(pushing);
        }
        // A page closed without a result changes nothing, unlike the options and input dialogs,
        // which report a dismissal too.
        if (result.isValid() && open->onChanged)
            open->onChanged(result);
    }

    QCoro::Task<> runOptionsDelegate(QPointer<ListItem> item, std::shared_ptr<const Delegate> delegate)
    {
        const auto *options = static_cast<const OptionsDelegate *>(delegate.get());
        if (!item)
            co_return;
        auto *dialog = new OptionsDialog(options->title, options->options, options->value, options->textBuilder);
        auto showing = showCommonDialog(item, dialog);
        const QVariant result = co_await std::move(showing);
        // Runs after a dismissal as well: an invalid result arrives as nullopt, so the callback
        // must tell "no choice" from a chosen value.
        if (options->onChanged)
            options->onChanged(result.isValid() ? std::optional<QVariant>(result) : std::nullopt);
    }

    QCoro::Task<> runInputDelegate(QPointer<ListItem> item, std::shared_ptr<const Delegate> delegate)
    {
        const auto *input = static_cast<const InputDelegate *>(delegate.get());
        if (!item)
            co_return;
        InputDialog::Props props;
        props.title = input->title;
        props.value = input->value;
        props.suffixText = input->suffixText;
        props.validator = input->validator;
        props.resetValue = input->resetValue;
        props.validateOnInteraction = true;
        auto showing = showCommonDialog(item, new InputDialog(props));
        const QVariant result = co_await std::move(showing);
        // As with options, a dismissed dialog is reported as nullopt and an entered text as a
        // string.
        if (input->onChanged)
            input->onChanged(result.isValid() ? std::optional<QString>(result.toString()) : std::nullopt);
    }
}

// Takes the four slot widgets as children, so they live and die with the tile. Any slot may be
// null.
ListItemTile::ListItemTile(Props props, QWidget *parent)
    : QAbstractButton(parent)
    , m_props(std::move(props))
{
    setObjectName(u"listItemTile"_s);
    // Labels inside take their colour from WindowText, not from the button roles.
    setBackgroundRole(QPalette::Window);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setCursor(Qt::PointingHandCursor);
    for (QWidget *w : { m_props.leading, m_props.title, m_props.subtitle, m_props.trailing })
        adoptListWidget(w, this);
    // Clicks on the texts must reach the button beneath them. Leading and trailing widgets keep
    // their own mouse input, since they may be controls such as a switch.
    for (QWidget *w : { m_props.title, m_props.subtitle }) {
        if (w)
            w->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
}

// What is left for the texts once padding and side widgets are taken off, each side widget
// together with one title gap. At width 360 with 16 px padding on both sides, a 24 px trailing
// widget and a gap of 16, that is 360 - 32 - 24 - 16 = 288. resizeEvent uses the same figure, so
// measured and placed heights agree.
int ListItemTile::textWidth(int width) const
{
    int w = width - m_props.padding.left() - m_props.padding.right();
    if (m_props.leading)
        w -= listWidgetHint(m_props.leading).width() + titleGap();
    if (m_props.trailing)
        w -= listWidgetHint(m_props.trailing).width() + titleGap();
    return std::max(0, w);
}

int ListItemTile::textHeight(int width) const
{
    const int w = textWidth(width);
    return listWidgetHeight(m_props.title, w) + listWidgetHeight(m_props.subtitle, w);
}

// The tallest of text block, leading and trailing sets the content height; padding is added before
// comparing with the minimum. With a minimum of 54, vertical padding 6 and no other padding, a 24
// px title gives 36 and the tile stays at 54, while 50 px of text gives 62 and wins.
int ListItemTile::heightForWidth(int width) const
{
    const int defaultMin = m_props.subtitle ? 72 : 56;
    const int minHeight = m_props.minTileHeight.value_or(defaultMin);
    int content = textHeight(width);
    for (QWidget *w : { m_props.leading, m_props.trailing }) {
        if (w)
            content = std::max(content, listWidgetHint(w).height());
    }
    const int padded = content + 2 * m_props.minVerticalPadding + m_props.padding.top() + m_props.padding.bottom();
    return std::max(minHeight, padded);
}

QSize ListItemTile::sizeHint() const
{
    int w = m_props.padding.left() + m_props.padding.right();
    if (m_props.leading)
        w += listWidgetHint(m_props.leading).width() + titleGap();
    if (m_props.trailing)
        w += listWidgetHint(m_props.trailing).width() + titleGap();
    w += std::max(listWidgetHint(m_props.title).width(), listWidgetHint(m_props.subtitle).width());
    // The floor of 120 also covers a tile without texts, where the missing hints would count as
    // -1.
    const int width = std::max(w, 120);
    return { width, heightForWidth(width) };
}

QSize ListItemTile::minimumSizeHint() const
{
    // The width may shrink to nothing, leaving the layout free to squeeze the tile. The height is
    // the one at the preferred width; narrower tiles that wrap rely on heightForWidth.
    return { 0, heightForWidth(sizeHint().width()) };
}

void ListItemTile::resizeEvent(QResizeEvent *)
{
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    // Positions are worked out left to right and mirrored only here. In a 360 px tile a 24 px
    // leading widget at x = 16 lands at 360 - 16 - 24 = 320 in a right-to-left layout.
    const auto place = [this, rtl](QWidget *w, int x, int y, int width, int height) {
        if (w)
            w->setGeometry(rtl ? this->width() - x - width : x, y, width, height);
    };
    const QMargins pad = m_props.padding;
    // The minimum vertical padding is not subtracted: heightForWidth already included it, and
    // centring spreads it above and below.
    const int inner = height() - pad.top() - pad.bottom();
    int x = pad.left();
    if (m_props.leading) {
        const QSize s = listWidgetHint(m_props.leading);
        place(m_props.leading, x, pad.top() + (inner - s.height()) / 2, s.width(), s.height());
        x += s.width() + titleGap();
    }
    if (m_props.trailing) {
        const QSize s = listWidgetHint(m_props.trailing);
        place(m_props.trailing, width() - pad.right() - s.width(), pad.top() + (inner - s.height()) / 2, s.width(),
            s.height());
    }
    const int tw = textWidth(width());
    const int th = listWidgetHeight(m_props.title, tw);
    const int sh = listWidgetHeight(m_props.subtitle, tw);
    // Title and subtitle are centred as one block. With 54 px inside, a 24 px title alone starts
    // at 15; a 20 px subtitle moves it up to 5.
    int y = pad.top() + (inner - th - sh) / 2;
    place(m_props.title, x, y, tw, th);
    y += th;
    place(m_props.subtitle, x, y, tw, sh);
}

void ListItemTile::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void ListItemTile::leaveEvent(QEvent *event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void ListItemTile::paintEvent(QPaintEvent *)
{
    // At rest the tile paints nothing, so the background of the row behind it shows through.
    // Pressed takes precedence over hovered.
    if (!m_hovered && !isDown())
        return;
    QPainter p(this);
    QColor layer = WidgetExt::role(&material::ColorScheme::onSurface);
    layer.setAlphaF(isDown() ? 0.10F : 0.08F);
    p.fillRect(rect(), layer);
}

namespace
{
    /// The tile of a row: the row's widgets and title gap.
    ListItemTile::Props tileSlots(const DecorationListItem::Props &props)
    {
        // Only pointers are copied here. Padding and minimum height keep their defaults until the
        // caller sets them, and the widgets get a parent when the tile is built.
        ListItemTile::Props tile;
        tile.leading = props.leading;
        tile.title = props.title;
        tile.subtitle = props.subtitle;
        tile.trailing = props.trailing;
        tile.horizontalTitleGap = props.horizontalTitleGap;
        return tile;
    }
}

// A missing delegate is replaced by a plain one, so m_delegate is never null here and tap() need
// not check it. The tile copies its slots on construction, so a switch or radio has to be put in
// its slot before the tile is made.
ListItem::ListItem(Props props, std::shared_ptr<const Delegate> delegate, ListItemContext context, QWidget *parent)
    : QWidget(parent)
    , m_delegate(delegate ? std::move(delegate) : std::make_shared<const Delegate>())
    , m_context(context)
    , m_onTap(std::move(props.onTap))
{
    setObjectName(u"listItem"_s);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    ListItemTile::Props tile = props;

    QPointer<ListItem> self(this);
    if (const auto *sw = dynamic_cast<const SwitchDelegate *>(m_delegate.get())) {
        auto *control = new material::Switch;
        control->setObjectName(u"listItemSwitch"_s);
        control->setCheckable(true);
        control->setChecked(sw->value);
        auto onChanged = sw->onChanged;
        // The control has already flipped itself when this runs, so `checked` is the new state.
        // The callback is copied, which keeps it independent of the delegate.
        connect(control, &QAbstractButton::clicked, this, [onChanged](bool checked) {
            if (onChanged)
                onChanged(checked);
        });
        // The switch takes the trailing slot in place of a widget given in the props; a radio does
        // the same with the leading slot.
        tile.trailing = control;
        m_control = control;
    } else if (const auto *radio = dynamic_cast<const RadioDelegate *>(m_delegate.get())) {
        auto *control = new material::RadioButton;
        control->setObjectName(u"listItemRadio"_s);
        // The checked state is set from the delegate's group value, so Qt is kept from linking
        // this button with its siblings.
        control->setAutoExclusive(false);
        // Two empty variants compare equal, so without the validity test a radio with no value
        // would show as chosen in a group that has no choice yet.
        control->setChecked(radio->groupValue.isValid() && radio->groupValue == radio->value);
        // A click on the radio takes the same path as one on the row, so both end in the
        // delegate's onTap.
        connect(control, &QAbstractButton::clicked, this, [self] {
            if (self)
                self->tap();
        });
        tile.leading = control;
        m_control = control;
    }
    m_tile = new ListItemTile(tile, this);
    connect(m_tile, &QAbstractButton::clicked, this, &ListItem::tap);
    fillWith(this, m_tile);
}

namespace
{
    // The label has no parent yet; the tile that receives it adopts it. Word wrap makes its height
    // depend on the width, which is why the tile measures texts at their final width.
    QWidget *listItemText(
        const QString &text, material::TextStyle style, material::ColorRole role, const QString &objectName)
    {
        auto *label = new material::TextLabel(text, style);
        label->setColorRole(role);
        label->setWordWrap(true);
        label->setObjectName(objectName);
        return label;
    }
}

QWidget *ListItem::titleText(const QString &text)
{
    return listItemText(
        text, material::TextStyle::bodyLarge, &material::ColorScheme::onSurface, u"listItemTitleLabel"_s);
}

QWidget *ListItem::subtitleText(const QString &text)
{
    return listItemText(
        text, material::TextStyle::bodyMedium, &material::ColorScheme::onSurfaceVariant, u"listItemSubtitleLabel"_s);
}

// The delegate's type decides, and a subclass of a listed type matches as well. The row's own
// onTap runs only when none of the five types matches, so a row with one of these delegates
// ignores it.
void ListItem::tap()
{
    const Delegate *d = m_delegate.get();
    if (dynamic_cast<const OpenDelegate *>(d)) {
        openPage();
    } else if (dynamic_cast<const OptionsDelegate *>(d)) {
        openOptions();
    } else if (dynamic_cast<const InputDelegate *>(d)) {
        openInput();
    } else if (const auto *sw = dynamic_cast<const SwitchDelegate *>(d)) {
        // Reports the opposite of the delegate's value, not of the control's state: a delegate
        // holding true reports false. The control itself is not touched here.
        if (sw->onChanged)
            sw->onChanged(!sw->value);
    } else if (const auto *radio = dynamic_cast<const RadioDelegate *>(d)) {
        if (radio->onTap)
            radio->onTap();
    } else if (m_onTap) {
        m_onTap();
    }
}

void ListItem::openPage()
{
    // Nothing waits for the coroutine: it handles its own result, so the continuation is empty.
    // The delegate is passed as a shared copy to keep it alive meanwhile.
    QCoro::connect(runOpenDelegate(this, m_delegate, m_context.presenter), this, [] {});
}

void ListItem::openOptions()
{
    QCoro::connect(runOptionsDelegate(this, m_delegate), this, [] {});
}

void ListItem::openInput()
{
    QCoro::connect(runInputDelegate(this, m_delegate), this, [] {});
}

ListHeader::ListHeader(const QString &title, std::optional<QString> subtitle, const QList<QWidget *> &actions,
    std::optional<QMarginsF> padding, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"listHeader"_s);
    // The padding sits on the widget and the layout inside has no margins, so it is applied once.
    // Fractional values are rounded because widget margins are whole pixels.
    setContentsMargins(WidgetExt::rounded(padding.value_or(listHeaderPadding())));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(36);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(0);
    auto *titleLabel = new QLabel(title);
    QFont titleFont = material::TypeScale::font(material::TextStyle::labelLarge);
    titleFont.setWeight(QFont::DemiBold);
    titleLabel->setFont(titleFont);
    // The translucent title colour is stored in the label's palette as a fixed value, so it has to
    // be computed again after each theme change.
    const auto applyTitleColor = [titleLabel] {
        QPalette palette = titleLabel->palette();
        palette.setColor(QPalette::WindowText,
            WidgetExt::withAlpha(WidgetExt::role(&material::ColorScheme::onSurfaceVariant), Opacity::opacity80));
        titleLabel->setPalette(palette);
    };
    applyTitleColor();
    // The colour comes from the scheme: follow it when the theme changes.
    connect(&material::Theme::instance(), &material::Theme::changed, titleLabel, applyTitleColor);
    titleLabel->setObjectName(u"listHeaderTitleLabel"_s);
    texts->addWidget(titleLabel);
    if (subtitle) {
        auto *sub = new material::TextLabel(*subtitle, material::TextStyle::bodySmall);
        sub->setColorRole(&material::ColorScheme::outline);
        texts->addWidget(sub);
    }
    // The stretch gives the texts all spare width and pushes the actions to the far end.
    row->addLayout(texts, 1);
    if (!actions.isEmpty()) {
        auto *actionRow = new QHBoxLayout;
        actionRow->setSpacing(0);
        for (QWidget *w : genActions(actions))
            actionRow->addWidget(w);
        row->addLayout(actionRow);
    }
}

// Draws nothing itself: it wraps a row so that the row can find its place in the group by walking
// up its ancestors.
ItemPositionProvider::ItemPositionProvider(ItemPosition position, QWidget *child, QWidget *parent)
    : QWidget(parent)
    , m_position(position)
{
    setObjectName(u"itemPositionProvider"_s);
    fillWith(this, child);
}

ItemPositionProvider *ItemPositionProvider::of(const QWidget *widget)
{
    return nearestAncestor<ItemPositionProvider>(widget);
}

namespace
{
    /// Top-left, top-right, bottom-right, bottom-left radii of a row at `position` in a rounded group.
    std::array<qreal, 4> groupRadii(ItemPosition position, qreal innerRadius)
    {
        const bool start = position == ItemPosition::start || position == ItemPosition::startAndEnd;
        const bool end = position == ItemPosition::end || position == ItemPosition::startAndEnd;
        const qreal top = start ? DecorationListItem::groupRadius : innerRadius;
        const qreal bottom = end ? DecorationListItem::groupRadius : innerRadius;
        return { top, top, bottom, bottom };
    }

    // Runs clockwise from the top edge, using each corner of the rectangle as the control point of
    // its curve. A zero radius collapses the curve to a point and leaves a square corner. The last
    // curve ends where the path began, so the outline is closed.
    QPainterPath roundedPath(const QRectF &r, const std::array<qreal, 4> &radii)
    {
        QPainterPath path;
        path.moveTo(r.left() + radii[0], r.top());
        path.lineTo(r.right() - radii[1], r.top());
        path.quadTo(r.right(), r.top(), r.right(), r.top() + radii[1]);
        path.lineTo(r.right(), r.bottom() - radii[2]);
        path.quadTo(r.right(), r.bottom(), r.right() - radii[2], r.bottom());
        path.lineTo(r.left() + radii[3], r.bottom());
        path.quadTo(r.left(), r.bottom(), r.left(), r.bottom() - radii[3]);
        path.lineTo(r.left(), r.top() + radii[0]);
        path.quadTo(r.left(), r.top(), r.left() + radii[0], r.top());
        return path;
    }
}

ItemPosition itemPositionAt(qsizetype index, qsizetype count)
{
    // A lone row must be tested first, since index 0 is then also the last index and would come
    // out as an end. With three rows, indices 0, 1 and 2 give start, middle and end.
    if (count == 1)
        return ItemPosition::startAndEnd;
    if (index == count - 1)
        return ItemPosition::end;
    if (index == 0)
        return ItemPosition::start;
    return ItemPosition::middle;
}

DecorationListItem::DecorationListItem(Props props, QWidget *parent)
    : QWidget(parent)
    , m_props(std::move(props))
{
    setObjectName(u"decorationListItem"_s);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    ListItemTile::Props tile = tileSlots(m_props);
    tile.padding = m_props.padding.value_or(QMargins(16, 0, 16, 0));
    tile.minVerticalPadding = m_props.minVerticalPadding.value_or(6);
    tile.minTileHeight = 54;
    m_tile = new ListItemTile(tile, this);
    connect(m_tile, &QAbstractButton::clicked, this, [this] {
        // A row being dragged ignores presses, so moving it does not also trigger its action.
        if (!isDragged() && m_props.onPressed)
            m_props.onPressed();
    });
    m_divider = new ListDividerLine(14);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Extra height goes to the tile, while the divider keeps its single pixel at the bottom.
    layout->addWidget(m_tile, 1);
    layout->addWidget(m_divider);
    paintTexts();
}

void DecorationListItem::paintTexts()
{
    for (QWidget *w : { m_props.title, m_props.subtitle }) {
        // Only theme text labels are recoloured; other widgets in these slots keep the colours
        // their creator gave them.
        if (auto *label = qobject_cast<material::TextLabel *>(w))
            label->setColorRole(CommonCard::foregroundRole(m_props.isError, m_props.isSelected.value_or(false)));
    }
}

std::optional<ItemPosition> DecorationListItem::position() const
{
    // Looked up on each call and not stored, so the answer follows the row when it is moved under
    // another provider.
    if (const ItemPositionProvider *provider = ItemPositionProvider::of(this))
        return provider->position();
    return std::nullopt;
}

bool DecorationListItem::isDragged() const
{
    // A row counts as dragged while it has a ProxyDecoratorProvider among its ancestors; no flag
    // has to be set or cleared.
    return ProxyDecoratorProvider::of(this) != nullptr;
}

std::array<qreal, 4> DecorationListItem::cornerRadii() const
{
    if (isDragged())
        return { 0, 0, 0, 0 };
    // Without a provider the row is treated as a middle one and gets square corners.
    return groupRadii(position().value_or(ItemPosition::middle), 0);
}

QPainterPath DecorationListItem::groupPath(const QRectF &rect, ItemPosition position, qreal innerRadius)
{
    return roundedPath(rect, groupRadii(position, innerRadius));
}

bool DecorationListItem::hasDivider() const
{
    const auto pos = position();
    // An empty position equals neither value, so a row outside a group keeps its divider. The last
    // row of a group has none, as no row follows it.
    const bool end = pos == ItemPosition::end || pos == ItemPosition::startAndEnd;
    return !m_props.isError && !isDragged() && !end;
}

QColor DecorationListItem::background() const
{
    return CommonCard::backgroundColor(CommonCardType::filled, m_props.isSelected.value_or(false));
}

void DecorationListItem::setSelected(bool selected)
{
    m_props.isSelected = selected;
    update();
}

void DecorationListItem::setError(bool error)
{
    // An unchanged value returns early and saves recolouring the texts and a repaint.
    if (m_props.isError == error)
        return;
    m_props.isError = error;
    paintTexts();
    update();
}

void DecorationListItem::paintEvent(QPaintEvent *)
{
    // Whether the divider shows depends on ancestors as well as on the error state, so it is
    // decided anew at each paint.
    m_divider->setVisible(hasDivider());
    const auto radii = cornerRadii();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPainterPath path = roundedPath(QRectF(rect()), radii);
    p.fillPath(path, background());
    // No colour means no outline; otherwise it follows the same path as the fill, so the rounded
    // corners match.
    if (const auto border = CommonCard::borderColor(CommonCardType::filled, m_props.isError, false, false)) {
        p.setPen(QPen(*border, 1));
        p.drawPath(path);
    }
}

SelectedDecorationListItem::SelectedDecorationListItem(Props props, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"selectedDecorationListItem"_s);
    m_check = new CommonCheckBox(props.isSelected);
    m_check->setObjectName(u"rowCheckBox"_s);
    auto onSelected = props.onSelected;
    // The click passes no state on: the owner's callback decides what the selection becomes. It is
    // copied so that it outlives the props.
    connect(m_check, &QAbstractButton::clicked, this, [onSelected] {
        if (onSelected)
            onSelected();
    });
    DecorationListItem::Props row;
    row.title = props.title;
    row.subtitle = props.subtitle;
    row.trailing = m_check;
    row.isSelected = props.isSelected;
    row.horizontalTitleGap = props.horizontalTitleGap;
    // There is no right padding, so the check box reaches the row's edge.
    row.padding = QMargins(16, 0, 0, 0);
    row.isError = props.isError;
    row.minVerticalPadding = props.minVerticalPadding;
    // While editing, a press anywhere on the row selects it, as the check box does; otherwise it
    // runs the normal action. The choice is made once, at construction.
    row.onPressed = props.isEditing ? props.onSelected : props.onPressed;
    m_row = new DecorationListItem(row, this);
    fillWith(this, m_row);
}

CommonSelectedListItem::CommonSelectedListItem(
    bool isSelected, QWidget *title, std::function<void()> onSelected, std::function<void()> onPressed, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"commonSelectedListItem"_s);
    m_check = new CommonCheckBox(isSelected);
    m_check->setFixedSize(24, 24);
    connect(m_check, &QAbstractButton::clicked, this, [onSelected] {
        if (onSelected)
            onSelected();
    });
    ListItemTile::Props tile;
    tile.title = title;
    tile.trailing = m_check;
    tile.padding = QMargins(16, 0, 16, 0);
    tile.minVerticalPadding = 12;
    // One line of text plus 32 px, rounded up so that a fractional line height is not cut. A 20 px
    // line gives 52, above the 20 + 2 * 12 = 44 its content needs; two lines need 64 and the tile
    // grows.
    tile.minTileHeight
        = static_cast<int>(std::ceil(WidgetExt::measuredLineHeight(material::TextStyle::bodyMedium))) + 32;
    auto *tileWidget = new ListItemTile(tile);
    tileWidget->setAttribute(Qt::WA_TransparentForMouseEvents);
    CommonCard::Options options;
    options.type = CommonCardType::filled;
    options.radius = 18;
    options.isSelected = isSelected;
    options.onPressed = std::move(onPressed);
    auto *card = new CommonCard(tileWidget, options);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 4, 16, 4);
    layout->addWidget(card);
}

QWidget *listDivider(int indent)
{
    return new ListDividerLine(indent);
}

// Returns widgets without a parent, for the caller to place in a layout. An empty section yields
// no header, so no title stands alone. Dividers go only between items: a title and three separated
// items give 1 + 3 + 2 = 6 widgets.
QList<QWidget *> generateSection(
    const QList<QWidget *> &items, std::optional<QString> title, bool separated, bool isFirst)
{
    QList<QWidget *> result;
    if (!items.isEmpty() && title) {
        QMarginsF padding = listHeaderPadding();
        if (isFirst)
            padding.setTop(NumExt::ap(8));
        result.append(new ListHeader(*title, std::nullopt, {}, padding));
    }
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (separated && i > 0)
            result.append(listDivider());
        result.append(items[i]);
    }
    return result;
}

namespace
{
    /// Clips its children to a rounded rectangle.
    class RoundedClipBox final : public QWidget
    {
    public:
        RoundedClipBox(qreal radius, QWidget *parent = nullptr)
            : QWidget(parent)
            , m_radius(radius)
        {
        }

    protected:
        // The mask is in widget coordinates and does not scale, so it is rebuilt on each resize;
        // an old one would cut off the part that grew.
        void resizeEvent(QResizeEvent *) override
        {
            QPainterPath path;
            path.addRoundedRect(QRectF(rect()), m_radius, m_radius);
            setMask(QRegion(path.toFillPolygon().toPolygon()));
        }

    private:
        qreal m_radius;
    };

    /// The tight column of a section widget, named `objectName`.
    QVBoxLayout *sectionColumn(QWidget *outer, const QString &objectName)
    {
        outer->setObjectName(objectName);
        auto *column = new QVBoxLayout(outer);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        return column;
    }
}

// Each item gets a card with small corners and a 2 px gap to the next, and the clip box rounds the
// group as a whole at 18. The outer corners thus come from the clip and the inner ones from the
// cards.
QWidget *generateSectionV2(const QList<QWidget *> &items, const QString &title)
{
    auto *outer = new QWidget;
    QVBoxLayout *column = sectionColumn(outer, u"sectionV2"_s);
    if (!title.isEmpty())
        column->addWidget(new ListHeader(title, std::nullopt, {}, QMarginsF(listHeaderPadding())));
    auto *clip = new RoundedClipBox(18);
    auto *cards = new QVBoxLayout(clip);
    cards->setContentsMargins(0, 0, 0, 0);
    cards->setSpacing(2);
    for (QWidget *item : items) {
        CommonCard::Options options;
        options.type = CommonCardType::filled;
        options.radius = 4;
        cards->addWidget(new CommonCard(item, options));
    }
    column->addWidget(clip);
    return outer;
}

QWidget *generateSectionV3(const QList<QWidget *> &items, const QString &title)
{
    auto *outer = new QWidget;
    QVBoxLayout *column = sectionColumn(outer, u"sectionV3"_s);
    if (!title.isEmpty())
        column->addWidget(new ListHeader(title));
    auto *inner = new QVBoxLayout;
    inner->setSpacing(0);
    for (qsizetype i = 0; i < items.size(); ++i) {
        const ItemPosition position = itemPositionAt(i, items.size());
        // Middle rows are added bare, because a row without a provider already counts as a middle
        // one. Of three items only the first and the last are wrapped.
        inner->addWidget(position == ItemPosition::middle ? items[i] : new ItemPositionProvider(position, items[i]));
    }
    column->addLayout(inner);
    return outer;
}

QWidget *generateListView(const QList<QWidget *> &items)
{
    const ScrollColumn list = scrollColumn(QMargins(0, 0, 0, 16));
    list.scroll->setObjectName(u"generatedListView"_s);
    for (QWidget *item : items)
        list.column->addWidget(item);
    // The stretch takes up the height left over, so a short list stays at the top instead of
    // spreading its rows.
    list.column->addStretch(1);
    return list.scroll;
}
