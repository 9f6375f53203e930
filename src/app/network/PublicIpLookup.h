#pragma once

#include <QList>
#include <QUrl>

#include <QCoroTask>

#include <chrono>

#include "common/CancelToken.h"
#include "common/Clock.h"
#include "models/IpInfo.h"
#include "models/Result.h"
#include "network/HttpClient.h"

/// One public IP-information service and the reader of its answer.
struct IpInfoSource
{
    QUrl url;
    IpInfo::Parser parse = nullptr;
};

/// Finds the public address through which the client's traffic leaves: every
/// source is asked at once and the first usable answer wins.
class PublicIpLookup final
{
public:
    struct Options
    {
        /// Asked in parallel; the order only matters for the log.
        QList<IpInfoSource> sources = defaultSources();
        /// Limit of each source's request.
        std::chrono::milliseconds timeLimit { std::chrono::seconds(10) };
        Clock *clock = &Clock::system();
    };

    /// The seven public services the client asks by default.
    [[nodiscard]] static QList<IpInfoSource> defaultSources();
    /// Largest answer of an address service that is read.
    static constexpr qint64 maxAnswerBytes = 64 * 1024;

    /// `client` is the default client of Request; it must outlive every
    /// lookup, including the requests still running after one has returned.
    explicit PublicIpLookup(HttpClient &client);
    PublicIpLookup(HttpClient &client, Options options);

    /// Success with the first source's answer; success with nothing when every
    /// source failed; the error "cancelled" when `cancel` was cancelled first.
    /// Cancels `cancel` itself once it has a result, which abandons the other
    /// requests. Never throws.
    [[nodiscard]] QCoro::Task<Result<IpInfo>> checkIp(CancelToken cancel);

private:
    HttpClient &m_client;
    Options m_options;
};
