#pragma once

#include <QColor>
#include <QFont>
#include <QList>
#include <QWidget>

#include <optional>

/// One run of an emoji text: plain text, or one complete emoji sequence.
struct EmojiSpan
{
    QString text;
    bool emoji = false;

    bool operator==(const EmojiSpan &) const = default;
};

/// Splits `text` into runs: each complete emoji sequence (a grapheme cluster
/// with the RGI emoji property) is a run of its own; the text between is merged.
[[nodiscard]] QList<EmojiSpan> emojiSpans(const QString &text);

/// A text whose emoji are drawn in the colour-emoji font.
class EmojiText final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(EmojiText)

public:
    /// `style` absent: the widget's font, and no emoji font either.
    explicit EmojiText(const QString &text, std::optional<QFont> style = std::nullopt,
        std::optional<int> maxLines = std::nullopt, QWidget *parent = nullptr);

    [[nodiscard]] const QList<EmojiSpan> &spans() const { return m_spans; }
    /// The linear text scale applied to every span: the app's text scale
    /// (which the theme keeps current), 1 when none is set.
    [[nodiscard]] static double textScaler();
    /// With one line at most: a text wider than the widget ends in "…"
    /// instead of being cut, and the widget may shrink below its text.
    void setElided(bool elided);
    [[nodiscard]] bool isElided() const { return m_elided; }
    /// Whether the text is cut to the present width.
    [[nodiscard]] bool isCut() const;
    /// The font each span is drawn in, the text scale applied.
    [[nodiscard]] QList<QFont> spanFonts() const;
    /// The colour of the text (the emoji keep their own); the theme's
    /// on-surface colour when none.
    void setTextColor(std::optional<QColor> color);

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    [[nodiscard]] QFont baseFont() const;
    /// Lays the text out at `width`; returns the height of the lines shown.
    qreal layoutText(class QTextLayout &layout, qreal width) const;

    QString m_text;
    std::optional<QFont> m_style;
    std::optional<int> m_maxLines;
    QList<EmojiSpan> m_spans;
    bool m_elided = false;
    std::optional<QColor> m_color;
};
