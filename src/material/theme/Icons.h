#pragma once

#include "theme/IconList.h"

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QList>
#include <QPixmap>
#include <QString>

#include <optional>

class QPainter;
class QRectF;

namespace material
{
    /// A glyph of the Material Icons font; the value is its code point.
    enum class Icon : char32_t
    {
#define MATERIAL_ICON_ENUMERATOR(id, name, codePoint) id = codePoint,
        MATERIAL_ICON_LIST(MATERIAL_ICON_ENUMERATOR)
#undef MATERIAL_ICON_ENUMERATOR
    };

    struct IconEntry
    {
        Icon icon;
        QString name; ///< ligature name in the font, e.g. "arrow_back"
    };

    namespace Icons
    {
        /// Every named icon, in name order.
        const QList<IconEntry> &all();

        /// The ligature name of an icon ("" for a code point outside the table).
        QString name(Icon icon);

        /// Looks an icon up by its ligature name.
        std::optional<Icon> fromName(const QString &name);

        /// Screens were drawn against an older numbering of the same icon set
        /// (for example 0xe16a for "close"); this translates those code points.
        std::optional<Icon> fromLegacyCodePoint(quint32 codePoint);

        /// The glyph a screen names by code point: its translation from the
        /// older numbering, else the code point as it stands.
        Icon fromCodePoint(quint32 codePoint);

        /// Icons that point a direction and are drawn mirrored in right-to-left text.
        bool isDirectional(Icon icon);

        /// The glyph as text, for drawing with iconFont().
        QString text(Icon icon);

        /// The icon font at the given pixel size; falls back to the application
        /// font when the icon font could not be loaded.
        QFont font(qreal pixelSize);

        /// Whether the icon font is available and holds the glyph.
        bool hasGlyph(Icon icon);

        /// Draws the glyph centred in the rectangle, sized to its smaller side.
        void paint(QPainter &painter, const QRectF &rect, Icon icon, const QColor &color, bool mirrored = false);

        /// The glyph rendered into a pixmap of size × size logical pixels.
        QPixmap pixmap(Icon icon, int size, const QColor &color, qreal devicePixelRatio = 1.0);

        /// A QIcon for Qt widgets (menus, tool buttons); normal and disabled modes.
        QIcon qicon(Icon icon, const QColor &color, const QColor &disabledColor = {});
    }
}
