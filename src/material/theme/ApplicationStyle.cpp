#include "theme/ApplicationStyle.h"

#include "theme/Colors.h"

using namespace Qt::StringLiterals;

namespace material
{
    namespace
    {
        QString css(const QColor &color)
        {
            if (color.alpha() == 255)
                return color.name(QColor::HexRgb);
            return u"rgba(%1, %2, %3, %4)"_s.arg(color.red()).arg(color.green()).arg(color.blue()).arg(color.alpha());
        }

        QString css(QRgb rgb)
        {
            return css(QColor::fromRgb(rgb));
        }
    }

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

        for (const auto role :
            { QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::PlaceholderText })
            p.setColor(QPalette::Disabled, role, disabledText);
        p.setColor(QPalette::Disabled, QPalette::Highlight, blend(surface, onSurface, StateOpacity::disabledContainer));
        p.setColor(QPalette::Disabled, QPalette::HighlightedText, disabledText);
        p.setColor(QPalette::Inactive, QPalette::Highlight, QColor::fromRgb(s.primary));
        p.setColor(QPalette::Inactive, QPalette::HighlightedText, QColor::fromRgb(s.onPrimary));
        return p;
    }

    QString ApplicationStyle::styleSheet(const ColorScheme &s)
    {
        const QColor onSurface = QColor::fromRgb(s.onSurface);
        const QColor menuSurface = QColor::fromRgb(s.surfaceContainer);
        const QColor menuHover = blend(menuSurface, onSurface, StateOpacity::hover);
        const QColor thumb = withOpacity(s.onSurfaceVariant, 0.38);
        const QColor thumbHover = withOpacity(s.onSurfaceVariant, 0.62);

        QString sheet;
        sheet.reserve(4096);
        sheet
            += u"QToolTip { color: %1; background-color: %2; border: none; border-radius: 4px; padding: 4px 8px; }\n"_s
                   .arg(css(s.inverseOnSurface), css(s.inverseSurface));

        sheet += u"QAbstractScrollArea { border: none; }\n"_s;
        sheet += u"QScrollBar:vertical { background: transparent; width: 10px; margin: 2px; }\n"
                 u"QScrollBar:horizontal { background: transparent; height: 10px; margin: 2px; }\n"_s;
        sheet += u"QScrollBar::handle { background: %1; border-radius: 3px; }\n"
                 u"QScrollBar::handle:vertical { min-height: 32px; margin: 0 1px; }\n"
                 u"QScrollBar::handle:horizontal { min-width: 32px; margin: 1px 0; }\n"
                 u"QScrollBar::handle:hover, QScrollBar::handle:pressed { background: %2; }\n"_s.arg(
                     css(thumb), css(thumbHover));
        sheet
            += u"QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; border: none; background: none; }\n"
               u"QScrollBar::add-page, QScrollBar::sub-page { background: none; }\n"_s;

        // Plain inputs outside the toolkit's text field.
        sheet += u"QLineEdit, QPlainTextEdit, QTextEdit, QSpinBox, QDoubleSpinBox {"
                 u" color: %1; background-color: %2; border: 1px solid %3; border-radius: 4px;"
                 u" padding: 6px 8px; selection-background-color: %4; selection-color: %5; }\n"_s.arg(css(s.onSurface),
                     css(s.surfaceContainerHighest), css(s.outline), css(s.primary), css(s.onPrimary));
        sheet += u"QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus, QSpinBox:focus, QDoubleSpinBox:focus {"
                 u" border: 2px solid %1; padding: 5px 7px; }\n"_s.arg(css(s.primary));
        sheet += u"QLineEdit:disabled, QPlainTextEdit:disabled, QTextEdit:disabled { color: %1; border-color: %2; }\n"_s
                     .arg(css(withOpacity(s.onSurface, StateOpacity::disabledContent)),
                         css(withOpacity(s.onSurface, StateOpacity::disabledContainer)));
        // The toolkit's text field draws its own container around a bare line edit.
        sheet += u"QLineEdit[materialInner=\"true\"], QLineEdit[materialInner=\"true\"]:focus {"
                 u" background: transparent; border: none; padding: 0; }\n"_s;

        sheet += u"QMenu { color: %1; background-color: %2; border: 1px solid %3; padding: 8px 0; }\n"
                 u"QMenu::item { padding: 8px 24px 8px 16px; }\n"
                 u"QMenu::item:selected { background-color: %4; }\n"
                 u"QMenu::item:disabled { color: %5; }\n"
                 u"QMenu::separator { height: 1px; background: %3; margin: 8px 0; }\n"_s.arg(css(s.onSurface),
                     css(menuSurface), css(s.outlineVariant), css(menuHover),
                     css(withOpacity(s.onSurface, StateOpacity::disabledContent)));

        sheet
            += u"QSlider::groove:horizontal { height: 4px; border-radius: 2px; background: %1; }\n"
               u"QSlider::sub-page:horizontal { height: 4px; border-radius: 2px; background: %2; }\n"
               u"QSlider::handle:horizontal { width: 20px; height: 20px; margin: -8px 0; border-radius: 10px; background: %2; }\n"_s
                   .arg(css(s.secondaryContainer), css(s.primary));

        sheet += u"QProgressBar { border: none; border-radius: 2px; background: %1; max-height: 4px; text-align: "
                 u"center; }\n"
                 u"QProgressBar::chunk { border-radius: 2px; background: %2; }\n"_s.arg(
                     css(s.secondaryContainer), css(s.primary));
        return sheet;
    }
}
