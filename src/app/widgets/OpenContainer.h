#pragma once

#include <QPixmap>
#include <QPointer>
#include <QRectF>
#include <QVariant>
#include <QWidget>

#include <QCoroTask>

class QVariantAnimation;

namespace material
{
    class PageStack;
}

/// The fade container transform: the value of each tween sequence at the
/// raw animation value t, forwards or flipped (after an interrupted transition).
namespace ContainerTransformMotion
{
    inline constexpr int durationMs = 300;

    /// Opened page: 0 for the first 20 %, 0 → 1 over the next 20 %, then 1.
    [[nodiscard]] qreal pageOpacity(qreal t, bool flipped = false);
    /// Closed element: always 1 in the fade variant.
    [[nodiscard]] qreal closedOpacity(qreal t, bool flipped = false);
    /// Share of the open colour in the container colour (same shape as the page opacity).
    [[nodiscard]] qreal colorMix(qreal t, bool flipped = false);
    /// The container rectangle: begin → end over fast-out-slow-in (forwards) or its flip (backwards).
    [[nodiscard]] QRectF rect(const QRectF &begin, const QRectF &end, qreal t, bool reverse);
}

/// Opens a page out of a closed element: the element's rectangle grows into
/// the page stack while the page fades in over it, and shrinks back into the
/// element (wherever it is by then) when the page is closed.
class OpenContainer final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OpenContainer)

public:
    /// Pushes `page` on the stack around `closed` with the motion; completes
    /// with the result the page is popped with.
    static QCoro::Task<QVariant> open(QWidget *closed, QWidget *page);

    [[nodiscard]] qreal value() const { return m_t; }
    [[nodiscard]] bool isReversing() const { return m_reverse; }
    [[nodiscard]] QRectF currentRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    OpenContainer(material::PageStack *stack, QWidget *closed, QWidget *page);

    void measure();
    void run(qreal target);

    QPointer<material::PageStack> m_stack;
    QPointer<QWidget> m_closed;
    QPointer<QWidget> m_page;
    QPixmap m_closedShot;
    QPixmap m_pageShot;
    QRectF m_begin;
    QRectF m_end;
    QVariantAnimation *m_animation;
    qreal m_t = 0;
    bool m_reverse = false;
    bool m_flipped = false;
};
