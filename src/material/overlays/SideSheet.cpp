/*
 * Lays out a modal sheet at the trailing edge, with a width taken from the content's size hints
 * and capped by the maximum and the window, while the setters lay it out again at the current
 * progress so a running slide carries on.
 */
#include "overlays/SideSheet.h"

#include "overlays/OverlaySurface.h"

using namespace Qt::StringLiterals;

namespace material
{
    SideSheet::SideSheet(QWidget *parent)
        : Overlay(parent)
    {
        setObjectName(u"materialSideSheet"_s);
        setEnterDuration(std::chrono::milliseconds(300));
        setExitDuration(std::chrono::milliseconds(200));
        surface()->setColorRole(&ColorScheme::surfaceContainerLow);
        surface()->setElevation(1);
    }

    void SideSheet::setContent(QWidget *content)
    {
        surface()->setContent(content);
    }

    QWidget *SideSheet::content() const
    {
        return surface()->content();
    }

    void SideSheet::setMaximumSheetWidth(int width)
    {
        m_maxWidth = width;
        layoutSurface(easedProgress());
    }

    void SideSheet::setCornerRadius(qreal radius)
    {
        m_radius = std::max<qreal>(0, radius);
        layoutSurface(easedProgress());
    }

    int SideSheet::sheetWidth() const
    {
        const OverlaySurface *s = surface();
        const int limit = m_maxWidth > 0 ? std::min(m_maxWidth, width()) : width();
        const int wanted = std::max(s->sizeHint().width(), s->minimumSizeHint().width());
        // The inner max keeps the upper bound from falling below 0, since std::clamp needs low <=
        // high.
        return std::clamp(wanted, 0, std::max(0, limit));
    }

    void SideSheet::layoutSurface(qreal t)
    {
        const int w = sheetWidth();
        const qreal shown = w * t;
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        // Only the position depends on t. In a 1000 wide window a 360 wide sheet at t = 0.5 gets x
        // = 820, or -180 right to left.
        const int x = rtl ? qRound(shown - w) : qRound(width() - shown);
        if (rtl)
            surface()->setCornerRadii(0, m_radius, m_radius, 0);
        else
            surface()->setCornerRadii(m_radius, 0, 0, m_radius);
        surface()->setGeometry(x, 0, w, height());
    }
}
