/*
 * Opens a popup anchored to a widget and supplies the sliding menu that can fill it.
 * CommonPopupBox::open builds fresh content, wraps it in a CommonPopupRoute and hands the route a
 * callback for the anchor, which the route asks again each time it lays out its surface.
 * OverflowAwareLayout::place turns that anchor into a top-left corner inside the window. In a
 * menu, each CommonPopupMenuLevel holds its entries and, once an entry with sub-items is pressed,
 * a nested level of the same type. A press on a plain entry dismisses the enclosing overlay and
 * then runs the entry's callback.
 */
#include "widgets/CommonPopup.h"

#include <QAbstractButton>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QVBoxLayout>

#include "common/Utils.h"
#include "controls/Ink.h"
#include "internal/TextFit.h"
#include "motion/Easing.h"
#include "overlays/OverlaySurface.h"
#include "theme/Icons.h"
#include "theme/Theme.h"
#include "theme/TypeScale.h"
#include "widgets/Ancestors.h"
#include "widgets/FillWith.h"
#include "widgets/Transitions.h"
#include "widgets/WidgetExt.h"

using namespace Qt::StringLiterals;

namespace
{
    // Space kept free after the label. sizeHint() and paintEvent() must both count it, or labels
    // would be cut although the entry asked for enough room.
    constexpr int popupEntryRightPadding = 64;
    constexpr int popupEntryIconSize = 19;
    constexpr int popupEntryIconGap = 16;

    /// One entry of a popup menu: icon and label, full width.
    class PopupMenuEntry final : public QAbstractButton
    {
    public:
        PopupMenuEntry(const PopupMenuItemData &item, int minWidth, int padding, int fontSize, QWidget *parent)
            : QAbstractButton(parent)
            , m_ink(new material::Ink(this))
            , m_icon(item.icon)
            , m_danger(item.danger)
            , m_minWidth(minWidth)
            , m_padding(padding)
        {
            setText(item.label);
            QFont f = material::TypeScale::font(material::TextStyle::bodyMedium);
            f.setPixelSize(fontSize);
            setFont(f);
            setCursor(Qt::PointingHandCursor);
            setFocusPolicy(Qt::StrongFocus);
            setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
            m_ink->setFocusRingEnabled(false);
        }

        // The width adds up padding, icon with gap, label and trailing space, but never falls
        // below m_minWidth. With padding 16, an icon and a label 80 wide: 16 + 35 + 80 + 64 = 195,
        // raised to 200 for a minimum of 200. Fractions round up so the text is not short of a
        // pixel.
        QSize sizeHint() const override
        {
            const QFontMetricsF fm(font());
            const qreal icon = m_icon ? popupEntryIconSize + popupEntryIconGap : 0;
            const qreal w = m_padding + icon + fm.horizontalAdvance(text()) + popupEntryRightPadding;
            const qreal h = 2 * m_padding + std::max<qreal>(fm.height(), m_icon ? popupEntryIconSize : 0);
            return { std::max(m_minWidth, static_cast<int>(std::ceil(w))), static_cast<int>(std::ceil(h)) };
        }

        [[nodiscard]] QColor foreground() const
        {
            const auto &s = material::Theme::instance().scheme();
            QColor color = QColor::fromRgb(m_danger ? s.onError : s.onSurface);
            // About 30 % opacity marks an entry that can't be pressed; icon and label share this
            // colour.
            if (!isEnabled())
                color.setAlpha(0x4D);
            return color;
        }

        [[nodiscard]] QColor background() const
        {
            const auto &s = material::Theme::instance().scheme();
            return QColor::fromRgb(m_danger ? s.error : s.surfaceContainer);
        }

    protected:
        void paintEvent(QPaintEvent *) override
        {
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            QPainterPath shape;
            shape.addRect(QRectF(rect()));
            p.fillPath(shape, background());
            const QColor fg = foreground();
            if (isEnabled())
                m_ink->paint(p, shape, fg);
            const bool rtl = layoutDirection() == Qt::RightToLeft;
            // x is the distance from the leading edge, mirrored only when a rectangle is made. At
            // width 200 with padding 16 and an icon, x becomes 51 and the label gets 200 − 51 − 64
            // = 85. Right to left, the icon then starts at 165 and the label at 64.
            qreal x = m_padding;
            if (m_icon) {
                const QRectF r(rtl ? width() - x - popupEntryIconSize : x, (height() - popupEntryIconSize) / 2.0,
                    popupEntryIconSize, popupEntryIconSize);
                material::Icons::paint(p, r, material::Icons::fromCodePoint(*m_icon), fg);
                x += popupEntryIconSize + popupEntryIconGap;
            }
            // An entry squeezed below its paddings would give a negative width, so it stops at 0.
            const qreal w = std::max<qreal>(0, width() - x - popupEntryRightPadding);
            p.setFont(font());
            p.setPen(fg);
            p.drawText(QRectF(rtl ? width() - x - w : x, 0, w, height()),
                Qt::AlignVCenter | (rtl ? Qt::AlignRight : Qt::AlignLeft),
                material::fitText(QFontMetricsF(font()), text(), w));
        }

    private:
        material::Ink *m_ink;
        std::optional<char32_t> m_icon;
        bool m_danger;
        int m_minWidth;
        int m_padding;
    };

    class PopupMenuDivider final : public QWidget
    {
    public:
        explicit PopupMenuDivider(QWidget *parent = nullptr)
            : QWidget(parent)
        {
            setFixedHeight(1);
            setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        }

    protected:
        void paintEvent(QPaintEvent *) override
        {
            QPainter p(this);
            p.fillRect(rect(), QColor::fromRgb(material::Theme::instance().scheme().outlineVariant));
        }
    };

    QColor popupMutedColor()
    {
        return WidgetExt::withAlpha(QColor::fromRgb(material::Theme::instance().scheme().onSurfaceVariant), 0xCC);
    }

    /// The back chevron of a sub-menu: 18 px glyph, 8 px padding, no minimum size.
    class PopupBackButton final : public QAbstractButton
    {
    public:
        explicit PopupBackButton(QWidget *parent = nullptr)
            : QAbstractButton(parent)
        {
            setCursor(Qt::PointingHandCursor);
        }

        // The 18 px glyph plus 8 px on both sides, matching the rectangle used in paintEvent().
        QSize sizeHint() const override { return { 34, 34 }; }

    protected:
        void paintEvent(QPaintEvent *) override
        {
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            material::Icons::paint(p, QRectF(8, 8, 18, 18), material::Icon::arrowBackIosNew, popupMutedColor(),
                layoutDirection() == Qt::RightToLeft);
        }
    };

    material::Overlay *popupOverlayOf(QWidget *widget)
    {
        return selfOrAncestor<material::Overlay>(widget);
    }
}

QPointF OverflowAwareLayout::place(const QPointF &offset, const QSizeF &child, const QSizeF &space)
{
    // A negative upper bound means the child doesn't fit with its margin. It is handled apart
    // because std::clamp is undefined when the upper bound lies below the lower one.
    const auto clampAxis
        = [](qreal value, qreal upper) { return upper < 0 ? 0.0 : std::clamp<qreal>(value, 0, upper); };
    // For an 800 wide space and a 200 wide child, x may reach 800 − 16 − 200 = 584. An anchor at x
    // 400 gives 200; one at 790 would give 590 and is held at 584, so the right edge stops at 784.
    return { clampAxis(offset.x() - child.width(), space.width() - edgeMargin - child.width()),
        clampAxis(offset.y(), space.height() - edgeMargin - child.height()) };
}

CommonPopupRoute::CommonPopupRoute(QWidget *content, std::function<QPointF()> anchor, QWidget *parent)
    : material::Overlay(parent)
    , m_anchor(std::move(anchor))
    , m_label(Utils::id())
{
    setObjectName(u"commonPopupRoute"_s);
    setSnapshotAnimation(true);
    setBarrierColor(Qt::transparent);
    // The back-out curve is applied to the raw value, forwards and backwards alike.
    setLinearMotion(std::chrono::milliseconds(durationMs), std::chrono::milliseconds(durationMs));
    // Only the menu gets a card from the surface. Other content sits on a transparent, square,
    // flat surface and has to draw its own background.
    const bool menu = qobject_cast<CommonPopupMenu *>(content) != nullptr;
    if (menu) {
        surface()->setColorRole(&material::ColorScheme::surfaceContainer);
        surface()->setCornerRadius(CommonPopupMenu::cornerRadius);
        surface()->setElevation(5);
    } else {
        surface()->setColor(QColor(Qt::transparent));
        surface()->setCornerRadius(0);
        surface()->setElevation(0);
    }
    surface()->setContent(content);
    // Lets eventFilter() notice when the content's layout changes, for example when a sub-menu
    // replaces the list.
    if (content)
        content->installEventFilter(this);
}

QWidget *CommonPopupRoute::content() const
{
    return surface()->content();
}

// The input is held within 0 … 1, but the result isn't: a back-out curve overshoots 1 before it
// settles. Callers that need a bounded value must clamp it themselves, as snapshotOpacity() does.
qreal CommonPopupRoute::curve(qreal t)
{
    static const QEasingCurve backOut = material::Easing::easeOutBack();
    return backOut.valueForProgress(std::clamp<qreal>(t, 0, 1));
}

// The shift is added before placing, so the popup's right edge lands 48 px right of the anchor and
// its top 8 px above it, if the window has room. An anchor at (500, 20) and a 200 wide popup give
// a left edge of 348 and a top of 12.
QRect CommonPopupRoute::popupGeometry() const
{
    const material::OverlaySurface *s = surface();
    const QSize size = s->sizeHint().expandedTo(s->minimumSizeHint());
    const QPointF topLeft = OverflowAwareLayout::place(anchor() + anchorShift, QSizeF(size), QSizeF(this->size()));
    return { topLeft.toPoint(), size };
}

// The progress value is ignored: the surface has its final geometry throughout, and the movement
// comes from snapshotTransform() alone.
void CommonPopupRoute::layoutSurface(qreal)
{
    surface()->setGeometry(popupGeometry());
}

QTransform CommonPopupRoute::snapshotTransform(qreal t, const QRectF &r) const
{
    // Grows from the top right corner while it slides the last 2 % of its height down.
    const qreal v = curve(t);
    // The scaling is applied first and the shift second, so the shift is in unscaled pixels. A
    // surface 300 high starts 6 px too high at v = 0 and reaches its place at v = 1.
    return material::scaledAbout(r.topRight(), v) * QTransform::fromTranslate(0, (v - 1.0) * 0.02 * r.height());
}

qreal CommonPopupRoute::snapshotOpacity(qreal t) const
{
    return std::clamp<qreal>(curve(t), 0, 1);
}

// Places the surface again when the content's size may have changed. The event is only observed
// and still goes to the base class.
bool CommonPopupRoute::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == content() && event->type() == QEvent::LayoutRequest)
        layoutSurface(progress());
    return material::Overlay::eventFilter(watched, event);
}

CommonPopupBox::CommonPopupBox(
    std::function<QWidget *(Open open)> targetBuilder, std::function<QWidget *()> popup, QWidget *parent)
    : QWidget(parent)
    , m_popup(std::move(popup))
{
    setObjectName(u"commonPopupBox"_s);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The callback given to the target may be kept and called after the box is gone, so it holds a
    // guarded pointer and then does nothing.
    QPointer<CommonPopupBox> self(this);
    if (targetBuilder) {
        m_target = targetBuilder([self](QPointF offset) {
            if (self)
                self->open(offset);
        });
    }
    if (m_target)
        layout->addWidget(m_target);
}

// Without a target, because none was built or it has been deleted, the box's own corner serves as
// the anchor.
QPointF CommonPopupBox::anchor() const
{
    const QWidget *window = this->window();
    const QWidget *from = m_target ? static_cast<const QWidget *>(m_target) : this;
    return QPointF(from->mapTo(window, QPoint(0, 0))) + m_offset;
}

void CommonPopupBox::open(QPointF offset)
{
    // At most one popup is open per box; a second call while the route exists changes nothing, not
    // even the offset.
    if (m_route || !m_popup)
        return;
    QWidget *content = m_popup();
    if (!content)
        return;
    // Must be set before the route opens, since anchor() adds it whenever the route lays itself
    // out.
    m_offset = offset;
    QPointer<CommonPopupBox> self(this);
    auto *route = new CommonPopupRoute(content, [self] { return self ? self->anchor() : QPointF(); });
    m_route = route;
    // Clearing the pointer on close lets open() work again even if the route object still exists
    // for a while.
    connect(route, &material::Overlay::closed, this, [this] { m_route = nullptr; });
    route->open(this);
}

CommonPopupMenuLevel::CommonPopupMenuLevel(
    const QList<PopupMenuItemData> &items, int minWidth, int itemPadding, int fontSize, QWidget *parent)
    : QWidget(parent)
    , m_minWidth(minWidth)
    , m_itemPadding(itemPadding)
    , m_fontSize(fontSize)
    , m_list(new QWidget)
    , m_subHolder(new QWidget)
{
    setObjectName(u"popupMenuLevel"_s);
    auto *column = new QVBoxLayout(m_list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    for (qsizetype i = 0; i < items.size(); ++i) {
        column->addWidget(buildEntry(items[i]));
        // Dividers go between entries only: three items get two.
        if (i + 1 < items.size())
            column->addWidget(new PopupMenuDivider);
    }
    auto *subColumn = new QVBoxLayout(m_subHolder);
    subColumn->setContentsMargins(0, 0, 0, 0);
    subColumn->setSpacing(0);
    m_switch = new AnimatedCrossSlide(m_list, m_subHolder, CrossSlideState::showFirst, this);
    fillWith(this, m_switch);
}

QWidget *CommonPopupMenuLevel::buildEntry(const PopupMenuItemData &item)
{
    auto *entry = new PopupMenuEntry(item, m_minWidth, m_itemPadding, m_fontSize, nullptr);
    // The number is taken before the entry is appended, so names count from 0:
    // popupMenuEntry0Button is the first.
    entry->setObjectName(u"popupMenuEntry%1Button"_s.arg(m_entries.size()));
    const bool hasSub = !item.subItems.isEmpty();
    // An entry with neither sub-items nor a callback has nothing to do and is shown disabled.
    entry->setEnabled(hasSub || static_cast<bool>(item.onPressed));
    m_entries.append(entry);
    // The item is captured by value, so the list passed to the constructor need not outlive it.
    // Sub-items take precedence: such an entry opens them and its own onPressed is not called.
    connect(entry, &QAbstractButton::clicked, this, [this, item, hasSub] {
        if (hasSub) {
            openSubMenu(item);
            return;
        }
        if (material::Overlay *route = popupOverlayOf(this))
            route->dismiss();
        if (item.onPressed)
            item.onPressed();
    });
    return entry;
}

// The sub-menu page is built anew on each opening, so whatever the holder kept from an earlier one
// is cleared first.
void CommonPopupMenuLevel::openSubMenu(const PopupMenuItemData &item)
{
    WidgetExt::clearLayout(m_subHolder);
    m_subTitle = item.label;
    auto *header = new QWidget;
    header->setObjectName(u"popupSubMenuHeader"_s);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(8, 6, 0, 2);
    row->setSpacing(4);
    auto *back = new PopupBackButton;
    back->setObjectName(u"popupSubMenuBackButton"_s);
    connect(back, &QAbstractButton::clicked, this, &CommonPopupMenuLevel::closeSubMenu);
    row->addWidget(back);
    if (!item.label.isEmpty()) {
        auto *title = new QLabel(item.label);
        title->setFont(material::TypeScale::font(material::TextStyle::bodySmall));
        QPalette palette = title->palette();
        palette.setColor(QPalette::WindowText, popupMutedColor());
        title->setPalette(palette);
        row->addWidget(title);
    }
    row->addStretch(1);
    // The nested level inherits the sizes of this one and can nest further. Its entries look for
    // the overlay through their ancestors, so a plain entry at any depth closes the whole popup.
    m_subLevel = new CommonPopupMenuLevel(item.subItems, m_minWidth, m_itemPadding, m_fontSize);
    m_subHolder->layout()->addWidget(header);
    m_subHolder->layout()->addWidget(m_subLevel);
    m_showingSub = true;
    m_switch->setCrossSlideState(CrossSlideState::showSecond);
    updateGeometry();
}

// Only switches back. The header and the nested level stay in the holder until the next
// openSubMenu(), so there is still something to show while they slide out.
void CommonPopupMenuLevel::closeSubMenu()
{
    m_showingSub = false;
    m_switch->setCrossSlideState(CrossSlideState::showFirst);
}

CommonPopupMenu::CommonPopupMenu(const QList<PopupMenuItemData> &items, QWidget *parent)
    : QWidget(parent)
    , m_level(new CommonPopupMenuLevel(items, minWidth, itemPadding, fontSize, this))
{
    setObjectName(u"commonPopupMenu"_s);
    fillWith(this, m_level);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void CommonPopupMenu::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The entries paint edge to edge; the card's rounded corners clip them.
    QPainterPath shape;
    // The mask is in widget coordinates, so it has to be rebuilt for every size. Its radius is the
    // one the route gives the surface, which keeps both outlines together.
    shape.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    setMask(QRegion(shape.toFillPolygon().toPolygon()));
}
