#include "views/melvora/MelvoraTour.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QVBoxLayout>

#include "controls/Button.h"
#include "controls/TextLabel.h"
#include "enum/Enums.h"
#include "l10n/AppLocalizations.h"
#include "settings/Preferences.h"
#include "theme/Colors.h"
#include "theme/Theme.h"
#include "views/melvora/MelvoraUi.h"

using namespace Qt::StringLiterals;

namespace
{
    qreal tourClamp(qreal value, qreal low, qreal high)
    {
        // A window too small for the range keeps the low edge.
        return std::max(low, std::min(value, high));
    }

    /// The anchor on screen under `name`, or nullptr.
    QWidget *tourAnchor(const QWidget *window, const QString &name)
    {
        if (!window || name.isEmpty())
            return nullptr;
        for (QWidget *widget : window->findChildren<QWidget *>(name))
            if (widget->isVisible() && widget->width() > 0 && widget->height() > 0)
                return widget;
        return nullptr;
    }
}

MelvoraTourPlacement melvoraTourPlacement(const QSizeF &screen, const QRectF &target)
{
    const qreal w = screen.width();
    const qreal h = screen.height();
    MelvoraTourPlacement placement;
    placement.width = tourClamp(w - 32, 200, 320);
    if (target.right() + 16 + placement.width < w && target.width() < 0.3 * w && target.height() < 90) {
        placement.left = target.right() + 16;
        placement.top = tourClamp(target.center().y() - 70, 16, h - 200);
        return placement;
    }
    placement.left = tourClamp(target.center().x() - placement.width / 2, 16, w - placement.width - 16);
    if (target.bottom() + 16 + 190 < h)
        placement.top = target.bottom() + 16;
    else
        placement.top = tourClamp(target.top() - 16 - 180, 16, h - 200);
    return placement;
}

QList<MelvoraTourStep> melvoraTourSteps(const QWidget *window)
{
    const AppLocalizations texts = AppLocalizations::current();
    QList<MelvoraTourStep> steps;
    if (tourAnchor(window, u"connectCircle"_s))
        steps.append({ u"connectCircle"_s, texts.mvTour1Title(), texts.mvTour1Body(), 6, 0 });
    const struct
    {
        PageLabel page;
        QString title;
        QString body;
    } entries[] = {
        { PageLabel::proxies, texts.mvTour2Title(), texts.mvTour2Body() },
        { PageLabel::detection, texts.mvTour3Title(), texts.mvTour3Body() },
        { PageLabel::support, texts.mvTour4Title(), texts.mvTour4Body() },
        { PageLabel::tools, texts.mvTour5Title(), texts.mvTour5Body() },
    };
    for (const auto &entry : entries) {
        const QString desktop = enumName(entry.page) + u"NavRow"_s;
        const QString mobile = enumName(entry.page) + u"NavDestination"_s;
        if (tourAnchor(window, desktop))
            steps.append({ desktop, entry.title, entry.body, 4, 0 });
        else if (tourAnchor(window, mobile))
            steps.append({ mobile, entry.title, entry.body, 10, 20 });
    }
    return steps;
}

MelvoraTourLayer::MelvoraTourLayer(QList<MelvoraTourStep> steps, QWidget *window)
    : QWidget(window)
    , m_steps(std::move(steps))
    , m_bubble(new QWidget(this))
    , m_badge(new material::TextLabel(QString(), material::TextStyle::labelSmall, m_bubble))
    , m_title(new material::TextLabel(QString(), material::TextStyle::titleMedium, m_bubble))
    , m_body(new material::TextLabel(QString(), material::TextStyle::bodyMedium, m_bubble))
    , m_skip(new material::Button(QString(), material::ButtonVariant::text, m_bubble))
    , m_next(new material::Button(QString(), material::ButtonVariant::filled, m_bubble))
{
    setObjectName(u"melvoraTourLayer"_s);
    setAttribute(Qt::WA_NoSystemBackground);
    m_bubble->setObjectName(u"tourBubble"_s);
    auto *column = new QVBoxLayout(m_bubble);
    column->setContentsMargins(16, 14, 12, 10);
    column->setSpacing(0);
    m_badge->setObjectName(u"tourStepBadge"_s);
    QFont badgeFont = m_badge->font();
    badgeFont.setPointSizeF(11.5 * 0.75);
    badgeFont.setPixelSize(12);
    badgeFont.setBold(true);
    m_badge->setFont(badgeFont);
    column->addWidget(m_badge, 0, Qt::AlignLeft);
    column->addSpacing(8);
    m_title->setObjectName(u"tourTitleLabel"_s);
    QFont titleFont = m_title->font();
    titleFont.setBold(true);
    m_title->setFont(titleFont);
    m_title->setWordWrap(true);
    column->addWidget(m_title);
    column->addSpacing(4);
    m_body->setObjectName(u"tourBodyLabel"_s);
    m_body->setWordWrap(true);
    m_body->setColorRole(&material::ColorScheme::onSurfaceVariant);
    column->addWidget(m_body);
    column->addSpacing(8);
    auto *row = new QHBoxLayout;
    m_skip->setObjectName(u"tourSkipButton"_s);
    m_next->setObjectName(u"tourNextButton"_s);
    row->addWidget(m_skip);
    row->addStretch();
    row->addWidget(m_next);
    column->addLayout(row);
    auto *shadow = new QGraphicsDropShadowEffect(m_bubble);
    shadow->setBlurRadius(24);
    shadow->setOffset(0, 8);
    shadow->setColor(QColor(0, 0, 0, 138));
    m_bubble->setGraphicsEffect(shadow);

    connect(m_skip, &QAbstractButton::clicked, this, &MelvoraTourLayer::skip);
    connect(m_next, &QAbstractButton::clicked, this, &MelvoraTourLayer::next);
    window->installEventFilter(this);
    setGeometry(window->rect());
    raise();
    show();
    showStep();
}

void MelvoraTourLayer::next()
{
    if (m_index + 1 >= stepCount()) {
        deleteLater();
        hide();
        return;
    }
    ++m_index;
    showStep();
}

void MelvoraTourLayer::skip()
{
    hide();
    deleteLater();
}

void MelvoraTourLayer::showStep()
{
    const AppLocalizations texts = AppLocalizations::current();
    const MelvoraTourStep &step = m_steps.at(m_index);
    const material::Theme &theme = material::Theme::instance();
    const QColor primary = theme.color(&material::ColorScheme::primary);
    QColor tint = primary;
    tint.setAlphaF(0.16f);
    m_badge->setText(texts.mvTourStepOf(m_index + 1, stepCount()));
    m_badge->setStyleSheet(u"QLabel { color: %1; background: %2; border-radius: 9px; padding: 2px 8px; }"_s.arg(
        material::styleSheetColor(primary), material::styleSheetColor(tint)));
    m_title->setText(step.title);
    m_body->setText(step.body);
    const bool last = m_index + 1 >= stepCount();
    m_skip->setText(texts.mvTourSkip());
    m_skip->setVisible(!last);
    m_next->setText(last ? texts.mvTourDone() : texts.mvTourNext());
    relayout();
    // Every step's bubble fades in while it rises 8 pixels into place.
    const QPoint place = m_bubble->pos();
    delete m_fade;
    m_fade = new QPropertyAnimation(m_bubble, "pos", this);
    m_fade->setDuration(220);
    m_fade->setStartValue(place + QPoint(0, 8));
    m_fade->setEndValue(place);
    m_fade->start();
}

void MelvoraTourLayer::relayout()
{
    QWidget *window = parentWidget();
    if (!window)
        return;
    setGeometry(window->rect());
    const MelvoraTourStep &step = m_steps.at(m_index);
    m_target = QRectF();
    if (QWidget *anchor = tourAnchor(window, step.anchor)) {
        QRectF box(QPointF(anchor->mapTo(window, QPoint(0, 0))), QSizeF(anchor->size()));
        box.adjust(-step.padding, -step.padding, step.padding, step.padding + step.extraBottom);
        m_target = box;
        follow(anchor);
    }
    // A bubble still rising into its old place lands in the new one.
    if (m_fade)
        m_fade->stop();
    const QRectF target = m_target.isEmpty() ? QRectF(QPointF(width() / 2.0, height() / 2.0), QSizeF(0, 0)) : m_target;
    const MelvoraTourPlacement placement = melvoraTourPlacement(QSizeF(size()), target);
    m_bubble->setFixedWidth(static_cast<int>(placement.width));
    m_bubble->adjustSize();
    m_bubble->move(static_cast<int>(placement.left), static_cast<int>(placement.top));
    update();
}

void MelvoraTourLayer::follow(QWidget *anchor)
{
    QWidget *window = parentWidget();
    if (!m_followed.isEmpty() && m_followed.first() == anchor)
        return;
    for (const QPointer<QWidget> &widget : std::as_const(m_followed)) {
        if (widget && widget != window)
            widget->removeEventFilter(this);
    }
    m_followed.clear();
    for (QWidget *widget = anchor; widget && widget != window; widget = widget->parentWidget()) {
        widget->installEventFilter(this);
        m_followed.append(widget);
    }
}

bool MelvoraTourLayer::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        relayout();
    } else if (watched != parentWidget()) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
            m_relayoutLater->request();
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

bool MelvoraTourLayer::event(QEvent *event)
{
    // Clicks, wheels and double clicks on the layer go nowhere.
    switch (event->type()) {
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
        event->accept();
        return true;
    default:
        break;
    }
    return QWidget::event(event);
}

void MelvoraTourLayer::mousePressEvent(QMouseEvent *event)
{
    event->accept();
}

void MelvoraTourLayer::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
}

void MelvoraTourLayer::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const material::Theme &theme = material::Theme::instance();
    QPainterPath scrim;
    scrim.addRect(QRectF(rect()));
    QPainterPath hole;
    hole.addRoundedRect(m_target, 16, 16);
    painter.fillPath(m_target.width() > 0 ? scrim.subtracted(hole) : scrim, QColor(0, 0, 0, 168));
    if (m_target.width() > 0) {
        QColor glow = theme.color(&material::ColorScheme::primary);
        glow.setAlphaF(0.35f);
        painter.setPen(QPen(glow, 8));
        painter.drawPath(hole);
        painter.setPen(QPen(theme.color(&material::ColorScheme::primary), 2));
        painter.drawPath(hole);
    }
    // The bubble's own box.
    QPainterPath box;
    box.addRoundedRect(QRectF(m_bubble->geometry()), 16, 16);
    painter.fillPath(box, theme.color(&material::ColorScheme::surfaceContainerHigh));
    QColor border = theme.color(&material::ColorScheme::primary);
    border.setAlphaF(0.45f);
    painter.setPen(QPen(border, 1));
    painter.drawPath(box);
}

MelvoraTourLayer *startMelvoraTour(QWidget *context)
{
    QWidget *window = context ? context->window() : nullptr;
    if (!window)
        return nullptr;
    QList<MelvoraTourStep> steps = melvoraTourSteps(window);
    if (steps.isEmpty())
        return nullptr;
    return new MelvoraTourLayer(std::move(steps), window);
}

QCoro::Task<> maybeStartMelvoraTour(Preferences &preferences, QPointer<QWidget> context)
{
    if (!preferences.isInit() || preferences.getBool(QString::fromLatin1(melvoraTourKey)).value_or(false))
        co_return;
    auto writing = preferences.setBool(QString::fromLatin1(melvoraTourKey), true);
    const bool written = co_await std::move(writing);
    if (!written || !context)
        co_return;
    startMelvoraTour(context.data());
}

bool melvoraTipSeen(Preferences &preferences)
{
    if (!preferences.isInit())
        return true;
    return preferences.getBool(QString::fromLatin1(melvoraTipKey)).value_or(false);
}

void markMelvoraTipSeen(Preferences &preferences)
{
    QCoro::connect(preferences.setBool(QString::fromLatin1(melvoraTipKey), true), &preferences, [](bool) {});
}
