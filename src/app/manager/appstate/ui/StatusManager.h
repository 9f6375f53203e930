#pragma once

#include <QPointer>
#include <QWidget>

#include <optional>

#include "models/CommonMessage.h"
#include "providers/StateContainer.h"

class Clock;
class StatusQueue;
class QLabel;
class QHBoxLayout;

namespace material
{
    class Button;
}

/// The status-message layer of the window: lies around the page content and
/// draws the shown message as a card at the top-left, 12 pixels from the
/// edge, below the overlay top offset. The card is drawn over everything of
/// the window, sheets and dialogs included. A horizontal swipe or the action
/// button cancels the message.
class StatusManager final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(StatusManager)

public:
    /// Takes `child`. `clock` must outlive the manager; `container` (for the
    /// overlay top offset) may be null.
    StatusManager(Clock &clock, StateContainer *container, QWidget *child, QWidget *parent = nullptr);
    ~StatusManager() override;

    /// The nearest manager around `widget` (itself included), or nullptr.
    [[nodiscard]] static StatusManager *of(const QWidget *widget);

    /// Queues a message and returns at once.
    void message(const QString &text, std::optional<MessageActionState> action = std::nullopt);

    [[nodiscard]] StatusQueue &queue() const { return *m_queue; }
    /// The card of the shown message, or nullptr.
    [[nodiscard]] QWidget *card() const { return m_card; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showMessages();
    void placeCard();
    /// The card's top-left corner in the window it is drawn on.
    [[nodiscard]] QPoint cardOrigin() const;

    QPointer<QWidget> m_child;
    StatusQueue *m_queue;
    StateContainer *m_container;
    QPointer<QWidget> m_card;
    QString m_cardId;
    double m_topOffset = 56;
    QPoint m_pressPosition;
    bool m_swiping = false;
    StateSubscription m_offsetSubscription;
};

/// Shows a status message through the nearest status manager around
/// `context`; nothing when there is none.
void showNotifier(const QWidget *context, const QString &text, std::optional<MessageActionState> action = std::nullopt);
