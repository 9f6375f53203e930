#pragma once

#include "internal/ElevatedInk.h"
#include "theme/Colors.h"
#include "theme/Icons.h"

#include <QElapsedTimer>
#include <QPushButton>
#include <QTimer>

#include <optional>

namespace material
{
    enum class ButtonVariant
    {
        filled,
        tonal,
        outlined,
        text,
        elevated,
    };

    /// A material common button: filled, tonal, outlined, text or elevated,
    /// with an optional leading icon.
    class Button final : public QPushButton
    {
        Q_OBJECT
        Q_DISABLE_COPY_MOVE(Button)

    public:
        explicit Button(QWidget *parent = nullptr);
        explicit Button(const QString &text, ButtonVariant variant = ButtonVariant::filled, QWidget *parent = nullptr);
        ~Button() override;

        ButtonVariant variant() const { return m_variant; }
        void setVariant(ButtonVariant variant);

        std::optional<Icon> leadingIcon() const { return m_icon; }
        void setLeadingIcon(std::optional<Icon> icon);

        /// A spinning progress arc of this diameter in the leading icon's
        /// place (and instead of the icon) while set; none stops it.
        std::optional<int> leadingProgress() const { return m_progress; }
        void setLeadingProgress(std::optional<int> diameter);

        /// Compactness from 0 (40 px high) down to -3 (28 px high).
        int density() const { return m_density; }
        void setDensity(int density);

        /// Leading and trailing padding in place of the variant's; absent: the variant's.
        void setHorizontalPadding(std::optional<int> padding);
        std::optional<int> horizontalPadding() const { return m_padding; }

        /// Colour roles replacing the variant's container or content colour.
        void setContainerColorRole(std::optional<ColorRole> role);
        void setContentColorRole(std::optional<ColorRole> role);

        QSize sizeHint() const override;
        QSize minimumSizeHint() const override;

    protected:
        void paintEvent(QPaintEvent *event) override;

    private:
        int containerHeight() const;
        /// The container, centred vertically in the widget.
        QRectF surfaceRect() const;
        /// Leading and trailing padding of the content.
        std::pair<int, int> paddings() const;
        int elevation() const;

        /// With the elevated variant's shadow, outside the widget's rectangle.
        ElevatedInk m_surface;
        ButtonVariant m_variant = ButtonVariant::filled;
        /// Whether something stands in the leading icon's place.
        bool hasLeading() const { return m_icon || m_progress; }

        std::optional<Icon> m_icon;
        std::optional<int> m_progress;
        QTimer m_progressTick;
        QElapsedTimer m_progressClock;
        int m_density = 0;
        std::optional<int> m_padding;
        std::optional<ColorRole> m_containerRole;
        std::optional<ColorRole> m_contentRole;
    };
}
