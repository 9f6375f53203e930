/*
 * Keeps two lists of guarded pointers for one window, its overlays and its notices, each in the
 * order of adding. A new overlay is sized to the container at once, and an event filter on the
 * container repeats this on each resize. Raising an overlay is followed by raising the notices, so
 * these end on top.
 */
#include "overlays/OverlayHost.h"

#include "internal/WindowChild.h"
#include "overlays/Overlay.h"

#include <QEvent>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace material
{
    OverlayHost::OverlayHost(QWidget *container)
        : QObject(container)
        , m_container(container)
    {
        setObjectName(u"materialOverlayHost"_s);
        container->installEventFilter(this);
    }

    OverlayHost *OverlayHost::of(QWidget *widget)
    {
        return windowChild<OverlayHost>(
            widget, u"materialOverlayHost"_s, [](QWidget *window) { return new OverlayHost(window); });
    }

    QList<Overlay *> OverlayHost::overlays() const
    {
        QList<Overlay *> result;
        for (const auto &overlay : m_overlays) {
            if (overlay)
                result.append(overlay);
        }
        return result;
    }

    Overlay *OverlayHost::topOverlay() const
    {
        // Walks back from the newest entry and skips those whose overlay has been destroyed.
        for (auto it = m_overlays.crbegin(); it != m_overlays.crend(); ++it) {
            if (*it)
                return *it;
        }
        return nullptr;
    }

    void OverlayHost::add(Overlay *overlay)
    {
        // Guarded pointers turn null when their overlay is destroyed; the dead entries are dropped
        // here before the list grows.
        m_overlays.removeAll(nullptr);
        if (!overlay || m_overlays.contains(overlay))
            return;
        m_overlays.append(overlay);
        overlay->setGeometry(m_container->rect());
        emit overlaysChanged();
    }

    void OverlayHost::bringToFront(Overlay *overlay)
    {
        if (overlay)
            overlay->raise();
        // raise() puts the overlay above its siblings, notices included, so the notices have to be
        // raised after it.
        raiseNotices();
    }

    void OverlayHost::addNotice(QWidget *notice)
    {
        m_notices.removeAll(nullptr);
        // raise() only orders siblings, so a notice under another parent could not be kept above
        // the overlays.
        if (!notice || notice->parentWidget() != m_container)
            return;
        if (!m_notices.contains(notice))
            m_notices.append(notice);
        raiseNotices();
    }

    void OverlayHost::raiseNotices()
    {
        for (const auto &notice : std::as_const(m_notices)) {
            if (notice)
                notice->raise();
        }
    }

    void OverlayHost::remove(Overlay *overlay)
    {
        const auto removed = m_overlays.removeAll(overlay) + m_overlays.removeAll(nullptr);
        if (removed > 0)
            emit overlaysChanged();
    }

    bool OverlayHost::eventFilter(QObject *watched, QEvent *event)
    {
        if (watched == m_container && event->type() == QEvent::Resize) {
            for (const auto &overlay : std::as_const(m_overlays)) {
                if (overlay)
                    overlay->setGeometry(m_container->rect());
            }
        }
        // The resize is only observed; the container still handles it itself.
        return QObject::eventFilter(watched, event);
    }
}
