#include "CorePort.h"

#include "core/CoreController.h"

QCoro::Task<QString> ControllerCorePort::preload()
{
    auto loading = m_controller.preload();
    auto text = co_await std::move(loading);
    co_return text;
}

QCoro::Task<tl::expected<bool, QString>> ControllerCorePort::init(int version)
{
    auto initialising = m_controller.init(version);
    auto result = co_await std::move(initialising);
    co_return result;
}

QCoro::Task<bool> ControllerCorePort::isInit()
{
    auto asking = m_controller.isInit();
    const bool answer = co_await std::move(asking);
    co_return answer;
}

bool ControllerCorePort::isCompleted() const
{
    return m_controller.isCompleted();
}

QCoro::Task<> ControllerCorePort::shutdown(bool wait)
{
    auto stopping = m_controller.shutdown(wait);
    co_await std::move(stopping);
}

QCoro::Task<bool> ControllerCorePort::startListener()
{
    auto starting = m_controller.startListener();
    const bool started = co_await std::move(starting);
    co_return started;
}

QCoro::Task<bool> ControllerCorePort::stopListener()
{
    auto stopping = m_controller.stopListener();
    const bool stopped = co_await std::move(stopping);
    co_return stopped;
}

void ControllerCorePort::resetTraffic()
{
    m_controller.resetTraffic();
}

void ControllerCorePort::startLog()
{
    m_controller.startLog();
}

QCoro::Task<tl::expected<Json, QString>> ControllerCorePort::getConfig(ProfileId profileId)
{
    auto reading = m_controller.getConfig(profileId);
    auto config = co_await std::move(reading);
    co_return config;
}

QCoro::Task<std::optional<QString>> ControllerCorePort::setupConfig(
    SetupParams params, std::function<QCoro::Task<>()> whileLoading)
{
    auto loading = m_controller.setupConfig(std::move(params), std::move(whileLoading));
    auto answer = co_await std::move(loading);
    co_return answer;
}

QCoro::Task<std::optional<QString>> ControllerCorePort::changeProxy(ChangeProxyParams params)
{
    auto changing = m_controller.changeProxy(std::move(params));
    auto answer = co_await std::move(changing);
    co_return answer;
}

QCoro::Task<> ControllerCorePort::closeConnections()
{
    auto closing = m_controller.closeConnections();
    co_await std::move(closing);
}

QCoro::Task<> ControllerCorePort::resetConnections()
{
    auto resetting = m_controller.resetConnections();
    co_await std::move(resetting);
}

QCoro::Task<tl::expected<QList<Group>, QString>> ControllerCorePort::getProxiesGroups(
    QString defaultTestUrl, DelayMap delayMap, Shared<TextMap> selectedMap, ProxiesSortType sortType)
{
    auto reading = m_controller.getProxiesGroups(
        std::move(defaultTestUrl), std::move(delayMap), std::move(selectedMap), sortType);
    auto groups = co_await std::move(reading);
    co_return groups;
}
