#pragma once

#include <QColor>
#include <QList>
#include <QWidget>

#include <QCoroTask>

#include <optional>

#include "melvora/MelvoraSupportModels.h"
#include "views/melvora/MelvoraLoadedPage.h"

class QStackedWidget;
class QVBoxLayout;
class QScrollArea;
struct MelvoraServiceKit;

namespace material
{
    class Button;
    class CircularProgressIndicator;
    class IconButton;
    class TextField;
    class TextLabel;
}

/// The chip of a ticket row, first match wins: closed, awaiting a reply,
/// support replied.
enum class MelvoraTicketChip
{
    closed,
    awaitingReply,
    supportReplied,
};

[[nodiscard]] MelvoraTicketChip melvoraTicketChip(const MelvoraTicket &ticket);
/// The subject, or "Ticket #n" when it has none.
[[nodiscard]] QString melvoraTicketTitle(const MelvoraTicket &ticket);

/// "2024-03-05 14:07" in local time; empty for 0.
[[nodiscard]] QString melvoraTicketDate(qint64 createdAt);
/// "3-05 14:07" in local time; empty for 0.
[[nodiscard]] QString melvoraTicketMessageTime(qint64 createdAt);

/// The signed-in user's support tickets; a row opens its conversation.
class MelvoraTicketsPage final : public MelvoraLoadedPage
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MelvoraTicketsPage)

public:
    explicit MelvoraTicketsPage(MelvoraServiceKit &kit, QWidget *parent = nullptr);
    ~MelvoraTicketsPage() override;

    QCoro::Task<> load() override;

    [[nodiscard]] const QList<MelvoraTicket> &tickets() const { return m_tickets; }
    /// The centred message shown instead of the list; empty when the list shows.
    [[nodiscard]] QString message() const;

private:
    void render() override;
    QWidget *ticketRow(const MelvoraTicket &ticket, QWidget *parent);
    void openTicket(qint64 id);

    material::TextLabel *m_message = nullptr;
    QList<MelvoraTicket> m_tickets;
};

/// One ticket's conversation: the messages, a reply row, and closing.
class MelvoraTicketDetailPage final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MelvoraTicketDetailPage)

public:
    MelvoraTicketDetailPage(MelvoraServiceKit &kit, qint64 ticketId, QWidget *parent = nullptr);

    /// Pushes the page; it is destroyed when its route closes.
    static MelvoraTicketDetailPage *open(MelvoraServiceKit &kit, QWidget *context, qint64 ticketId);

    QCoro::Task<> load();
    /// Sends the reply field's text; blank text is not sent.
    QCoro::Task<> send();
    /// Asks, then closes the ticket.
    QCoro::Task<> close();

    [[nodiscard]] bool isLoading() const { return m_loading; }
    [[nodiscard]] bool isSending() const { return m_sending; }
    [[nodiscard]] const std::optional<MelvoraTicket> &ticket() const { return m_ticket; }
    [[nodiscard]] QString title() const;
    [[nodiscard]] material::TextField *replyField() const { return m_reply; }

private:
    void render();

    MelvoraServiceKit &m_kit;
    qint64 m_id;
    std::optional<MelvoraTicket> m_ticket;
    bool m_loading = true;
    bool m_sending = false;
    material::TextLabel *m_title = nullptr;
    material::Button *m_closeButton = nullptr;
    QStackedWidget *m_stack = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_messages = nullptr;
    QVBoxLayout *m_messagesLayout = nullptr;
    QWidget *m_replyRow = nullptr;
    material::TextField *m_reply = nullptr;
    material::IconButton *m_sendButton = nullptr;
    material::CircularProgressIndicator *m_sendRing = nullptr;
    material::TextLabel *m_closedBar = nullptr;
};
