/*
 * Restyles standard Qt widgets on top of Fusion, taking colours from the current theme's scheme
 * and from the widget's palette. Qt first asks for metrics, sizes and sub-rectangles and later
 * asks for the painting, so the numbers used in the two stages have to agree. In the switches, a
 * return means the request is fully answered here, even when nothing is drawn, while a break hands
 * it to Fusion. Edits carrying the materialInner property are left bare, because their surrounding
 * field paints the container.
 */
#include "theme/ApplicationStyle.h"

#include "theme/Colors.h"
#include "theme/Icons.h"
#include "theme/Theme.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTextEdit>

using namespace Qt::StringLiterals;

namespace material
{
    namespace
    {
        // Shared by the measuring and the painting code; changing a value here moves both
        // together.
        constexpr int scrollBarExtent = 10;
        constexpr int scrollBarInset = 2;
        constexpr int scrollBarMinimum = 32;
        constexpr qreal inputRadius = 4;
        constexpr int textEditFrame = 6;
        constexpr int menuItemHeight = 40;
        // A 24 pixel icon and the 12 pixel gap before the label.
        constexpr int menuIconSlot = 24 + 12;
        constexpr int sliderHandle = 20;
        constexpr int trackThickness = 4;

        const ColorScheme &scheme()
        {
            return Theme::instance().scheme();
        }

        /// The toolkit's text field draws its own container around a bare line edit.
        bool isInnerEdit(const QWidget *widget)
        {
            // A widget without the property yields an invalid QVariant, which converts to false,
            // so ordinary edits need no marking.
            return widget && widget->property("materialInner").toBool();
        }

        /// A free-standing text edit; the multi-line input inside a text field
        /// is bare, like its line edit.
        bool isTextEdit(const QWidget *widget)
        {
            // Both casts give null for a null widget, so a true result also guarantees that the
            // pointer may be dereferenced.
            return (qobject_cast<const QPlainTextEdit *>(widget) || qobject_cast<const QTextEdit *>(widget))
                && !isInnerEdit(widget);
        }

        /// A rounded input container: the base colour, an outline, or a thicker
        /// line in the highlight colour while focused.
        void paintInput(QPainter *p, const QRectF &rect, const QStyleOption *option)
        {
            // Reads only the state and the palette from the option; the rectangle comes
            // separately. That lets callers pass a plain QStyleOption with an adjusted state.
            const bool enabled = option->state & QStyle::State_Enabled;
            const bool focused = enabled && (option->state & QStyle::State_HasFocus);
            const QPalette &pal = option->palette;
            p->save();
            p->setRenderHint(QPainter::Antialiasing);
            const qreal width = focused ? 2 : 1;
            // A pen is centred on its path, so the path moves in by half the line width to keep
            // the stroke inside rect. The radius shrinks by the same amount: focused, it is inset
            // by 1 with radius 3, which leaves the outer corner at 4, the same as with the thin
            // line.
            const QRectF inner = rect.adjusted(width / 2, width / 2, -width / 2, -width / 2);
            p->setBrush(pal.brush(QPalette::Base));
            const QColor line = !enabled ? withOpacity(scheme().onSurface, StateOpacity::disabledContainer)
                : focused                ? pal.color(QPalette::Highlight)
                                         : pal.color(QPalette::Mid);
            p->setPen(QPen(line, width));
            p->drawRoundedRect(inner, inputRadius - width / 2, inputRadius - width / 2);
            p->restore();
        }

        // Regions consist of whole pixels, so the curve is flattened and rounded to integer
        // points. The edge is not antialiased.
        QRegion roundedRegion(const QRect &rect, qreal radius)
        {
            QPainterPath path;
            path.addRoundedRect(QRectF(rect), radius, radius);
            return QRegion(path.toFillPolygon().toPolygon());
        }

        // Computes scroll bar parts for both hit testing and painting, so the handle on screen is
        // the one the mouse grabs. For a length of 200, a range of 0 to 300 and a page step of
        // 100, the handle is 100 * 200 / 400 = 50 long. At position 150 it covers 75 to 125, with
        // the page areas filling the rest on either side.
        QRect scrollBarPart(const QStyleOptionSlider *bar, QStyle::SubControl part)
        {
            const QRect r = bar->rect;
            const bool horizontal = bar->orientation == Qt::Horizontal;
            const int length = horizontal ? r.width() : r.height();
            // Widened before subtracting, because the span between two int limits can exceed an
            // int. The product with pageStep below is widened for the same reason.
            const qint64 range = qint64(bar->maximum) - bar->minimum;
            int sliderLength = length;
            if (range > 0) {
                sliderLength = static_cast<int>(qint64(bar->pageStep) * length / (range + bar->pageStep));
                // Long documents would shrink the handle to almost nothing, so it stays at least
                // 32 long. On a bar shorter than that, the lower bound drops to the bar's length
                // to keep the clamp valid.
                sliderLength = std::clamp(sliderLength, std::min(scrollBarMinimum, length), length);
            }
            // The handle can travel only over the length it does not occupy, so that is the span
            // passed here. With an empty range the handle fills the bar and the span is 0.
            const int start = QStyle::sliderPositionFromValue(
                bar->minimum, bar->maximum, bar->sliderPosition, length - sliderLength, bar->upsideDown);
            int from = 0;
            int to = 0;
            switch (part) {
            case QStyle::SC_ScrollBarSlider:
                from = start;
                to = start + sliderLength;
                break;
            case QStyle::SC_ScrollBarSubPage:
                to = start;
                break;
            case QStyle::SC_ScrollBarAddPage:
                from = start + sliderLength;
                to = length;
                break;
            case QStyle::SC_ScrollBarGroove:
                to = length;
                break;
            default:
                // Arrow buttons and the other parts get an empty rectangle, so they take no space
                // and no clicks.
                return {};
            }
            const QRect part_ = horizontal ? QRect(r.x() + from, r.y(), to - from, r.height())
                                           : QRect(r.x(), r.y() + from, r.width(), to - from);
            // Mirrors horizontal bars for right-to-left layouts. A vertical part spans the full
            // width, so mirroring leaves it unchanged.
            return QStyle::visualRect(bar->direction, r, part_);
        }

        /// The label and the shortcut of a menu item's text.
        std::pair<QString, QString> splitMenuText(const QString &text)
        {
            // Qt joins label and shortcut with a tab: "Open\tCtrl+O" gives "Open" and "Ctrl+O".
            // Without a tab the shortcut is empty.
            const qsizetype tab = text.indexOf(u'\t');
            if (tab < 0)
                return { text, {} };
            return { text.left(tab), text.mid(tab + 1) };
        }
    }

    // The proxy takes ownership of the Fusion style, which answers whatever the overrides below
    // pass on.
    ApplicationStyle::ApplicationStyle()
        : QProxyStyle(QStyleFactory::create(u"Fusion"_s))
    {
        setObjectName(u"materialApplicationStyle"_s);
    }

    // Works from the scheme passed in and not from the current theme. The roles matter beyond Qt's
    // own use: paintInput() reads Base, Mid and Highlight, and the tool tip panel reads
    // ToolTipBase.
    QPalette ApplicationStyle::palette(const ColorScheme &s)
    {
        const QColor surface = QColor::fromRgb(s.surface);
        const QColor onSurface = QColor::fromRgb(s.onSurface);
        const QColor disabledText = blend(surface, onSurface, StateOpacity::disabledContent);

        QPalette p;
        p.setColor(QPalette::Window, surface);
        p.setColor(QPalette::WindowText, onSurface);
        p.setColor(QPalette::Base, QColor::fromRgb(s.surfaceContainerLowest));
        p.setColor(QPalette::AlternateBase, QColor::fromRgb(s.surfaceContainerLow));
        p.setColor(QPalette::ToolTipBase, QColor::fromRgb(s.inverseSurface));
        p.setColor(QPalette::ToolTipText, QColor::fromRgb(s.inverseOnSurface));
        p.setColor(QPalette::PlaceholderText, QColor::fromRgb(s.onSurfaceVariant));
        p.setColor(QPalette::Text, onSurface);
        p.setColor(QPalette::Button, QColor::fromRgb(s.surfaceContainerLow));
        p.setColor(QPalette::ButtonText, QColor::fromRgb(s.primary));
        p.setColor(QPalette::BrightText, QColor::fromRgb(s.error));
        p.setColor(QPalette::Light, QColor::fromRgb(s.surfaceBright));
        p.setColor(QPalette::Midlight, QColor::fromRgb(s.outlineVariant));
        p.setColor(QPalette::Mid, QColor::fromRgb(s.outline));
        p.setColor(QPalette::Dark, QColor::fromRgb(s.surfaceDim));
        p.setColor(QPalette::Shadow, QColor::fromRgb(s.shadow));
        p.setColor(QPalette::Highlight, QColor::fromRgb(s.primary));
        p.setColor(QPalette::HighlightedText, QColor::fromRgb(s.onPrimary));
        p.setColor(QPalette::Link, QColor::fromRgb(s.primary));
        p.setColor(QPalette::LinkVisited, QColor::fromRgb(s.tertiary));

        // The calls above set a role for the active, inactive and disabled groups at once. The
        // disabled overrides must therefore come after them, or they would be overwritten.
        for (const auto role :
            { QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::PlaceholderText })
            p.setColor(QPalette::Disabled, role, disabledText);
        p.setColor(QPalette::Disabled, QPalette::Highlight, blend(surface, onSurface, StateOpacity::disabledContainer));
        p.setColor(QPalette::Disabled, QPalette::HighlightedText, disabledText);
        // Selections keep their full colour when the window loses focus.
        p.setColor(QPalette::Inactive, QPalette::Highlight, QColor::fromRgb(s.primary));
        p.setColor(QPalette::Inactive, QPalette::HighlightedText, QColor::fromRgb(s.onPrimary));
        return p;
    }

    void ApplicationStyle::polish(QWidget *widget)
    {
        QProxyStyle::polish(widget);
        // QTipLabel is private to Qt and has no public header to cast with, so it is recognised by
        // class name.
        if (widget->inherits("QTipLabel")) {
            // With the label's own margin of 1: 8 by 4 around body-small text.
            widget->setContentsMargins(7, 3, 7, 3);
        } else if (isTextEdit(widget)) {
            // The frame shows focus; Qt repaints only the viewport on focus changes.
            widget->installEventFilter(this);
        }
    }

    // Mirrors the filter installed in polish(). Removing a filter that was not installed does
    // nothing. Both methods test materialInner when they run, so the property should be set before
    // the widget is polished.
    void ApplicationStyle::unpolish(QWidget *widget)
    {
        if (isTextEdit(widget))
            widget->removeEventFilter(this);
        QProxyStyle::unpolish(widget);
    }

    bool ApplicationStyle::eventFilter(QObject *watched, QEvent *event)
    {
        // Only schedules a repaint; the event is not consumed here and still reaches the edit.
        // Updating the widget itself covers the frame, which lies outside the viewport.
        if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
            if (auto *widget = qobject_cast<QWidget *>(watched))
                widget->update();
        }
        return QProxyStyle::eventFilter(watched, event);
    }

    int ApplicationStyle::pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const
    {
        switch (metric) {
        case PM_ScrollBarExtent:
            return scrollBarExtent;
        case PM_ScrollBarSliderMin:
            return scrollBarMinimum;
        case PM_DefaultFrameWidth:
            // The order matters: text edits are scroll areas too and would get 0 from the next
            // test. An inner text edit fails this test and does end up there, without a frame.
            if (isTextEdit(widget))
                return textEditFrame;
            if (qobject_cast<const QAbstractScrollArea *>(widget))
                return 0;
            // QLineEdit puts this value in the option's lineWidth when it has a frame, and 0 when
            // it has none. The padding and the container below depend on lineWidth > 0, so
            // returning 0 here would strip both from ordinary line edits.
            if (qobject_cast<const QLineEdit *>(widget))
                return 1;
            break;
        // The padding comes from the contents margins set in polish(); a width here would add to
        // it.
        case PM_ToolTipLabelFrameWidth:
            return 0;
        // One pixel for the outline plus the vertical margin of 7 puts the first item 8 below the
        // menu's top edge.
        case PM_MenuPanelWidth:
            return 1;
        case PM_MenuVMargin:
            return 7;
        case PM_MenuHMargin:
            return 0;
        // Length and thickness are equal because the handle is a circle. drawComplexControl()
        // paints it with the same diameter, so the grab area matches.
        case PM_SliderThickness:
        case PM_SliderLength:
        case PM_SliderControlThickness:
            return sliderHandle;
        default:
            break;
        }
        return QProxyStyle::pixelMetric(metric, option, widget);
    }

    int ApplicationStyle::styleHint(
        StyleHint hint, const QStyleOption *option, const QWidget *widget, QStyleHintReturn *returnData) const
    {
        switch (hint) {
        case SH_ToolTip_Mask:
        case SH_Menu_Mask:
            // Top-level popups are opaque windows: the mask rounds their corners.
            if (auto *mask = qstyleoption_cast<QStyleHintReturnMask *>(returnData); mask && option) {
                mask->region = roundedRegion(option->rect, popupRadius);
                return 1;
            }
            return 0;
        // Fully opaque, on a scale of 0 to 255.
        case SH_ToolTipLabel_Opacity:
            return 255;
        default:
            break;
        }
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }

    QRect ApplicationStyle::subElementRect(SubElement element, const QStyleOption *option, const QWidget *widget) const
    {
        switch (element) {
        case SE_LineEditContents:
            // Padding applies only to framed, free-standing edits. An inner edit gets none from
            // here, since its field does the spacing.
            if (auto *frame = qstyleoption_cast<const QStyleOptionFrame *>(option);
                frame && frame->lineWidth > 0 && !isInnerEdit(widget))
                return visualRect(option->direction, option->rect, option->rect.adjusted(8, 1, -8, -1));
            break;
        // Groove and contents share the full rectangle, and the filled part is worked out while
        // painting. The label gets no room, matching CE_ProgressBarLabel, which draws nothing.
        case SE_ProgressBarGroove:
        case SE_ProgressBarContents:
            return option->rect;
        case SE_ProgressBarLabel:
            return {};
        default:
            break;
        }
        return QProxyStyle::subElementRect(element, option, widget);
    }

    QRect ApplicationStyle::subControlRect(
        ComplexControl control, const QStyleOptionComplex *option, SubControl subControl, const QWidget *widget) const
    {
        if (control == CC_ScrollBar) {
            // Qt looks up the part under the mouse through these rectangles. Other controls, such
            // as sliders and spin boxes, keep Fusion's geometry.
            if (auto *bar = qstyleoption_cast<const QStyleOptionSlider *>(option))
                return scrollBarPart(bar, subControl);
        }
        return QProxyStyle::subControlRect(control, option, subControl, widget);
    }

    QSize ApplicationStyle::sizeFromContents(
        ContentsType type, const QStyleOption *option, const QSize &size, const QWidget *widget) const
    {
        switch (type) {
        case CT_LineEdit:
            // Adds more than subElementRect() takes away: contents of 100 by 20 become 118 by 34,
            // and 102 by 32 of that is left for the text after the padding of 8 and 1.
            if (auto *frame = qstyleoption_cast<const QStyleOptionFrame *>(option);
                frame && frame->lineWidth > 0 && !isInnerEdit(widget))
                return size + QSize(18, 14);
            if (isInnerEdit(widget))
                return size;
            break;
        case CT_ProgressBar:
            // The incoming height allows for text, which is not drawn, so it is replaced by the
            // track's thickness.
            return { size.width(), trackThickness };
        case CT_MenuItem:
            if (auto *item = qstyleoption_cast<const QStyleOptionMenuItem *>(option)) {
                // An odd height leaves 8 pixels on each side of the one pixel line.
                if (item->menuItemType == QStyleOptionMenuItem::Separator)
                    return { size.width(), 17 };
                const QFontMetrics metrics(item->font);
                const auto [label, shortcut] = splitMenuText(item->text);
                // Must reserve what CE_MenuItem lays out. A label of 60 with a shortcut of 40 in a
                // menu with icons takes 12 + 60 + 24 + 36 + 32 + 40 = 204.
                int width = 12 + metrics.horizontalAdvance(label) + 24;
                // Both values describe the whole menu, so items without an icon reserve the column
                // as well and the labels line up.
                if (item->maxIconWidth > 0 || item->menuHasCheckableItems)
                    width += menuIconSlot;
                if (!shortcut.isEmpty())
                    width += 32 + metrics.horizontalAdvance(shortcut);
                if (item->menuItemType == QStyleOptionMenuItem::SubMenu)
                    width += 24;
                // The height stays at 40 until the font is taller than 24, then grows with it.
                return { std::max(width, 112), std::max(menuItemHeight, metrics.height() + 16) };
            }
            break;
        default:
            break;
        }
        return QProxyStyle::sizeFromContents(type, option, size, widget);
    }

    void ApplicationStyle::drawPrimitive(
        PrimitiveElement element, const QStyleOption *option, QPainter *painter, const QWidget *widget) const
    {
        const ColorScheme &s = scheme();
        switch (element) {
        case PE_PanelTipLabel: {
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing);
            painter->setPen(Qt::NoPen);
            painter->setBrush(option->palette.brush(QPalette::ToolTipBase));
            painter->drawRoundedRect(QRectF(option->rect), popupRadius, popupRadius);
            painter->restore();
            return;
        }
        // Background and outline are painted in one go, which is why PE_FrameMenu draws nothing.
        // The inset of half a pixel puts the one pixel line on pixel centres, so it stays sharp.
        case PE_PanelMenu: {
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing);
            painter->setBrush(QColor::fromRgb(s.surfaceContainer));
            painter->setPen(QPen(QColor::fromRgb(s.outlineVariant), 1));
            painter->drawRoundedRect(QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5), popupRadius, popupRadius);
            painter->restore();
            return;
        }
        case PE_FrameMenu:
            return;
        case PE_PanelLineEdit:
            // Painting here would put a second container inside the field's own.
            if (isInnerEdit(widget))
                return;
            // Frameless edits, with a lineWidth of 0, fall through to Fusion.
            if (auto *frame = qstyleoption_cast<const QStyleOptionFrame *>(option); frame && frame->lineWidth > 0) {
                paintInput(painter, QRectF(option->rect), option);
                return;
            }
            break;
        // The outline is already part of paintInput() in PE_PanelLineEdit.
        case PE_FrameLineEdit:
            return;
        case PE_Frame:
            if (isTextEdit(widget)) {
                // Focus is read from the widget and added to a copy, since the option is const.
                // The copy drops any subclass data, but paintInput() needs only the base members.
                // The event filter makes sure this runs again when focus changes.
                QStyleOption focused = *option;
                if (widget->hasFocus())
                    focused.state |= State_HasFocus;
                paintInput(painter, QRectF(option->rect), &focused);
                return;
            }
            // Other scroll areas report a frame width of 0, so there is no border to paint.
            if (qobject_cast<const QAbstractScrollArea *>(widget))
                return;
            break;
        default:
            break;
        }
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }

    void ApplicationStyle::drawControl(
        ControlElement element, const QStyleOption *option, QPainter *painter, const QWidget *widget) const
    {
        const ColorScheme &s = scheme();
        switch (element) {
        case CE_ShapedFrame:
            // Goes straight to PE_Frame, whatever the frame's shape, so the cases in
            // drawPrimitive() decide. Calling through proxy() lets a style wrapped around this one
            // step in.
            if (isTextEdit(widget) || qobject_cast<const QAbstractScrollArea *>(widget)) {
                proxy()->drawPrimitive(PE_Frame, option, painter, widget);
                return;
            }
            break;
        case CE_MenuItem:
            if (auto *item = qstyleoption_cast<const QStyleOptionMenuItem *>(option)) {
                painter->save();
                const QRect r = item->rect;
                if (item->menuItemType == QStyleOptionMenuItem::Separator) {
                    painter->fillRect(QRect(r.left(), r.center().y(), r.width(), 1), QColor::fromRgb(s.outlineVariant));
                    painter->restore();
                    return;
                }
                const bool enabled = item->state & State_Enabled;
                // A disabled item can still be selected with the keyboard or mouse, but shows no
                // highlight.
                const bool selected = enabled && (item->state & State_Selected);
                const QColor content
                    = enabled ? QColor::fromRgb(s.onSurface) : withOpacity(s.onSurface, StateOpacity::disabledContent);
                // Used for the check, the shortcut and the submenu arrow. In a disabled item it
                // equals the faded label colour.
                const QColor secondary = enabled ? QColor::fromRgb(s.onSurfaceVariant) : content;
                if (selected)
                    painter->fillRect(r, withOpacity(s.onSurface, StateOpacity::hover));

                // Positions are worked out as if left to right, and visualRect() mirrors each
                // rectangle within the item just before it is used.
                int x = r.left() + 12;
                if (item->maxIconWidth > 0 || item->menuHasCheckableItems) {
                    const QRect slot(x, r.center().y() - 12, 24, 24);
                    // A checked item shows the check in place of its own icon, as both share the
                    // slot.
                    if (item->checkType != QStyleOptionMenuItem::NotCheckable && item->checked) {
                        Icons::paint(*painter, visualRect(item->direction, r, slot), Icon::check, secondary);
                    } else if (!item->icon.isNull()) {
                        // Leaves a 20 pixel icon centred in the 24 pixel slot.
                        const QRect iconRect = visualRect(item->direction, r, slot.adjusted(2, 2, -2, -2));
                        item->icon.paint(painter, iconRect, Qt::AlignCenter, enabled ? QIcon::Normal : QIcon::Disabled);
                    }
                    // Advances even when the slot stayed empty, to keep labels aligned with those
                    // of neighbouring items.
                    x += menuIconSlot;
                }
                const auto [label, shortcut] = splitMenuText(item->text);
                const int trailing = item->menuItemType == QStyleOptionMenuItem::SubMenu ? 12 + 24 : 24;
                painter->setFont(item->font);
                painter->setPen(content);
                // Label and shortcut share this rectangle and are pushed to opposite ends. Nothing
                // is elided, so they stay apart only because sizeFromContents() reserved a gap
                // between them.
                const QRect textRect(x, r.top(), r.right() - trailing - x, r.height());
                const int flags = Qt::AlignVCenter | Qt::TextShowMnemonic | Qt::TextSingleLine;
                painter->drawText(visualRect(item->direction, r, textRect), flags | Qt::AlignLeft, label);
                if (!shortcut.isEmpty()) {
                    painter->setPen(secondary);
                    painter->drawText(visualRect(item->direction, r, textRect), flags | Qt::AlignRight, shortcut);
                }
                if (item->menuItemType == QStyleOptionMenuItem::SubMenu) {
                    // Mirroring moves the arrow's box but does not flip the glyph, so the chevron
                    // is chosen by direction.
                    const bool rtl = item->direction == Qt::RightToLeft;
                    const QRect arrow(r.right() - 12 - 20, r.center().y() - 10, 20, 20);
                    Icons::paint(*painter, visualRect(item->direction, r, arrow),
                        rtl ? Icon::chevronLeft : Icon::chevronRight, secondary);
                }
                painter->restore();
                return;
            }
            break;
        case CE_ProgressBarGroove:
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing);
            painter->setPen(Qt::NoPen);
            painter->setBrush(QColor::fromRgb(s.secondaryContainer));
            painter->drawRoundedRect(QRectF(option->rect), trackThickness / 2.0, trackThickness / 2.0);
            painter->restore();
            return;
        case CE_ProgressBarContents:
            if (auto *bar = qstyleoption_cast<const QStyleOptionProgressBar *>(option)) {
                const QRect r = bar->rect;
                // Qt marks a busy bar with both limits at 0. It gets a fixed 30 percent chunk, and
                // testing it first avoids a division by the empty range.
                const bool busy = bar->minimum == 0 && bar->maximum == 0;
                const qint64 range = qint64(bar->maximum) - bar->minimum;
                // A value of 50 in 0 to 200 gives 0.25, or 100 pixels of a 400 wide bar. After a
                // reset, QProgressBar's value lies below the minimum, and the clamp turns that
                // into an empty bar.
                const qreal fraction = busy ? 0.3
                    : range > 0 ? std::clamp(static_cast<qreal>(qint64(bar->progress) - bar->minimum) / range, 0.0, 1.0)
                                : 0.0;
                const bool horizontal = bar->state & State_Horizontal;
                QRectF chunk = QRectF(r);
                if (horizontal)
                    chunk.setWidth(r.width() * fraction);
                else
                    chunk.setTop(r.bottom() + 1 - r.height() * fraction);
                // Either inverted appearance or a right-to-left layout moves the fill to the right
                // end; the two together cancel out.
                if (horizontal && (bar->invertedAppearance != (bar->direction == Qt::RightToLeft)))
                    chunk.moveRight(r.right() + 1);
                painter->save();
                painter->setRenderHint(QPainter::Antialiasing);
                painter->setPen(Qt::NoPen);
                painter->setBrush(QColor::fromRgb(s.primary));
                painter->drawRoundedRect(chunk, trackThickness / 2.0, trackThickness / 2.0);
                painter->restore();
                return;
            }
            break;
        case CE_ProgressBarLabel:
            return;
        default:
            break;
        }
        QProxyStyle::drawControl(element, option, painter, widget);
    }

    void ApplicationStyle::drawComplexControl(
        ComplexControl control, const QStyleOptionComplex *option, QPainter *painter, const QWidget *widget) const
    {
        const ColorScheme &s = scheme();
        switch (control) {
        case CC_ScrollBar:
            if (auto *bar = qstyleoption_cast<const QStyleOptionSlider *>(option)) {
                const QRect handle = scrollBarPart(bar, SC_ScrollBarSlider);
                // No groove is painted, so a bar with nothing to scroll stays blank.
                if (handle.isEmpty() || bar->minimum == bar->maximum)
                    return;
                // The hover or press must be on the handle itself; the mouse over the empty track
                // does not darken it.
                const bool hot
                    = (bar->activeSubControls & SC_ScrollBarSlider) && (bar->state & (State_MouseOver | State_Sunken));
                // The inset makes the visible handle thinner than the area that can be grabbed: a
                // 10 wide bar shows a handle 6 wide with a radius of 3.
                const QRectF r
                    = QRectF(handle).adjusted(scrollBarInset, scrollBarInset, -scrollBarInset, -scrollBarInset);
                const qreal radius = std::min(r.width(), r.height()) / 2;
                painter->save();
                painter->setRenderHint(QPainter::Antialiasing);
                painter->setPen(Qt::NoPen);
                painter->setBrush(withOpacity(s.onSurfaceVariant, hot ? 0.62 : 0.38));
                painter->drawRoundedRect(r, radius, radius);
                painter->restore();
                return;
            }
            break;
        case CC_Slider:
            if (auto *slider = qstyleoption_cast<const QStyleOptionSlider *>(option)) {
                const bool enabled = slider->state & State_Enabled;
                const bool horizontal = slider->orientation == Qt::Horizontal;
                const QRect handle = proxy()->subControlRect(CC_Slider, slider, SC_SliderHandle, widget);
                const QRectF r = QRectF(slider->rect);
                const QPointF centre = QRectF(handle).center();
                const qreal half = sliderHandle / 2.0;
                // Half a handle is left free at both ends so that the circle stays inside the
                // widget at the limits. A 200 wide slider has a track from 10 to 190.
                QRectF track = horizontal
                    ? QRectF(r.left() + half, centre.y() - trackThickness / 2.0, r.width() - 2 * half, trackThickness)
                    : QRectF(centre.x() - trackThickness / 2.0, r.top() + half, trackThickness, r.height() - 2 * half);
                // Starts as the whole track and is cut at the handle's centre, where the circle
                // painted last hides the join.
                QRectF active = track;
                const bool fromEnd
                    = horizontal ? (slider->upsideDown != (slider->direction == Qt::RightToLeft)) : !slider->upsideDown;
                if (horizontal) {
                    if (fromEnd)
                        active.setLeft(centre.x());
                    else
                        active.setRight(centre.x());
                } else {
                    if (fromEnd)
                        active.setTop(centre.y());
                    else
                        active.setBottom(centre.y());
                }
                const QColor on
                    = enabled ? QColor::fromRgb(s.primary) : withOpacity(s.onSurface, StateOpacity::disabledContent);
                const QColor off = enabled ? QColor::fromRgb(s.secondaryContainer)
                                           : withOpacity(s.onSurface, StateOpacity::disabledContainer);
                painter->save();
                painter->setRenderHint(QPainter::Antialiasing);
                painter->setPen(Qt::NoPen);
                painter->setBrush(off);
                painter->drawRoundedRect(track, trackThickness / 2.0, trackThickness / 2.0);
                painter->setBrush(on);
                painter->drawRoundedRect(active, trackThickness / 2.0, trackThickness / 2.0);
                // Set after the active track is painted, so hover and focus lighten only the
                // handle.
                if ((slider->state & (State_MouseOver | State_HasFocus)) && enabled)
                    painter->setBrush(on.lighter(110));
                painter->drawEllipse(centre, half, half);
                painter->restore();
                return;
            }
            break;
        case CC_SpinBox:
            if (auto *spin = qstyleoption_cast<const QStyleOptionSpinBox *>(option)) {
                // The container surrounds the text and the arrows as one field. With the frame
                // switched off, only the arrows are painted.
                if (spin->frame)
                    paintInput(painter, QRectF(spin->rect), spin);
                const QColor arrow = (spin->state & State_Enabled)
                    ? QColor::fromRgb(s.onSurfaceVariant)
                    : withOpacity(s.onSurface, StateOpacity::disabledContent);
                // Draws one arrow in the rectangle Fusion assigns to it. When the value cannot
                // step that way, for example up at the maximum, the arrow is painted with the
                // disabled opacity.
                const auto paintArrow = [&](SubControl part, Icon icon, QAbstractSpinBox::StepEnabledFlag step) {
                    const QRect r = proxy()->subControlRect(CC_SpinBox, spin, part, widget);
                    if (r.isEmpty() || spin->buttonSymbols == QAbstractSpinBox::NoButtons)
                        return;
                    Icons::paint(*painter, QRectF(r), icon,
                        (spin->stepEnabled & step) ? arrow : withOpacity(arrow, StateOpacity::disabledContent));
                };
                paintArrow(SC_SpinBoxUp, Icon::expandLess, QAbstractSpinBox::StepUpEnabled);
                paintArrow(SC_SpinBoxDown, Icon::expandMore, QAbstractSpinBox::StepDownEnabled);
                return;
            }
            break;
        default:
            break;
        }
        // Reached for other controls, and when the option is not of the type its control expects.
        QProxyStyle::drawComplexControl(control, option, painter, widget);
    }
}
