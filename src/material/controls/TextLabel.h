#pragma once

#include "theme/Colors.h"
#include "theme/TypeScale.h"

#include <QLabel>

namespace material
{
    /// A label in a style of the type scale and a colour role of the theme;
    /// follows theme changes. Plain wrapped text never leaves one character
    /// alone on its last line (see LineBreaks).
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

        /// The lines the label shows its wrapped plain text in; empty for
        /// text it does not wrap itself (one line, rich text, selectable).
        QStringList shownLines() const;

    protected:
        void paintEvent(QPaintEvent *event) override;

    private:
        /// Where the text goes, as QLabel places it; empty when the label
        /// leaves its text to QLabel.
        QRect wrappedTextRect() const;
        void applyColor();
        void applyFont();

        TextStyle m_style = TextStyle::bodyMedium;
        ColorRole m_role = &ColorScheme::onSurface;
        bool m_mono = false;
    };
}
