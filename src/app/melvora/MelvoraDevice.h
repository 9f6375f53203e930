#pragma once

#include <functional>
#include <optional>

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include "async/Completer.h"
#include "common/OwnerLifetime.h"
#include "common/SharedLoad.h"
#include "network/HttpResponse.h"

class Clock;
class Preferences;

/// A fresh install id: 16 bytes of secure randomness as 32 lower-case hex digits.
[[nodiscard]] QString newMelvoraInstallId();
/// Present and exactly 32 lower-case hex digits.
[[nodiscard]] bool isValidMelvoraInstallId(const std::optional<QString> &id);

using MelvoraInstallIdRead = std::function<QCoro::Task<std::optional<QString>>()>;
using MelvoraInstallIdWrite = std::function<QCoro::Task<bool>(QString)>;
/// The stored id when valid; otherwise a new one, stored through `write`
/// (a failed write is ignored: the id still serves this process).
[[nodiscard]] QCoro::Task<QString> loadOrCreateMelvoraInstallId(MelvoraInstallIdRead read, MelvoraInstallIdWrite write);

/// "v2.4.1+87" → "2.4.1": one leading v dropped, at most 16 digits and dots
/// from the start, trailing dots removed; nothing when no digit leads.
[[nodiscard]] std::optional<QString> sanitizeMelvoraAppVersion(const std::optional<QString> &version);
/// Keeps letters, digits, space and _.,()+-, collapses spaces, trims, cuts to 64.
[[nodiscard]] QString sanitizeMelvoraDeviceModel(const QString &model);
/// The first candidate whose sanitised form is not empty (sanitised), or "".
[[nodiscard]] QString pickMelvoraDeviceModel(const QList<std::optional<QString>> &candidates);
/// "v1;<install id>;macos;<model>" and ";<version>" when there is one.
[[nodiscard]] QString formatMelvoraDeviceHeader(
    const std::optional<QString> &appVersion, const QString &installId, const QString &model);

/// What the device header needs to know of the machine and the package.
class IMelvoraDeviceSource
{
public:
    struct MacModel
    {
        QString modelName; ///< "MacBook Pro (14-inch, 2023)"
        QString modelIdentifier; ///< "Mac14,5"
    };

    virtual ~IMelvoraDeviceSource() = default;
    /// The operating system's version text.
    [[nodiscard]] virtual QString osVersionString() const = 0;
    /// This Mac's description; nothing when unknown.
    [[nodiscard]] virtual QCoro::Task<std::optional<MacModel>> macModel() = 0;
    /// The application's version text; nothing when unknown.
    [[nodiscard]] virtual QCoro::Task<std::optional<QString>> appVersion() = 0;
};

/// The running system and package.
class MelvoraSystemDeviceSource final : public IMelvoraDeviceSource
{
public:
    [[nodiscard]] QString osVersionString() const override;
    [[nodiscard]] QCoro::Task<std::optional<MacModel>> macModel() override;
    [[nodiscard]] QCoro::Task<std::optional<QString>> appVersion() override;
};

/// The "X-MW-Device" header for subscription downloads from the service's own
/// hosts. What it carries is loaded once and kept for the process.
class MelvoraDeviceHeader final
{
public:
    static constexpr auto headerName = "X-MW-Device";
    static constexpr auto installIdKey = "melvora_install_id";

    MelvoraDeviceHeader(Preferences &preferences, IMelvoraDeviceSource &source, Clock &clock);
    MelvoraDeviceHeader(const MelvoraDeviceHeader &) = delete;
    MelvoraDeviceHeader &operator=(const MelvoraDeviceHeader &) = delete;

    /// The header value of this installation; nothing when it cannot be built.
    [[nodiscard]] QCoro::Task<std::optional<QString>> value();
    /// The header for `url` when it is an own subscription URL (with
    /// `trustedHosts`), else none; nothing is loaded for other URLs.
    [[nodiscard]] QCoro::Task<HttpHeaders> headersFor(QString url, QStringList trustedHosts = {});

private:
    QCoro::Task<QString> installId();
    QCoro::Task<QString> loadInstallId(Completer<QString> done);

    Preferences &m_preferences;
    IMelvoraDeviceSource &m_source;
    Clock &m_clock;
    std::optional<QString> m_installId;
    std::optional<QString> m_model;
    std::optional<QString> m_appVersion;
    // Concurrent first uses share one load, so one id is stored and sent.
    SharedLoad<QString> m_installIdLoad;
    /// Ends with the header: a wait that ends after that resumes nobody.
    OwnerLifetime m_lifetime;
};
