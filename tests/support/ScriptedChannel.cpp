/*
 * Answers calls on a local method channel through one shell handler that the constructor installs.
 * It records the call first, then takes the method's oldest one-time reply, else its lasting
 * handler, else "not implemented".
 */
#include "ScriptedChannel.h"

ScriptedChannel::ScriptedChannel(const QString &name)
    : m_channel(name)
{
    m_channel.setShellHandler([this](QString method, Json arguments) -> QCoro::Task<ChannelReply> {
        m_calls.append({ method, arguments });
        // A used-up queue stays in the map, so it must be checked for being empty before front().
        if (auto once = m_once.find(method); once != m_once.end() && !once->second.empty()) {
            ChannelReply reply = once->second.front();
            once->second.pop_front();
            co_return reply;
        }
        if (auto handler = m_handlers.find(method); handler != m_handlers.end())
            co_return handler->second(arguments);
        co_return tl::unexpected(ChannelError::notImplemented(m_channel.name(), method));
    });
}

void ScriptedChannel::answer(const QString &method, ChannelReply reply)
{
    // Lasting answers share one map with onCall(): the later of the two wins for a method.
    m_handlers[method] = [reply](const Json &) { return reply; };
}

void ScriptedChannel::answerOnce(const QString &method, ChannelReply reply)
{
    m_once[method].push_back(std::move(reply));
}

void ScriptedChannel::onCall(const QString &method, std::function<ChannelReply(const Json &arguments)> handler)
{
    m_handlers[method] = std::move(handler);
}

int ScriptedChannel::count(const QString &method) const
{
    int n = 0;
    for (const auto &call : m_calls)
        n += call.first == method ? 1 : 0;
    return n;
}
