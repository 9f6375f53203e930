// The demo panel's support tickets: filing one (the report-an-issue sheet)
// and listing them (the tickets page).

#include <QDateTime>

#include "DemoPanel.h"

using namespace Qt::StringLiterals;

namespace
{
    // Wraps a JSON body with its status and content type, so both routes answer in the same form.
    TestHttpResponse ticketJson(int status, const Json &body)
    {
        return TestHttpResponse::withStatus(status, QByteArray::fromStdString(body.dump()))
            .withHeader("Content-Type", "application/json");
    }

    // Unparsable input, a missing key and a value that isn't a string all come back as an empty
    // string, so the save route needs a single isEmpty() check for each field.
    QString ticketField(const Json &sent, const char *key)
    {
        if (!sent.is_object() || !sent.contains(key) || !sent.at(key).is_string())
            return {};
        return QString::fromStdString(sent.at(key).get<std::string>());
    }
}

void DemoPanel::addTicketRoutes()
{
    signedRoute(u"/user/ticket/save"_s, [this](const TestHttpRequest &request) {
        // With exceptions turned off, broken JSON gives a discarded value that ticketField reads
        // as empty, which ends in the 422.
        const Json sent = Json::parse(request.body.toStdString(), nullptr, false);
        const QString subject = ticketField(sent, "subject");
        const QString message = ticketField(sent, "message");
        if (subject.isEmpty() || message.isEmpty()) {
            Json body = Json::object();
            body["message"] = "Subject and message are required";
            return ticketJson(422, body);
        }
        // Ids count up from 1: with two tickets stored the next one is 3. They stay unique because
        // these routes append and never remove.
        const qint64 id = m_tickets.size() + 1;
        m_tickets.append(Ticket { id, subject, message, QDateTime::currentSecsSinceEpoch() });
        Json body = Json::object();
        body["data"] = true;
        return ticketJson(200, body);
    });
    signedRoute(u"/user/ticket/fetch"_s, [this](const TestHttpRequest &) {
        Json list = Json::array();
        // Tickets are stored oldest first, so walking backwards lists the newest one at the top.
        for (auto it = m_tickets.crbegin(); it != m_tickets.crend(); ++it) {
            Json ticket = Json::object();
            ticket["id"] = it->id;
            ticket["subject"] = it->subject.toStdString();
            ticket["status"] = 0;
            ticket["reply_status"] = 1;
            ticket["created_at"] = it->createdAt;
            list.push_back(ticket);
        }
        Json body = Json::object();
        body["data"] = list;
        return ticketJson(200, body);
    });
}
