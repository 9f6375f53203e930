#pragma once

#include <QColor>
#include <QElapsedTimer>
#include <QRectF>
#include <QTimer>
#include <QWidget>

class QPainter;

namespace material
{
    /// Shared state of the progress indicators: a value in [0, 1] or indeterminate.
    class ProgressIndicatorBase : public QWidget
    {
        Q_OBJECT
        Q_DISABLE_COPY_MOVE(ProgressIndicatorBase)

    public:
        /// Progress from 0 to 1; values outside are clamped, NaN counts as 0.
        qreal value() const { return m_value; }
        void setValue(qreal value);

        bool isIndeterminate() const { return m_indeterminate; }
        void setIndeterminate(bool indeterminate);

        /// Whether the indeterminate animation is ticking (only while shown).
        bool isAnimating() const { return m_timer.isActive(); }

    protected:
        explicit ProgressIndicatorBase(QWidget *parent);

        /// Seconds since the indeterminate animation started.
        qreal phase() const { return m_clock.elapsed() / 1000.0; }

        void showEvent(QShowEvent *event) override;
        void hideEvent(QHideEvent *event) override;

    private:
        void updateTimer();

        QTimer m_timer;
        QElapsedTimer m_clock;
        qreal m_value = 0;
        bool m_indeterminate = false;
    };

    /// A material linear progress indicator (4 px track).
    class LinearProgressIndicator final : public ProgressIndicatorBase
    {
        Q_OBJECT
        Q_DISABLE_COPY_MOVE(LinearProgressIndicator)

    public:
        explicit LinearProgressIndicator(QWidget *parent = nullptr);

        QSize sizeHint() const override { return { 240, 4 }; }
        QSize minimumSizeHint() const override { return { 24, 4 }; }

    protected:
        void paintEvent(QPaintEvent *event) override;
    };

    /// A material circular progress indicator (48 px, 4 px stroke by default).
    class CircularProgressIndicator final : public ProgressIndicatorBase
    {
        Q_OBJECT
        Q_DISABLE_COPY_MOVE(CircularProgressIndicator)

    public:
        explicit CircularProgressIndicator(QWidget *parent = nullptr);

        void setDiameter(int diameter);
        void setStrokeWidth(qreal width);

        /// Paints the indeterminate arc in `box` at `phaseSeconds` into its
        /// animation, for controls that draw a spinner of their own.
        static void paintIndeterminate(
            QPainter &painter, const QRectF &box, qreal stroke, const QColor &color, qreal phaseSeconds);

        QSize sizeHint() const override { return { m_diameter, m_diameter }; }
        QSize minimumSizeHint() const override { return sizeHint(); }

    protected:
        void paintEvent(QPaintEvent *event) override;

    private:
        int m_diameter = 48;
        qreal m_stroke = 4;
    };
}
