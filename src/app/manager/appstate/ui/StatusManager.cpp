/*
 * Shows the last visible message of a StatusQueue as a card that belongs to the window's overlay
 * container, not to this widget. A message goes into the queue, the queue's visibleChanged signal
 * runs showMessages, and that builds, keeps or drops the card. As the card is no child of this
 * layer, the geometry, show and hide handlers and the top-offset subscription carry the layer's
 * state over to it. A swipe or the action button only cancels the message in the queue; the card
 * itself is removed in showMessages.
 */
#include "manager/appstate/ui/StatusManager.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "common/CommonPrint.h"
#include "controls/Button.h"
#include "manager/appstate/StatusQueue.h"
#include "overlays/OverlayHost.h"
#include "providers/ViewState.h"
#include "theme/LineBreaks.h"
#include "theme/Theme.h"
#include "theme/TypeScale.h"
#include "widgets/Ancestors.h"

using namespace Qt::StringLiterals;

namespace
{
    constexpr int statusCardMaxWidth = 500;
    constexpr int statusCardMargin = 12;

    /// The card of one message.
    class StatusCard final : public QWidget
    {
    public:
        explicit StatusCard(QWidget *parent)
            : QWidget(parent)
        {
            setAttribute(Qt::WA_TranslucentBackground);
        }

    protected:
        void paintEvent(QPaintEvent *) override
        {
            // The shape is inset by one pixel, so the edge drawn one pixel lower still ends inside
            // the widget and is not cut off.
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            QPainterPath shape;
            shape.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 14, 14);
            // A soft edge in place of the elevation shadow.
            painter.fillPath(shape.translated(0, 1), QColor(0, 0, 0, 28));
            painter.fillPath(shape, material::Theme::instance().color(&material::ColorScheme::surfaceContainerHigh));
        }
    };

    QString statusElided(const QString &text, const QFont &font, int width)
    {
        // At most three lines, broken where the script breaks (between
        // characters in Chinese and Japanese), the last one cut with an ellipsis.
        const QStringList lines = material::LineBreaks::balancedLines(text, font, width);
        if (lines.size() <= 3)
            return lines.join(u'\n');
        // Finds where the second line ends in the original text. Searching, rather than adding up
        // lengths, steps over characters at a break that belong to neither line: for "aa bb cc dd"
        // broken at each space, consumed goes 0, 2, 5 and the rest is "cc dd".
        qsizetype consumed = 0;
        for (const QString &line : lines.first(2))
            consumed = text.indexOf(line, consumed) + line.size();
        const QString rest = text.mid(consumed).trimmed();
        return lines.at(0) + u'\n' + lines.at(1) + u'\n' + QFontMetrics(font).elidedText(rest, Qt::ElideRight, width);
    }
}

StatusManager::StatusManager(Clock &clock, StateContainer *container, QWidget *child, QWidget *parent)
    : QWidget(parent)
    , m_child(child)
    , m_queue(new StatusQueue(
          clock, [](const QString &text, LogLevel level) { appLog(text, level); }, {}, this))
    , m_container(container)
{
    setObjectName(u"statusManager"_s);
    if (m_child)
        m_child->setParent(this);
    connect(m_queue, &StatusQueue::visibleChanged, this, &StatusManager::showMessages);
    if (m_container) {
        // The immediate call replaces the starting offset of 56 during construction; placeCard
        // returns early then, as there is no card yet. Without a container the offset stays 56.
        m_offsetSubscription = m_container->listen(
            overlayTopOffsetProvider, this,
            [this](double offset) {
                m_topOffset = offset;
                placeCard();
            },
            StateListen::fireImmediately);
    }
}

// If the window has already destroyed the card, the QPointer is null and the delete does nothing.
StatusManager::~StatusManager()
{
    // The card is a child of the window, which outlives this layer.
    delete m_card.data();
}

StatusManager *StatusManager::of(const QWidget *widget)
{
    return selfOrAncestor<StatusManager>(widget);
}

void StatusManager::message(const QString &text, std::optional<MessageActionState> action)
{
    m_queue->message(text, std::move(action));
}

void StatusManager::showMessages()
{
    const QList<CommonMessage> &shown = m_queue->visible();
    if (shown.isEmpty()) {
        // Deletion is deferred because this may run inside the card's own click or release
        // handling, when the queue signals during a cancel. The pointer is cleared by hand, as the
        // object lives on until the event loop deletes it.
        if (m_card)
            m_card->deleteLater();
        m_card = nullptr;
        m_cardId.clear();
        return;
    }
    const CommonMessage message = shown.last();
    // Only the id is compared, so a change elsewhere in the queue does not rebuild the card of a
    // message that is still the last one.
    if (m_card && m_cardId == message.id)
        return;
    if (m_card)
        m_card->deleteLater();
    m_cardId = message.id;
    // The card lives on the window itself, above the sheets and dialogs there.
    material::OverlayHost *host = material::OverlayHost::of(this);
    auto *card = new StatusCard(host->container());
    card->setObjectName(u"statusCard"_s);
    // The card has no mouse handlers of its own; eventFilter implements the swipe for it.
    card->installEventFilter(this);
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(16, 8, 16, 8);
    row->setSpacing(16);
    auto *label = new QLabel(card);
    label->setObjectName(u"statusText"_s);
    label->setFont(material::TypeScale::font(material::TextStyle::labelLarge));
    const auto paintText = [label] {
        QPalette palette = label->palette();
        palette.setColor(
            QPalette::WindowText, material::Theme::instance().color(&material::ColorScheme::onSurfaceVariant));
        label->setPalette(palette);
    };
    paintText();
    // A message still shown when the theme changes takes the new text colour.
    connect(&material::Theme::instance(), &material::Theme::changed, label, paintText);
    // The label itself holds shortened text. The full text is kept beside it so that placeCard can
    // break it afresh whenever the width changes.
    label->setProperty("fullText", message.text);
    row->addWidget(label, 1);
    if (message.actionState) {
        auto *button = new material::Button(message.actionState->label, material::ButtonVariant::tonal, card);
        button->setObjectName(u"statusActionButton"_s);
        button->setDensity(-2);
        // The id and action are copied into the handler, so the button cancels the message it was
        // made for even if m_cardId has changed since.
        connect(button, &QAbstractButton::clicked, this, [this, id = message.id, action = *message.actionState] {
            // The card goes first, then the action runs.
            m_queue->cancelMessage(id);
            if (action.onPressed)
                action.onPressed();
        });
        row->addWidget(button);
    }
    // Must be set before placeCard, which works on m_card and finds the label and button by their
    // object names.
    m_card = card;
    placeCard();
    // A message that arrives while the layer is hidden gets a hidden card; showEvent reveals it
    // later.
    card->setVisible(isVisible());
    host->addNotice(card);
}

QPoint StatusManager::cardOrigin() const
{
    const QWidget *layer = m_card ? m_card->parentWidget() : nullptr;
    // Maps the layer's corner into the card's parent, which mapTo requires to be an ancestor of
    // this widget. With the layer at the parent's corner and an offset of 56, the card lands at
    // (12, 64).
    const QPoint origin = layer && layer != this ? mapTo(layer, QPoint(0, 0)) : QPoint(0, 0);
    return origin + QPoint(statusCardMargin, qRound(m_topOffset) + 8);
}

void StatusManager::placeCard()
{
    if (!m_card)
        return;
    // A layer 1000 wide gives the full 500, one 400 wide gives 376, and one narrower than both
    // margins gives 0 instead of a negative width.
    const int width = std::max(0, std::min(this->width() - 2 * statusCardMargin, statusCardMaxWidth));
    auto *label = m_card->findChild<QLabel *>(u"statusText"_s);
    auto *button = m_card->findChild<QWidget *>(u"statusActionButton"_s);
    // The 16 is the row's spacing, and the 32 below is its left and right margins. A card 376 wide
    // with an 80 pixel button leaves 376 - 32 - 96 = 248 for the text.
    const int buttonWidth = button ? button->sizeHint().width() + 16 : 0;
    if (label)
        label->setText(statusElided(
            label->property("fullText").toString(), label->font(), std::max(10, width - 32 - buttonWidth)));
    // Measured only after the text is set, because the number of lines decides the height.
    const int height = std::max(54, m_card->layout()->sizeHint().height());
    m_card->setGeometry(QRect(cardOrigin(), QSize(width, height)));
}

void StatusManager::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_child)
        m_child->setGeometry(rect());
    placeCard();
}

void StatusManager::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    placeCard();
}

void StatusManager::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_card)
        m_card->show();
    placeCard();
}

void StatusManager::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // The card is the window's, not this layer's: it goes with the layer.
    if (m_card)
        m_card->hide();
}

bool StatusManager::eventFilter(QObject *watched, QEvent *event)
{
    // A replaced card keeps this filter until it is deleted, but no longer equals m_card, so its
    // late events cannot affect the new card.
    if (watched != m_card)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        m_pressPosition = static_cast<QMouseEvent *>(event)->position().toPoint();
        m_swiping = true;
        return true;
    case QEvent::MouseMove:
        if (m_swiping) {
            const int dx = static_cast<QMouseEvent *>(event)->position().toPoint().x() - m_pressPosition.x();
            m_card->move(cardOrigin().x() + dx, m_card->y());
        }
        return true;
    case QEvent::MouseButtonRelease:
        if (m_swiping) {
            m_swiping = false;
            // A swipe of a third of the card in either direction dismisses it.
            if (std::abs(m_card->x() - cardOrigin().x()) > m_card->width() / 3)
                m_queue->cancelMessage(m_cardId);
            else
                placeCard();
        }
        return true;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void showNotifier(const QWidget *context, const QString &text, std::optional<MessageActionState> action)
{
    if (StatusManager *manager = StatusManager::of(context))
        manager->message(text, std::move(action));
}
