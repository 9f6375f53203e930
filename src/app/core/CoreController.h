#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <tl/expected.hpp>

#include <functional>
#include <optional>

#include "core/CoreHandlerInterface.h"
#include "enum/Enums.h"
#include "models/ActionParams.h"
#include "models/AppState.h"
#include "models/Delay.h"
#include "models/ExternalProvider.h"
#include "models/Group.h"
#include "models/Ids.h"
#include "models/OrderedMap.h"
#include "models/ProxiesData.h"
#include "models/Shared.h"
#include "models/TrackerInfo.h"
#include "models/Traffic.h"
#include "platform/AppPath.h"
#include "profile/ConfigValidator.h"
#include "json/Json.h"

/// The one way into the core for the rest of the app. Every operation turns a
/// silent core into a fixed default; replies that do not decode as expected
/// come back as errors.
class CoreController final : public ConfigValidator
{
public:
    /// The geographic databases the core needs in the data directory.
    static const QStringList &geoFileNames();
    /// Where the application ships them.
    static QString defaultAssetDir();

    CoreController(CoreHandlerInterface &handler, CoreProcessControl &process, const AppPath &paths,
        QString assetDir = defaultAssetDir());
    CoreController(const CoreController &) = delete;
    CoreController &operator=(const CoreController &) = delete;

    /// Starts the core; "" once the attempt has ended.
    QCoro::Task<QString> preload();
    /// Copies missing geo data, then initialises the core with the data
    /// directory and the OS major version. Fails, without asking the core,
    /// when the geo data cannot be written.
    QCoro::Task<tl::expected<bool, QString>> init(int version);
    /// Copies each geo database that is missing from the data directory;
    /// present files are left alone.
    [[nodiscard]] tl::expected<void, QString> initGeo() const;
    QCoro::Task<bool> isInit();
    /// Whether the core is connected right now.
    [[nodiscard]] bool isCompleted() const;
    QCoro::Task<> shutdown(bool wait);
    QCoro::Task<> destroy();

    /// The profile's configuration as the core reads it, with "rule" renamed
    /// "rules"; the core's message when it rejects the profile, an error
    /// when it does not answer.
    QCoro::Task<tl::expected<Json, QString>> getConfig(ProfileId profileId);
    /// "" when valid, else the core's message; nothing when not validated
    /// because the core gave no answer.
    QCoro::Task<std::optional<QString>> validateConfig(QString path) override;
    /// validateConfig on the text written to a private temporary file; fails
    /// when the file cannot be written or removed.
    QCoro::Task<tl::expected<std::optional<QString>, QString>> validateConfigWithData(QString text);
    /// Issues "setupConfig", runs `whileLoading` while the core works on it,
    /// then returns the core's answer: "" on success, else its message;
    /// nothing when the core gave no answer.
    QCoro::Task<std::optional<QString>> setupConfig(
        SetupParams params, std::function<QCoro::Task<>()> whileLoading = {});
    /// "" on success, else the core's message; nothing when the core gave no answer.
    QCoro::Task<std::optional<QString>> updateConfig(UpdateParams params);
    /// "" on success, else the core's message; nothing when the core gave no answer.
    QCoro::Task<std::optional<QString>> changeProxy(ChangeProxyParams params);

    /// The core's groups with their members ordered for the proxies page.
    QCoro::Task<tl::expected<QList<Group>, QString>> getProxiesGroups(
        QString defaultTestUrl, DelayMap delayMap, Shared<TextMap> selectedMap, ProxiesSortType sortType);
    QCoro::Task<tl::expected<ProxiesData, QString>> getProxiesRaw();

    QCoro::Task<tl::expected<Traffic, QString>> getTraffic(bool onlyProxy);
    QCoro::Task<tl::expected<Traffic, QString>> getTotalTraffic(bool onlyProxy);
    void resetTraffic();

    /// A latency test; value -1 when the core does not answer.
    QCoro::Task<tl::expected<Delay, QString>> getDelay(QString url, QString proxyName);

    QCoro::Task<tl::expected<QList<TrackerInfo>, QString>> getConnections();
    QCoro::Task<> closeConnection(QString id);
    QCoro::Task<> closeConnections();
    QCoro::Task<> resetConnections();

    QCoro::Task<tl::expected<QList<ExternalProvider>, QString>> getExternalProviders();
    QCoro::Task<tl::expected<std::optional<ExternalProvider>, QString>> getExternalProvider(QString name);
    QCoro::Task<QString> updateExternalProvider(QString name);
    QCoro::Task<QString> sideLoadExternalProvider(QString name, QString content);
    QCoro::Task<QString> updateGeoData(UpdateGeoDataParams params);

    QCoro::Task<bool> startListener();
    QCoro::Task<bool> stopListener();
    void startLog();
    /// Bytes in use by the core; 0 when it does not answer.
    QCoro::Task<tl::expected<qint64, QString>> getMemory();
    QCoro::Task<> requestGc();
    QCoro::Task<> crash();
    QCoro::Task<QString> deleteFile(QString path);

private:
    CoreHandlerInterface &m_handler;
    CoreProcessControl &m_process;
    const AppPath &m_paths;
    QString m_assetDir;
};
