#pragma once

#include <QPixmap>
#include <QPointer>
#include <QWidget>

class QVariantAnimation;

/// How a content switcher draws its outgoing and incoming child.
enum class SwitchStyle
{
    fade, ///< opacity, ease-out in and ease-in out
    fadeRotationScale, ///< turn 0.8 → 1, opacity 0.6 → 1 and scale 0 → 1, back-out in and back-in out
    fadeThrough, ///< the old child fades out, then the new one fades and grows in
};

/// What a switcher applies to one child at progress `t` (0 hidden … 1 shown).
struct SwitchFrame
{
    qreal opacity = 1;
    qreal scale = 1;
    qreal turns = 0;

    bool operator==(const SwitchFrame &) const = default;
};

/// The frame of the incoming (`incoming`) or outgoing child at controller value `t`.
[[nodiscard]] SwitchFrame switchFrame(SwitchStyle style, qreal t, bool incoming);

/// Animates a change of its child whenever the child's key changes (300 ms):
/// FadeBox, FadeRotationScaleBox and FadeThroughBox are this box in their style.
class SwitcherBox : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SwitcherBox)

public:
    SwitcherBox(SwitchStyle style, Qt::Alignment alignment, QWidget *parent = nullptr);
    ~SwitcherBox() override;

    /// Shows `child` (taken); a key other than the current one animates the change.
    void setChild(QWidget *child, const QString &key);
    [[nodiscard]] QWidget *child() const { return m_child; }
    [[nodiscard]] QString key() const { return m_key; }
    [[nodiscard]] bool isAnimating() const;
    [[nodiscard]] Qt::Alignment alignment() const { return m_alignment; }

    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    [[nodiscard]] QRect childRect(const QSize &size) const;
    void finish();

    SwitchStyle m_style;
    Qt::Alignment m_alignment;
    QPointer<QWidget> m_child;
    QString m_key;
    QPixmap m_outgoing;
    QPixmap m_incoming;
    QSize m_outgoingSize;
    QVariantAnimation *m_animation;
    qreal m_t = 1;
};

class FadeBox final : public SwitcherBox
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FadeBox)

public:
    explicit FadeBox(QWidget *parent = nullptr)
        : SwitcherBox(SwitchStyle::fade, Qt::AlignCenter, parent)
    {
    }
};

class FadeRotationScaleBox final : public SwitcherBox
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FadeRotationScaleBox)

public:
    explicit FadeRotationScaleBox(Qt::Alignment alignment = Qt::AlignCenter, QWidget *parent = nullptr)
        : SwitcherBox(SwitchStyle::fadeRotationScale, alignment, parent)
    {
    }
};

class FadeThroughBox final : public SwitcherBox
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FadeThroughBox)

public:
    explicit FadeThroughBox(Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter, QWidget *parent = nullptr)
        : SwitcherBox(SwitchStyle::fadeThrough, alignment, parent)
    {
    }
};

/// The entrance of a card: opacity over the first 30 % of the progress,
/// scale 0.7 → 1 with deceleration.
struct FadeScaleEnterTransition
{
    [[nodiscard]] static qreal opacity(qreal progress);
    [[nodiscard]] static qreal scale(qreal progress);
};

/// Fades and grows its child in once, when first shown (300 ms, ease-in-out).
class FadeScaleEnterBox final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FadeScaleEnterBox)

public:
    explicit FadeScaleEnterBox(QWidget *child, QWidget *parent = nullptr);

    /// The eased progress now, 0 … 1.
    [[nodiscard]] qreal progress() const { return m_progress; }
    [[nodiscard]] bool isAnimating() const;
    [[nodiscard]] QWidget *child() const { return m_child; }

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *m_child;
    QVariantAnimation *m_animation;
    QPixmap m_snapshot;
    qreal m_progress = 0;
    bool m_started = false;
};

enum class CrossSlideState
{
    showFirst,
    showSecond,
};

/// A cross-fade whose children also slide sideways: the first leaves to the
/// left, the second comes in from the right (250 ms); the height follows the
/// child on top.
class AnimatedCrossSlide final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AnimatedCrossSlide)

public:
    AnimatedCrossSlide(QWidget *firstChild, QWidget *secondChild, CrossSlideState state, QWidget *parent = nullptr);

    void setCrossSlideState(CrossSlideState state);
    [[nodiscard]] CrossSlideState crossSlideState() const { return m_state; }
    /// The controller's value, 0 (first) … 1 (second).
    [[nodiscard]] qreal value() const { return m_value; }
    [[nodiscard]] bool isAnimating() const;
    /// Whether the second child is on top (running forward or completed).
    [[nodiscard]] bool secondOnTop() const;
    [[nodiscard]] QWidget *firstChild() const { return m_first; }
    [[nodiscard]] QWidget *secondChild() const { return m_second; }
    [[nodiscard]] qreal firstOpacity() const;
    [[nodiscard]] qreal secondOpacity() const;
    /// Horizontal shift of each child, in its own widths.
    [[nodiscard]] qreal firstShift() const;
    [[nodiscard]] qreal secondShift() const;

    [[nodiscard]] QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void applyValue();
    void animateHeight();
    [[nodiscard]] int topHeight() const;

    QWidget *m_first;
    QWidget *m_second;
    CrossSlideState m_state;
    QVariantAnimation *m_controller;
    QVariantAnimation *m_height;
    qreal m_value = 0;
    bool m_forward = true;
    int m_currentHeight = 0;
};
