/*
 * Draws a message bar with an optional action button and fades it in and out. Both the timed and
 * the immediate path of animate() go through setProgress(), which keeps the stored progress, the
 * opacity effect and the listeners in step. The widget itself does not move: progressChanged
 * carries the value for whoever positions it.
 */
#include "overlays/Snackbar.h"

#include "controls/Button.h"
#include "controls/TextLabel.h"
#include "motion/Easing.h"
#include "theme/Elevation.h"
#include "theme/Theme.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QVariantAnimation>

using namespace Qt::StringLiterals;

namespace material
{
    namespace
    {
        // Margin on each side of the bar for its shadow, which would otherwise be cut off at the
        // widget's edge. Sizes and layout margins have to include it.
        constexpr int shadowRoom = 8;
    }

    Snackbar::Snackbar(QWidget *parent)
        : QWidget(parent)
        , m_label(new TextLabel(QString(), TextStyle::bodyMedium, this))
        , m_action(new Button(QString(), ButtonVariant::text, this))
        , m_animation(new QVariantAnimation(this))
        , m_opacity(new QGraphicsOpacityEffect(this))
    {
        setObjectName(u"materialSnackbar"_s);
        m_label->setObjectName(u"snackbarTextLabel"_s);
        m_label->setColorRole(&ColorScheme::inverseOnSurface);
        m_label->setWordWrap(true);
        m_action->setObjectName(u"snackbarActionButton"_s);
        // The action sits on the inverse surface, so it takes the inverse primary.
        m_action->setContentColorRole(&ColorScheme::inversePrimary);
        m_action->hide();
        m_opacity->setOpacity(0.0);
        setGraphicsEffect(m_opacity);
        connect(m_action, &QAbstractButton::clicked, this, &Snackbar::actionTriggered);

        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(shadowRoom + 16, shadowRoom + 4, shadowRoom + 8, shadowRoom + 4);
        layout->setSpacing(8);
        layout->addWidget(m_label, 1);
        layout->addWidget(m_action);

        connect(m_animation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { setProgress(value.toReal()); });
        connect(m_animation, &QVariantAnimation::finished, this, [this] { emit animationFinished(m_in); });
    }

    void Snackbar::setMessage(const QString &text, const QString &actionText)
    {
        m_label->setText(text);
        m_action->setText(actionText);
        m_action->setVisible(!actionText.isEmpty());
        updateGeometry();
    }

    QString Snackbar::text() const
    {
        return m_label->text();
    }

    QSize Snackbar::sizeHint() const
    {
        const QSize hint = QWidget::sizeHint();
        // The bar is at least 344 by 48, so the widget asks for at least 360 by 64.
        return { std::max(hint.width(), 344 + 2 * shadowRoom), std::max(hint.height(), 48 + 2 * shadowRoom) };
    }

    int Snackbar::heightForWidth(int width) const
    {
        const int h = layout() ? layout()->heightForWidth(width) : -1;
        return std::max(h, 48 + 2 * shadowRoom);
    }

    void Snackbar::animate(bool in, int durationMs)
    {
        m_in = in;
        // Stopping midway does not emit finished, so an interrupted run reports nothing. The next
        // one starts from m_progress, and a reversal at 0.4 continues from 0.4 without a jump.
        m_animation->stop();
        if (durationMs <= 0) {
            setProgress(in ? 1.0 : 0.0);
            // Emitted before animate() returns, so callers must be connected by then.
            emit animationFinished(in);
            return;
        }
        m_animation->setEasingCurve(in ? Easing::emphasizedDecelerate() : Easing::emphasizedAccelerate());
        m_animation->setStartValue(m_progress);
        m_animation->setEndValue(in ? 1.0 : 0.0);
        m_animation->setDuration(durationMs);
        m_animation->start();
    }

    void Snackbar::setProgress(qreal progress)
    {
        m_progress = progress;
        // Only the opacity is clamped; m_progress and the signal keep the raw value.
        const qreal opacity = std::clamp(progress, 0.0, 1.0);
        m_opacity->setOpacity(opacity);
        // Fully shown, the bar draws directly instead of through the effect.
        m_opacity->setEnabled(opacity < 1.0);
        emit progressChanged(progress);
        update();
    }

    void Snackbar::paintEvent(QPaintEvent *)
    {
        const ColorScheme &s = Theme::instance().scheme();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Undoes the shadow margin: a 360 by 64 widget paints a 344 by 48 bar.
        const QRectF surface = QRectF(rect()).adjusted(shadowRoom, shadowRoom, -shadowRoom, -shadowRoom);
        Elevation::paintShadow(p, surface, 4, 3, QColor::fromRgb(s.shadow));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgb(s.inverseSurface));
        p.drawRoundedRect(surface, 4, 4);
    }
}
