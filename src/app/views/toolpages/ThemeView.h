#pragma once

#include <QPointer>
#include <QSlider>
#include <QWidget>

#include <QCoroTask>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include "models/ThemeProps.h"
#include "providers/StateContainer.h"
#include "widgets/CommonDialog.h"

class ColorNotifier;
class GlobalState;
class QGridLayout;
class QLabel;
class QTimer;

/// What the theme page works with.
struct ThemeViewServices
{
    StateContainer *container = nullptr;
    /// Messages, notices and dialogs.
    GlobalState *global = nullptr;
};

namespace ThemeLogic
{
    /// Columns of the colour tiles for an available width: at least three.
    [[nodiscard]] int columnsFor(double width);
    /// The side of one tile when `columns` share `width` 16 px apart.
    [[nodiscard]] double tileSide(double width, int columns);
    /// "113%" for 1.125: the scale in per cent, halves away from zero.
    [[nodiscard]] QString percentLabel(double scale);
    /// Colour, colour list and variant all as a new installation has them.
    [[nodiscard]] bool isDefaultColors(const ThemeProps &props);
    /// The settings after `color` was deleted from the list: a deleted
    /// current colour falls back to the default seed while it is still
    /// offered, else to no colour.
    [[nodiscard]] ThemeProps withColorDeleted(ThemeProps props, qint64 color);
    /// The settings with colour, list and variant back at their defaults.
    [[nodiscard]] ThemeProps withColorsReset(ThemeProps props);
    /// The label of a scheme variant.
    [[nodiscard]] QString variantLabel(SchemeVariant variant);
    /// The colour the palette starts from: the current primary colour,
    /// opaque, or the default seed.
    [[nodiscard]] QRgb paletteStart(const std::optional<qint64> &primary);
}

/// The text-size slider: 0.8 to 1.4 without steps, a 16 px track.
class TextScaleSlider final : public QSlider
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TextScaleSlider)

public:
    static constexpr int resolution = 1000;

    explicit TextScaleSlider(QWidget *parent = nullptr);

    [[nodiscard]] double scale() const { return value() / static_cast<double>(resolution); }
    void setScale(double scale);

    [[nodiscard]] QSize sizeHint() const override { return { 200, 44 }; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    void setFromPosition(int x);
};

/// Colour picking: the palette, a preview of the colour and its hex code.
/// Closes with the colour as an ARGB integer (qint64), or nothing.
class ThemePaletteDialog final : public CommonDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ThemePaletteDialog)

public:
    explicit ThemePaletteDialog(QRgb start, QWidget *parent = nullptr);

    [[nodiscard]] ColorNotifier *color() const { return m_color; }
    /// Closes with the picked colour.
    void confirm();

private:
    ColorNotifier *m_color;
};

/// "Theme": mode, primary colour with its variants, pure black and text
/// scale. Every control writes the theme settings at once.
class ThemeView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ThemeView)

public:
    /// The slider writes the setting at most this often while dragged.
    static constexpr std::chrono::milliseconds scaleWriteInterval { 50 };

    explicit ThemeView(ThemeViewServices services, QWidget *parent = nullptr);
    ~ThemeView() override;

    /// The colour whose delete button shows, if any.
    [[nodiscard]] std::optional<qint64> deleteMode() const { return m_deleteMode; }
    void setDeleteMode(std::optional<qint64> color);

    /// Asks, then removes the colour in delete mode.
    QCoro::Task<> deleteColor();
    /// Asks, then puts colour, list and variant back to their defaults.
    QCoro::Task<> resetColors();
    /// Picks a colour in the palette and appends it.
    QCoro::Task<> addColor();
    /// Lets the user pick the scheme variant.
    QCoro::Task<> chooseVariant();

Q_SIGNALS:
    void colorsChanged();

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    /// Makes `holder` a section named `name` that `rebuild` fills anew
    /// whenever `select` of the theme settings changes.
    template <class S>
    QWidget *followedSection(QWidget *&holder, const QString &name, S select, void (ThemeView::*rebuild)());
    [[nodiscard]] QWidget *modeSection();
    [[nodiscard]] QWidget *colorSection();
    [[nodiscard]] QWidget *pureBlackSection();
    [[nodiscard]] QWidget *textScaleSection();
    void rebuildModes();
    void rebuildColors();
    void rebuildPureBlack();
    void layoutTiles();
    void writeScale(double scale);
    void scaleMoved();

    ThemeViewServices m_services;
    std::optional<qint64> m_deleteMode;
    QWidget *m_modeHolder = nullptr;
    QWidget *m_colorHolder = nullptr;
    QWidget *m_pureBlackHolder = nullptr;
    QWidget *m_tiles = nullptr;
    QList<QWidget *> m_tileWidgets;
    TextScaleSlider *m_slider = nullptr;
    QLabel *m_percent = nullptr;
    QPointer<QWidget> m_scaleSwitchHolder;
    QWidget *m_sliderMask = nullptr;
    QTimer *m_scaleTimer = nullptr;
    std::chrono::steady_clock::time_point m_lastScaleWrite {};
    std::vector<StateSubscription> m_subscriptions;
};
