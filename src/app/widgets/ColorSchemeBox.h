#pragma once

#include <QColor>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

#include "color/ColorScheme.h"

class CommonCard;

/// Generates a scheme for a primary colour (absent: the default seed) and a brightness.
using SchemeGenerator = std::function<material::ColorScheme(std::optional<QRgb> primary, material::Brightness)>;

/// The scheme from `primary` (or the default seed), with the current theme's
/// scheme variant; the configured primary colour is not consulted.
[[nodiscard]] material::ColorScheme defaultSchemeFor(std::optional<QRgb> primary, material::Brightness brightness);

/// Gives its child the colour scheme generated from a primary colour, for the
/// ambient brightness; regenerated when the theme changes.
class PrimaryColorBox final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PrimaryColorBox)

public:
    PrimaryColorBox(std::optional<QRgb> primaryColor, QWidget *child, SchemeGenerator generator = defaultSchemeFor,
        QWidget *parent = nullptr);

    [[nodiscard]] const material::ColorScheme &scheme() const { return m_scheme; }
    [[nodiscard]] std::optional<QRgb> primaryColor() const { return m_primary; }

    /// The scheme of the nearest box around `widget` (the widget itself
    /// included), or the theme's scheme when there is none.
    [[nodiscard]] static const material::ColorScheme &schemeOf(const QWidget *widget);

Q_SIGNALS:
    void schemeChanged();

private:
    void regenerate();

    std::optional<QRgb> m_primary;
    SchemeGenerator m_generator;
    material::ColorScheme m_scheme;
    QPointer<QWidget> m_child;
};

/// The three swatches of a scheme in a rounded disc: primary on the left half,
/// secondary top right, tertiary bottom right.
class SchemeSwatches final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SchemeSwatches)

public:
    explicit SchemeSwatches(QWidget *parent = nullptr);

    /// The cell of each swatch in the 72 × 72 block: primary, secondary, tertiary.
    [[nodiscard]] static QList<QRectF> cells();

    [[nodiscard]] QSize sizeHint() const override { return { 72, 72 }; }

protected:
    void paintEvent(QPaintEvent *event) override;
};

/// The selectable swatch card of the theme settings: a square card with the
/// primary, secondary and tertiary colours of the scheme of one primary colour.
class ColorSchemeBox final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ColorSchemeBox)

public:
    ColorSchemeBox(std::optional<QRgb> primaryColor, bool isSelected, std::function<void()> onPressed,
        SchemeGenerator generator = defaultSchemeFor, QWidget *parent = nullptr);

    [[nodiscard]] CommonCard *card() const { return m_card; }
    [[nodiscard]] PrimaryColorBox *colorBox() const { return m_box; }
    /// The default-colour marker; only present without a primary colour.
    [[nodiscard]] QWidget *defaultMarker() const { return m_marker; }
    void setSelected(bool selected);

    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override { return width; }
    [[nodiscard]] QSize sizeHint() const override { return { 88, 88 }; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    PrimaryColorBox *m_box;
    CommonCard *m_card;
    QWidget *m_marker = nullptr;
};
