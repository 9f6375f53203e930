#pragma once

#include <QWidget>

#include "models/Traffic.h"
#include "providers/BoundedList.h"
#include "providers/StateContainer.h"

class DonutChart;
class LineChart;
class QLabel;

/// Whether the traffic legend fits: the wider of "Upload" and "Download"
/// plus 24 within `availableWidth`.
[[nodiscard]] bool trafficLegendFits(double availableWidth);

/// The traffic legend: a swatch and a label for upload and download; shows
/// nothing where it does not fit.
class TrafficLegend final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TrafficLegend)

public:
    explicit TrafficLegend(QWidget *parent = nullptr);

    /// Whether the legend is drawn at the current width.
    [[nodiscard]] bool isShown() const;
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override { return { 0, 0 }; }

protected:
    void paintEvent(QPaintEvent *event) override;
};

/// The total upload and download since the core started, as a donut.
class TrafficUsage final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TrafficUsage)

public:
    /// `container` must outlive the card.
    explicit TrafficUsage(StateContainer &container, QWidget *parent = nullptr);

    [[nodiscard]] DonutChart *donut() const { return m_donut; }
    [[nodiscard]] TrafficLegend *legend() const { return m_legend; }
    /// "value unit" of the upload and download lines.
    [[nodiscard]] QString uploadText() const;
    [[nodiscard]] QString downloadText() const;

private:
    void showTotal(const Traffic &total);

    DonutChart *m_donut;
    TrafficLegend *m_legend;
    QLabel *m_upValue;
    QLabel *m_upUnit;
    QLabel *m_downValue;
    QLabel *m_downUnit;
    StateSubscription m_subscription;
};

/// The current rates in the header and the recent total rate as a line.
class NetworkSpeed final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NetworkSpeed)

public:
    explicit NetworkSpeed(StateContainer &container, QWidget *parent = nullptr);

    [[nodiscard]] LineChart *chart() const { return m_chart; }
    [[nodiscard]] QString speedText() const;

private:
    void showSamples(const BoundedList<Traffic> &samples);

    LineChart *m_chart;
    QLabel *m_speed;
    StateSubscription m_subscription;
};
