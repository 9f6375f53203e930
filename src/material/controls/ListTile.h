#pragma once

#include "theme/Icons.h"

#include <QAbstractButton>
#include <QPointer>

#include <optional>

namespace material
{
    class Ink;

    /// A material list item: optional leading icon or widget, a headline, an
    /// optional supporting text of one or two lines, and an optional trailing
    /// icon, text or widget (e.g. a Switch). A clickable tile emits clicked().
    class ListTile final : public QAbstractButton
    {
        Q_OBJECT
        Q_DISABLE_COPY_MOVE(ListTile)

    public:
        explicit ListTile(QWidget *parent = nullptr);
        explicit ListTile(const QString &headline, const QString &supportingText = {}, QWidget *parent = nullptr);

        QString headline() const { return text(); }
        void setHeadline(const QString &headline);

        QString supportingText() const { return m_supporting; }
        void setSupportingText(const QString &text);

        /// Lines the supporting text may take (1 or 2).
        void setSupportingLines(int lines);

        void setLeadingIcon(std::optional<Icon> icon);
        /// A widget in the leading slot (takes ownership; replaces any icon).
        void setLeadingWidget(QWidget *widget);

        void setTrailingIcon(std::optional<Icon> icon);
        void setTrailingText(const QString &text);
        /// A widget in the trailing slot (takes ownership).
        void setTrailingWidget(QWidget *widget);
        QWidget *trailingWidget() const { return m_trailingWidget; }

        bool isClickable() const { return m_clickable; }
        void setClickable(bool clickable);

        bool isSelected() const { return m_selected; }
        void setSelected(bool selected);

        void setCornerRadius(qreal radius);

        QSize sizeHint() const override;
        QSize minimumSizeHint() const override;

    protected:
        void paintEvent(QPaintEvent *event) override;
        void resizeEvent(QResizeEvent *event) override;
        void mousePressEvent(QMouseEvent *event) override;
        void mouseReleaseEvent(QMouseEvent *event) override;
        bool hitButton(const QPoint &pos) const override;

    private:
        int tileHeight() const;
        int leadingWidth() const;
        int trailingWidth() const;
        void layoutSlots();

        Ink *m_ink;
        QString m_supporting;
        QString m_trailingText;
        int m_supportingLines = 1;
        std::optional<Icon> m_leadingIcon;
        std::optional<Icon> m_trailingIcon;
        QPointer<QWidget> m_leadingWidget;
        QPointer<QWidget> m_trailingWidget;
        bool m_clickable = true;
        bool m_selected = false;
        qreal m_radius = 0;
    };
}
