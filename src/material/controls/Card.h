#pragma once

#include "internal/ElevatedInk.h"

#include <QColor>
#include <QPainterPath>
#include <QWidget>

#include <functional>
#include <optional>

namespace material
{
    enum class CardVariant
    {
        elevated,
        filled,
        outlined,
    };

    /// What a card's look may depend on.
    struct CardState
    {
        bool hovered = false;
        bool pressed = false;
        bool focused = false;
        bool enabled = true;
        bool selected = false;

        bool interacting() const { return hovered || pressed || focused; }
        bool operator==(const CardState &) const = default;
    };

    /// How a card draws in one state.
    struct CardStyle
    {
        QColor container;
        QColor border = Qt::transparent; ///< transparent: no border
        qreal borderWidth = 1;
        int elevation = 0;
        QColor stateLayer; ///< colour of the hover/press layer; invalid: none

        bool operator==(const CardStyle &) const = default;
    };

    /// A material card: a rounded surface for the widgets laid out inside it.
    /// Set a layout on it as on any widget. A clickable card has hover and press
    /// feedback, takes keyboard focus and emits clicked().
    class Card final : public QWidget
    {
        Q_OBJECT
        Q_DISABLE_COPY_MOVE(Card)

    public:
        using StyleResolver = std::function<CardStyle(const CardState &state)>;
        /// The outline of the surface for a rectangle.
        using ShapePath = std::function<QPainterPath(const QRectF &rect)>;

        explicit Card(QWidget *parent = nullptr);
        explicit Card(CardVariant variant, QWidget *parent = nullptr);
        ~Card() override;

        CardVariant variant() const { return m_variant; }
        void setVariant(CardVariant variant);

        qreal cornerRadius() const { return m_radius; }
        void setCornerRadius(qreal radius);

        /// A free-form outline instead of the rounded rectangle of the corner
        /// radius; the border is drawn inside it. An empty function restores the radius.
        void setShape(ShapePath shape);
        bool hasShape() const { return static_cast<bool>(m_shape); }
        /// The surface's outline as painted.
        QPainterPath shapePath() const;

        bool isClickable() const { return m_clickable; }
        void setClickable(bool clickable);

        bool isSelected() const { return m_selected; }
        void setSelected(bool selected);

        /// Replaces the variant's look; the resolver is asked on every paint
        /// and whenever the card's state changes.
        void setStyleResolver(StyleResolver resolver);

        CardState state() const;
        CardStyle currentStyle() const;

    signals:
        void clicked();

    protected:
        void paintEvent(QPaintEvent *event) override;
        void mousePressEvent(QMouseEvent *event) override;
        void mouseReleaseEvent(QMouseEvent *event) override;
        void keyPressEvent(QKeyEvent *event) override;

    private:
        QRectF surfaceRect() const;

        /// With the shadow of an elevated style, outside the widget's rectangle.
        ElevatedInk m_surface;
        CardVariant m_variant = CardVariant::filled;
        qreal m_radius = 12;
        bool m_clickable = false;
        bool m_selected = false;
        bool m_pressed = false;
        StyleResolver m_resolver;
        ShapePath m_shape;
    };
}
