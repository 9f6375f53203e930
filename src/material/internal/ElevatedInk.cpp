/*
 * Ties one shape function and one elevation function to both an ink and a decoration: the focus
 * ring takes the shape, the shadow's painter asks for both, and the ink's state changes run
 * updateShadow().
 */
#include "internal/ElevatedInk.h"

#include "internal/Decoration.h"
#include "theme/Elevation.h"
#include "theme/Theme.h"

#include <QPainter>
#include <QWidget>

namespace material
{
    ElevatedInk::ElevatedInk(
        QWidget *owner, int maxElevation, std::function<RoundedRect()> shape, std::function<int()> elevation)
        : m_shape(std::move(shape))
        , m_elevation(std::move(elevation))
        , m_ink(new Ink(owner))
        , m_shadow(new Decoration(owner, Elevation::margins(maxElevation), [this](QPainter &p) {
            const RoundedRect surface = m_shape();
            Elevation::paintShadowAround(
                p, surface.rect, surface.radius, m_elevation(), Theme::instance().color(&ColorScheme::shadow));
        }))
    {
        m_ink->setFocusRingShape(m_shape);
        m_following = QObject::connect(m_ink, &Ink::stateChanged, owner, [this] { updateShadow(); });
    }

    ElevatedInk::~ElevatedInk()
    {
        QObject::disconnect(m_following);
    }

    void ElevatedInk::updateShadow()
    {
        m_shadow->setActive(m_elevation() > 0);
        // setActive() returns early when the state is unchanged, so a step from elevation 1 to 3
        // shows only through this repaint.
        m_shadow->update();
    }

    void ElevatedInk::repaintShadow()
    {
        m_shadow->update();
    }
}
