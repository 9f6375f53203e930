/*
 * Asks several address services at once and returns the first usable answer. checkIp starts one
 * askSource per source and waits on the completer in a shared Check, which a request completes
 * with its answer, with a cancellation error, or with nothing once all sources have failed. It
 * then cancels the caller's handle to stop the remaining requests, so a handle serves one lookup.
 */
#include "network/PublicIpLookup.h"

#include "async/Completer.h"
#include "common/CommonPrint.h"
#include "common/CoreTasks.h"
#include "json/Json.h"

#include <memory>

using namespace Qt::StringLiterals;

namespace
{
    // Shared state of one lookup. Each request holds it by shared pointer, so it stays valid for
    // requests that end after checkIp has returned.
    struct Check
    {
        Completer<Result<IpInfo>> first;
        int failures = 0;
        int sources = 0;

        void countFailure()
        {
            ++failures;
            // Only the last failure ends the lookup: with seven sources, six failures change
            // nothing and the seventh completes it with an empty success.
            if (failures == sources)
                first.complete(Result<IpInfo>::success(std::nullopt));
        }
    };

    tl::expected<IpInfo, QString> parseAnswer(const IpInfoSource &source, const QByteArray &body)
    {
        // Depth-bounded: the answer comes from a third party.
        const tl::expected<Json, QString> answer
            = CoreTasks::decodeJsonUtf8(std::string_view(body.constData(), static_cast<size_t>(body.size())));
        if (!answer)
            return tl::unexpected(u"invalid json: "_s + answer.error());
        return source.parse(*answer);
    }

    QCoro::Task<> askSource(HttpClient &client, IpInfoSource source, CancelToken shared,
        std::chrono::milliseconds limit, Clock &clock, std::shared_ptr<Check> check)
    {
        // The time limit abandons this source only; the shared handle all.
        CancelToken own;
        // Tells the two reasons for a cancelled request apart: the timer sets it before
        // cancelling, whereas a cancellation through the shared handle leaves it false.
        auto timedOut = std::make_shared<bool>(false);
        QObject context;
        shared.onCancel(&context, [own] { own.cancel(); });
        // Covers a handle that was cancelled before the callback above was registered.
        if (shared.isCancelled())
            own.cancel();
        auto timer = clock.singleShot(limit, [own, timedOut] {
            *timedOut = true;
            own.cancel();
        });

        // An address answer is a few hundred bytes; a service that streams
        // more fails. The time limit above bounds the exchange.
        HttpTimeouts limits;
        limits.maxBodyBytes = PublicIpLookup::maxAnswerBytes;
        auto request = client.get(source.url, {}, own, limits);
        const HttpResult response = co_await std::move(request);
        timer.reset();

        if (!response) {
            if (response.error().kind == HttpErrorKind::Cancelled && !*timedOut) {
                // Bypasses countFailure, which could report an empty success where the lookup was
                // really cancelled. Requests stopped by checkIp after a winner can get here too,
                // when the completer already has its result.
                ++check->failures;
                check->first.complete(Result<IpInfo>::error(u"cancelled"_s));
                co_return;
            }
            const QString reason
                = *timedOut ? u"time limit of %1 ms passed"_s.arg(limit.count()) : response.error().toString();
            appLog(u"checkIp error "_s + reason, LogLevel::warning);
            check->countFailure();
            co_return;
        }
        if (response->statusCode != 200 || response->body.isEmpty()) {
            appLog(u"checkIp data empty"_s);
            check->countFailure();
            co_return;
        }
        const auto info = parseAnswer(source, response->body);
        if (!info) {
            appLog(u"checkIp error "_s + info.error(), LogLevel::warning);
            check->countFailure();
            co_return;
        }
        check->first.complete(Result<IpInfo>::success(*info));
    }
}

QList<IpInfoSource> PublicIpLookup::defaultSources()
{
    return {
        { QUrl(u"https://ipwho.is"_s), &IpInfo::fromIpCountryCodeJson },
        { QUrl(u"https://api.myip.com"_s), &IpInfo::fromIpCcJson },
        { QUrl(u"https://ipapi.co/json"_s), &IpInfo::fromIpCountryCodeJson },
        { QUrl(u"https://ident.me/json"_s), &IpInfo::fromIpCcJson },
        { QUrl(u"http://ip-api.com/json"_s), &IpInfo::fromQueryCountryCodeJson },
        { QUrl(u"https://api.ip.sb/geoip"_s), &IpInfo::fromIpCountryCodeJson },
        { QUrl(u"https://ipinfo.io/json"_s), &IpInfo::fromIpCountryJson },
    };
}

PublicIpLookup::PublicIpLookup(HttpClient &client)
    : PublicIpLookup(client, Options {})
{
}

PublicIpLookup::PublicIpLookup(HttpClient &client, Options options)
    : m_client(client)
    , m_options(std::move(options))
{
    if (!m_options.clock)
        m_options.clock = &Clock::system();
}

QCoro::Task<Result<IpInfo>> PublicIpLookup::checkIp(CancelToken cancel)
{
    // Without sources no request would ever complete the check, and the wait below would not end.
    if (m_options.sources.isEmpty())
        co_return Result<IpInfo>::success(std::nullopt);
    auto check = std::make_shared<Check>();
    // Set before any request starts, because one may fail while the loop is still running and its
    // failure is compared with this number.
    check->sources = int(m_options.sources.size());
    for (const IpInfoSource &source : std::as_const(m_options.sources))
        askSource(m_client, source, cancel, m_options.timeLimit, *m_options.clock, check);

    Completer<Result<IpInfo>> first = check->first;
    const Result<IpInfo> result = co_await first;
    cancel.cancel();
    co_return result;
}
