/*
 * Carries method calls between the application and a shell living in the same process. Each
 * channel holds two handlers, one per side, and a call in either direction goes through
 * callHandler(), which runs the opposite side's handler and passes its reply on unchanged. A side
 * without a handler gives a "not implemented" error as the reply. LocalShellChannels creates
 * channels on first use, so the two sides meet by asking for the same name in either order.
 */
#include "system/MethodChannel.h"

#include "json/Json.h"

using namespace Qt::StringLiterals;

QString ChannelError::text() const
{
    return message.isEmpty() ? code : message;
}

ChannelError ChannelError::notImplemented(const QString &channel, const QString &method)
{
    return ChannelError { Kind::notImplemented, u"notImplemented"_s,
        u"No implementation found for method "_s + method + u" on channel "_s + channel };
}

ChannelError ChannelError::platform(QString code, QString message)
{
    return ChannelError { Kind::platform, std::move(code), std::move(message) };
}

QCoro::Task<ChannelReply> MethodChannel::invokeMethod(QString method)
{
    // Forwards to the virtual overload, so a channel class has just one call to implement.
    return invokeMethod(std::move(method), Json());
}

LocalMethodChannel::LocalMethodChannel(QString name)
    : m_name(std::move(name))
{
}

QString LocalMethodChannel::name() const
{
    return m_name;
}

// The handler is taken by value: it may be replaced while this call waits.
QCoro::Task<ChannelReply> LocalMethodChannel::callHandler(Handler handler, QString method, Json arguments) const
{
    // Calling an empty std::function would throw, so a missing handler is turned into an ordinary
    // error reply here.
    if (!handler)
        co_return tl::unexpected(ChannelError::notImplemented(m_name, method));
    auto call = handler(std::move(method), std::move(arguments));
    ChannelReply reply = co_await std::move(call);
    co_return reply;
}

QCoro::Task<ChannelReply> LocalMethodChannel::invokeMethod(QString method, Json arguments)
{
    return callHandler(m_shellHandler, std::move(method), std::move(arguments));
}

void LocalMethodChannel::setMethodCallHandler(Handler handler)
{
    m_applicationHandler = std::move(handler);
}

void LocalMethodChannel::setShellHandler(Handler handler)
{
    m_shellHandler = std::move(handler);
}

bool LocalMethodChannel::hasShellHandler() const
{
    return static_cast<bool>(m_shellHandler);
}

QCoro::Task<ChannelReply> LocalMethodChannel::invokeOnApplication(QString method, Json arguments)
{
    return callHandler(m_applicationHandler, std::move(method), std::move(arguments));
}

QCoro::Task<ChannelReply> LocalMethodChannel::invokeOnApplication(QString method)
{
    return invokeOnApplication(std::move(method), Json());
}

bool LocalMethodChannel::hasApplicationHandler() const
{
    return static_cast<bool>(m_applicationHandler);
}

LocalMethodChannel &LocalShellChannels::channel(const QString &name)
{
    // The lookup inserts an empty slot for a new name, which is filled once. Later calls give the
    // same object, and its address stays put as the map grows, so callers may keep the reference
    // while this object lives.
    auto &slot = m_channels[name];
    if (!slot)
        slot = std::make_unique<LocalMethodChannel>(name);
    return *slot;
}
