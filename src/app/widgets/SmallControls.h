#pragma once

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include <functional>

#include "theme/Icons.h"

class QVariantAnimation;
class FloatingActionButtonExtendedBuilder;
namespace material
{
    class Ink;
}

/// The extended floating action button whose label folds away while the
/// page scrolls (it follows the scaffold's extended flag).
class CommonFloatingActionButton final : public QAbstractButton
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CommonFloatingActionButton)

public:
    CommonFloatingActionButton(
        material::Icon icon, const QString &label, std::function<void()> onPressed, QWidget *parent = nullptr);
    ~CommonFloatingActionButton() override;

    [[nodiscard]] bool isExtended() const { return m_extended; }
    /// Opacity of the label now (1 extended, 0.4 collapsed).
    [[nodiscard]] qreal labelOpacity() const { return m_opacity; }
    /// Width the label takes now, its 8 px leading gap included.
    [[nodiscard]] qreal labelWidth() const;

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void setExtended(bool extended);
    [[nodiscard]] qreal fullLabelWidth() const;

    material::Icon m_icon;
    material::Ink *m_ink;
    QVariantAnimation *m_sizeAnimation;
    QVariantAnimation *m_opacityAnimation;
    FloatingActionButtonExtendedBuilder *m_builder = nullptr;
    bool m_extended = true;
    qreal m_sizeFactor = 1;
    qreal m_opacity = 1;
};

/// A card row that leads to a further page: a label and a trailing chevron.
class MoreActionButton final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MoreActionButton)

public:
    /// The button takes `trailing`; absent: a chevron.
    MoreActionButton(
        const QString &label, std::function<void()> onPressed, QWidget *trailing = nullptr, QWidget *parent = nullptr);
};

/// The rotating star that morphs between 3 and 9 points while work is going on.
class CommonCircleLoading final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CommonCircleLoading)

public:
    explicit CommonCircleLoading(QWidget *parent = nullptr);

    /// Number of points now (3 to 9, fractional in between).
    [[nodiscard]] qreal points() const;
    /// Turn now, 0 to 1.
    [[nodiscard]] qreal turns() const;
    /// Side of the square drawn: the smaller side of the widget.
    [[nodiscard]] int side() const { return std::min(width(), height()); }

    /// Points at a time in seconds since start (the 1 s forwards-and-back cycle, eased in and out).
    [[nodiscard]] static qreal pointsAt(qreal seconds);

    [[nodiscard]] QSize sizeHint() const override { return { 32, 32 }; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
};
