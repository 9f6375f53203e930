#pragma once

#include "color/ColorScheme.h"
#include "theme/Colors.h"

#include <QObject>
#include <QPalette>

namespace material
{
    /// What a theme is generated from.
    struct ThemeSettings
    {
        QRgb seed = defaultSeed;
        SchemeVariant variant = defaultVariant;
        Brightness brightness = Brightness::light;

        bool operator==(const ThemeSettings &) const = default;
    };

    /// The process-wide material theme: the colour scheme generated from the
    /// settings, and the palette derived from it. Controls read
    /// their colours from here when they paint.
    class Theme final : public QObject
    {
        Q_OBJECT
        Q_DISABLE_COPY_MOVE(Theme)

    public:
        static Theme &instance();

        const ThemeSettings &settings() const { return m_settings; }
        const ColorScheme &scheme() const { return m_scheme; }
        bool isDark() const { return m_settings.brightness == Brightness::dark; }

        /// A role of the current scheme, optionally with an opacity.
        QColor color(ColorRole role, qreal opacity = 1.0) const;

        /// Regenerates the scheme (when the settings differ) and re-applies it.
        void setSettings(const ThemeSettings &settings);
        void setSeed(QRgb seed);
        void setVariant(SchemeVariant variant);
        void setBrightness(Brightness brightness);
        /// Takes a scheme made from `settings` and adjusted by the caller
        /// (a darker surface, say) instead of generating one.
        void setScheme(const ThemeSettings &settings, const ColorScheme &scheme);

        /// Installs the theme on the running QApplication: the fonts, the
        /// toolkit's style for Qt's own widgets, the palette and the body font.
        /// From then on every change of the settings is applied app-wide at once.
        void applyToApplication();
        bool isAppliedToApplication() const { return m_applied; }

        QPalette palette() const;

    signals:
        /// The scheme changed; emitted once the application palette is set
        /// (widgets get the palette change from the event loop).
        void changed();

    private:
        Theme();
        void apply();

        ThemeSettings m_settings;
        ColorScheme m_scheme;
        bool m_applied = false;
    };
}
