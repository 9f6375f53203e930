/*
 * Asks the shell for the Wi-Fi name and for the permission state over a method channel, and turns
 * each JSON reply into a typed result. Channel errors are passed on, and a reply of the wrong type
 * becomes an "invalidAnswer" error. The two permission calls share one coroutine and differ in the
 * method name alone.
 */
#include "wifi_ssid/WifiSsidManager.h"

#include "json/Json.h"

using namespace Qt::StringLiterals;

WifiSsidManager::WifiSsidManager(MethodChannel &channel)
    : m_channel(channel)
{
}

QCoro::Task<tl::expected<std::optional<QString>, ChannelError>> WifiSsidManager::getSsid()
{
    auto asking = m_channel.invokeMethod(u"getSsid"_s);
    const ChannelReply reply = co_await std::move(asking);
    if (!reply)
        co_return tl::unexpected(reply.error());
    // Null is a success without a name, so callers must tell an empty optional from an error.
    if (reply->is_null())
        co_return std::optional<QString>();
    if (!reply->is_string())
        co_return tl::unexpected(ChannelError::platform(u"invalidAnswer"_s, u"getSsid answered no text"_s));
    co_return std::optional<QString>(reply->get<QString>());
}

QCoro::Task<tl::expected<WifiSsidPermission, ChannelError>> WifiSsidManager::checkPermission()
{
    return permission(u"checkPermission"_s);
}

QCoro::Task<tl::expected<WifiSsidPermission, ChannelError>> WifiSsidManager::requestPermission()
{
    return permission(u"requestPermission"_s);
}

// `method` is taken by value so that the coroutine frame owns it: the error text needs it after
// the co_await.
QCoro::Task<tl::expected<WifiSsidPermission, ChannelError>> WifiSsidManager::permission(QString method)
{
    auto asking = m_channel.invokeMethod(method);
    const ChannelReply reply = co_await std::move(asking);
    if (!reply)
        co_return tl::unexpected(reply.error());
    if (reply->is_null())
        co_return WifiSsidPermission::denied;
    if (reply->is_number_integer()) {
        // Read as 64 bits, so 4294967296 fails the range check instead of wrapping to 0.
        const auto index = reply->get<qint64>();
        if (index >= 0 && index <= 2)
            co_return static_cast<WifiSsidPermission>(index);
    }
    co_return tl::unexpected(ChannelError::platform(u"invalidAnswer"_s,
        method + u" answered "_s + QString::fromStdString(reply->dump()) + u", not a permission index"_s));
}
