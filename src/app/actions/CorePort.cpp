/*
 * Passes each request of the actions on to the process's core controller and hands its task or
 * value back unchanged. The port keeps only a reference, so the controller must outlive it. Errors
 * and empty answers are not interpreted here; that is left to the callers.
 */
#include "CorePort.h"

#include "core/CoreController.h"

// Both calls return a task, and only the chosen one is made; the caller has to await the result to
// know when it is done.
QCoro::Task<> dropConnections(CorePort &core, bool close)
{
    return close ? core.closeConnections() : core.resetConnections();
}

QCoro::Task<QString> ControllerCorePort::preload()
{
    return m_controller.preload();
}

QCoro::Task<tl::expected<bool, QString>> ControllerCorePort::init(int version)
{
    return m_controller.init(version);
}

QCoro::Task<bool> ControllerCorePort::isInit()
{
    return m_controller.isInit();
}

// Answers at once instead of through a task, which lets connectCore check the connection right
// after preload() ends.
bool ControllerCorePort::isCompleted() const
{
    return m_controller.isCompleted();
}

// A restart passes whether the core was up; the crash path passes false.
QCoro::Task<> ControllerCorePort::shutdown(bool wait)
{
    return m_controller.shutdown(wait);
}

QCoro::Task<bool> ControllerCorePort::startListener()
{
    return m_controller.startListener();
}

QCoro::Task<bool> ControllerCorePort::stopListener()
{
    return m_controller.stopListener();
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
    return m_controller.getConfig(profileId);
}

// Parameters and callback are taken by value and moved on, so the caller need not keep its own
// copies.
QCoro::Task<std::optional<QString>> ControllerCorePort::setupConfig(
    SetupParams params, std::function<QCoro::Task<>()> whileLoading)
{
    return m_controller.setupConfig(std::move(params), std::move(whileLoading));
}

QCoro::Task<std::optional<QString>> ControllerCorePort::changeProxy(ChangeProxyParams params)
{
    return m_controller.changeProxy(std::move(params));
}

QCoro::Task<std::optional<QString>> ControllerCorePort::updateConfig(UpdateParams params)
{
    return m_controller.updateConfig(std::move(params));
}

QCoro::Task<> ControllerCorePort::closeConnections()
{
    return m_controller.closeConnections();
}

QCoro::Task<> ControllerCorePort::resetConnections()
{
    return m_controller.resetConnections();
}

QCoro::Task<tl::expected<QList<Group>, QString>> ControllerCorePort::getProxiesGroups(
    QString defaultTestUrl, DelayMap delayMap, Shared<TextMap> selectedMap, ProxiesSortType sortType)
{
    return m_controller.getProxiesGroups(
        std::move(defaultTestUrl), std::move(delayMap), std::move(selectedMap), sortType);
}

QCoro::Task<tl::expected<Traffic, QString>> ControllerCorePort::getTraffic(bool onlyProxy)
{
    return m_controller.getTraffic(onlyProxy);
}

QCoro::Task<tl::expected<Traffic, QString>> ControllerCorePort::getTotalTraffic(bool onlyProxy)
{
    return m_controller.getTotalTraffic(onlyProxy);
}

QCoro::Task<QString> ControllerCorePort::updateExternalProvider(QString name)
{
    return m_controller.updateExternalProvider(std::move(name));
}

// Two layers of result: the outer one tells a failed request from an answer, the inner one lets an
// answer carry no provider. CoreManager::loadProvider stops on the first and stores the second as
// it is.
QCoro::Task<tl::expected<std::optional<ExternalProvider>, QString>> ControllerCorePort::getExternalProvider(
    QString name)
{
    return m_controller.getExternalProvider(std::move(name));
}
