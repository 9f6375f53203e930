#pragma once

#include <QList>
#include <QString>

#include <QCoroTask>
#include <tl/expected.hpp>

#include <functional>
#include <optional>

#include "enum/Enums.h"
#include "models/ActionParams.h"
#include "models/AppState.h"
#include "models/ExternalProvider.h"
#include "models/Group.h"
#include "models/Ids.h"
#include "json/JsonFwd.h"

class CoreController;

/// What the actions ask of the core process and its controller; the
/// controller answers in the running client, a fake in tests.
class CorePort
{
public:
    virtual ~CorePort() = default;

    /// Starts the core and waits for it to connect; empty text on success.
    virtual QCoro::Task<QString> preload() = 0;
    virtual QCoro::Task<tl::expected<bool, QString>> init(int version) = 0;
    virtual QCoro::Task<bool> isInit() = 0;
    /// Whether the core's connection is up.
    [[nodiscard]] virtual bool isCompleted() const = 0;
    virtual QCoro::Task<> shutdown(bool wait) = 0;

    virtual QCoro::Task<bool> startListener() = 0;
    virtual QCoro::Task<bool> stopListener() = 0;
    virtual void resetTraffic() = 0;
    virtual void startLog() = 0;
    /// The profile's configuration as the core reads it.
    virtual QCoro::Task<tl::expected<Json, QString>> getConfig(ProfileId profileId) = 0;
    /// Loads config.yaml; "" on success, else the core's message, nothing
    /// when the core did not answer. `whileLoading` runs meanwhile.
    virtual QCoro::Task<std::optional<QString>> setupConfig(
        SetupParams params, std::function<QCoro::Task<>()> whileLoading)
        = 0;
    virtual QCoro::Task<std::optional<QString>> changeProxy(ChangeProxyParams params) = 0;
    /// Pushes core parameters; "" on success, nothing when the core did not answer.
    virtual QCoro::Task<std::optional<QString>> updateConfig(UpdateParams params) = 0;
    virtual QCoro::Task<> closeConnections() = 0;
    virtual QCoro::Task<> resetConnections() = 0;
    virtual QCoro::Task<tl::expected<QList<Group>, QString>> getProxiesGroups(
        QString defaultTestUrl, DelayMap delayMap, Shared<TextMap> selectedMap, ProxiesSortType sortType)
        = 0;
    virtual QCoro::Task<tl::expected<Traffic, QString>> getTraffic(bool onlyProxy) = 0;
    virtual QCoro::Task<tl::expected<Traffic, QString>> getTotalTraffic(bool onlyProxy) = 0;
    /// The core's refusal as text, empty on success.
    virtual QCoro::Task<QString> updateExternalProvider(QString name) = 0;
    virtual QCoro::Task<tl::expected<std::optional<ExternalProvider>, QString>> getExternalProvider(QString name) = 0;
};

/// Lets go of the open connections after a switch: closes them when `close`
/// (the user's setting), else resets them.
[[nodiscard]] QCoro::Task<> dropConnections(CorePort &core, bool close);

/// The port onto the process's core controller.
class ControllerCorePort final : public CorePort
{
public:
    explicit ControllerCorePort(CoreController &controller)
        : m_controller(controller)
    {
    }

    QCoro::Task<QString> preload() override;
    QCoro::Task<tl::expected<bool, QString>> init(int version) override;
    QCoro::Task<bool> isInit() override;
    [[nodiscard]] bool isCompleted() const override;
    QCoro::Task<> shutdown(bool wait) override;
    QCoro::Task<bool> startListener() override;
    QCoro::Task<bool> stopListener() override;
    void resetTraffic() override;
    void startLog() override;
    QCoro::Task<tl::expected<Json, QString>> getConfig(ProfileId profileId) override;
    QCoro::Task<std::optional<QString>> setupConfig(
        SetupParams params, std::function<QCoro::Task<>()> whileLoading) override;
    QCoro::Task<std::optional<QString>> changeProxy(ChangeProxyParams params) override;
    QCoro::Task<std::optional<QString>> updateConfig(UpdateParams params) override;
    QCoro::Task<> closeConnections() override;
    QCoro::Task<> resetConnections() override;
    QCoro::Task<tl::expected<QList<Group>, QString>> getProxiesGroups(
        QString defaultTestUrl, DelayMap delayMap, Shared<TextMap> selectedMap, ProxiesSortType sortType) override;
    QCoro::Task<tl::expected<Traffic, QString>> getTraffic(bool onlyProxy) override;
    QCoro::Task<tl::expected<Traffic, QString>> getTotalTraffic(bool onlyProxy) override;
    QCoro::Task<QString> updateExternalProvider(QString name) override;
    QCoro::Task<tl::expected<std::optional<ExternalProvider>, QString>> getExternalProvider(QString name) override;

private:
    CoreController &m_controller;
};
