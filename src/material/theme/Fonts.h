#pragma once

#include <QString>
#include <QStringList>

namespace material
{
    /// The toolkit's font families. The fonts come from Debian packages and are
    /// found through the system's font configuration: Roboto, which has the
    /// type scale's weights 400, 500 and 700 (with Noto Sans, Noto CJK and Noto
    /// Color Emoji as fallbacks), JetBrains Mono and the Material Icons font.
    namespace Fonts
    {
        /// Where Debian installs the icon font.
        inline constexpr auto defaultIconFontPath
            = "/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf";

        /// Registers the icon font with the application and checks the text
        /// family (once; later calls do nothing). Needs a QGuiApplication.
        /// Returns whether the icon font is usable. A missing file is not an
        /// error: icons then draw nothing recognisable, everything else keeps
        /// working; a text family without its medium face is logged and text
        /// falls back to the next family.
        bool ensureLoaded(const QString &iconFontPath = QString::fromLatin1(defaultIconFontPath));

        /// Whether the first text family is installed with the regular, medium
        /// and bold faces the type scale uses.
        bool textWeightsAvailable();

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
