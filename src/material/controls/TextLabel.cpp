/*
 * A label whose font comes from a text style and whose colour comes from a theme role, reapplied
 * when the theme changes. For plain wrapped text it also evens out the lines: wrappedTextRect()
 * decides whether that applies, and paintEvent() then draws the text itself in a narrower box. In
 * other cases QLabel paints as usual.
 */
#include "controls/TextLabel.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOption>

#include "theme/LineBreaks.h"
#include "theme/Theme.h"

namespace material
{
    TextLabel::TextLabel(QWidget *parent)
        : QLabel(parent)
    {
        applyFont();
        applyColor();
        // Only the colours are renewed on a theme change; the font is set again only by the style
        // and monospace setters.
        connect(&Theme::instance(), &Theme::changed, this, &TextLabel::applyColor);
    }

    TextLabel::TextLabel(const QString &text, TextStyle style, QWidget *parent)
        : TextLabel(parent)
    {
        setText(text);
        // The delegated constructor has already applied the default style, so the requested one
        // replaces it here.
        setTextStyle(style);
    }

    void TextLabel::setTextStyle(TextStyle style)
    {
        m_style = style;
        applyFont();
    }

    void TextLabel::setColorRole(ColorRole role)
    {
        m_role = role;
        applyColor();
    }

    void TextLabel::setMonospace(bool monospace)
    {
        m_mono = monospace;
        applyFont();
    }

    void TextLabel::applyFont()
    {
        setFont(m_mono ? TypeScale::monoFont(m_style) : TypeScale::font(m_style));
    }

    void TextLabel::applyColor()
    {
        const Theme &theme = Theme::instance();
        // Starts from the current palette so that roles other than WindowText keep their colours.
        QPalette p = palette();
        p.setColor(QPalette::Active, QPalette::WindowText, theme.color(m_role));
        p.setColor(QPalette::Inactive, QPalette::WindowText, theme.color(m_role));
        p.setColor(QPalette::Disabled, QPalette::WindowText,
            theme.color(&ColorScheme::onSurface, StateOpacity::disabledContent));
        setPalette(p);
    }

    // Returns the area the text is drawn in, or an empty rectangle as the sign that QLabel should
    // paint by itself. shownLines() and paintEvent() both rely on that meaning.
    QRect TextLabel::wrappedTextRect() const
    {
        // QLabel draws such text with QStyle::drawItemText; selectable text,
        // rich text, buddies and frames go the label's own way.
        const bool plain
            = textFormat() == Qt::PlainText || (textFormat() == Qt::AutoText && !Qt::mightBeRichText(text()));
        if (!wordWrap() || !plain || text().isEmpty() || buddy() || frameWidth() > 0 || indent() > 0
            || (textInteractionFlags() & (Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard))
            || focusPolicy() != Qt::NoFocus)
            return {};
        return contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    }

    QStringList TextLabel::shownLines() const
    {
        const QRect box = wrappedTextRect();
        // An empty list therefore means that the balancing does not apply, not that the label has
        // no text.
        if (box.isEmpty())
            return {};
        return LineBreaks::balancedLines(text(), font(), box.width());
    }

    void TextLabel::paintEvent(QPaintEvent *event)
    {
        const QRect box = wrappedTextRect();
        const qreal balanced = box.isEmpty() ? 0 : LineBreaks::balancedWidth(text(), font(), box.width());
        if (box.isEmpty() || balanced >= box.width()) {
            QLabel::paintEvent(event);
            return;
        }
        // The same lines as QLabel's, narrowed so the last one holds more
        // than one character; the narrowing goes to the side away from the
        // alignment.
        const int cut = box.width() - static_cast<int>(balanced);
        // Resolves the alignment for the layout direction first, so that leading text in a
        // right-to-left label counts as right-aligned below.
        const Qt::Alignment align = QStyle::visualAlignment(layoutDirection(), alignment());
        QRect narrowed = box;
        if (align & Qt::AlignRight)
            narrowed.setLeft(box.left() + cut);
        else if (align & Qt::AlignHCenter)
            narrowed.adjust(cut / 2, 0, -(cut - cut / 2), 0);
        else
            narrowed.setRight(box.right() - cut);
        QPainter painter(this);
        QStyleOption option;
        option.initFrom(this);
        const int flags = static_cast<int>(align) | Qt::TextWordWrap
            | (layoutDirection() == Qt::LeftToRight ? Qt::TextForceLeftToRight : Qt::TextForceRightToLeft);
        style()->drawItemText(&painter, narrowed, flags, option.palette, isEnabled(), text(), foregroundRole());
    }
}
