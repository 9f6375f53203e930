#pragma once

#include <chrono>

#include <QFont>
#include <QGlyphRun>
#include <QHash>
#include <QList>
#include <QRectF>
#include <QString>
#include <QTextLayout>

#include <chrono>
#include <memory>
#include <optional>
#include <unordered_map>

#include "enum/Enums.h"
#include "models/Proxy.h"
#include "theme/Icons.h"
#include "theme/TypeScale.h"
#include "views/proxies/ProxiesGeometry.h"
#include "widgets/EmojiText.h"

class QObject;
class QPainter;

/// What the cards show of each name, computed once per name: the display
/// name, its emoji runs and the laid-out name lines at the current width.
class ProxyNameCache final
{
public:
    struct Entry
    {
        QString display;
        QList<EmojiSpan> spans;
        bool banner = false;
        QString bannerText;
        bool recommended = false;
    };

    /// An emoji cluster shaped once in the colour-emoji font at the name's
    /// size: shaping it asks the font for its advance, which decodes the
    /// glyph's bitmap each time, so names lay out a placeholder of its width
    /// and the cards draw these glyphs over it.
    struct EmojiGlyphs
    {
        QList<QGlyphRun> runs;
        qreal advance = 0;
        qreal ascent = 0;
    };

    /// A laid-out name: the lines that fit, the last one elided when needed.
    struct Lines
    {
        /// Where an emoji's placeholder is in the laid-out text.
        struct Emoji
        {
            int position = 0;
            const EmojiGlyphs *glyphs = nullptr;
        };

        std::unique_ptr<QTextLayout> layout;
        int shownLines = 0;
        /// The last line as drawn when the text did not fit.
        std::optional<QString> elidedLast;
        QList<Emoji> emoji;
    };

    ProxyNameCache() = default;
    ProxyNameCache(const ProxyNameCache &) = delete;
    ProxyNameCache &operator=(const ProxyNameCache &) = delete;

    [[nodiscard]] const Entry &entry(const QString &name);
    /// The name laid out in `font` within `width`, at most `maxLines` lines.
    [[nodiscard]] const Lines &lines(const QString &name, const QFont &font, qreal width, int maxLines);
    /// Number of names segmented so far (each name once).
    [[nodiscard]] int segmentations() const { return m_segmentations; }
    void clear();

    /// The glyphs of an emoji cluster in `font`'s size, shaped once per
    /// process (a handful of flags and symbols; names are many).
    [[nodiscard]] static const EmojiGlyphs &emojiGlyphs(const QString &cluster, const QFont &font);

private:
    // Node-based: references handed out stay valid while others are added.
    std::unordered_map<QString, Entry> m_entries;
    std::unordered_map<QString, Lines> m_lines;
    QString m_linesKey;
    int m_segmentations = 0;
};

/// The changing part of one card, read from the state snapshot.
struct ProxyCardState
{
    bool selected = false;
    /// The automatic group's pin is this proxy.
    bool pinned = false;
    std::optional<qint64> delay;
    /// How long the card still shows a finished test as running.
    std::chrono::milliseconds stillTesting { 0 };
};

/// Where a press on a card lands.
enum class ProxyCardHit
{
    none,
    card,
    delay,
};

/// Draws proxy cards without a widget per card.
class ProxyCardPainter final
{
public:
    ProxyCardPainter(ProxyNameCache &names, ProxyLineHeights lines);

    [[nodiscard]] const ProxyLineHeights &lineHeights() const { return m_lines; }

    void paint(QPainter &painter, const QRectF &rect, const Proxy &proxy, GroupType groupType, ProxyCardType cardType,
        const ProxyCardState &state);
    [[nodiscard]] ProxyCardHit hitTest(
        const QRectF &rect, const Proxy &proxy, ProxyCardType cardType, const QPointF &point);
    /// The box of the latency line inside a card.
    [[nodiscard]] QRectF delayRect(const QRectF &rect, ProxyCardType cardType) const;

    [[nodiscard]] static QFont styleFont(material::TextStyle style);

private:
    /// Where a card's name, description and latency go.
    struct CardBoxes
    {
        int nameLines = 2;
        QRectF name;
        QRectF desc;
        QRectF delay;
    };

    [[nodiscard]] CardBoxes cardBoxes(const QRectF &rect, ProxyCardType cardType) const;
    void paintBanner(QPainter &painter, const QRectF &rect, const QString &text);
    void paintName(QPainter &painter, const QRectF &box, const QString &name, int maxLines, const QColor &color);
    void paintDelay(QPainter &painter, const QRectF &box, const std::optional<qint64> &delay, Qt::Alignment align);

    ProxyNameCache *m_names;
    ProxyLineHeights m_lines;
    QFont m_bodyMedium;
    QFont m_bodySmall;
    QFont m_labelSmall;
};

/// What the first frames of the proxies page would otherwise pay once per
/// process, paid off screen beforehand: the card fonts, the fallback font of
/// Chinese names, the colour-emoji font of the region flags and the emoji
/// segmentation's data, by drawing sample cards into an image. In steps of a
/// few milliseconds, so that it can be spread over idle turns of the event
/// loop; the grid and the list finish what is left before their first frame.
namespace ProxyCardWarmUp
{
    /// Pays the next step; whether any is left to pay.
    bool step();
    /// Pays every step not paid yet.
    void finish();
    /// Pays the steps one per turn of the event loop, starting after
    /// `delay`, while `context` lives.
    void schedule(QObject *context, std::chrono::milliseconds delay);
}

/// The one-line heights of the card's text styles at the current text scale.
[[nodiscard]] ProxyLineHeights currentProxyLineHeights();
