#pragma once

#include <QPixmap>
#include <QWidget>

namespace material
{
    enum class PageTransition;

    /// Draws a page transition from snapshots of the two pages, above the
    /// stack while it runs.
    class PageTransitionLayer final : public QWidget
    {
        Q_OBJECT
        Q_DISABLE_COPY_MOVE(PageTransitionLayer)

    public:
        explicit PageTransitionLayer(QWidget *parent = nullptr);

        void begin(const QPixmap &from, const QPixmap &to, PageTransition transition, bool forward);
        void setProgress(qreal progress);
        void end();

    protected:
        void paintEvent(QPaintEvent *event) override;

    private:
        QPixmap m_from;
        QPixmap m_to;
        PageTransition m_transition;
        bool m_forward = true;
        qreal m_progress = 0;
    };
}
