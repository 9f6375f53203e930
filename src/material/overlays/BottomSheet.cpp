/*
 * Keeps a surface at the bottom edge of its overlay and lets the pointer pull it down. The
 * inherited progress value drives the motion: layoutSurface turns it into a vertical position, and
 * the event filter turns a drag back into progress through setProgress. On release the filter
 * hands over to settle, which brings the sheet back up, or to dismiss, which takes it down and
 * closes it. The size is worked out afresh in sheetSize for each layout, so a changed limit
 * applies at once.
 */
#include "overlays/BottomSheet.h"

#include "overlays/OverlaySurface.h"
#include "theme/Theme.h"

#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace material
{
    namespace
    {
        /// The short bar at the top of a sheet that invites dragging.
        class DragHandle final : public QWidget
        {
        public:
            explicit DragHandle(QWidget *parent)
                : QWidget(parent)
            {
                setFixedHeight(36);
                setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
                setCursor(Qt::OpenHandCursor);
            }

        protected:
            void paintEvent(QPaintEvent *) override
            {
                QPainter p(this);
                p.setRenderHint(QPainter::Antialiasing);
                p.setPen(Qt::NoPen);
                p.setBrush(Theme::instance().color(&ColorScheme::onSurfaceVariant, 0.4));
                // Centred across the width; 16 px above and below the 4 px bar fill the fixed
                // height of 36.
                p.drawRoundedRect(QRectF((width() - 32) / 2.0, 16, 32, 4), 2, 2);
            }
        };
    }

    BottomSheet::BottomSheet(QWidget *parent)
        : Overlay(parent)
        , m_body(new QWidget)
        , m_handle(new DragHandle(m_body))
    {
        setObjectName(u"materialBottomSheet"_s);
        setEnterDuration(std::chrono::milliseconds(350));
        setExitDuration(std::chrono::milliseconds(200));
        surface()->setColorRole(&ColorScheme::surfaceContainerLow);
        surface()->setCornerRadii(28, 28, 0, 0);
        surface()->setElevation(1);
        auto *layout = new QVBoxLayout(m_body);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        layout->addWidget(m_handle);
        surface()->setContent(m_body);
        surface()->installEventFilter(this);
        m_body->installEventFilter(this);
        m_handle->installEventFilter(this);
    }

    void BottomSheet::setContent(QWidget *content)
    {
        // Without this check, setting the same widget again would schedule the content still in
        // use for deletion.
        if (m_content == content)
            return;
        auto *layout = static_cast<QVBoxLayout *>(m_body->layout());
        if (m_content)
            m_content->deleteLater();
        m_content = content;
        if (content) {
            content->setParent(m_body);
            // The stretch gives the content all the height that the fixed handle leaves.
            layout->addWidget(content, 1);
        }
    }

    void BottomSheet::setScrollControlled(bool scrollControlled)
    {
        m_scrollControlled = scrollControlled;
        layoutSurface(easedProgress());
    }

    void BottomSheet::setMaximumSheetWidth(int width)
    {
        m_maxWidth = width;
        layoutSurface(easedProgress());
    }

    void BottomSheet::setShowDragHandle(bool show)
    {
        m_handle->setVisible(show);
    }

    QSize BottomSheet::sheetSize() const
    {
        const OverlaySurface *s = surface();
        const int w = m_maxWidth > 0 ? std::min(m_maxWidth, width()) : width();
        // In a window 800 px high the cap is 800 * 9 / 16 = 450 px, or the full 800 when
        // scroll-controlled.
        const int maxHeight = m_scrollControlled ? height() : height() * 9 / 16;
        int wanted = s->hasHeightForWidth() ? s->heightForWidth(w) : s->sizeHint().height();
        if (wanted <= 0)
            wanted = s->sizeHint().height();
        return { w, std::clamp(wanted, 0, std::max(0, maxHeight)) };
    }

    // At t = 0 the sheet lies just below the window, at t = 1 it stands fully on the bottom edge.
    // A 300 px sheet in an 800 px window has y = 800, 650 and 500 at t = 0, 0.5 and 1.
    void BottomSheet::layoutSurface(qreal t)
    {
        const QSize size = sheetSize();
        const int y = qRound(height() - size.height() * t);
        surface()->setGeometry((width() - size.width()) / 2, y, size.width(), size.height());
    }

    bool BottomSheet::eventFilter(QObject *watched, QEvent *event)
    {
        if (!m_draggable || (watched != surface() && watched != m_body && watched != m_handle))
            return Overlay::eventFilter(watched, event);
        // Presses that no control took arrive here: they drag the sheet.
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto *mouse = static_cast<QMouseEvent *>(event);
            if (mouse->button() == Qt::LeftButton && isOpen()) {
                m_dragging = true;
                // Scene coordinates, because the sheet moves under the pointer and local ones
                // would shift with it.
                m_dragStartY = mouse->scenePosition().y();
                m_dragStartProgress = progress();
                return true;
            }
            break;
        }
        case QEvent::MouseMove: {
            if (!m_dragging)
                break;
            auto *mouse = static_cast<QMouseEvent *>(event);
            const int h = std::max(1, sheetSize().height());
            // Upward movement counts as zero, so a drag cannot lift the sheet above where it
            // started.
            const qreal dy = std::max<qreal>(0, mouse->scenePosition().y() - m_dragStartY);
            setProgress(m_dragStartProgress - dy / h);
            return true;
        }
        // A 300 px sheet pulled down 120 px from fully open has progress 1 - 120 / 300 = 0.6 and
        // is dismissed; after 90 px it has 0.7 and settles back.
        case QEvent::MouseButtonRelease: {
            if (!m_dragging)
                break;
            m_dragging = false;
            // Dragged past a third of its height: let it go.
            if (progress() < 2.0 / 3.0)
                dismiss();
            else
                settle();
            return true;
        }
        default:
            break;
        }
        return Overlay::eventFilter(watched, event);
    }
}
