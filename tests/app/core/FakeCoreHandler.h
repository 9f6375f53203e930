#pragma once

#include <QHash>
#include <QList>

#include <functional>
#include <map>
#include <optional>

#include "FakeClock.h"
#include "core/CoreHandlerInterface.h"

/// A core that answers from a table: each method gets a scripted reply, or
/// no answer at all (the guarded request's null). Records every request.
class FakeCoreHandler final : public CoreHandlerInterface, public CoreProcessControl
{
public:
    struct Call
    {
        ActionMethod method;
        Json data;
        std::optional<std::chrono::milliseconds> timeout;
    };

    FakeCoreHandler() { m_connected.complete(); }

    /// The reply "data" for a method (code success).
    void reply(ActionMethod method, Json data) { m_replies.insert_or_assign(method, CoreValue(std::move(data))); }
    /// A whole reply value, e.g. an error result for "getConfig".
    void replyValue(ActionMethod method, CoreValue value) { m_replies.insert_or_assign(method, std::move(value)); }
    /// Runs when a request arrives, before the reply is handed back.
    void onRequest(std::function<void(const Call &)> hook) { m_hook = std::move(hook); }
    /// Replaces the connected signal with a pending one.
    void disconnect() { m_connected = Completer<>(); }

    [[nodiscard]] const QList<Call> &calls() const { return m_calls; }
    [[nodiscard]] FakeClock &fakeClock() { return m_clock; }

    QCoro::Task<std::optional<CoreValue>> invoke(
        ActionMethod method, Json data, std::optional<std::chrono::milliseconds> timeout) override
    {
        m_calls.append(Call { method, std::move(data), timeout });
        if (m_hook)
            m_hook(m_calls.last());
        const auto it = m_replies.find(method);
        if (it == m_replies.end())
            co_return std::nullopt;
        co_return it->second;
    }

    [[nodiscard]] Completer<> completer() const override { return m_connected; }

    QCoro::Task<QString> preload() override
    {
        ++preloads;
        co_return QString();
    }
    QCoro::Task<bool> shutdown(bool wait) override
    {
        shutdowns.append(wait);
        co_return true;
    }
    QCoro::Task<> destroy() override
    {
        ++destroys;
        co_return;
    }

    int preloads = 0;
    QList<bool> shutdowns;
    int destroys = 0;

    // Exposed for the guard tests.
    using CoreHandlerInterface::request;

protected:
    Clock &clock() const override { return m_clock; }

private:
    mutable FakeClock m_clock;
    Completer<> m_connected;
    std::map<ActionMethod, CoreValue> m_replies;
    std::function<void(const Call &)> m_hook;
    QList<Call> m_calls;
};
