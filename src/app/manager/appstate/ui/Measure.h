#pragma once

#include <QFont>
#include <QHash>
#include <QSizeF>
#include <QString>

#include <optional>

#include "theme/TypeScale.h"

/// A text to measure: what a text widget would show.
struct MeasuredText
{
    QString text;
    QFont font;
    /// Lines shown at most; none means as many as needed.
    std::optional<int> maxLines;
    Qt::LayoutDirection direction = Qt::LeftToRight;
};

/// The layout of a measured text.
struct TextLayoutResult
{
    QSizeF size;
    int lineCount = 0;
    /// More lines were needed than the text may show.
    bool didExceedMaxLines = false;
};

/// Text sizes for one text scale, with the one-line heights of the common
/// text styles computed once per instance. The theme wrapper makes a new one
/// on each of its builds, so the heights are not computed per list item.
class Measure final
{
public:
    explicit Measure(qreal textScale = 1.0);

    [[nodiscard]] static Measure of(qreal textScaleFactor) { return Measure(textScaleFactor); }

    [[nodiscard]] qreal textScale() const { return m_scale; }

    [[nodiscard]] qreal bodyLargeHeight() { return heightOf(material::TextStyle::bodyLarge); }
    [[nodiscard]] qreal bodyMediumHeight() { return heightOf(material::TextStyle::bodyMedium); }
    [[nodiscard]] qreal bodySmallHeight() { return heightOf(material::TextStyle::bodySmall); }
    [[nodiscard]] qreal titleMediumHeight() { return heightOf(material::TextStyle::titleMedium); }
    [[nodiscard]] qreal titleSmallHeight() { return heightOf(material::TextStyle::titleSmall); }
    [[nodiscard]] qreal labelSmallHeight() { return heightOf(material::TextStyle::labelSmall); }

    /// Lays the text out with this scale, "..." as ellipsis, within
    /// `maxWidth` (unbounded when none).
    [[nodiscard]] TextLayoutResult computeText(const MeasuredText &text, std::optional<qreal> maxWidth = {}) const;
    [[nodiscard]] QSizeF computeTextSize(const MeasuredText &text) const;
    /// Whether the text needs more lines than it may show at `maxWidth`;
    /// never for a text without a line limit.
    [[nodiscard]] bool computeTextIsOverflow(const MeasuredText &text, qreal maxWidth) const;

    /// Number of cached heights (for tests).
    [[nodiscard]] qsizetype cacheSize() const { return m_cache.size(); }

private:
    /// One line of the style, computed once per instance.
    qreal heightOf(material::TextStyle style);
    [[nodiscard]] QFont scaled(QFont font) const;

    qreal m_scale;
    QHash<int, qreal> m_cache;
};
