#pragma once

#include "overlays/Overlay.h"

namespace material
{
    /// A modal side sheet that slides in from the trailing edge of the window.
    /// Its width is what the content asks for, at most the maximum width.
    class SideSheet final : public Overlay
    {
        Q_OBJECT
        Q_DISABLE_COPY_MOVE(SideSheet)

    public:
        explicit SideSheet(QWidget *parent = nullptr);

        /// The content (takes ownership).
        void setContent(QWidget *content);
        QWidget *content() const;

        /// Widest the sheet may be (360 by default); 0 or less means no limit
        /// other than the window.
        void setMaximumSheetWidth(int width);
        int maximumSheetWidth() const { return m_maxWidth; }

        /// Width the sheet takes in the current window.
        int sheetWidth() const;

        /// Radius of the two corners facing the window content (16 by default).
        void setCornerRadius(qreal radius);

    protected:
        void layoutSurface(qreal t) override;

    private:
        int m_maxWidth = 360;
        qreal m_radius = 16;
    };
}
