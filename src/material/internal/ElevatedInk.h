#pragma once

#include "controls/Ink.h"

#include <QMetaObject>

#include <functional>

class QWidget;

namespace material
{
    class Decoration;

    /// The ink and the elevation shadow of a rounded control: the focus ring and the
    /// shadow surround one shape, and the shadow follows the ink's hover and press.
    class ElevatedInk final
    {
        Q_DISABLE_COPY_MOVE(ElevatedInk)

    public:
        /// The shadow reaches as far as maxElevation casts; elevation is asked on every paint.
        ElevatedInk(
            QWidget *owner, int maxElevation, std::function<RoundedRect()> shape, std::function<int()> elevation);
        /// Stops following the ink: the owner's own destructor still delivers focus-out to it.
        ~ElevatedInk();

        Ink *ink() const { return m_ink; }

        /// Shows the shadow while the elevation is above zero, and repaints it.
        void updateShadow();
        /// Repaints the shadow after its shape changed.
        void repaintShadow();

    private:
        std::function<RoundedRect()> m_shape;
        std::function<int()> m_elevation;
        Ink *m_ink;
        Decoration *m_shadow;
        QMetaObject::Connection m_following;
    };
}
