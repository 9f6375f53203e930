#pragma once

#include <functional>
#include <memory>
#include <ostream>

#include <QHash>
#include <QList>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

#include "common/Clock.h"
#include "common/CommonPrint.h"
#include "l10n/AppLocalizations.h"
#include "l10n/Locale.h"
#include "melvora/MelvoraApi.h"
#include "melvora/MelvoraDevice.h"
#include "melvora/MelvoraPanelHosts.h"
#include "settings/Preferences.h"

inline void PrintTo(const MelvoraActionResult &result, std::ostream *out)
{
    *out << (result.ok ? "ok: " : "failed: ") << result.message.toStdString();
}

// The token wins when both are set; with neither set this prints "error: " and nothing after it.
inline void PrintTo(const MelvoraAuthResult &result, std::ostream *out)
{
    *out << (result.token ? "token: " + result.token->toStdString()
                          : "error: " + result.error.value_or(QString()).toStdString());
}

inline void PrintTo(const MelvoraFeedbackResult &result, std::ostream *out)
{
    *out << (result.ok ? "ok: " : "failed: ") << result.message.toStdString()
         << (result.maybeSent ? " (maybe sent)" : "");
}

inline void PrintTo(const MelvoraCheckoutResult &result, std::ostream *out)
{
    *out << toString(result.kind).toStdString() << " " << result.value.toStdString();
}

/// A transport answering from a script per host; every request is logged.
class ScriptedMelvoraTransport final : public IMelvoraTransport
{
public:
    struct Sent
    {
        QByteArray method;
        QUrl url;
        HttpHeaders headers;
        QByteArray body;
    };
    using Script = std::function<HttpResult(const Sent &)>;

    QCoro::Task<HttpResult> send(QByteArray method, QUrl url, HttpHeaders headers, QByteArray body) override
    {
        const Sent sent { method, url, headers, body };
        // Logged before the lookup, so a request to a host without a script still shows up in
        // sent().
        m_sent.append(sent);
        // Scripts are keyed by QUrl::host(), which carries neither scheme nor port and is in lower
        // case.
        const auto script = m_scripts.constFind(url.host());
        if (script == m_scripts.cend())
            co_return tl::unexpected(HttpError { HttpErrorKind::Connection, 0, QStringLiteral("no route") });
        co_return (*script)(sent);
    }

    // A second script for the same host replaces the first.
    void script(const QString &host, Script script) { m_scripts.insert(host, std::move(script)); }
    void answer(const QString &host, HttpResult result)
    {
        // The lambda holds its own copy of the result, so each request to the host gets the same
        // answer.
        script(host, [result](const Sent &) { return result; });
    }
    [[nodiscard]] const QList<Sent> &sent() const { return m_sent; }
    [[nodiscard]] QStringList sentHosts() const
    {
        QStringList hosts;
        for (const Sent &sent : m_sent)
            hosts.append(sent.url.host());
        return hosts;
    }

private:
    QHash<QString, Script> m_scripts;
    QList<Sent> m_sent;
};

// The status is not judged: a 500 is still an answer in the value branch, unlike failureOf(),
// which fills the error branch.
inline HttpResult jsonAnswer(int status, const QByteArray &json)
{
    HttpResponse response;
    response.statusCode = status;
    response.headers = { { "Content-Type", "application/json; charset=utf-8" } };
    response.body = json;
    return response;
}

inline HttpResult failureOf(HttpErrorKind kind)
{
    return tl::unexpected(HttpError { kind, 0, QStringLiteral("scripted failure") });
}

/// A device source with fixed answers.
class FixedDeviceSource final : public IMelvoraDeviceSource
{
public:
    QString osVersionString() const override { return QStringLiteral("macOS 14.4"); }
    QCoro::Task<std::optional<MacModel>> macModel() override
    {
        co_return MacModel { QStringLiteral("MacBook Pro (14-inch, 2023)"), QStringLiteral("Mac14,5") };
    }
    QCoro::Task<std::optional<QString>> appVersion() override { co_return QStringLiteral("v2.4.1+87"); }
};

/// The pieces a MelvoraApi needs, over any transport, with a temporary
/// preferences file and the log lines captured.
class MelvoraApiRig
{
public:
    explicit MelvoraApiRig(IMelvoraTransport &transport, Clock &clock = Clock::system())
        : preferences(dir.filePath(QStringLiteral("prefs.json")))
        , hosts(preferences)
        , deviceHeader(preferences, deviceSource, clock)
        , log([](const QString &) {})
        , api(transport, hosts, deviceHeader, log, clock, [this](const QString &host, bool ok, const QString &detail) {
            // A successful fetch from host "a" with detail "x" becomes "a ok x".
            fetches.append(host + (ok ? QStringLiteral(" ok ") : QStringLiteral(" failed ")) + detail);
        })
    {
        AppLocalizations::load(Locale(QStringLiteral("en")));
        log.setAttached(true);
        QObject::connect(&log, &CommonPrint::entryLogged,
            [this](LogLevel, const QString &payload, const QDateTime &) { logLines.append(payload); });
    }

    // Members are built in this order: the directory must exist before preferences takes a path
    // inside it, and api comes after the parts passed to it.
    QTemporaryDir dir;
    Preferences preferences;
    MelvoraPanelHosts hosts;
    FixedDeviceSource deviceSource;
    MelvoraDeviceHeader deviceHeader;
    CommonPrint log;
    MelvoraApi api;
    QStringList fetches;
    QStringList logLines;
};
