/*
 * Runs a chart's progress on a QVariantAnimation that the chart owns. Each step calls back into
 * this object, which must therefore live as long as the animation can run.
 */
#include "widgets/ChartTransition.h"

#include <QVariantAnimation>
#include <QWidget>

#include "motion/Motion.h"

ChartTransition::ChartTransition(
    QWidget *chart, std::chrono::milliseconds duration, std::function<void(double)> setProgress)
    : m_chart(chart)
    , m_duration(duration)
    , m_setProgress(std::move(setProgress))
    , m_controller(new QVariantAnimation(chart))
{
    m_controller->setStartValue(0.0);
    m_controller->setEndValue(1.0);
    QObject::connect(m_controller, &QVariantAnimation::valueChanged, chart, [this](const QVariant &value) {
        m_setProgress(value.toDouble());
        m_chart->update();
    });
}

void ChartTransition::restart()
{
    m_controller->stop();
    const int ms = material::Motion::scaled(m_duration);
    // A scaled duration of 0 goes straight to 1.0 and starts no animation.
    m_setProgress(ms <= 0 ? 1.0 : 0.0);
    if (ms > 0) {
        m_controller->setDuration(ms);
        m_controller->start();
    }
    m_chart->update();
}
