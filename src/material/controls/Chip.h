#pragma once

#include "internal/ElevatedInk.h"
#include "theme/Icons.h"

#include <QAbstractButton>

#include <optional>

namespace material
{
    enum class ChipVariant
    {
        assist,
        filter,
        input,
        suggestion,
    };

    /// A material chip. Filter chips are checkable and show a check while
    /// selected; a removable chip has a trailing cross that emits
    /// removeRequested() instead of clicked().
    class Chip final : public QAbstractButton
    {
        Q_OBJECT
        Q_DISABLE_COPY_MOVE(Chip)

    public:
        explicit Chip(QWidget *parent = nullptr);
        explicit Chip(const QString &text, ChipVariant variant = ChipVariant::assist, QWidget *parent = nullptr);
        ~Chip() override;

        ChipVariant variant() const { return m_variant; }
        void setVariant(ChipVariant variant);

        void setLeadingIcon(std::optional<Icon> icon);
        std::optional<Icon> leadingIcon() const { return m_icon; }

        bool isRemovable() const { return m_removable; }
        void setRemovable(bool removable);

        /// Draw with a shadow instead of an outline.
        void setElevated(bool elevated);

        QSize sizeHint() const override;
        QSize minimumSizeHint() const override { return sizeHint(); }

    signals:
        /// The trailing cross was pressed (or Delete/Backspace with focus).
        void removeRequested();

    protected:
        void paintEvent(QPaintEvent *event) override;
        void mousePressEvent(QMouseEvent *event) override;
        void mouseReleaseEvent(QMouseEvent *event) override;
        void keyPressEvent(QKeyEvent *event) override;

    private:
        QRectF chipRect() const;
        QRectF removeRect() const;
        bool showsLeading() const;
        int elevation() const;

        /// With the elevated chip's shadow, outside the widget's rectangle.
        ElevatedInk m_surface;
        ChipVariant m_variant = ChipVariant::assist;
        std::optional<Icon> m_icon;
        bool m_removable = false;
        bool m_elevated = false;
        bool m_pressOnRemove = false;
    };
}
