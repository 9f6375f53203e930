#include "navigation/PageTransitionLayer.h"

#include "motion/Easing.h"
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

        if (m_transition == PageTransition::slide) {
            static const QEasingCurve curve = Easing::emphasizedDecelerate();
            // Forward: the new page covers the old one from the trailing edge.
            // Back: the top page leaves the way it came and uncovers the one below.
            const qreal t = curve.valueForProgress(m_progress);
            const QPixmap &below = m_forward ? m_from : m_to;
            const QPixmap &above = m_forward ? m_to : m_from;
            const qreal cover = m_forward ? t : 1.0 - t;
            p.drawPixmap(QPointF(-dir * w * 0.25 * cover, 0), below);
            p.fillRect(rect(), QColor(0, 0, 0, qRound(40 * cover)));
            p.drawPixmap(QPointF(dir * w * (1.0 - cover), 0), above);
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
