#include "controls/TextLabel.h"

#include "theme/Theme.h"

namespace material
{
    TextLabel::TextLabel(QWidget *parent)
        : QLabel(parent)
    {
        applyFont();
        applyColor();
        connect(&Theme::instance(), &Theme::changed, this, &TextLabel::applyColor);
    }

    TextLabel::TextLabel(const QString &text, TextStyle style, QWidget *parent)
        : TextLabel(parent)
    {
        setText(text);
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
        QPalette p = palette();
        p.setColor(QPalette::Active, QPalette::WindowText, theme.color(m_role));
        p.setColor(QPalette::Inactive, QPalette::WindowText, theme.color(m_role));
        p.setColor(QPalette::Disabled, QPalette::WindowText,
            theme.color(&ColorScheme::onSurface, StateOpacity::disabledContent));
        setPalette(p);
    }
}
