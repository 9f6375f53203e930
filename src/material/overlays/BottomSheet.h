#pragma once

#include "overlays/Overlay.h"

namespace material
{
    /// A modal bottom sheet: slides up from the bottom edge, can be dragged
    /// down to close, and takes at most 9/16 of the window's height unless it
    /// is scroll-controlled (then the full height).
    class BottomSheet final : public Overlay
    {
        Q_OBJECT
        Q_DISABLE_COPY_MOVE(BottomSheet)

    public:
        explicit BottomSheet(QWidget *parent = nullptr);

        /// The content (takes ownership).
        void setContent(QWidget *content);
        QWidget *content() const { return m_content; }

        void setScrollControlled(bool scrollControlled);
        /// Widest the sheet may be (640 by default); 0 or less means no limit.
        void setMaximumSheetWidth(int width);
        void setShowDragHandle(bool show);
        void setDraggable(bool draggable) { m_draggable = draggable; }

        QSize sheetSize() const;

    protected:
        void layoutSurface(qreal t) override;
        bool eventFilter(QObject *watched, QEvent *event) override;

    private:
        QWidget *m_body;
        QWidget *m_handle;
        QWidget *m_content = nullptr;
        int m_maxWidth = 640;
        bool m_scrollControlled = false;
        bool m_draggable = true;
        bool m_dragging = false;
        qreal m_dragStartY = 0;
        qreal m_dragStartProgress = 1;
    };
}
