#pragma once

#include <QWidget>

class QGraphicsOpacityEffect;
class QVariantAnimation;

namespace material
{
    class Button;
    class TextLabel;

    /// The bar the notifier shows at the bottom of a window: a short message
    /// and an optional action, on the inverse surface.
    class Snackbar final : public QWidget
    {
        Q_OBJECT
        Q_DISABLE_COPY_MOVE(Snackbar)

    public:
        explicit Snackbar(QWidget *parent = nullptr);

        void setMessage(const QString &text, const QString &actionText);
        QString text() const;

        /// Slides and fades in (true) or out (false); finished() tells when done.
        void animate(bool in, int durationMs);
        qreal progress() const { return m_progress; }

        QSize sizeHint() const override;
        bool hasHeightForWidth() const override { return true; }
        int heightForWidth(int width) const override;

    signals:
        void actionTriggered();
        void animationFinished(bool shown);
        void progressChanged(qreal progress);

    protected:
        void paintEvent(QPaintEvent *event) override;

    private:
        void setProgress(qreal progress);

        TextLabel *m_label;
        Button *m_action;
        QVariantAnimation *m_animation;
        QGraphicsOpacityEffect *m_opacity;
        qreal m_progress = 0;
        bool m_in = false;
    };
}
