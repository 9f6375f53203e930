#include "theme/Theme.h"

#include "theme/ApplicationStyle.h"
#include "theme/Fonts.h"
#include "theme/TypeScale.h"

#include <QApplication>
#include <QToolTip>

using namespace Qt::StringLiterals;

namespace material
{
    Theme &Theme::instance()
    {
        static Theme theme;
        return theme;
    }

    Theme::Theme()
        : m_scheme(generateScheme(m_settings.seed, m_settings.variant, m_settings.brightness))
    {
    }

    QColor Theme::color(ColorRole role, qreal opacity) const
    {
        return withOpacity(m_scheme.*role, opacity);
    }

    void Theme::setSettings(const ThemeSettings &settings)
    {
        if (settings == m_settings)
            return;
        m_settings = settings;
        m_scheme = generateScheme(settings.seed, settings.variant, settings.brightness);
        if (m_applied)
            apply();
        emit changed();
    }

    void Theme::setSeed(QRgb seed)
    {
        auto next = m_settings;
        next.seed = seed;
        setSettings(next);
    }

    void Theme::setVariant(SchemeVariant variant)
    {
        auto next = m_settings;
        next.variant = variant;
        setSettings(next);
    }

    void Theme::setBrightness(Brightness brightness)
    {
        auto next = m_settings;
        next.brightness = brightness;
        setSettings(next);
    }

    void Theme::setScheme(const ThemeSettings &settings, const ColorScheme &scheme)
    {
        if (settings == m_settings && scheme == m_scheme)
            return;
        m_settings = settings;
        m_scheme = scheme;
        if (m_applied)
            apply();
        emit changed();
    }

    void Theme::applyToApplication()
    {
        auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
        if (!app)
            return;
        Fonts::ensureLoaded();
        if (!m_applied) {
            QApplication::setStyle(new ApplicationStyle);
            QApplication::setFont(TypeScale::font(TextStyle::bodyMedium));
            QToolTip::setFont(TypeScale::font(TextStyle::bodySmall));
            QApplication::setFont(TypeScale::font(TextStyle::labelLarge), "QMenu");
        }
        m_applied = true;
        apply();
    }

    void Theme::apply()
    {
        if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
            return;
        // The style and the controls paint from the palette and the scheme, so
        // a new palette is all a switch needs: nothing is re-polished.
        // Qt posts the palette change to every widget, which repaints once the
        // event loop delivers it: one pass over the window. Forcing delivery
        // here, or updating the windows on top of it, costs a second pass.
        const QPalette p = palette();
        QToolTip::setPalette(p);
        QApplication::setPalette(p);
    }

    QPalette Theme::palette() const
    {
        return ApplicationStyle::palette(m_scheme);
    }
}
