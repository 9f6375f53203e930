#pragma once

#include <deque>
#include <functional>
#include <map>
#include <utility>

#include <QList>
#include <QString>

#include "system/MethodChannel.h"
#include "json/Json.h"

/// The shell's side of one channel, scripted by a test: per method a fixed
/// answer, answers used once in order, or a function. Methods without a
/// script answer "not implemented", like a shell that lacks them. Every call
/// is recorded.
class ScriptedChannel
{
public:
    explicit ScriptedChannel(const QString &name);

    /// The channel the code under test calls.
    [[nodiscard]] LocalMethodChannel &channel() { return m_channel; }

    void answer(const QString &method, ChannelReply reply);
    void answerOnce(const QString &method, ChannelReply reply);
    void onCall(const QString &method, std::function<ChannelReply(const Json &arguments)> handler);

    /// Calls received: method and arguments.
    [[nodiscard]] const QList<std::pair<QString, Json>> &calls() const { return m_calls; }
    [[nodiscard]] int count(const QString &method) const;

private:
    LocalMethodChannel m_channel;
    std::map<QString, std::deque<ChannelReply>> m_once;
    std::map<QString, std::function<ChannelReply(const Json &)>> m_handlers;
    QList<std::pair<QString, Json>> m_calls;
};
