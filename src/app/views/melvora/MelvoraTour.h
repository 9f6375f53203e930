#pragma once

#include <QColor>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <functional>

#include "widgets/NextTurnOnce.h"

class Preferences;
class QGraphicsOpacityEffect;
class QVariantAnimation;

namespace material
{
    class Button;
    class TextLabel;
}

/// Where the tour's bubble goes: its width and top-left corner.
struct MelvoraTourPlacement
{
    qreal width = 0;
    qreal left = 0;
    qreal top = 0;

    bool operator==(const MelvoraTourPlacement &) const = default;
};

/// Beside a small target when it fits to its right, else centred under it
/// (or above it near the bottom), inside a 16-pixel margin.
[[nodiscard]] MelvoraTourPlacement melvoraTourPlacement(const QSizeF &screen, const QRectF &target);

/// One step of the tour: the widget it lights and what it says.
struct MelvoraTourStep
{
    /// Object name of the anchor widget inside the window.
    QString anchor;
    QString title;
    QString body;
    int padding = 0;
    int extraBottom = 0;
};

/// The steps whose anchors are on screen in `window`: the connect circle,
/// then the proxies, detection, support and tools entries (side bar first,
/// else the bottom navigation).
[[nodiscard]] QList<MelvoraTourStep> melvoraTourSteps(const QWidget *window);

/// The dimmed layer over the whole window with a lit hole around the step's
/// anchor and the explaining bubble. It swallows every click but the
/// bubble's buttons.
class MelvoraTourLayer final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MelvoraTourLayer)

public:
    MelvoraTourLayer(QList<MelvoraTourStep> steps, QWidget *window);

    [[nodiscard]] int index() const { return m_index; }
    [[nodiscard]] int stepCount() const { return static_cast<int>(m_steps.size()); }
    /// The lit rectangle now, in window coordinates; empty without a target.
    [[nodiscard]] QRectF target() const { return m_target; }
    [[nodiscard]] QWidget *bubble() const { return m_bubble; }
    /// How far the bubble has come in: 0 when a step begins, 1 once in place.
    [[nodiscard]] qreal entrance() const { return m_entered; }
    /// The blur of the glow around the lit hole, as a Gaussian sigma.
    static constexpr qreal glowSigma = 6;

    void next();
    void skip();

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void showStep();
    void relayout();
    /// Places the bubble on its way in: faded by `progress` and still
    /// 8 pixels short of its place.
    void setEntrance(qreal progress);
    /// The glow ring around `target`, blurred, and the bubble's shadow,
    /// made again only when what they depend on changes.
    const QImage &glowImage(const QRectF &target, const QColor &color);
    const QImage &shadowImage(const QSize &box);
    /// Relayouts when `anchor` or a widget between it and the window moves,
    /// resizes, shows or hides: the content under the layer may still be
    /// laying out (banners arriving, a tip going away).
    void follow(QWidget *anchor);

    QList<MelvoraTourStep> m_steps;
    int m_index = 0;
    QRectF m_target;
    QWidget *m_bubble;
    material::TextLabel *m_badge;
    material::TextLabel *m_title;
    material::TextLabel *m_body;
    material::Button *m_skip;
    material::Button *m_next;
    QVariantAnimation *m_entrance;
    QGraphicsOpacityEffect *m_opacity;
    /// Where the bubble comes to rest.
    QPoint m_place;
    qreal m_entered = 1;
    QImage m_glow;
    QRectF m_glowTarget;
    QColor m_glowColor;
    QImage m_shadow;
    QSize m_shadowBox;
    QList<QPointer<QWidget>> m_followed;
    /// Lays out once after the followed widgets have settled.
    NextTurnOnce *m_relayoutLater = new NextTurnOnce([this] { relayout(); }, this);
};

/// Shows the tour over the window of `context` now; nothing when no anchor
/// is on screen. The layer, or nullptr.
MelvoraTourLayer *startMelvoraTour(QWidget *context);

/// Offers the tour once per installation: marks it offered, then, once no
/// dialog or sheet is open over the window, shows it while `context` still
/// exists. Store errors end it silently.
QCoro::Task<> maybeStartMelvoraTour(Preferences &preferences, QPointer<QWidget> context);
/// Completes once no modal layer (dialog, sheet, popup) is open over the
/// window of `context`, or when the window goes.
QCoro::Task<> untilNoModalOpen(QPointer<QWidget> context);

/// Whether the connect tip was seen; a store error counts as seen.
[[nodiscard]] bool melvoraTipSeen(Preferences &preferences);
/// Records the connect tip as seen; errors are ignored.
void markMelvoraTipSeen(Preferences &preferences);

inline constexpr auto melvoraTourKey = "mv_tour_v1";
inline constexpr auto melvoraTipKey = "mv_tip_connect_seen_v1";
