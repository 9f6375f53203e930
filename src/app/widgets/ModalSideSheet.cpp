/*
 * Pins a modal sheet to the right edge of an overlay. One raw route value t, 0 closed to 1 open,
 * drives both the left edge of the sheet and the opacity of the barrier, each through its own
 * curve. The width is worked out again on every layout, so setters that can change it lay out at
 * once at the current progress.
 */
#include "widgets/ModalSideSheet.h"

#include <cmath>

#include "motion/Easing.h"
#include "overlays/OverlaySurface.h"

using namespace Qt::StringLiterals;

ModalSideSheet::ModalSideSheet(QWidget *parent)
    : material::Overlay(parent)
{
    setObjectName(u"modalSideSheet"_s);
    // The progress stays the raw route value; position and dimming map it themselves.
    setLinearMotion(std::chrono::milliseconds(enterMs), std::chrono::milliseconds(exitMs));
    setBarrierColor(QColor::fromRgba(barrierRgba));
    surface()->setColorRole(&material::ColorScheme::surface);
    surface()->setCornerRadius(0);
    surface()->setElevation(0);
}

void ModalSideSheet::setContent(QWidget *content)
{
    surface()->setContent(content);
    layoutSurface(progress());
}

QWidget *ModalSideSheet::content() const
{
    return surface()->content();
}

void ModalSideSheet::setMaximumSheetWidth(qreal width)
{
    m_maxWidth = std::max<qreal>(0, width);
    layoutSurface(progress());
}

void ModalSideSheet::setBackgroundColor(std::optional<QColor> color)
{
    surface()->setColor(std::move(color));
}

int ModalSideSheet::sheetWidth() const
{
    const material::OverlaySurface *s = surface();
    const qreal limit = std::min<qreal>(m_maxWidth, width());
    const QWidget *inner = s->content();
    const bool expands = inner && (inner->sizePolicy().horizontalPolicy() & QSizePolicy::ExpandFlag);
    const qreal wanted = expands ? limit : std::max(s->sizeHint().width(), s->minimumSizeHint().width());
    // The inner max keeps the upper bound at 0 or more, since std::clamp needs ordered bounds.
    // Content wanting 420 under a maximum of 360 in an 800 px window gets 360; an infinite maximum
    // leaves the window width as the limit.
    return static_cast<int>(std::floor(std::clamp<qreal>(wanted, 0, std::max<qreal>(0, limit))));
}

qreal ModalSideSheet::positionCurve(qreal t)
{
    static const QEasingCurve curve = material::Easing::cubic(0.0, 0.0, 0.0, 1.0);
    return curve.valueForProgress(std::clamp<qreal>(t, 0, 1));
}

qreal ModalSideSheet::barrierCurve(qreal t)
{
    static const QEasingCurve curve = material::Easing::ease();
    return curve.valueForProgress(std::clamp<qreal>(t, 0, 1));
}

qreal ModalSideSheet::sheetLeft(qreal availableWidth, qreal sheetWidth, qreal t)
{
    // A 400 px sheet in 1000 px starts at 1000, just out of view, and rests at 600.
    return availableWidth - sheetWidth * positionCurve(t);
}

void ModalSideSheet::layoutSurface(qreal t)
{
    const int w = sheetWidth();
    const int x = qRound(sheetLeft(width(), w, t));
    surface()->setGeometry(x, 0, w, height());
}

qreal ModalSideSheet::barrierOpacity(qreal t) const
{
    return barrierCurve(t);
}
