#pragma once

// Parameter records of the core requests. They are only written: a request
// carries the JSON text of its parameter record as its data (actionParamsData).

#include <QString>

#include "enum/Enums.h"
#include "models/OrderedMap.h"
#include "models/Tun.h"
#include "json/JsonFwd.h"

/// Argument of initClash.
struct InitParams
{
    QString homeDir;
    /// Major version of the operating system.
    qint64 version = 0;

    [[nodiscard]] Json toJson() const;
    [[nodiscard]] QString toString() const;
    bool operator==(const InitParams &) const = default;
};

size_t qHash(const InitParams &params, size_t seed = 0);

/// Argument of setupConfig.
struct SetupParams
{
    /// For each proxy group, the proxy selected in it.
    TextMap selectedMap;
    QString testUrl;

    [[nodiscard]] Json toJson() const;
    [[nodiscard]] QString toString() const;
    bool operator==(const SetupParams &) const = default;
};

size_t qHash(const SetupParams &params, size_t seed = 0);

/// Argument of updateConfig: the settings the core applies without a reload.
struct UpdateParams
{
    Tun tun;
    qint64 mixedPort = 27890;
    bool allowLan = false;
    FindProcessMode findProcessMode = FindProcessMode::always;
    Mode mode = Mode::rule;
    LogLevel logLevel = LogLevel::info;
    bool ipv6 = false;
    bool tcpConcurrent = true;
    ExternalControllerStatus externalController = ExternalControllerStatus::close;
    /// The control API's secret; sent only while the controller is open.
    std::optional<QString> secret;
    bool unifiedDelay = true;

    [[nodiscard]] Json toJson() const;
    [[nodiscard]] QString toString() const;
    bool operator==(const UpdateParams &) const = default;
};

size_t qHash(const UpdateParams &params, size_t seed = 0);

/// Argument of changeProxy.
struct ChangeProxyParams
{
    QString groupName;
    QString proxyName;

    [[nodiscard]] Json toJson() const;
    [[nodiscard]] QString toString() const;
    bool operator==(const ChangeProxyParams &) const = default;
};

size_t qHash(const ChangeProxyParams &params, size_t seed = 0);

/// Argument of updateGeoData.
struct UpdateGeoDataParams
{
    QString geoType;
    QString geoName;

    [[nodiscard]] Json toJson() const;
    [[nodiscard]] QString toString() const;
    bool operator==(const UpdateGeoDataParams &) const = default;
};

size_t qHash(const UpdateGeoDataParams &params, size_t seed = 0);

/// The data of a request that carries parameters: the parameter record's JSON
/// as one encoded string, not a nested object.
template <class Params> auto actionParamsData(const Params &params)
{
    // The JSON type is named through the record: here it is only declared.
    auto json = params.toJson();
    return decltype(json)(json.dump());
}
