/*
 * Builds the two traffic cards of the dashboard, one with totals as a donut and one with current
 * rates as a line. Both subscribe to a provider in the `StateContainer` at the end of their layout
 * work, and one handler per card writes the new value into the chart and the labels. Those labels
 * also serve as the store that the text getters read back. Colours and fonts are looked up from
 * the current theme when needed, so a theme switch needs its own handler for colours set by hand.
 * The legend measures its text against its width before it paints.
 */
#include "views/dashboard/TrafficCards.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <algorithm>

#include "common/Constant.h"
#include "common/NumExt.h"
#include "controls/IconView.h"
#include "l10n/AppLocalizations.h"
#include "manager/appstate/ui/UiExtensions.h"
#include "providers/RuntimeState.h"
#include "theme/Theme.h"
#include "views/dashboard/DashboardLogic.h"
#include "views/dashboard/DashboardUi.h"
#include "widgets/CommonCard.h"
#include "widgets/DonutChart.h"
#include "widgets/LineChart.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace
{
    struct TrafficColors
    {
        QColor up;
        QColor down;
    };

    // Derived from the live theme on each call, so `showTotal` and the legend's painting pick up a
    // new theme the next time they run.
    TrafficColors trafficColors()
    {
        const material::Theme &theme = material::Theme::instance();
        CommonTheme common(theme.scheme(), theme.isDark(), NumExt::textScaleFactor());
        return { common.darken3PrimaryContainer(), common.darken2SecondaryContainer() };
    }

    QColor lighterTrafficText()
    {
        return dashboardColor(&material::ColorScheme::onSurface, 0.6);
    }

    /// A box whose width follows its height, with the chart filling it.
    class TrafficDonutSquare final : public QWidget
    {
    public:
        explicit TrafficDonutSquare(QWidget *chart)
            : m_chart(chart)
        {
            chart->setParent(this);
        }

        // The hint repeats the current height as the width, so a row that gives the box more
        // height is asked for as much width. The zero minimum lets the box shrink with the row.
        QSize sizeHint() const override { return { height(), height() }; }
        QSize minimumSizeHint() const override { return { 0, 0 }; }

    protected:
        void resizeEvent(QResizeEvent *event) override
        {
            // `setFixedWidth` changes the size again and so leads back here; the comparison ends
            // that, since a box already as wide as it is high sets nothing.
            QWidget::resizeEvent(event);
            if (width() != height())
                setFixedWidth(height());
            // Placed by hand: the chart's own size hint must not widen the box.
            const int side = std::min(width(), height());
            // The shorter edge gives the side and half of the rest on each axis centres it: a box
            // of 60 by 40 would hold a 40 px chart at x = 10, y = 0.
            m_chart->setGeometry((width() - side) / 2, (height() - side) / 2, side, side);
        }

    private:
        QWidget *m_chart;
    };

    /// The wider of the legend's two labels.
    double widestLegendLabel(const QFontMetricsF &metrics)
    {
        // Measured in the current language, so whether the legend fits can differ from one
        // translation to another.
        const AppLocalizations texts = AppLocalizations::current();
        return std::max(metrics.horizontalAdvance(texts.upload()), metrics.horizontalAdvance(texts.download()));
    }

    QMargins trafficBodyPadding()
    {
        QMargins padding = baseInfoEdgeInsets().toMargins();
        // The chart row brings its own 12 px above the donut, so the body adds nothing on top of
        // that.
        padding.setTop(0);
        return padding;
    }
}

bool trafficLegendFits(double availableWidth)
{
    // The 24 is the 20 px swatch plus a 4 px gap, the same x at which `paintEvent` starts the
    // text. With a widest label of 50 px, a width of 74 fits and 73 does not.
    const QFontMetricsF metrics(dashboardFont(material::TextStyle::bodySmall));
    return widestLegendLabel(metrics) + 24 <= availableWidth;
}

TrafficLegend::TrafficLegend(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"trafficLegend"_s);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

bool TrafficLegend::isShown() const
{
    // Recomputed from the width at each call, so there is no flag to keep up to date after a
    // resize or a language change.
    return trafficLegendFits(width());
}

QSize TrafficLegend::sizeHint() const
{
    // Rounded up so that a legend given its hinted width passes `trafficLegendFits`: a label of
    // 50.3 px needs 74.3 and the hint says 75. The height is two text lines and the 4 px between
    // them.
    const QFontMetricsF metrics(dashboardFont(material::TextStyle::bodySmall));
    return { static_cast<int>(std::ceil(widestLegendLabel(metrics) + 24)),
        static_cast<int>(std::ceil(metrics.height() * 2 + 4)) };
}

void TrafficLegend::paintEvent(QPaintEvent *)
{
    // Too narrow a legend stays blank but keeps its place in the row, so the donut does not move.
    if (!isShown())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QFont font = dashboardFont(material::TextStyle::bodySmall);
    const QFontMetricsF metrics(font);
    const AppLocalizations texts = AppLocalizations::current();
    const TrafficColors colors = trafficColors();
    const double lineHeight = metrics.height();
    // Centres both lines as one block. For a height of 60 and a line height of 16 the block is 36
    // high, so the lines start at 12 and at 12 + 16 + 4 = 32.
    double y = (height() - (lineHeight * 2 + 4)) / 2;
    painter.setFont(font);
    for (const auto &[color, label] :
        { std::pair { colors.up, texts.upload() }, std::pair { colors.down, texts.download() } }) {
        // The swatch is 8 px high and centred on its text line: with a 16 px line it starts 4 px
        // below the line's top.
        const QRectF swatch(0, y + (lineHeight - 8) / 2, 20, 8);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawRoundedRect(swatch, 3, 3);
        painter.setPen(dashboardColor(&material::ColorScheme::onSurface));
        const QRectF textBox(24, y, width() - 24, lineHeight);
        painter.drawText(
            textBox, Qt::AlignLeft | Qt::AlignVCenter, metrics.elidedText(label, Qt::ElideRight, textBox.width()));
        y += lineHeight + 4;
    }
}

// The donut is created in the body because it needs the theme colours first. Widgets made without
// a parent get one when their layout is installed in `body`.
TrafficUsage::TrafficUsage(StateContainer &container, QWidget *parent)
    : QWidget(parent)
    , m_donut(nullptr)
    , m_legend(new TrafficLegend)
    , m_upValue(new QLabel)
    , m_upUnit(new QLabel)
    , m_downValue(new QLabel)
    , m_downUnit(new QLabel)
{
    setObjectName(u"trafficUsage"_s);
    setFixedHeight(static_cast<int>(getWidgetHeight(2)));
    const TrafficColors colors = trafficColors();
    m_donut = new DonutChart({ DonutChartData(0, colors.up), DonutChartData(0, colors.down) }, 300ms);
    m_donut->setObjectName(u"trafficDonut"_s);

    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(trafficBodyPadding());
    column->setSpacing(0);
    auto *chartRow = new QHBoxLayout;
    chartRow->setContentsMargins(0, 12, 0, 12);
    chartRow->setSpacing(8);
    // The donut keeps a square as high as the row.
    auto *square = new TrafficDonutSquare(m_donut);
    square->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    chartRow->addWidget(square);
    // The legend takes the stretch, so it gets whatever width the square donut leaves over.
    chartRow->addWidget(m_legend, 1);
    column->addLayout(chartRow, 1);

    // Lays out one amount row around labels that already exist as members, so `showTotal` can
    // reach them later. The value takes the stretch and pushes the unit to the right edge.
    const auto amountLine = [](char32_t icon, const QColor &color, QLabel *value, QLabel *unit) {
        auto *row = new QHBoxLayout;
        row->setSpacing(0);
        auto *glyph = new material::IconView(material::Icons::fromCodePoint(icon), 14);
        glyph->setColor(color);
        row->addWidget(glyph);
        row->addSpacing(8);
        value->setTextFormat(Qt::PlainText);
        value->setFont(dashboardFont(material::TextStyle::bodySmall));
        row->addWidget(value, 1);
        unit->setTextFormat(Qt::PlainText);
        unit->setFont(dashboardFont(material::TextStyle::bodySmall));
        setTextColor(unit, lighterTrafficText());
        row->addWidget(unit);
        return row;
    };
    column->addLayout(amountLine(0xE0A0, colors.up, m_upValue, m_upUnit));
    column->addSpacing(8);
    column->addLayout(amountLine(0xE097, colors.down, m_downValue, m_downUnit));

    fillWithPlainCard(
        this, body, Info { AppLocalizations::current().trafficUsage(), material::Icons::fromCodePoint(0xE1B3) });

    // The handler is asked for at once, so the donut and the four labels must exist before this
    // call. `m_subscription` keeps the subscription with the card.
    m_subscription = container.listen(
        totalTrafficProvider, this, [this](const Traffic &total) { showTotal(total); }, StateListen::fireImmediately);
    // The units' colour is set by hand, so it follows a theme switch here: the
    // light theme's grey vanishes on a dark card.
    connect(&material::Theme::instance(), &material::Theme::changed, this, [this] {
        setTextColor(m_upUnit, lighterTrafficText());
        setTextColor(m_downUnit, lighterTrafficText());
    });
}

void TrafficUsage::showTotal(const Traffic &total)
{
    // The order, upload then download, has to match the data given to the donut in the
    // constructor, or the two slices would swap colours. Raw totals go to the donut, while the
    // labels get the amounts scaled and split into value and unit.
    const TrafficColors colors = trafficColors();
    m_donut->setData({ DonutChartData(total.up, colors.up), DonutChartData(total.down, colors.down) });
    const TrafficShow up = NumExt::traffic(total.up);
    const TrafficShow down = NumExt::traffic(total.down);
    m_upValue->setText(up.value);
    m_upUnit->setText(up.unit);
    m_downValue->setText(down.value);
    m_downUnit->setText(down.unit);
}

QString TrafficUsage::uploadText() const
{
    // Read back from the labels, so it gives exactly what the card shows.
    return m_upValue->text() + u' ' + m_upUnit->text();
}

QString TrafficUsage::downloadText() const
{
    return m_downValue->text() + u' ' + m_downUnit->text();
}

// The two starting points draw a flat line at zero until samples replace them.
NetworkSpeed::NetworkSpeed(StateContainer &container, QWidget *parent)
    : QWidget(parent)
    , m_chart(new LineChart({ { 0, 0 }, { 1, 0 } }, dashboardColor(&material::ColorScheme::primary), 0ms))
    , m_speed(new QLabel)
{
    setObjectName(u"networkSpeed"_s);
    setFixedHeight(static_cast<int>(getWidgetHeight(2)));
    m_chart->setObjectName(u"speedChart"_s);

    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *header = new QHBoxLayout;
    QMargins headerPadding = baseInfoEdgeInsets().toMargins();
    // The gap below the header comes from the 16 px top margin of the chart box, so the header
    // adds none.
    headerPadding.setBottom(0);
    header->setContentsMargins(headerPadding);
    header->setSpacing(8);
    header->addWidget(
        new InfoHeader(Info { AppLocalizations::current().networkSpeed(), material::Icons::fromCodePoint(0xECD6) }, {},
            QMarginsF()),
        1);
    m_speed->setTextFormat(Qt::PlainText);
    m_speed->setFont(dashboardFont(material::TextStyle::bodySmall));
    m_speed->setObjectName(u"speedText"_s);
    // The colour follows the theme only; the theme handler below keeps it.
    setTextColor(m_speed, dashboardColor(&material::ColorScheme::onSurfaceVariant, 0.8));
    header->addWidget(m_speed);
    column->addLayout(header);
    auto *chartBox = new QVBoxLayout;
    chartBox->setContentsMargins(0, 16, 0, 0);
    chartBox->addWidget(m_chart, 1);
    column->addLayout(chartBox, 1);

    fillWithPlainCard(this, body);

    // The first run of `showSamples` writes to `m_speed` and `m_chart`, both ready by now.
    m_subscription = container.listen(
        trafficsProvider, this, [this](const BoundedList<Traffic> &samples) { showSamples(samples); },
        StateListen::fireImmediately);
    // One lambda serves both the first colouring and later theme switches, so the two cannot drift
    // apart. A light theme passes an invalid `QColor`, which also replaces the dark theme's band
    // colour after a switch.
    const auto applyTheme = [this] {
        m_chart->setColor(dashboardColor(&material::ColorScheme::primary));
        // A dark theme's primary is pale: under the line it reads as grey, so
        // the band takes the deeper primary container there.
        m_chart->setFillColor(
            material::Theme::instance().isDark() ? dashboardColor(&material::ColorScheme::primaryContainer) : QColor());
        setTextColor(m_speed, dashboardColor(&material::ColorScheme::onSurfaceVariant, 0.8));
    };
    applyTheme();
    connect(&material::Theme::instance(), &material::Theme::changed, this, applyTheme);
}

void NetworkSpeed::showSamples(const BoundedList<Traffic> &samples)
{
    // `last()` needs an element, so an empty list falls back to a default `Traffic`. The header
    // shows the newest sample, while the chart gets the whole list.
    const Traffic last = samples.isEmpty() ? Traffic {} : samples.last();
    m_speed->setText(last.speedText());
    m_chart->setPoints(speedPoints(samples));
}

QString NetworkSpeed::speedText() const
{
    return m_speed->text();
}
