#include "navigation/PageTransitionLayer.h"

#include "motion/Easing.h"
#include "navigation/CommonPageTransition.h"
#include "navigation/PageStack.h"
#include "theme/Theme.h"

#include <QPainter>

namespace material
{
    PageTransitionLayer::PageTransitionLayer(QWidget *parent)
        : QWidget(parent)
        , m_transition(PageTransition::none)
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
        hide();
    }

    void PageTransitionLayer::begin(const QPixmap &from, const QPixmap &to, PageTransition transition, bool forward)
    {
        m_from = from;
        m_to = to;
        m_transition = transition;
        m_forward = forward;
        m_progress = 0;
        setGeometry(parentWidget() ? parentWidget()->rect() : rect());
        raise();
        show();
        update();
    }

    void PageTransitionLayer::setProgress(qreal progress)
    {
        m_progress = progress;
        update();
    }

    void PageTransitionLayer::end()
    {
        hide();
        m_from = {};
        m_to = {};
    }

    void PageTransitionLayer::paintEvent(QPaintEvent *)
    {
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.fillRect(rect(), Theme::instance().color(&ColorScheme::surface));
        const qreal w = width();
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        const qreal dir = rtl ? -1.0 : 1.0;

        // Forward the new page goes above the old one; back the leaving page
        // goes above the one it uncovers.
        const QPixmap &below = m_forward ? m_from : m_to;
        const QPixmap &above = m_forward ? m_to : m_from;

        if (m_transition == PageTransition::slide) {
            static const QEasingCurve curve = Easing::emphasizedDecelerate();
            // Forward: the new page covers the old one from the trailing edge.
            // Back: the top page leaves the way it came and uncovers the one below.
            const qreal t = curve.valueForProgress(m_progress);
            const qreal cover = m_forward ? t : 1.0 - t;
            p.drawPixmap(QPointF(-dir * w * 0.25 * cover, 0), below);
            p.fillRect(rect(), QColor(0, 0, 0, qRound(40 * cover)));
            p.drawPixmap(QPointF(dir * w * (1.0 - cover), 0), above);
            return;
        }

        if (m_transition == PageTransition::commonSlide || m_transition == PageTransition::fadeAndSlide) {
            // The incoming page slides in over the covered one, which moves a
            // third of the way out. The plain slide runs a thin shadow along the
            // incoming page's leading edge; the faded one fades each page by its
            // own animation instead.
            const bool reverse = !m_forward;
            const bool fades = m_transition == PageTransition::fadeAndSlide;
            const qreal t = m_forward ? m_progress : 1.0 - m_progress;
            const qreal primary = CommonSlide::primaryValue(t, reverse);
            const qreal secondary = CommonSlide::secondaryValue(t, reverse);
            if (fades)
                p.setOpacity(FadeAndSlide::secondaryOpacity(secondary));
            p.drawPixmap(QPointF(-dir * w / 3.0 * secondary, 0), below);
            const QRectF box(dir * w * (1.0 - primary), 0, w, height());
            if (fades) {
                p.setOpacity(FadeAndSlide::primaryOpacity(primary));
            } else {
                static const QEasingCurve shadow = CommonSlide::shadowCurve();
                CommonSlide::paintEdgeShadow(
                    p, box, CommonSlide::shadowColors(shadow.valueForProgress(t)), layoutDirection());
            }
            p.drawPixmap(box.topLeft(), above);
            return;
        }

        if (m_transition == PageTransition::sharedAxis) {
            // Horizontal shared axis: the old page leaves sideways and fades
            // out in the first 30 %, the new one comes in from 30 px and fades in.
            static const QEasingCurve curve = Easing::fastOutSlowIn();
            const qreal t = curve.valueForProgress(m_progress);
            const qreal shift = 30.0 * dir * (m_forward ? 1.0 : -1.0);
            const qreal split = 0.3;
            const qreal outOpacity = m_progress < split ? 1.0 - m_progress / split : 0.0;
            const qreal inOpacity = m_progress < split ? 0.0 : (m_progress - split) / (1.0 - split);
            p.setOpacity(outOpacity);
            p.drawPixmap(QPointF(-shift * t, 0), m_from);
            p.setOpacity(inOpacity);
            p.drawPixmap(QPointF(shift * (1.0 - t), 0), m_to);
            return;
        }

        if (m_transition == PageTransition::fadeIn) {
            // Forward the new page fades in over the old; back the leaving
            // page fades out over the one below.
            if (m_forward) {
                p.drawPixmap(QPointF(0, 0), m_from);
                p.setOpacity(m_progress);
                p.drawPixmap(QPointF(0, 0), m_to);
            } else {
                p.drawPixmap(QPointF(0, 0), m_to);
                p.setOpacity(1.0 - m_progress);
                p.drawPixmap(QPointF(0, 0), m_from);
            }
            return;
        }

        // Fade through: out in the first 35 %, then in while growing from 92 %.
        static const QEasingCurve out = Easing::standardAccelerate();
        static const QEasingCurve in = Easing::emphasizedDecelerate();
        const qreal split = 0.35;
        if (m_progress < split) {
            p.setOpacity(1.0 - out.valueForProgress(m_progress / split));
            p.drawPixmap(QPointF(0, 0), m_from);
        } else {
            const qreal t = in.valueForProgress((m_progress - split) / (1.0 - split));
            const qreal scale = 0.92 + 0.08 * t;
            p.setOpacity(t);
            p.translate(rect().center());
            p.scale(scale, scale);
            p.translate(-rect().center());
            p.drawPixmap(QPointF(0, 0), m_to);
        }
    }
}
