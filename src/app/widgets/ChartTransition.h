#pragma once

#include <QtGlobal>

#include <chrono>
#include <functional>

class QVariantAnimation;
class QWidget;

/// Moves a chart from its last data to its new data: drives the painter's
/// progress from 0 to 1 over the duration and repaints the chart on each step.
class ChartTransition final
{
    Q_DISABLE_COPY_MOVE(ChartTransition)

public:
    ChartTransition(QWidget *chart, std::chrono::milliseconds duration, std::function<void(double)> setProgress);

    /// Starts over from 0; with animations off the chart shows the new data at once.
    void restart();

private:
    QWidget *m_chart;
    std::chrono::milliseconds m_duration;
    std::function<void(double)> m_setProgress;
    QVariantAnimation *m_controller;
};
