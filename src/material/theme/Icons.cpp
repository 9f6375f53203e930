/*
 * Translates between the ways of naming an icon (enum value, ligature name, code point) and draws
 * it as a glyph. The name lookups are built once from the same list that generates the enum, so
 * the two cannot drift apart. Drawing goes from qicon() through pixmap() to paint(), which draws
 * one character in the font family held by Fonts. That family is read on each call to font(), so
 * icons rendered before the font is loaded do not change afterwards.
 */
#include "theme/Icons.h"

#include "theme/Fonts.h"

#include <QFontMetricsF>
#include <QHash>
#include <QPainter>
#include <QRawFont>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace material
{
    namespace
    {
        // The translation goes one way: several old numbers may lead to the same icon, as 0xe683
        // and 0xf36e both give tune, so the table cannot be inverted.
        const QHash<quint32, Icon> &legacyTable()
        {
            // Old numbering → glyph. Built from the screens' own descriptions of
            // each icon; where a description only says what the icon is for, the
            // closest glyph of the set was chosen.
            static const QHash<quint32, Icon> table {
                { 0xe046, Icon::adb },
                { 0xe061, Icon::adjust },
                { 0xe092, Icon::arrowBack },
                { 0xe097, Icon::arrowDownward },
                { 0xe09b, Icon::arrowForward },
                { 0xe09c, Icon::arrowForwardIos },
                { 0xe0a0, Icon::arrowUpward },
                { 0xe0cb, Icon::ballot },
                { 0xe0e1, Icon::block },
                { 0xe156, Icon::check },
                { 0xe157, Icon::checkBox },
                { 0xe158, Icon::checkBoxOutlineBlank },
                { 0xe15f, Icon::chevronRight },
                { 0xe16a, Icon::close },
                { 0xe17d, Icon::colorize },
                { 0xe1b3, Icon::dataUsage },
                { 0xe1b9, Icon::delete_ },
                { 0xe1cb, Icon::devices },
                { 0xe237, Icon::error },
                { 0xe246, Icon::expandMore },
                { 0xe2a3, Icon::folder },
                { 0xe33d, Icon::infoOutline },
                { 0xe3b1, Icon::lockOutline },
                { 0xe3b3, Icon::logout },
                { 0xe3c4, Icon::mail },
                { 0xe3db, Icon::memory },
                { 0xe404, Icon::moreVert },
                { 0xe424, Icon::networkCheck },
                { 0xe491, Icon::person },
                { 0xe523, Icon::replay },
                { 0xe567, Icon::search },
                { 0xe5a1, Icon::shuffle },
                { 0xe5d2, Icon::sort },
                { 0xe5d3, Icon::sortByAlpha },
                { 0xe5f7, Icon::stackedLineChart },
                { 0xe609, Icon::storage },
                { 0xe62f, Icon::sync },
                { 0xe683, Icon::tune },
                { 0xe695, Icon::upload },
                { 0xe69d, Icon::verticalAlignBottom },
                { 0xe6ae, Icon::viewCarousel },
                { 0xe6b5, Icon::viewList },
                { 0xe82a, Icon::altRoute },
                { 0xecd6, Icon::speed },
                { 0xee85, Icon::arrowBackIosNew },
                { 0xef27, Icon::campaign },
                { 0xef2d, Icon::cardGiftcard },
                { 0xef2e, Icon::cardMembership },
                { 0xef7f, Icon::contentCopy },
                { 0xef86, Icon::copyAll },
                { 0xefab, Icon::deleteSweep },
                { 0xefbb, Icon::devices },
                { 0xf00b8, Icon::powerSettingsNew },
                { 0xf00d6, Icon::travelExplore },
                { 0xf00e9, Icon::errorOutline },
                { 0xf01f5, Icon::supportAgent },
                { 0xf020b, Icon::systemUpdateAlt },
                { 0xf02a0, Icon::warningAmber },
                { 0xf03c0, Icon::storefront },
                { 0xf059d, Icon::viewTimeline },
                { 0xf05c9, Icon::cloudSync },
                { 0xf062c, Icon::route },
                { 0xf065a, Icon::fileUpload },
                { 0xf06bf, Icon::speed },
                { 0xf06fa, Icon::pin },
                { 0xf2bd, Icon::source },
                { 0xf36e, Icon::tune },
                { 0xf4a0, Icon::visibility },
                { 0xf4a1, Icon::visibilityOff },
                { 0xf55e, Icon::article },
                { 0xf570, Icon::arrowBackIos },
                { 0xf7f5, Icon::spaceDashboard },
                { 0xf89e, Icon::construction },
            };
            return table;
        }
    }

    const QList<IconEntry> &Icons::all()
    {
        // The macro keeps the id and name of each list row and drops the code point, which the
        // enum value already carries. The list is static, so the returned reference stays valid
        // while the program runs.
        static const QList<IconEntry> entries {
#define MATERIAL_ICON_ENTRY(id, name, codePoint) { Icon::id, QStringLiteral(name) },
            MATERIAL_ICON_LIST(MATERIAL_ICON_ENTRY)
#undef MATERIAL_ICON_ENTRY
        };
        return entries;
    }

    QString Icons::name(Icon icon)
    {
        static const QHash<char32_t, QString> names = [] {
            QHash<char32_t, QString> result;
            // If two rows shared a code point, the later name would replace the earlier one.
            for (const auto &entry : all())
                result.insert(static_cast<char32_t>(entry.icon), entry.name);
            return result;
        }();
        return names.value(static_cast<char32_t>(icon));
    }

    std::optional<Icon> Icons::fromName(const QString &name)
    {
        static const QHash<QString, Icon> byName = [] {
            QHash<QString, Icon> result;
            for (const auto &entry : all())
                result.insert(entry.name, entry.icon);
            return result;
        }();
        // The match is exact, including case and underscores.
        const auto it = byName.constFind(name);
        if (it == byName.constEnd())
            return std::nullopt;
        return *it;
    }

    std::optional<Icon> Icons::fromLegacyCodePoint(quint32 codePoint)
    {
        const auto &table = legacyTable();
        const auto it = table.constFind(codePoint);
        if (it == table.constEnd())
            return std::nullopt;
        return *it;
    }

    Icon Icons::fromCodePoint(quint32 codePoint)
    {
        // The old numbering wins: 0xe16a becomes close even if the font has a glyph of its own
        // there. A number that is not in the table is cast unchecked, so the result may be an Icon
        // for which name() returns an empty string. The value of an Icon should not be passed back
        // through here, since it could be translated a second time.
        return fromLegacyCodePoint(codePoint).value_or(static_cast<Icon>(codePoint));
    }

    bool Icons::isDirectional(Icon icon)
    {
        // paint() does not consult this; a caller has to pass the answer as its mirrored argument.
        // Two labels with the same code point would not compile.
        switch (icon) {
        case Icon::arrowBack:
        case Icon::arrowBackIos:
        case Icon::arrowBackIosNew:
        case Icon::arrowForward:
        case Icon::arrowForwardIos:
        case Icon::chevronLeft:
        case Icon::chevronRight:
        case Icon::keyboardArrowLeft:
        case Icon::keyboardArrowRight:
        case Icon::logout:
        case Icon::login:
        case Icon::openInNew:
        case Icon::sort:
        case Icon::viewList:
        case Icon::altRoute:
        case Icon::send:
        case Icon::undo:
        case Icon::help:
        case Icon::helpOutline:
        case Icon::article:
            return true;
        default:
            return false;
        }
    }

    QString Icons::text(Icon icon)
    {
        const char32_t codePoint = static_cast<char32_t>(icon);
        // A code point above 0xffff takes two QChars, so the string may have length 2 although it
        // is one glyph.
        return QString::fromUcs4(&codePoint, 1);
    }

    QFont Icons::font(qreal pixelSize)
    {
        QFont font(Fonts::iconFamily());
        // setPixelSize() needs a value above zero, so 0.3 becomes 1. Other sizes round to whole
        // pixels, 17.6 to 18.
        font.setPixelSize(std::max(1, qRound(pixelSize)));
        // Keeps Qt from fetching a missing glyph from another font, which could show an unrelated
        // symbol.
        font.setStyleStrategy(QFont::NoFontMerging);
        font.setHintingPreference(QFont::PreferNoHinting);
        return font;
    }

    bool Icons::hasGlyph(Icon icon)
    {
        // Checked first because Qt substitutes another font for an unknown family, and the answer
        // would then describe that font.
        if (!Fonts::iconFontLoaded())
            return false;
        const QRawFont raw = QRawFont::fromFont(font(24));
        return raw.isValid() && raw.supportsCharacter(static_cast<uint>(icon));
    }

    void Icons::paint(QPainter &painter, const QRectF &rect, Icon icon, const QColor &color, bool mirrored)
    {
        const qreal size = std::min(rect.width(), rect.height());
        if (size <= 0)
            return;
        painter.save();
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.setPen(color);
        painter.setFont(font(size));
        if (mirrored) {
            // Transforms reach the points in reverse order: move the centre to 0, flip, move back.
            // In a rectangle from x = 10 to 30, a point at 12 lands on 28.
            painter.translate(rect.center().x(), 0);
            painter.scale(-1, 1);
            painter.translate(-rect.center().x(), 0);
        }
        painter.drawText(rect, Qt::AlignCenter, text(icon));
        painter.restore();
    }

    QPixmap Icons::pixmap(Icon icon, int size, const QColor &color, qreal devicePixelRatio)
    {
        QPixmap pixmap(QSize(size, size) * devicePixelRatio);
        // Set before the painter starts, so that paint() works in logical units: size 24 at ratio
        // 2 has 48 × 48 device pixels but is drawn as 24 × 24.
        pixmap.setDevicePixelRatio(devicePixelRatio);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paint(painter, QRectF(0, 0, size, size), icon, color);
        return pixmap;
    }

    QIcon Icons::qicon(Icon icon, const QColor &color, const QColor &disabledColor)
    {
        QIcon result;
        for (const int size : { 16, 18, 20, 24, 32, 48 }) {
            // Ratio 2 keeps the icon sharp on high-density screens. The colour is fixed in the
            // pixels, so a colour change needs a new QIcon.
            result.addPixmap(pixmap(icon, size, color, 2.0), QIcon::Normal);
            // Without a valid disabled colour, Qt derives the disabled look from the normal
            // pixmaps.
            if (disabledColor.isValid())
                result.addPixmap(pixmap(icon, size, disabledColor, 2.0), QIcon::Disabled);
        }
        return result;
    }
}
