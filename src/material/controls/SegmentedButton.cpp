/*
 * Builds a row of buttons that look like one outlined pill and manages which of them are selected.
 * Each segment paints itself from its place in the row and a plain selected flag; the container
 * owns the rules. Clicks and program calls both go through setSelected(), which works out a
 * complete new selection and passes it to applySelection(), where the flags are changed and the
 * signal is sent. Segments are addressed by index, in the order they were added.
 */
#include "controls/SegmentedButton.h"

#include "controls/Ink.h"
#include "internal/TextFit.h"
#include "theme/Theme.h"
#include "theme/TypeScale.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

namespace material
{
    /// One segment; draws its part of the shared outline.
    class Segment final : public QAbstractButton
    {
    public:
        // Place in logical order; paintEvent() swaps first and last for right-to-left.
        enum class Position
        {
            single,
            first,
            middle,
            last
        };

        explicit Segment(QWidget *parent)
            : QAbstractButton(parent)
            , m_ink(new Ink(this))
        {
            setFont(TypeScale::font(TextStyle::labelLarge));
            setCursor(Qt::PointingHandCursor);
            setFocusPolicy(Qt::StrongFocus);
            setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        }

        std::optional<Icon> icon;
        Position position = Position::single;
        // Kept apart from QAbstractButton's checked state: a click does not change it, only the
        // container does.
        bool selected = false;

        QSize sizeHint() const override
        {
            // A selected segment shows a check mark even without an icon of its own, so its width
            // depends on the selection. For a text 40 wide with a glyph the sum is 12 + 26 + 40 +
            // 12 = 90, and the hint is 114.
            const bool hasIcon = icon.has_value() || selected;
            const int width = 12 + (hasIcon ? 18 + 8 : 0) + textWidth(QFontMetricsF(font()), text()) + 12;
            return { std::max(width + 24, 48), 40 };
        }
        QSize minimumSizeHint() const override { return sizeHint(); }

    protected:
        void paintEvent(QPaintEvent *) override
        {
            const ColorScheme &s = Theme::instance().scheme();
            const bool enabled = isEnabled();
            const bool rtl = layoutDirection() == Qt::RightToLeft;
            // The layout mirrors the row in right-to-left, so the first segment sits at the right
            // end and needs its rounding there.
            Position pos = position;
            if (rtl && pos == Position::first)
                pos = Position::last;
            else if (rtl && pos == Position::last)
                pos = Position::first;

            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            // The half-pixel inset puts the 1 px outline on pixel centres, which keeps straight
            // edges sharp.
            const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
            const qreal radius = r.height() / 2;
            const bool roundLeft = pos == Position::single || pos == Position::first;
            const bool roundRight = pos == Position::single || pos == Position::last;

            // Traced clockwise from the top left. A rounded end is a half circle: the right one
            // goes from 90 degrees down to the bottom, the left one from 270 back up to the top.
            QPainterPath shape;
            shape.moveTo(r.left() + (roundLeft ? radius : 0), r.top());
            shape.lineTo(r.right() - (roundRight ? radius : 0), r.top());
            if (roundRight)
                shape.arcTo(QRectF(r.right() - 2 * radius, r.top(), 2 * radius, 2 * radius), 90, -180);
            else
                shape.lineTo(r.right(), r.bottom());
            shape.lineTo(r.left() + (roundLeft ? radius : 0), r.bottom());
            if (roundLeft)
                shape.arcTo(QRectF(r.left(), r.top(), 2 * radius, 2 * radius), 270, -180);
            else
                shape.lineTo(r.left(), r.top());
            shape.closeSubpath();

            const QColor content = !enabled ? withOpacity(s.onSurface, StateOpacity::disabledContent)
                : selected                  ? QColor::fromRgb(s.onSecondaryContainer)
                                            : QColor::fromRgb(s.onSurface);
            if (selected)
                p.fillPath(shape, QColor::fromRgb(s.secondaryContainer));
            m_ink->paint(p, shape, content);
            // The clip hides the leftmost pixel column, where this segment's own left edge would
            // double the shared line. Restoring drops the clip before the focus ring and content
            // are drawn.
            p.save();
            // The left neighbour draws the shared line.
            if (!roundLeft)
                p.setClipRect(QRectF(1, 0, width() - 1, height()));
            p.setPen(QPen(
                enabled ? QColor::fromRgb(s.outline) : withOpacity(s.onSurface, StateOpacity::disabledContainer), 1));
            p.setBrush(Qt::NoBrush);
            p.drawPath(shape);
            p.restore();
            if (m_ink->hasVisibleFocus()) {
                p.setPen(QPen(QColor::fromRgb(s.secondary), 2));
                p.drawRoundedRect(r.adjusted(3, 3, -3, -3), radius - 3, radius - 3);
            }

            const std::optional<Icon> glyph = selected ? std::optional<Icon>(Icon::check) : icon;
            // The 26 is an 18 px glyph plus an 8 px gap, and 24 is the side padding. At width 120
            // with a glyph the label may take 70.
            const int available = width() - 24 - (glyph ? 26 : 0);
            const QString label = fitText(QFontMetricsF(font()), text(), available);
            const int labelWidth = material::textWidth(QFontMetricsF(font()), label);
            const int group = labelWidth + (glyph ? 26 : 0);
            // Glyph and label are centred as one group. At width 120 with a label of 40 the group
            // is 66 and x is 27: the glyph starts at 27 and the text at 53. In right-to-left the
            // text stays at 27 and the glyph goes to 75.
            qreal x = (width() - group) / 2.0;
            if (glyph) {
                const qreal iconX = rtl ? x + group - 18 : x;
                Icons::paint(p, QRectF(iconX, (height() - 18) / 2.0, 18, 18), *glyph, content);
                if (!rtl)
                    x += 26;
            }
            p.setPen(content);
            p.setFont(font());
            p.drawText(QRectF(x, 0, labelWidth, height()), Qt::AlignCenter, label);
        }

    private:
        Ink *m_ink;
    };

    SegmentedButton::SegmentedButton(QWidget *parent)
        : QWidget(parent)
        , m_layout(new QHBoxLayout(this))
    {
        m_layout->setContentsMargins(0, 0, 0, 0);
        m_layout->setSpacing(0);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }

    int SegmentedButton::addSegment(const QString &text, std::optional<Icon> icon)
    {
        auto *segment = new Segment(this);
        segment->setText(text);
        segment->icon = icon;
        // Read before the append, so it equals the new segment's position. The click handler can
        // keep it by value because segments are only ever appended.
        const int index = count();
        m_segments.append(segment);
        m_layout->addWidget(segment);
        connect(segment, &QAbstractButton::clicked, this, [this, index] { handleClick(index); });
        // Earlier segments are revisited too, since the former last one is now a middle one and
        // must lose its rounded end.
        for (int i = 0; i < count(); ++i) {
            auto position = Segment::Position::middle;
            if (count() == 1)
                position = Segment::Position::single;
            else if (i == 0)
                position = Segment::Position::first;
            else if (i == count() - 1)
                position = Segment::Position::last;
            m_segments[i]->position = position;
            m_segments[i]->update();
        }
        // In the default mode the first segment added becomes selected at once, so
        // selectionChanged() is emitted before its index is returned. Calling
        // setSelectionRequired(false) beforehand prevents this.
        if (!m_multi && m_required && selectedIndex() < 0)
            setSelected(0, true);
        return index;
    }

    // Switching multi select on leaves the selection alone. Switching it off reduces it to what
    // single select allows, and signals only if that changes something.
    void SegmentedButton::setMultiSelect(bool multi)
    {
        m_multi = multi;
        if (!multi) {
            // Keep at most the first selection when leaving multi select.
            QList<bool> selection(count(), false);
            if (const int first = selectedIndex(); first >= 0)
                selection[first] = true;
            else if (m_required && count() > 0)
                selection[0] = true;
            applySelection(selection);
        }
    }

    QList<int> SegmentedButton::selectedIndexes() const
    {
        QList<int> result;
        for (int i = 0; i < count(); ++i) {
            if (m_segments[i]->selected)
                result.append(i);
        }
        return result;
    }

    int SegmentedButton::selectedIndex() const
    {
        const auto indexes = selectedIndexes();
        return indexes.isEmpty() ? -1 : indexes.first();
    }

    bool SegmentedButton::isSelected(int index) const
    {
        return index >= 0 && index < count() && m_segments[index]->selected;
    }

    // An index out of range is ignored. In single select, selecting one segment clears the others;
    // clearing the selected one works only if no selection is required, and otherwise the list
    // goes through unchanged and no signal follows.
    void SegmentedButton::setSelected(int index, bool selected)
    {
        if (index < 0 || index >= count())
            return;
        QList<bool> selection;
        for (const auto *segment : m_segments)
            selection.append(segment->selected);
        if (m_multi) {
            selection[index] = selected;
        } else if (selected) {
            selection.fill(false);
            selection[index] = true;
        } else if (!m_required) {
            selection[index] = false;
        }
        applySelection(selection);
    }

    void SegmentedButton::setSegmentEnabled(int index, bool enabled)
    {
        if (index >= 0 && index < count())
            m_segments[index]->setEnabled(enabled);
    }

    void SegmentedButton::handleClick(int index)
    {
        // Multi select toggles. In single select a click selects, except that clicking the
        // selected segment clears it when selection is optional. When it is required, that click
        // asks for the same state again and has no effect.
        if (m_multi)
            setSelected(index, !isSelected(index));
        else
            setSelected(index, !(isSelected(index) && !m_required));
    }

    // The list must hold one entry per segment, as it is indexed up to count().
    void SegmentedButton::applySelection(QList<bool> selection)
    {
        bool changed = false;
        for (int i = 0; i < count(); ++i) {
            if (m_segments[i]->selected != selection[i]) {
                m_segments[i]->selected = selection[i];
                // The check mark may appear or vanish, which alters the size hint.
                m_segments[i]->updateGeometry();
                m_segments[i]->update();
                changed = true;
            }
        }
        // Sent once, after the last flag is set, so a receiver that queries the selection sees the
        // finished state and not a half-updated one.
        if (changed)
            emit selectionChanged();
    }
}
