/*
 * Passes the shell's window events on to listeners held as raw pointers. The channel's handler
 * captures `this`, so the destructor has to take it off the channel again.
 */
#include "window_ext/WindowExtManager.h"

#include "system/MethodChannel.h"
#include "json/Json.h"

using namespace Qt::StringLiterals;

WindowExtManager::WindowExtManager(MethodChannel &channel)
    : m_channel(channel)
{
    m_channel.setMethodCallHandler([this](QString method, Json) -> QCoro::Task<ChannelReply> {
        // Loops over a copy, so listeners may register or unregister during a call; one removed
        // meanwhile is still called in this round and must live until then.
        const QList<WindowExtListener *> listeners = m_listeners;
        if (method == u"taskbarCreated"_s) {
            for (WindowExtListener *listener : listeners)
                listener->onTaskbarCreated();
        } else if (method == u"shouldTerminate"_s) {
            for (WindowExtListener *listener : listeners)
                listener->onShouldTerminate();
        }
        co_return Json();
    });
}

WindowExtManager::~WindowExtManager()
{
    m_channel.setMethodCallHandler({});
}

void WindowExtManager::addListener(WindowExtListener *listener)
{
    // Skipping duplicates keeps it to one call per listener and event.
    if (listener && !m_listeners.contains(listener))
        m_listeners.append(listener);
}

void WindowExtManager::removeListener(WindowExtListener *listener)
{
    m_listeners.removeAll(listener);
}
