#pragma once

#include <functional>
#include <map>
#include <memory>

#include <QString>

#include <QCoroTask>
#include <tl/expected.hpp>

#include "json/JsonFwd.h"

/// Names of the application shell's channels.
namespace ShellChannelNames
{
    inline const QString tunwarden = QStringLiteral("melvora/tunwarden");
    inline const QString wifiSsid = QStringLiteral("wifi_ssid");
    inline const QString windowExt = QStringLiteral("window_ext");
}

/// Why a channel call gave no answer. The two kinds lead callers down
/// different roads: a side that has no handler at all is not a failure of
/// the platform.
struct ChannelError
{
    enum class Kind
    {
        /// The other side has no handler for this channel or method.
        notImplemented,
        /// The handler ran and reported a failure.
        platform,
    };

    Kind kind = Kind::platform;
    QString code;
    QString message;

    [[nodiscard]] bool isNotImplemented() const { return kind == Kind::notImplemented; }
    /// For log lines: the message, or the code when there is no message.
    [[nodiscard]] QString text() const;

    [[nodiscard]] static ChannelError notImplemented(const QString &channel, const QString &method);
    [[nodiscard]] static ChannelError platform(QString code, QString message);

    bool operator==(const ChannelError &) const = default;
};

/// A channel answer: the handler's value (JSON null for "nothing") or why there is none.
using ChannelReply = tl::expected<Json, ChannelError>;

/// One named method channel between the application logic and the shell that
/// hosts it. Arguments and answers are plain values (null, booleans, numbers,
/// texts, lists, maps), as the shell's standard method codec carries them.
class MethodChannel
{
public:
    /// Answers one call.
    using Handler = std::function<QCoro::Task<ChannelReply>(QString method, Json arguments)>;

    virtual ~MethodChannel() = default;

    [[nodiscard]] virtual QString name() const = 0;

    /// Calls `method` on the shell's side and waits for its answer.
    virtual QCoro::Task<ChannelReply> invokeMethod(QString method, Json arguments) = 0;
    /// The same with no arguments (JSON null).
    QCoro::Task<ChannelReply> invokeMethod(QString method);

    /// Sets the handler for calls the shell makes to the application; an
    /// empty handler removes it (calls then answer "not implemented").
    virtual void setMethodCallHandler(Handler handler) = 0;
};

/// The shell's channels by name. Every name gives a channel; one the shell
/// serves nothing on answers "not implemented".
class ShellChannels
{
public:
    virtual ~ShellChannels() = default;

    [[nodiscard]] virtual MethodChannel &channel(const QString &name) = 0;
};

/// A channel whose two sides live in this process: the shell registers its
/// handler, the application registers its own.
class LocalMethodChannel final : public MethodChannel
{
public:
    explicit LocalMethodChannel(QString name);

    [[nodiscard]] QString name() const override;
    using MethodChannel::invokeMethod;
    QCoro::Task<ChannelReply> invokeMethod(QString method, Json arguments) override;
    void setMethodCallHandler(Handler handler) override;

    /// The shell's side: answers the application's calls; empty removes it.
    void setShellHandler(Handler handler);
    [[nodiscard]] bool hasShellHandler() const;

    /// Calls the application's handler, as the shell does for events.
    QCoro::Task<ChannelReply> invokeOnApplication(QString method, Json arguments);
    QCoro::Task<ChannelReply> invokeOnApplication(QString method);
    [[nodiscard]] bool hasApplicationHandler() const;

private:
    QCoro::Task<ChannelReply> callHandler(Handler handler, QString method, Json arguments) const;

    QString m_name;
    Handler m_shellHandler;
    Handler m_applicationHandler;
};

/// The channels of a shell that hosts the application in this process.
class LocalShellChannels final : public ShellChannels
{
public:
    [[nodiscard]] LocalMethodChannel &channel(const QString &name) override;

private:
    std::map<QString, std::unique_ptr<LocalMethodChannel>> m_channels;
};
