/*
 * Turns the platform's network reports into lists of connection kinds and keeps the stored Wi-Fi
 * name in step with them. NetworkInformationSource passes the current kinds to its one listener,
 * which ConnectivityManager installs on construction. Each change then starts an asynchronous name
 * lookup or clears the name, and goes on to the change callback without waiting for the lookup.
 */
#include "manager/ConnectivityManager.h"

#include <QNetworkInformation>
#include <QPointer>

#include <QCoroTask>

#include "providers/RuntimeState.h"
#include "providers/StateContainer.h"
#include "system/WifiNameService.h"

using namespace Qt::StringLiterals;

NetworkInformationSource::NetworkInformationSource(QObject *parent)
    : QObject(parent)
{
    // Without a backend no signal is connected, so report() never runs and current() answers
    // "other".
    m_known = QNetworkInformation::loadDefaultBackend() && QNetworkInformation::instance();
    if (!m_known)
        return;
    QNetworkInformation *information = QNetworkInformation::instance();
    connect(information, &QNetworkInformation::reachabilityChanged, this, &NetworkInformationSource::report);
    connect(information, &QNetworkInformation::transportMediumChanged, this, &NetworkInformationSource::report);
}

void NetworkInformationSource::setListener(Listener listener)
{
    m_listener = std::move(listener);
}

// Reachability is tested before the medium, so a disconnected Wi-Fi adapter gives "none", not
// "wifi".
QStringList NetworkInformationSource::current() const
{
    const QNetworkInformation *information = QNetworkInformation::instance();
    if (!m_known || !information)
        return { u"other"_s };
    // Unknown reachability is not "offline": the client proceeds.
    if (information->reachability() == QNetworkInformation::Reachability::Disconnected)
        return { u"none"_s };
    switch (information->transportMedium()) {
    case QNetworkInformation::TransportMedium::WiFi:
        return { u"wifi"_s };
    case QNetworkInformation::TransportMedium::Ethernet:
        return { u"ethernet"_s };
    case QNetworkInformation::TransportMedium::Cellular:
        return { u"mobile"_s };
    case QNetworkInformation::TransportMedium::Bluetooth:
        return { u"bluetooth"_s };
    case QNetworkInformation::TransportMedium::Unknown:
        break;
    }
    return { u"other"_s };
}

void NetworkInformationSource::report()
{
    if (m_listener)
        m_listener(current());
}

ConnectivityManager::ConnectivityManager(StateContainer &container, ConnectivitySource &source, WifiNameService &wifi,
    ChangeCallback onConnectivityChanged, LogSink log, QObject *parent)
    : QObject(parent)
    , m_container(container)
    , m_source(source)
    , m_wifi(wifi)
    , m_onChanged(std::move(onConnectivityChanged))
    , m_log(std::move(log))
{
    // Installing the listener does not ask for the current state; handleChange first runs when the
    // source reports or someone calls it. The QPointer turns a call through a leftover copy of the
    // listener into a no-op.
    m_source.setListener([self = QPointer<ConnectivityManager>(this)](const QStringList &kinds) {
        if (self)
            self->handleChange(kinds);
    });
}

ConnectivityManager::~ConnectivityManager()
{
    // The source is used here, so it must outlive the manager.
    m_source.setListener({});
}

void ConnectivityManager::handleChange(const QStringList &kinds)
{
    // Raised for every change, not just Wi-Fi ones, so that leaving Wi-Fi also outdates a lookup
    // still under way.
    const quint64 generation = ++m_generation;
    if (kinds.contains(u"wifi"_s))
        QCoro::connect(readWifiName(generation), this, [] {});
    else
        m_container.notifier(currentSSIDProvider).setValue(std::nullopt);
    if (m_onChanged)
        m_onChanged(kinds);
}

QCoro::Task<> ConnectivityManager::readWifiName(quint64 generation)
{
    // Taken before the first suspension, because the manager may be destroyed while the lookup is
    // pending.
    QPointer<ConnectivityManager> self(this);
    auto asking = m_wifi.getSsid();
    const auto name = co_await std::move(asking);
    // self must be tested first, since m_generation is a member of the possibly destroyed manager.
    // For example, a lookup started as 1 is dropped if a cable connection has since raised the
    // counter to 2.
    if (!self || generation != m_generation)
        co_return;
    if (!name) {
        m_log(u"Wi-Fi name unavailable: "_s + name.error().text(), LogLevel::warning);
        co_return;
    }
    m_container.notifier(currentSSIDProvider).setValue(*name);
    m_log(u"Wi-Fi connected"_s, LogLevel::info);
}
