#pragma once

#include <QColor>
#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QAbstractScrollArea;
class QVariantAnimation;
class UserScrollWatcher;

/// Shrinks its child to 95 % while a long press is held (200 ms, ease-out).
class EffectGestureDetector final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(EffectGestureDetector)

public:
    EffectGestureDetector(QWidget *child, std::function<void()> onLongPress = {}, QWidget *parent = nullptr);

    /// The target scale (0.95 while pressed long, else 1).
    [[nodiscard]] qreal targetScale() const { return m_target; }
    /// The scale drawn now.
    [[nodiscard]] qreal scale() const { return m_scale; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void setTargetScale(qreal scale);

    QWidget *m_child;
    std::function<void()> m_onLongPress;
    QTimer m_pressTimer;
    QVariantAnimation *m_animation;
    QPixmap m_snapshot;
    qreal m_target = 1;
    qreal m_scale = 1;
    bool m_longPressing = false;
};

/// The expand arrow: turns half round when expanded (200 ms, standard curve).
class CommonExpandIcon final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CommonExpandIcon)

public:
    explicit CommonExpandIcon(bool expand, QWidget *parent = nullptr);

    void setExpand(bool expand);
    /// Turns now, 0 … 0.5.
    [[nodiscard]] qreal turns() const;
    [[nodiscard]] bool isAnimating() const;
    [[nodiscard]] QSize sizeHint() const override { return { 24, 24 }; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QVariantAnimation *m_controller;
    qreal m_value = 0;
    bool m_expand;
};

/// Marks a row that is being dragged in a reorderable list.
class ProxyDecoratorProvider final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ProxyDecoratorProvider)

public:
    explicit ProxyDecoratorProvider(QWidget *child, QWidget *parent = nullptr);
    [[nodiscard]] static ProxyDecoratorProvider *of(const QWidget *widget);
};

/// The scale of a lifted row at the drag animation's value: it grows by 2 %.
[[nodiscard]] qreal commonProxyDecoratorScale(qreal animationValue);

enum class ExternalDismissibleEffect
{
    normal, ///< slides out to the right, then collapses
    resize, ///< fades, then collapses
};

/// A row that the caller removes by setting `dismiss` (400 ms animation, then `onDismissed`).
class ExternalDismissible final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ExternalDismissible)

public:
    ExternalDismissible(QWidget *child, ExternalDismissibleEffect effect, bool dismiss,
        std::function<void()> onDismissed = {}, QWidget *parent = nullptr);

    void setDismiss(bool dismiss);
    [[nodiscard]] bool isDismissing() const { return m_dismissing; }
    [[nodiscard]] qreal value() const { return m_value; }
    /// Height share still shown, 1 … 0.
    [[nodiscard]] qreal sizeFactor() const;
    /// Horizontal shift in widths (normal effect), 0 … 1.
    [[nodiscard]] qreal slide() const;
    /// Opacity of the child (resize effect), 1 … 0.
    [[nodiscard]] qreal opacity() const;

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void startDismiss();
    void apply();

    QWidget *m_child;
    ExternalDismissibleEffect m_effect;
    std::function<void()> m_onDismissed;
    QVariantAnimation *m_controller;
    qreal m_value = 0;
    bool m_dismiss;
    bool m_dismissing = false;
};

/// Keeps a list scrolled to its end as entries arrive, while enabled.
class ScrollToEndBox final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ScrollToEndBox)

public:
    /// `area` is the list's scroll area, inside `child` or `child` itself.
    ScrollToEndBox(
        QWidget *child, QAbstractScrollArea *area, std::function<void()> onManualScroll, QWidget *parent = nullptr);

    /// The parent's update: the entries shown and whether to follow the end.
    template <class T> void update(const QList<T> &items, bool enabled)
    {
        auto held = std::make_shared<const QList<T>>(items);
        const bool same = m_sameAsLast && m_sameAsLast(held.get());
        m_sameAsLast = [held](const void *other) { return *static_cast<const QList<T> *>(other) == *held; };
        handleUpdate(!same, enabled);
    }

    [[nodiscard]] bool isFastToEnd() const { return m_fastToEnd; }
    [[nodiscard]] bool isScrolling() const;

Q_SIGNALS:
    /// A try to reach the end has completed (moved or not).
    void reachedEnd();

private:
    void handleUpdate(bool itemsChanged, bool enabled);
    void tryToEnd(std::function<void()> done);

    QPointer<QAbstractScrollArea> m_area;
    std::function<void()> m_onManualScroll;
    std::function<bool(const void *)> m_sameAsLast;
    UserScrollWatcher *m_watcher;
    QVariantAnimation *m_animation;
    bool m_enabled = false;
    bool m_fastToEnd = false;
};

/// The app's scroll bars on `area`: 6 px thick with round ends, draggable.
/// `thumbVisibility` true keeps them shown; absent follows the theme.
void applyCommonScrollBar(QAbstractScrollArea *area, std::optional<bool> thumbVisibility = std::nullopt);

/// The luminance grey lifted by 30 that DisabledMask draws, alpha unchanged.
[[nodiscard]] QRgb disabledMaskColor(QRgb color);

/// Draws its child greyed out while `disabled`; input still reaches the child.
class DisabledMask final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DisabledMask)

public:
    DisabledMask(QWidget *child, bool disabled, QWidget *parent = nullptr);

    void setDisabledMask(bool disabled);
    [[nodiscard]] bool isMasked() const { return m_disabled; }
    [[nodiscard]] QWidget *child() const { return m_child; }

private:
    QWidget *m_child;
    bool m_disabled = false;
};

/// Lets pointer input reach its child only while active.
class ActivateBox final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ActivateBox)

public:
    ActivateBox(QWidget *child, bool active, QWidget *parent = nullptr);

    void setActive(bool active);
    [[nodiscard]] bool isActive() const { return m_active; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    /// Lies over the child while inactive, so the pointer never reaches it.
    QWidget *m_shield;
    bool m_active;
};

/// A child filling the box with a floating widget in its bottom-right corner.
class FloatLayout final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FloatLayout)

public:
    FloatLayout(QWidget *child, QWidget *floatingWidget, QWidget *parent = nullptr);

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void place();

    QWidget *m_child;
    QWidget *m_floating;
};

/// The floating widget's 16 px margin.
class FloatWrapper final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FloatWrapper)

public:
    explicit FloatWrapper(QWidget *child, QWidget *parent = nullptr);
};
