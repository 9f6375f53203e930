#pragma once

#include <QString>
#include <QStringList>

namespace material
{
    /// The toolkit's font families. The fonts come from Debian packages:
    /// Noto Sans (with Noto CJK and Noto Color Emoji as fallbacks), JetBrains
    /// Mono and the Material Icons font.
    namespace Fonts
    {
        /// Where Debian installs the icon font.
        inline constexpr auto defaultIconFontPath
            = "/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf";

        /// Registers the icon font with the application (once; later calls do
        /// nothing). Needs a QGuiApplication. Returns whether the icon font is
        /// usable. A missing file is not an error: icons then draw nothing
        /// recognisable, everything else keeps working.
        bool ensureLoaded(const QString &iconFontPath = QString::fromLatin1(defaultIconFontPath));

        /// Tries to register an icon font file; false (and nothing changes) when
        /// the file is missing or not a font.
        bool loadIconFont(const QString &path);

        bool iconFontLoaded();

        /// Family of the icon font ("Material Icons").
        QString iconFamily();

        /// Text families in fallback order: Latin, CJK, emoji.
        QStringList textFamilies();

        /// Monospace families in fallback order.
        QStringList monoFamilies();

        /// The colour-emoji family.
        QString emojiFamily();
    }
}
