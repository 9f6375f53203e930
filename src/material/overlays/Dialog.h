#pragma once

#include "controls/Button.h"
#include "overlays/Overlay.h"
#include "theme/Icons.h"

#include <optional>

class QHBoxLayout;
class QVBoxLayout;

namespace material
{
    class IconView;
    class TextLabel;

    /// How a dialog's snapshot grows while it opens: from 90 % of its size at
    /// t = 0 to full size at t = 1, about the surface's centre.
    [[nodiscard]] QTransform dialogSnapshotTransform(qreal t, const QRectF &surfaceRect);

    /// A material basic dialog: optional icon, headline, supporting text or
    /// any content, and action buttons that close it with their result.
    class Dialog final : public Overlay
    {
        Q_OBJECT
        Q_DISABLE_COPY_MOVE(Dialog)

    public:
        explicit Dialog(QWidget *parent = nullptr);

        void setIcon(std::optional<Icon> icon);
        void setTitle(const QString &title);
        void setText(const QString &text);
        /// Content below the headline instead of the text (takes ownership).
        void setContent(QWidget *content);
        QWidget *content() const { return m_content; }

        /// Adds a button to the action row; pressing it closes the dialog with result.
        Button *addAction(const QString &text, const QVariant &result, ButtonVariant variant = ButtonVariant::text);

        /// Width limits of the dialog (280 to 560 by default).
        void setWidthRange(int minimum, int maximum);

    protected:
        void layoutSurface(qreal t) override;
        QTransform snapshotTransform(qreal t, const QRectF &surfaceRect) const override;

    private:
        QWidget *m_body;
        QVBoxLayout *m_layout;
        IconView *m_icon;
        TextLabel *m_title;
        TextLabel *m_text;
        QWidget *m_content = nullptr;
        QWidget *m_actionRow;
        QHBoxLayout *m_actions;
        int m_minWidth = 280;
        int m_maxWidth = 560;
    };
}
