// The demo panel's support routes: the free trial, the tickets and the
// live-chat page.

#include <QDateTime>
#include <QUrlQuery>

#include "DemoPanel.h"

using namespace Qt::StringLiterals;

namespace
{
    // Returns null both when the body isn't a JSON object and when the key is missing, so a body
    // that failed to parse is handled like one without fields. The pointer leads into `sent`,
    // which has to stay alive while the result is used.
    const Json *supportField(const Json &sent, const char *key)
    {
        return sent.is_object() && sent.contains(key) ? &sent.at(key) : nullptr;
    }

    /// The chat talks back through the channel the client injects.
    constexpr auto supportChatPage = R"HTML(<!doctype html>
<html><head><meta charset="utf-8"><title>Melvora support</title>
<style>
body { font-family: sans-serif; margin: 0; padding: 24px; background: #f6f7fb; color: #1b1c20; }
h1 { font-size: 20px; margin: 0 0 8px; }
.bubble { background: #fff; border-radius: 12px; padding: 12px 14px; margin: 12px 0; max-width: 420px; }
button { margin: 4px 8px 4px 0; padding: 8px 14px; border-radius: 18px; border: 1px solid #5b6bd5; background: #fff; }
</style></head>
<body>
<h1 id="title">Melvora live chat</h1>
<div class="bubble" id="greeting">Hi! This is the demo support chat. How can we help?</div>
<button id="feedback" onclick="MelvoraCS.postMessage('feedback')">Report an issue</button>
<button id="help" onclick="MelvoraCS.postMessage('open:https://melvora.com/help')">Help centre</button>
<button id="close" onclick="MelvoraCS.postMessage('close')">Close</button>
</body></html>
)HTML";
}

QByteArray DemoPanel::chatPage()
{
    return QByteArray(supportChatPage);
}

// Searches the list from the front and returns a pointer into m_tickets, or null when no id
// matches. Use it before the list changes, since prepending a ticket can move the elements.
DemoPanel::Ticket *DemoPanel::findTicket(qint64 id)
{
    for (Ticket &ticket : m_tickets)
        if (ticket.id == id)
            return &ticket;
    return nullptr;
}

// Fills the ticket list first, then registers handlers that capture `this` and work on the same
// members, so a trial applied for or a ticket filed in one request shows in the next. The panel
// object has to outlive the routes. A second call would put the two sample tickets back and drop
// any filed since.
void DemoPanel::addSupportRoutes()
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // Newest first, the order the fetch route hands out. Ticket 102 is an hour old and open; 101
    // is eight days old, has no subject and has status 1, which the reply route refuses.
    m_tickets = {
        Ticket { 102, u"Cannot reach the Tokyo line"_s, 0, 0, now - 3600,
            { { u"Tokyo 01 times out since this morning."_s, true },
                { u"Thanks for the report. Please try Tokyo 02 while we look into it."_s, false } } },
        Ticket { 101, QString(), 1, 0, now - 8 * 86400,
            { { u"How do I renew?"_s, true }, { u"Open the shop page and pick a plan."_s, false } } },
    };

    signedRoute(u"/user/trial/status"_s, [this](const TestHttpRequest &) {
        Json data = Json::object();
        // The same test guards the apply route, so an account shown as eligible here can apply.
        data["eligible"] = !m_hasPlan && m_trialAvailable;
        data["has_active_paid_plan"] = m_hasPlan;
        return demoData(data);
    });
    signedRoute(u"/user/trial/apply"_s, [this](const TestHttpRequest &) {
        if (m_hasPlan || !m_trialAvailable)
            return demoMessage(400, u"您已有试用或套餐"_s);
        // Both flags change together: a second apply fails on either one, and the trial stays used
        // up even if the plan flag is later cleared.
        m_trialAvailable = false;
        m_hasPlan = true;
        m_planId = 9;
        m_planName = u"Free trial"_s;
        Json data = Json::object();
        data["message"] = "Free trial activated";
        return demoData(data);
    });
    signedRoute(u"/user/ticket/fetch"_s, [this](const TestHttpRequest &request) {
        // A missing id comes back as an empty string, which selects the list instead of a single
        // ticket.
        const QString id = QUrlQuery(request.query).queryItemValue(u"id"_s);
        const auto ticketJson = [](const Ticket &ticket, bool withMessages) {
            Json json = Json::object();
            json["id"] = ticket.id;
            json["subject"] = ticket.subject.toStdString();
            json["status"] = ticket.status;
            json["reply_status"] = ticket.replyStatus;
            json["created_at"] = ticket.createdAt;
            // The "message" key is an array in both replies; in the list it stays empty.
            Json messages = Json::array();
            if (withMessages)
                for (const auto &[text, mine] : ticket.messages) {
                    Json message = Json::object();
                    message["message"] = text.toStdString();
                    message["is_me"] = mine;
                    // The stored messages hold just a text and a sender flag, so each one reports
                    // its ticket's creation time.
                    message["created_at"] = ticket.createdAt;
                    messages.push_back(message);
                }
            json["message"] = messages;
            return json;
        };
        if (!id.isEmpty()) {
            // Text that isn't a number converts to 0. Neither the sample tickets nor those filed
            // by the save route have that id, so it ends in the 404.
            const Ticket *ticket = findTicket(id.toLongLong());
            if (!ticket)
                return demoMessage(404, u"No such ticket"_s);
            return demoData(ticketJson(*ticket, true));
        }
        Json list = Json::array();
        for (const Ticket &ticket : std::as_const(m_tickets))
            list.push_back(ticketJson(ticket, false));
        return demoData(list);
    });
    // The report-an-issue sheet files a ticket.
    signedRoute(u"/user/ticket/save"_s, [this](const TestHttpRequest &request) {
        // The last argument turns exceptions off: broken JSON gives a discarded value, which
        // supportField treats as having no fields.
        const Json sent = Json::parse(request.body.toStdString(), nullptr, false);
        const Json *subject = supportField(sent, "subject");
        const Json *message = supportField(sent, "message");
        // The type checks have to come before get<std::string>(), which throws on a number or an
        // object. Empty strings are refused as well.
        if (!subject || !subject->is_string() || !message || !message->is_string()
            || subject->get<std::string>().empty() || message->get<std::string>().empty())
            return demoMessage(422, u"Subject and message are required"_s);
        // One above the highest id in use: with 102 and 101 present the new ticket gets 103, and
        // an empty list gives 1.
        qint64 id = 0;
        for (const Ticket &ticket : std::as_const(m_tickets))
            id = std::max(id, ticket.id);
        // Prepending keeps the list newest first without any sorting.
        m_tickets.prepend(Ticket { id + 1, QString::fromStdString(subject->get<std::string>()), 0, 0,
            QDateTime::currentSecsSinceEpoch(), { { QString::fromStdString(message->get<std::string>()), true } } });
        return demoData(true);
    });
    signedRoute(u"/user/ticket/reply"_s, [this](const TestHttpRequest &request) {
        const Json sent = Json::parse(request.body.toStdString(), nullptr, false);
        const Json *id = supportField(sent, "id");
        const Json *message = supportField(sent, "message");
        // This switch is tested before the id and the message, so a paused panel answers 422 even
        // for a ticket that doesn't exist.
        if (m_ticketRepliesFailing)
            return demoMessage(422, u"Replies are paused"_s);
        // The id must be a JSON integer. The string "102" leaves the ticket null and leads to the
        // 400 below.
        Ticket *ticket = id && id->is_number_integer() ? findTicket(id->get<qint64>()) : nullptr;
        if (!ticket || !message || !message->is_string() || ticket->status == 1)
            return demoMessage(400, u"Cannot reply to this ticket"_s);
        ticket->messages.append({ QString::fromStdString(message->get<std::string>()), true });
        // New tickets start with 0 here; the user's reply sets 1, which the fetch route reports as
        // "reply_status".
        ticket->replyStatus = 1;
        return demoData(true);
    });
    signedRoute(u"/user/ticket/close"_s, [this](const TestHttpRequest &request) {
        const Json sent = Json::parse(request.body.toStdString(), nullptr, false);
        const Json *id = supportField(sent, "id");
        Ticket *ticket = id && id->is_number_integer() ? findTicket(id->get<qint64>()) : nullptr;
        if (!ticket)
            return demoMessage(404, u"No such ticket"_s);
        // Status 1 makes the reply route refuse the ticket from now on. Closing it again succeeds
        // and changes nothing.
        ticket->status = 1;
        return demoData(true);
    });
    // Registered on m_panel directly instead of through signedRoute, unlike the routes above. The
    // handler needs no panel state, so it captures nothing.
    m_panel.route(u"/cs.html"_s, [](const TestHttpRequest &) {
        return TestHttpResponse::ok(chatPage()).withHeader("Content-Type", "text/html; charset=utf-8");
    });
}
