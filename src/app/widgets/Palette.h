#pragma once

#include <QColor>
#include <QObject>
#include <QPixmap>
#include <QPointF>
#include <QSizeF>
#include <QWidget>

/// A colour value the caller owns and the palette writes.
class ColorNotifier final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ColorNotifier)

public:
    explicit ColorNotifier(const QColor &value, QObject *parent = nullptr);

    [[nodiscard]] QColor value() const { return m_value; }
    void setValue(const QColor &value);

Q_SIGNALS:
    void valueChanged(const QColor &value);

private:
    QColor m_value;
};

/// A square colour picker: a ring of hues around a square where the
/// horizontal position sets the saturation and the vertical one the brightness.
class Palette final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Palette)

public:
    static constexpr double trackWidth = 20;
    static constexpr double shadePadding = 8;
    static constexpr double shadeRadius = 4;

    /// Hue, saturation and value are read from `controller` once, now.
    explicit Palette(ColorNotifier *controller, QWidget *parent = nullptr);

    /// The point at `angle` (radians from the positive x axis, y down) on a circle.
    [[nodiscard]] static QPointF hueToVector(const QPointF &center, double angle, double radius);
    /// Degrees in [0, 360) of an offset from the centre: 0 right, 90 down.
    [[nodiscard]] static double vectorToHue(const QPointF &vector);
    /// The inner radius of the hue ring.
    [[nodiscard]] static double trackRadius(const QSizeF &size);
    /// Half the side of the shade square.
    [[nodiscard]] static double shadeHalfSide(const QSizeF &size);

    [[nodiscard]] double colorHue() const { return m_hue; }
    [[nodiscard]] double colorSaturation() const { return m_saturation; }
    [[nodiscard]] double colorValue() const { return m_value; }
    [[nodiscard]] bool isInShade() const { return m_inShade; }
    [[nodiscard]] bool isOnTrack() const { return m_onTrack; }

    /// The gesture steps, in global coordinates.
    void onStart(const QPointF &globalPosition);
    void onUpdate(const QPointF &globalPosition);
    void onEnd();

    /// Where the markers stand for the current values.
    [[nodiscard]] QPointF shadeMarkerCenter() const;
    [[nodiscard]] QPointF hueMarkerCenter() const;

    [[nodiscard]] QSize sizeHint() const override { return { 280, 280 }; }
    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override { return width; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void handleChange();
    void updateShade(const QPointF &d, double s);
    [[nodiscard]] QPointF offsetFromCenter(const QPointF &globalPosition) const;
    const QPixmap &trackLayer();
    const QPixmap &shadeLayer();

    ColorNotifier *m_controller;
    double m_hue = 0;
    double m_saturation = 0;
    double m_value = 0;
    bool m_inShade = false;
    bool m_onTrack = false;
    // The ring and the shade square are drawn into their own layers and only
    // redrawn when the size (or, for the square, the hue) changes.
    QPixmap m_track;
    QPixmap m_shade;
    double m_shadeHue = -1;
};
