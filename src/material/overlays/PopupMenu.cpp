/*
 * Builds a column of button rows and separators as the content of a popup, which closes with the
 * index of the chosen row as its result. Rows size and paint themselves with theme colours,
 * mirrored for right-to-left layouts. A click first starts the closing and then queues the item's
 * action on the event loop. Opening ties the menu to the lower edge of its anchor, and the up and
 * down keys move the focus between rows.
 */
#include "overlays/PopupMenu.h"

#include "controls/Ink.h"
#include "internal/TextFit.h"
#include "overlays/OverlaySurface.h"
#include "theme/Theme.h"
#include "theme/TypeScale.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace material
{
    namespace
    {
        // One menu entry, drawn entirely by hand: an optional icon at the leading edge, the label,
        // and a check mark at the trailing edge. It copies what it needs from the item, so later
        // changes to that item do not reach the row.
        class MenuRow final : public QAbstractButton
        {
        public:
            MenuRow(const MenuItem &item, QWidget *parent)
                : QAbstractButton(parent)
                , m_ink(new Ink(this))
                , m_icon(item.icon)
                , m_destructive(item.destructive)
            {
                setText(item.text);
                setEnabled(item.enabled);
                // Checkable for accessibility; choosing an item never changes its mark.
                setCheckable(item.checked);
                setChecked(item.checked);
                setFont(TypeScale::font(TextStyle::labelLarge));
                setFocusPolicy(Qt::StrongFocus);
                setCursor(Qt::PointingHandCursor);
                // Focus is shown as a fill over the whole row in paintEvent instead.
                m_ink->setFocusRingEnabled(false);
            }

            QSize sizeHint() const override
            {
                const int icon = m_icon ? 24 + 12 : 0;
                const int check = isChecked() ? 12 + 24 : 0;
                // An icon or a check mark each adds 24 plus a gap of 12. A text 100 wide with an
                // icon gives 12 + 36 + 100 + 24 = 172. Beyond 280 the row stops growing, and
                // paintEvent fits the text to the room left.
                return { std::clamp(12 + icon + textWidth(QFontMetricsF(font()), text()) + check + 24, 112, 280), 48 };
            }

        protected:
            // The base class would toggle a checkable button on each click.
            void nextCheckState() override { }

            void paintEvent(QPaintEvent *) override
            {
                const ColorScheme &s = Theme::instance().scheme();
                const bool enabled = isEnabled();
                const bool checked = isChecked();
                // The first match decides: disabled comes before destructive, and destructive
                // before checked. A checked destructive row thus keeps the error colour on its
                // filled background.
                const QColor label = !enabled ? withOpacity(s.onSurface, StateOpacity::disabledContent)
                    : m_destructive           ? QColor::fromRgb(s.error)
                    : checked                 ? QColor::fromRgb(s.onSecondaryContainer)
                                              : QColor::fromRgb(s.onSurface);
                const QColor icon = !enabled ? label
                    : m_destructive          ? QColor::fromRgb(s.error)
                    : checked                ? QColor::fromRgb(s.onSecondaryContainer)
                                             : QColor::fromRgb(s.onSurfaceVariant);
                QPainter p(this);
                QPainterPath shape;
                shape.addRect(QRectF(rect()));
                if (checked && enabled)
                    p.fillPath(shape, QColor::fromRgb(s.secondaryContainer));
                // Ink and focus are painted over the checked fill but before icon and text, which
                // therefore stay on top.
                m_ink->paint(p, shape, label);
                if (m_ink->hasVisibleFocus())
                    p.fillPath(shape, withOpacity(s.onSurface, StateOpacity::focus));

                const bool rtl = layoutDirection() == Qt::RightToLeft;
                qreal x = 12;
                if (m_icon) {
                    // x is the distance from the leading edge, so right-to-left layouts measure it
                    // from the right: in a row 200 wide, 12 puts the icon at 200 - 12 - 24 = 164.
                    const QRectF r(rtl ? width() - x - 24 : x, (height() - 24) / 2.0, 24, 24);
                    Icons::paint(p, r, *m_icon, icon, rtl && Icons::isDirectional(*m_icon));
                    x += 24 + 12;
                }
                qreal trailing = 12;
                if (checked) {
                    const QRectF r(rtl ? 12 : width() - 12 - 24, (height() - 24) / 2.0, 24, 24);
                    Icons::paint(p, r, Icon::check, icon);
                    trailing += 24 + 12;
                }
                // What remains between the icon and the check mark: a row 200 wide with both has
                // 200 - 48 - 48 = 104. The floor of 0 keeps a very narrow row from producing a
                // negative width.
                const qreal w = std::max<qreal>(0, width() - x - trailing);
                p.setFont(font());
                p.setPen(label);
                p.drawText(QRectF(rtl ? width() - x - w : x, 0, w, height()),
                    Qt::AlignVCenter | (rtl ? Qt::AlignRight : Qt::AlignLeft),
                    fitText(QFontMetricsF(font()), text(), w));
            }

        private:
            Ink *m_ink;
            std::optional<Icon> m_icon;
            bool m_destructive;
        };

        class MenuSeparator final : public QWidget
        {
        public:
            explicit MenuSeparator(QWidget *parent)
                : QWidget(parent)
            {
                // Leaves 8 pixels above and below the one-pixel line drawn at y = 8.
                setFixedHeight(17);
            }

        protected:
            void paintEvent(QPaintEvent *) override
            {
                QPainter p(this);
                p.fillRect(QRect(0, 8, width(), 1), Theme::instance().color(&ColorScheme::outlineVariant));
            }
        };
    }

    PopupMenu::PopupMenu(QWidget *parent)
        : Popup(parent)
        , m_list(new QWidget)
        , m_layout(new QVBoxLayout(m_list))
    {
        setObjectName(u"materialPopupMenu"_s);
        surface()->setCornerRadius(4);
        m_layout->setContentsMargins(0, 8, 0, 8);
        m_layout->setSpacing(0);
        // The list is created without a parent; adding it to the surface's layout gives it one,
        // and with it an owner.
        setContent(m_list);
    }

    int PopupMenu::addItem(const MenuItem &item)
    {
        auto *row = new MenuRow(item, m_list);
        // Only items are counted, so an item, a separator and another item get the indices 0 and
        // 1. The index also goes into the object name and is the menu's result.
        const int index = m_count++;
        row->setObjectName(u"menuItem%1Button"_s.arg(index));
        m_layout->addWidget(row);
        connect(row, &QAbstractButton::clicked, this, [this, index, action = item.onTriggered] {
            // Rows can still be clicked while the menu is closing; such a click must not run the
            // action again.
            if (!isOpen())
                return;
            // The menu deletes itself once closed, and a timer whose context is gone drops its
            // call. The action is therefore tied to the parent where there is one, and to the menu
            // only without it.
            dismiss(index);
            // The action runs after the menu has started closing, from the event
            // loop, so it may open another overlay or delete the anchor.
            if (action)
                QTimer::singleShot(0, parentWidget() ? parentWidget() : static_cast<QObject *>(this), action);
        });
        return index;
    }

    int PopupMenu::addItem(const QString &text, std::optional<Icon> icon, std::function<void()> onTriggered)
    {
        return addItem(MenuItem { text, icon, std::move(onTriggered), true, false });
    }

    void PopupMenu::addSeparator()
    {
        m_layout->addWidget(new MenuSeparator(m_list));
    }

    void PopupMenu::popup(QWidget *anchor)
    {
        if (!anchor)
            return;
        // The menu lines up with the anchor's leading edge, which is the right one in
        // right-to-left layouts, and sits 4 pixels below it.
        const bool rtl = anchor->layoutDirection() == Qt::RightToLeft;
        setAnchorWidget(anchor, rtl ? Qt::BottomRightCorner : Qt::BottomLeftCorner,
            rtl ? Qt::TopRightCorner : Qt::TopLeftCorner, QPoint(0, 4));
        open(anchor);
    }

    void PopupMenu::keyPressEvent(QKeyEvent *event)
    {
        if (event->key() == Qt::Key_Down || event->key() == Qt::Key_Up) {
            // Down moves to the next control and Up to the previous one. The keys are accepted
            // here, so they go neither to the base class nor on to a parent widget.
            focusNextPrevChild(event->key() == Qt::Key_Down);
            event->accept();
            return;
        }
        Popup::keyPressEvent(event);
    }
}
