/*
 * Shows a subscription's traffic use as a rounded bar with a line of text below it. The
 * constructor decides once, through showsInfo, whether there is anything to show; if not, it
 * builds no children, and the null label makes the text empty and the size hints zero. Both
 * widgets follow theme changes: the bar reads its colours at each paint, while the label gets a
 * new palette.
 */
#include "widgets/SubscriptionInfoView.h"

#include <QDateTime>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>

#include "common/DateTimeExt.h"
#include "common/NumExt.h"
#include "l10n/AppLocalizations.h"
#include "theme/Theme.h"
#include "widgets/WidgetExt.h"

using material::ColorScheme;
using namespace Qt::StringLiterals;

SubscriptionProgressBar::SubscriptionProgressBar(double progress, QWidget *parent)
    : QWidget(parent)
    , m_progress(progress)
{
    setObjectName(u"subscriptionProgressBar"_s);
    setMinimumHeight(6);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(&material::Theme::instance(), &material::Theme::changed, this, qOverload<>(&QWidget::update));
}

double SubscriptionProgressBar::filledWidth() const
{
    // NaN is caught first because clamp would let it through. At a width of 200, a progress of
    // 0.25 fills 50 and 1.2 fills all 200.
    const double fraction = std::isnan(m_progress) ? 0.0 : std::clamp(m_progress, 0.0, 1.0);
    return fraction * width();
}

void SubscriptionProgressBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor primary = WidgetExt::role(&ColorScheme::primary);
    const qreal radius = height() / 2.0;
    QPainterPath track;
    track.addRoundedRect(QRectF(rect()), radius, radius);
    painter.fillPath(track, WidgetExt::withAlpha(primary, 38));
    const double filled = filledWidth();
    if (filled > 0) {
        QPainterPath bar;
        bar.addRoundedRect(QRectF(0, 0, filled, height()), radius, radius);
        painter.fillPath(bar, primary);
    }
}

bool SubscriptionInfoView::showsInfo(const std::optional<SubscriptionInfo> &info)
{
    // A quota out of range (from a provider's report too) is not shown at all.
    return info && info->total != 0 && info->isPlausible();
}

QString SubscriptionInfoView::infoText(const SubscriptionInfo &info)
{
    // Each counter is converted before the addition, so the sum is made in floating point and not
    // in the counters' own type.
    const double used = static_cast<double>(info.upload) + static_cast<double>(info.download);
    // An expiry of 0 means no end date; the English words are used when no localisation is
    // current.
    const QString expiry = info.expire == 0
        ? (AppLocalizations::hasCurrent() ? AppLocalizations::current().infiniteTime() : u"Long term effective"_s)
        : DateTimeExt::show(QDateTime::fromSecsSinceEpoch(info.expire));
    return NumExt::traffic(used).show() + u" / "_s + NumExt::traffic(static_cast<double>(info.total)).show() + u" · "_s
        + expiry;
}

SubscriptionInfoView::SubscriptionInfoView(std::optional<SubscriptionInfo> info, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"subscriptionInfoView"_s);
    if (!showsInfo(info)) {
        // A fixed size of zero takes no room in a layout, and the early return leaves m_bar and
        // m_label null.
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        setFixedSize(0, 0);
        return;
    }
    const double used = static_cast<double>(info->upload) + static_cast<double>(info->download);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // showsInfo has ruled out a total of zero, so the division is defined: 1 GB up and 1 GB down
    // of 4 GB give 0.5.
    m_bar = new SubscriptionProgressBar(used / static_cast<double>(info->total), this);
    column->addWidget(m_bar);
    column->addSpacing(8);
    m_label = new QLabel(infoText(*info), this);
    m_label->setObjectName(u"subscriptionInfoLabel"_s);
    m_label->setFont(WidgetExt::font(material::TextStyle::labelMedium));
    column->addWidget(m_label, 0, Qt::AlignLeft);
    column->addSpacing(4);
    applyColors();
    connect(&material::Theme::instance(), &material::Theme::changed, this, &SubscriptionInfoView::applyColors);
}

QString SubscriptionInfoView::text() const
{
    return m_label ? m_label->text() : QString();
}

void SubscriptionInfoView::applyColors()
{
    if (!m_label)
        return;
    QPalette palette = m_label->palette();
    palette.setColor(QPalette::WindowText, WidgetExt::withAlpha(WidgetExt::role(&ColorScheme::onSurface), 204));
    m_label->setPalette(palette);
}

QSize SubscriptionInfoView::sizeHint() const
{
    return m_label ? QWidget::sizeHint() : QSize(0, 0);
}

QSize SubscriptionInfoView::minimumSizeHint() const
{
    return m_label ? QWidget::minimumSizeHint() : QSize(0, 0);
}
