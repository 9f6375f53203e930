/*
 * Shows the support tickets as a list and a single ticket as a conversation that can be answered
 * and closed. The list page loads its records and draws a row for each; clicking one pushes a
 * detail page, and the list loads again when that page is destroyed. The detail page keeps its
 * state in the ticket and two flags, for loading and sending, and render() derives the visible
 * widgets from them. Its coroutines check that the page still exists after waiting, and a
 * successful reply or closing ends in a fresh load() instead of editing the ticket locally.
 */
#include "views/melvora/MelvoraTicketsPage.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "controls/Button.h"
#include "controls/IconButton.h"
#include "controls/IconView.h"
#include "controls/ProgressIndicator.h"
#include "controls/TextField.h"
#include "controls/TextLabel.h"
#include "l10n/AppLocalizations.h"
#include "melvora/MelvoraApi.h"
#include "melvora/MelvoraAuth.h"
#include "overlays/Dialog.h"
#include "theme/Colors.h"
#include "theme/Theme.h"
#include "views/melvora/MelvoraServiceKit.h"
#include "views/melvora/MelvoraUi.h"
#include "widgets/LayoutClear.h"
#include "widgets/ScrollColumn.h"

using namespace Qt::StringLiterals;

namespace
{
    // Supplies the chip's text colour, and its background too once ticketRow() has thinned it.
    // supportReplied leaves the switch for the final return, so a value outside the enum also gets
    // a colour.
    QColor ticketChipColour(MelvoraTicketChip chip)
    {
        const material::Theme &theme = material::Theme::instance();
        switch (chip) {
        case MelvoraTicketChip::closed:
            return theme.color(&material::ColorScheme::outline);
        case MelvoraTicketChip::awaitingReply:
            return theme.color(&material::ColorScheme::tertiary);
        case MelvoraTicketChip::supportReplied:
            break;
        }
        return theme.color(&material::ColorScheme::primary);
    }

    QString ticketChipText(MelvoraTicketChip chip)
    {
        const AppLocalizations texts = AppLocalizations::current();
        switch (chip) {
        case MelvoraTicketChip::closed:
            return texts.mvTicketClosed();
        case MelvoraTicketChip::awaitingReply:
            return texts.mvTicketAwaitingReply();
        case MelvoraTicketChip::supportReplied:
            break;
        }
        return texts.mvTicketSupportReplied();
    }

    /// A ticket row that opens its conversation when clicked.
    class TicketRow final : public QWidget
    {
    public:
        TicketRow(std::function<void()> onClick, QWidget *parent)
            : QWidget(parent)
            , m_onClick(std::move(onClick))
        {
            setCursor(Qt::PointingHandCursor);
        }

    protected:
        void mouseReleaseEvent(QMouseEvent *event) override
        {
            // A click counts when the left button is released over the row, so dragging off the
            // row before letting go cancels it. The last test matters because calling an empty
            // std::function throws.
            if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onClick)
                m_onClick();
        }

    private:
        std::function<void()> m_onClick;
    };
}

// The order of the tests decides: a ticket with status 1 and replyStatus 1 is closed, not awaiting
// a reply. Any other pair without a 1 counts as answered by support.
MelvoraTicketChip melvoraTicketChip(const MelvoraTicket &ticket)
{
    if (ticket.status == 1)
        return MelvoraTicketChip::closed;
    if (ticket.replyStatus == 1)
        return MelvoraTicketChip::awaitingReply;
    return MelvoraTicketChip::supportReplied;
}

QString melvoraTicketDate(qint64 createdAt)
{
    // Without the test for 0, a missing time would show as a date at the start of the Unix epoch.
    return createdAt == 0 ? QString() : QDateTime::fromSecsSinceEpoch(createdAt).toString(u"yyyy-MM-dd HH:mm"_s);
}

QString melvoraTicketMessageTime(qint64 createdAt)
{
    return createdAt == 0 ? QString() : QDateTime::fromSecsSinceEpoch(createdAt).toString(u"M-dd HH:mm"_s);
}

QString melvoraTicketTitle(const MelvoraTicket &ticket)
{
    return ticket.subject.isEmpty() ? AppLocalizations::current().mvTicketNumber(static_cast<int>(ticket.id))
                                    : ticket.subject;
}

MelvoraTicketsPage::MelvoraTicketsPage(MelvoraServiceKit &kit, QWidget *parent)
    : MelvoraLoadedPage(
        kit, u"melvoraTicketsPage"_s, AppLocalizations::current().mvMyTickets(), u"ticketsRefreshButton"_s, parent)
{
    // The message scrolls too, so that pulling it down tries again.
    const ScrollColumn messagePage = addScrollPage(u"ticketsMessage"_s, { 32, 120, 32, 0 }, 0);
    m_message = melText(QString(), material::TextStyle::bodyMedium, messagePage.content);
    m_message->setObjectName(u"ticketsMessageLabel"_s);
    m_message->setAlignment(Qt::AlignHCenter);
    m_message->setWordWrap(true);
    m_message->setColorRole(&material::ColorScheme::onSurfaceVariant);
    messagePage.column->addWidget(m_message);
    messagePage.column->addStretch();

    // Added after the message page, which makes the message index 1 of the stack and the list
    // index 2. render() and message() use these numbers, so the order must not change alone.
    addList(u"ticketsList"_s, { 0, 8, 0, 8 }, 0);

    // Comes last because render() needs both the message label and the list.
    start();
}

MelvoraTicketsPage::~MelvoraTicketsPage() = default;

QString MelvoraTicketsPage::message() const
{
    // The label keeps its last text while the list shows, so the current index has to be checked,
    // not the text.
    return stack()->currentIndex() == 1 ? m_message->text() : QString();
}

QCoro::Task<> MelvoraTicketsPage::load()
{
    return loadRecords<MelvoraTicket>(
        m_tickets, [api = &m_kit.api](const QString &token) { return api->fetchTickets(token); });
}

void MelvoraTicketsPage::render()
{
    if (showsRing())
        return;
    // An error wins even if tickets are present, and its text is shown. Without an error, an empty
    // list gets the hint instead.
    if (error() || m_tickets.isEmpty()) {
        m_message->setText(error().value_or(AppLocalizations::current().mvNoTicketsHint()));
        stack()->setCurrentIndex(1);
        return;
    }
    clearLayoutLater(listLayout());
    for (qsizetype i = 0; i < m_tickets.size(); ++i) {
        // Dividers go between rows only: three tickets get two of them.
        if (i > 0) {
            auto *divider = new QFrame(listContent());
            divider->setFrameShape(QFrame::HLine);
            divider->setFixedHeight(1);
            divider->setStyleSheet(u"QFrame { background: %1; border: none; }"_s.arg(
                material::styleSheetColor(material::Theme::instance().color(&material::ColorScheme::outlineVariant))));
            listLayout()->addWidget(divider);
        }
        listLayout()->addWidget(ticketRow(m_tickets.at(i), listContent()));
    }
    listLayout()->addStretch();
    stack()->setCurrentIndex(2);
}

QWidget *MelvoraTicketsPage::ticketRow(const MelvoraTicket &ticket, QWidget *parent)
{
    // Copied for the click handler, since the referenced ticket may be gone after the list is
    // loaded again.
    const qint64 id = ticket.id;
    auto *row = new TicketRow([this, id] { openTicket(id); }, parent);
    row->setObjectName(u"ticketRow"_s);
    row->setProperty("ticketId", id);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(16, 10, 16, 10);
    layout->setSpacing(16);
    const bool closed = ticket.status == 1;
    auto *icon = new material::IconView(closed ? material::Icon::taskAlt : material::Icon::forum, 24, row);
    icon->setColorRole(closed ? &material::ColorScheme::outline : &material::ColorScheme::primary);
    layout->addWidget(icon, 0, Qt::AlignVCenter);
    auto *column = new QVBoxLayout;
    column->setSpacing(2);
    auto *title = melText(melvoraTicketTitle(ticket), material::TextStyle::bodyLarge, row);
    title->setObjectName(u"ticketTitleLabel"_s);
    column->addWidget(title);
    const QString date = melvoraTicketDate(ticket.createdAt);
    auto *subtitle
        = melText(u"#"_s + QString::number(ticket.id) + u" · "_s + date, material::TextStyle::bodyMedium, row);
    subtitle->setColorRole(&material::ColorScheme::onSurfaceVariant);
    column->addWidget(subtitle);
    // The stretch lets the text column take the spare width, which keeps the chip at the right
    // edge.
    layout->addLayout(column, 1);
    const MelvoraTicketChip kind = melvoraTicketChip(ticket);
    const QColor colour = ticketChipColour(kind);
    QColor tint = colour;
    // The background is the text colour at 12 percent opacity, so both follow from the chip's
    // kind.
    tint.setAlphaF(0.12f);
    auto *chip = melText(ticketChipText(kind), material::TextStyle::labelSmall, row);
    chip->setObjectName(u"ticketStatusChip"_s);
    QFont font = chip->font();
    font.setPixelSize(11);
    chip->setFont(font);
    chip->setStyleSheet(u"QLabel { background: %1; color: %2; border-radius: 10px; padding: 3px 8px; }"_s.arg(
        material::styleSheetColor(tint), material::styleSheetColor(colour)));
    layout->addWidget(chip, 0, Qt::AlignVCenter);
    return row;
}

void MelvoraTicketsPage::openTicket(qint64 id)
{
    // The result may be null if the page did not outlast being pushed.
    MelvoraTicketDetailPage *page = MelvoraTicketDetailPage::open(m_kit, this, id);
    // The list shows changed statuses as soon as the conversation closes.
    if (page)
        connect(page, &QObject::destroyed, this, [this] { QCoro::connect(load(), this, [] {}); });
}

MelvoraTicketDetailPage::MelvoraTicketDetailPage(MelvoraServiceKit &kit, qint64 ticketId, QWidget *parent)
    : QWidget(parent)
    , m_kit(kit)
    , m_id(ticketId)
{
    const AppLocalizations texts = AppLocalizations::current();
    QVBoxLayout *layout = melPageColumn(this, u"melvoraTicketDetailPage"_s);
    m_closeButton = new material::Button(texts.mvCloseTicket(), material::ButtonVariant::text);
    m_closeButton->setObjectName(u"closeTicketButton"_s);
    // Within this class close() is the coroutine that closes the ticket; it hides
    // QWidget::close(), which would close the widget.
    connect(m_closeButton, &QAbstractButton::clicked, this, [this] { QCoro::connect(close(), this, [] {}); });
    QWidget *bar = melAppBar(texts.mvTicketNumber(static_cast<int>(m_id)), { m_closeButton }, this);
    // Found by object name, so it stays null if the bar has no label of that name; render() allows
    // for that.
    m_title = bar->findChild<material::TextLabel *>(u"melAppBarTitle"_s);
    layout->addWidget(bar);

    // The order of adding sets the indices render() uses: 0 for the ring, 1 for the note that
    // there are no messages, 2 for the conversation.
    m_stack = new QStackedWidget(this);
    auto *loading = new QWidget(m_stack);
    auto *loadingLayout = new QVBoxLayout(loading);
    auto *ring = new material::CircularProgressIndicator(loading);
    ring->setIndeterminate(true);
    loadingLayout->addWidget(ring, 0, Qt::AlignCenter);
    m_stack->addWidget(loading);
    auto *empty = new QWidget(m_stack);
    auto *emptyLayout = new QVBoxLayout(empty);
    auto *none = melText(texts.mvNoMessages(), material::TextStyle::bodyMedium, empty);
    none->setObjectName(u"ticketNoMessagesLabel"_s);
    none->setColorRole(&material::ColorScheme::onSurfaceVariant);
    emptyLayout->addWidget(none, 0, Qt::AlignCenter);
    m_stack->addWidget(empty);
    const ScrollColumn messages = scrollColumn(QMargins(12, 12, 12, 12), 8, m_stack);
    m_scroll = messages.scroll;
    m_scroll->setObjectName(u"ticketMessagesList"_s);
    m_messages = messages.content;
    m_messagesLayout = messages.column;
    m_stack->addWidget(m_scroll);
    layout->addWidget(m_stack, 1);

    m_closedBar = melText(texts.mvTicketIsClosed(), material::TextStyle::bodyMedium, this);
    m_closedBar->setObjectName(u"ticketClosedBar"_s);
    QFont small = m_closedBar->font();
    small.setPixelSize(13);
    m_closedBar->setFont(small);
    m_closedBar->setAlignment(Qt::AlignCenter);
    m_closedBar->setColorRole(&material::ColorScheme::onSurfaceVariant);
    m_closedBar->setContentsMargins(16, 14, 16, 14);
    layout->addWidget(m_closedBar);

    m_replyRow = new QWidget(this);
    auto *replyLayout = new QHBoxLayout(m_replyRow);
    replyLayout->setContentsMargins(12, 8, 12, 12);
    replyLayout->setSpacing(8);
    m_reply = new material::TextField(QString(), material::TextFieldVariant::outlined, m_replyRow);
    m_reply->setObjectName(u"ticketReplyField"_s);
    m_reply->setPlaceholderText(texts.mvReplyToSupport());
    m_reply->setLabel(texts.mvReplyToSupport());
    // Submitting the field and clicking the button both lead to send(), which ignores a second
    // call while a reply is under way.
    connect(m_reply, &material::TextField::submitted, this, [this] { QCoro::connect(send(), this, [] {}); });
    replyLayout->addWidget(m_reply, 1);
    m_sendButton = new material::IconButton(material::Icon::send, material::IconButtonVariant::filled, m_replyRow);
    m_sendButton->setObjectName(u"ticketSendButton"_s);
    connect(m_sendButton, &QAbstractButton::clicked, this, [this] { QCoro::connect(send(), this, [] {}); });
    replyLayout->addWidget(m_sendButton, 0, Qt::AlignVCenter);
    // Shares the row's end with the send button; render() shows one or the other, depending on
    // m_sending.
    m_sendRing = new material::CircularProgressIndicator(m_replyRow);
    m_sendRing->setIndeterminate(true);
    m_sendRing->setDiameter(18);
    m_sendRing->setStrokeWidth(2);
    replyLayout->addWidget(m_sendRing, 0, Qt::AlignVCenter);
    layout->addWidget(m_replyRow);

    // Every widget render() touches has to exist by this point. m_loading starts as true, so the
    // ring is what shows first.
    render();
    QCoro::connect(load(), this, [] {});
}

MelvoraTicketDetailPage *MelvoraTicketDetailPage::open(MelvoraServiceKit &kit, QWidget *context, qint64 ticketId)
{
    auto *page = new MelvoraTicketDetailPage(kit, ticketId);
    // Pushing hands the page over, and it may be destroyed along the way; the guard then yields
    // null instead of a dangling pointer.
    const QPointer<MelvoraTicketDetailPage> guard(page);
    melvoraPushPage(kit.container, context, page);
    return guard.data();
}

QString MelvoraTicketDetailPage::title() const
{
    // Until the ticket has arrived, or when it has no subject, the number is used, which is known
    // from the start.
    if (m_ticket && !m_ticket->subject.isEmpty())
        return m_ticket->subject;
    return AppLocalizations::current().mvTicketNumber(static_cast<int>(m_id));
}

// Runs on opening, after a sent reply and after a closing. The page can be destroyed while the
// request is pending, hence the guarded pointer.
QCoro::Task<> MelvoraTicketDetailPage::load()
{
    const QPointer<MelvoraTicketDetailPage> self(this);
    m_loading = true;
    render();
    const std::optional<QString> token = m_kit.auth.state().token;
    // Without a token nothing is requested. The loading flag still has to be cleared, or the ring
    // would stay; a ticket loaded earlier remains on show.
    if (!token || token->isEmpty()) {
        m_loading = false;
        render();
        co_return;
    }
    auto fetching = m_kit.api.fetchTicketDetail(*token, m_id);
    std::optional<MelvoraTicket> ticket = co_await std::move(fetching);
    // Past this point members are used, so a page destroyed during the wait must end the coroutine
    // here.
    if (!self)
        co_return;
    // An empty result replaces the earlier ticket as well, and render() then shows the page
    // without messages.
    m_ticket = std::move(ticket);
    m_loading = false;
    render();
    // Jump to the newest message once the list has its size.
    QTimer::singleShot(0, this, [this] {
        // The timer fires after control has returned to the event loop. By then another stack page
        // may be current, and there is nothing to scroll.
        if (m_stack->currentWidget() == m_scroll)
            m_scroll->verticalScrollBar()->setValue(m_scroll->verticalScrollBar()->maximum());
    });
}

// Sets the title, buttons and bars before choosing the stack page, because the early returns below
// would otherwise leave them out of date.
void MelvoraTicketDetailPage::render()
{
    if (m_title)
        m_title->setText(title());
    // Before the ticket has arrived this is false, so the reply row shows while the close button,
    // which also needs a ticket, stays hidden.
    const bool closed = m_ticket && m_ticket->status == 1;
    m_closeButton->setVisible(m_ticket.has_value() && !closed);
    m_closedBar->setVisible(closed);
    m_replyRow->setVisible(!closed);
    m_sendButton->setVisible(!m_sending);
    m_sendButton->setEnabled(!m_sending);
    m_sendRing->setVisible(m_sending);
    // Tested before the ticket, so loading again shows the ring in place of the earlier messages.
    if (m_loading) {
        m_stack->setCurrentIndex(0);
        return;
    }
    if (!m_ticket || m_ticket->messages.isEmpty()) {
        m_stack->setCurrentIndex(1);
        return;
    }
    clearLayoutLater(m_messagesLayout);
    const AppLocalizations texts = AppLocalizations::current();
    const material::Theme &theme = material::Theme::instance();
    // Three quarters of the page's width, but at least 120: a page 400 wide allows 300, while one
    // 100 wide would give 75 and is raised to 120.
    const int maxWidth = std::max(120, static_cast<int>(width() * 0.75));
    for (const MelvoraTicketMessage &message : std::as_const(m_ticket->messages)) {
        auto *bubble = new QFrame(m_messages);
        bubble->setObjectName(message.isMe ? u"ticketMyBubble"_s : u"ticketSupportBubble"_s);
        bubble->setMaximumWidth(maxWidth);
        // The selector names the bubble because QLabel derives from QFrame: a plain QFrame rule
        // would give the labels inside their own background and rounded corners.
        bubble->setStyleSheet(u"QFrame#%1 { background: %2; border-radius: 12px; }"_s.arg(bubble->objectName(),
            material::styleSheetColor(theme.color(message.isMe ? &material::ColorScheme::primaryContainer
                                                               : &material::ColorScheme::surfaceContainerHigh))));
        auto *column = new QVBoxLayout(bubble);
        column->setContentsMargins(12, 8, 12, 8);
        column->setSpacing(3);
        // One side for the bubble, its text and its time line: right for the user's messages, left
        // for support's.
        const Qt::Alignment side = message.isMe ? Qt::AlignRight : Qt::AlignLeft;
        auto *text = melText(message.message, material::TextStyle::bodyMedium, bubble);
        text->setObjectName(u"ticketMessageLabel"_s);
        text->setWordWrap(true);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        text->setAlignment(side);
        // A wrapped label asks for little width: give it what its text
        // needs, up to the bubble's limit, so the bubble grows with it.
        text->setMinimumWidth(std::min(text->fontMetrics().horizontalAdvance(message.message) + 2, maxWidth - 24));
        column->addWidget(text);
        auto *meta = melText(
            (message.isMe ? texts.mvMe() : texts.mvSupport()) + u" · "_s + melvoraTicketMessageTime(message.createdAt),
            material::TextStyle::labelSmall, bubble);
        QFont small = meta->font();
        small.setPixelSize(10);
        meta->setFont(small);
        meta->setColorRole(&material::ColorScheme::onSurfaceVariant);
        meta->setAlignment(side);
        column->addWidget(meta);
        // The alignment keeps the bubble at its own width; without it the layout would stretch it
        // towards its maximum.
        m_messagesLayout->addWidget(bubble, 0, side);
    }
    m_messagesLayout->addStretch();
    m_stack->setCurrentIndex(2);
}

// Sends one reply at a time. The field is cleared after success only, and the conversation is then
// loaded again to show the new message.
QCoro::Task<> MelvoraTicketDetailPage::send()
{
    const QPointer<MelvoraTicketDetailPage> self(this);
    const QString text = m_reply->text().trimmed();
    // The field can still submit while the button is hidden, so the flag is tested here too.
    if (text.isEmpty() || m_sending)
        co_return;
    const std::optional<QString> token = m_kit.auth.state().token;
    // Returns before the flag is set, so the text stays and the send button remains usable.
    if (!token || token->isEmpty())
        co_return;
    // Set before the first wait, so a call arriving during the request finds it and returns.
    m_sending = true;
    render();
    auto replying = m_kit.api.replyTicket(*token, m_id, text);
    const MelvoraActionResult result = co_await std::move(replying);
    if (!self)
        co_return;
    // Cleared for success and failure alike, which brings the send button back in both cases.
    m_sending = false;
    render();
    if (!result.ok) {
        // The text stays for another try.
        melvoraToast(self.data(), result.message);
        co_return;
    }
    m_reply->setText(QString());
    QCoro::connect(load(), this, [] {});
}

// Asks for confirmation and leaves the page open afterwards; the view changes through the load at
// the end.
QCoro::Task<> MelvoraTicketDetailPage::close()
{
    const QPointer<MelvoraTicketDetailPage> self(this);
    const AppLocalizations texts = AppLocalizations::current();
    // The call captures the API's address and the ticket's id by value, so it needs nothing from
    // the page while the dialog or the request is pending.
    auto closing = melConfirmedCall<bool>(this, m_kit.auth,
        { .name = u"closeTicketDialog"_s,
            .title = texts.mvCloseTicket(),
            .text = texts.mvCloseTicketConfirm(),
            .cancel = texts.mvCancel(),
            .cancelName = u"cancelCloseTicketButton"_s,
            .confirm = texts.mvCloseTicket(),
            .confirmName = u"confirmCloseTicketButton"_s },
        [api = &m_kit.api, id = m_id](QString token) { return api->closeTicket(std::move(token), id); });
    const std::optional<bool> closed = co_await std::move(closing);
    // There are three outcomes: no value means there is nothing to report, false shows a notice,
    // and true goes on to load the ticket again.
    if (!self || !closed)
        co_return;
    if (!*closed) {
        melvoraToast(self.data(), texts.mvCloseFailedRetry());
        co_return;
    }
    // If the loaded ticket has status 1, render() swaps the reply row for the closed bar and hides
    // the close button.
    QCoro::connect(load(), this, [] {});
}
