#pragma once

#include <QColor>
#include <QList>
#include <QMarginsF>
#include <QPainterPath>
#include <QRectF>
#include <QStaticText>
#include <QTimer>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <optional>

class QVariantAnimation;

namespace material
{
    class SpringAnimation;
    struct SpringDescription;
}

/// Where a segment sits on screen; it anchors the segment's scale animations.
enum class SegmentLocation
{
    leftmost,
    rightmost,
    inbetween,
};

/// A horizontal segmented control with a sliding thumb: equally wide segments,
/// one of which sits on a rounded thumb that springs from segment to segment.
/// Press the selected segment and drag to slide the thumb; tap another segment
/// to pick it. Choices are reported through the callback; the caller passes
/// the new selected value back (setSelectedValue), which moves the thumb.
class CommonTabBar final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CommonTabBar)

public:
    struct Segment
    {
        QVariant value;
        QString label;
    };
    using OnValueChanged = std::function<void(const QVariant &value)>;

    static constexpr double separatorWidth = 1;
    static constexpr double minimumHeight = 28;
    static constexpr double labelPadding = 20;
    static constexpr double thumbScaleHeld = 0.95;
    static constexpr double labelScaleHeld = 0.95;
    static constexpr double pressedOpacity = 0.2;

    /// Segments in display order (left to right in a left-to-right direction).
    CommonTabBar(QList<Segment> segments, const QVariant &selected, OnValueChanged onValueChanged,
        const QColor &thumbColor, QMarginsF padding = {}, QWidget *parent = nullptr);
    ~CommonTabBar() override;

    /// The spring of the thumb and the press scales.
    [[nodiscard]] static material::SpringDescription thumbSpring();

    /// Width of each segment: the widest label plus 20, within what the
    /// available width leaves after the separators.
    [[nodiscard]] static double segmentWidth(double widestLabel, int count, double minWidth, double maxWidth);
    /// Whether a point (relative to the control's box) is more than 50 px outside it.
    [[nodiscard]] static bool hasDraggedTooFar(const QPointF &position, const QSizeF &box);

    /// The caller's selected value changed: the thumb slides there unless it is being dragged.
    void setSelectedValue(const QVariant &selected);
    /// A tap on a segment by its index in segment order (how assistive tools press one).
    void activateSegment(int index);
    [[nodiscard]] int segmentCount() const { return static_cast<int>(m_segments.size()); }
    [[nodiscard]] const Segment &segment(int index) const { return m_segments.at(index); }
    /// The segment's rectangle on screen, by its index in segment order.
    [[nodiscard]] QRectF segmentRectOf(int index) const { return segmentRect(toScreen(index)); }
    [[nodiscard]] const QVariant &selectedValue() const { return m_selected; }
    [[nodiscard]] const QVariant &highlightedValue() const { return m_highlighted; }
    [[nodiscard]] const QVariant &pressedValue() const { return m_pressed; }
    /// Whether the current press began on the highlighted segment; none between gestures.
    [[nodiscard]] std::optional<bool> startedOnSelected() const { return m_startedOnSelected; }
    [[nodiscard]] bool isThumbDragging() const { return m_startedOnSelected.value_or(false); }

    /// Segment index (display order) for a horizontal position in the control.
    [[nodiscard]] int closestSegmentIndex(double x) const;
    [[nodiscard]] QVariant segmentForXPosition(double x) const;
    /// The segment's rectangle on screen, by its index in display order.
    [[nodiscard]] QRectF segmentRect(int index) const;
    [[nodiscard]] double currentSegmentWidth() const;
    [[nodiscard]] SegmentLocation segmentLocation(int index) const;
    /// The highlighted segment's index on screen (mirrored in right-to-left), or none.
    [[nodiscard]] std::optional<int> highlightedScreenIndex() const;

    /// The thumb rectangle as the next paint draws it (before the scale), or none.
    [[nodiscard]] std::optional<QRectF> thumbRect();
    /// The thumb rectangle with the scale applied.
    [[nodiscard]] std::optional<QRectF> scaledThumbRect();
    [[nodiscard]] double thumbScale() const { return m_thumbScale; }
    [[nodiscard]] double labelScale(int index) const;
    [[nodiscard]] double labelOpacity(int index) const;
    /// How far a label has gone from weight 500 (0) to 600 (1).
    [[nodiscard]] double labelBoldness(int index) const;
    [[nodiscard]] material::SpringAnimation *thumbController() const { return m_thumbController; }
    [[nodiscard]] material::SpringAnimation *thumbScaleController() const { return m_thumbScaleController; }

    /// The gesture steps, positions relative to the control.
    void onDown(const QPointF &position);
    void onUpdate(const QPointF &position);
    void onEnd();
    void onCancel();
    void onTapUp(const QPointF &position);

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    struct SegmentState
    {
        double scale = 1;
        double scaleFrom = 1;
        double scaleTo = 1;
        bool scaled = false;
        double opacity = 1;
        material::SpringAnimation *scaleController = nullptr;
        QVariantAnimation *opacityAnimation = nullptr;
        /// 0 at weight 500, 1 at weight 600; a weight change cross-fades the two faces.
        double boldness = 0;
        QVariantAnimation *weightAnimation = nullptr;
        QStaticText regular;
        QStaticText bold;
    };
    struct ThumbPath
    {
        QRectF from;
        QRectF to;
        double start = 0;
    };

    [[nodiscard]] int indexOf(const QVariant &value) const;
    [[nodiscard]] int toScreen(int index) const;
    [[nodiscard]] QRectF rowRect() const;
    [[nodiscard]] double segmentHeight() const;
    [[nodiscard]] double widestLabel() const;
    [[nodiscard]] QRectF moveThumbRectInBound(const QRectF &rect) const;
    [[nodiscard]] QFont labelFont(bool bold) const;
    void onHighlightChangedByGesture(const QVariant &value);
    void playThumbScaleAnimation(bool shrink);
    void driveThumb();
    void refreshSegments();
    void prepareLabels();
    void startDragMode();

    QList<Segment> m_segments;
    QVariant m_selected;
    OnValueChanged m_onValueChanged;
    QColor m_thumbColor;
    QMarginsF m_padding;

    QVariant m_highlighted;
    QVariant m_pressed;
    std::optional<bool> m_startedOnSelected;
    material::SpringAnimation *m_thumbController;
    material::SpringAnimation *m_thumbScaleController;
    double m_thumbProgress = 0;
    double m_thumbScale = 1;
    double m_thumbScaleFrom = 1;
    double m_thumbScaleTo = 1;
    std::optional<ThumbPath> m_thumbPath;
    std::optional<QRectF> m_currentThumb;
    QList<SegmentState> m_states;
    QPainterPath m_shape;
    // Measured once per label set and font, not per frame.
    double m_widestLabel = 0;
    double m_segmentHeight = minimumHeight;

    // Pointer tracking: a press becomes a drag once it moves or is held.
    QTimer m_longPress;
    QPointF m_downPosition;
    bool m_tracking = false;
    bool m_dragging = false;
};
