#pragma once

#include "theme/Colors.h"
#include "theme/TypeScale.h"

#include <QLabel>

namespace material
{
    /// A label in a style of the type scale and a colour role of the theme;
    /// follows theme changes.
    class TextLabel final : public QLabel
    {
        Q_OBJECT
        Q_DISABLE_COPY_MOVE(TextLabel)

    public:
        explicit TextLabel(QWidget *parent = nullptr);
        explicit TextLabel(const QString &text, TextStyle style = TextStyle::bodyMedium, QWidget *parent = nullptr);

        TextStyle textStyle() const { return m_style; }
        void setTextStyle(TextStyle style);

        ColorRole colorRole() const { return m_role; }
        void setColorRole(ColorRole role);

        /// Use the monospace families.
        void setMonospace(bool monospace);

    private:
        void applyColor();
        void applyFont();

        TextStyle m_style = TextStyle::bodyMedium;
        ColorRole m_role = &ColorScheme::onSurface;
        bool m_mono = false;
    };
}
