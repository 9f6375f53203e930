/*
 * Builds the platform services in dependency order and passes each what it works with. Those that
 * talk to the shell take their method channels from one set, either the caller's or a local one
 * made here. A small listener turns the shell's termination request into a quit until
 * releaseTermination() takes it off.
 */
#include "AppServices.h"

#include <QCoreApplication>

#include "common/Clock.h"
#include "common/CommonPrint.h"
#include "platform/AppPath.h"
#include "platform/CommandRunner.h"
#include "proxy/Proxy.h"
#include "system/DeviceInfo.h"
#include "system/MacOS.h"
#include "system/MethodChannel.h"
#include "system/System.h"
#include "wifi_ssid/WifiSsidManager.h"
#include "window_ext/WindowExtManager.h"

using namespace Qt::StringLiterals;

namespace
{
    // Until the orderly exit of the actions exists, a termination request from
    // the shell ends the event loop, as the signal itself used to.
    class QuitOnTerminate final : public WindowExtListener
    {
    public:
        explicit QuitOnTerminate(CommonPrint &print)
            : m_print(print)
        {
        }

        void onShouldTerminate() override
        {
            m_print.log(u"shell asked to terminate"_s);
            QCoreApplication::quit();
        }

    private:
        CommonPrint &m_print;
    };
}

AppServices::AppServices(
    ShellChannels *channels, AppPath &appPath, CommonPrint &print, MessagePresenter *messages, QObject *parent)
    : QObject(parent)
{
    // The local set is a member because the services below are given channels from it. It is
    // declared first, so it is destroyed after them.
    if (!channels) {
        m_ownChannels = std::make_unique<LocalShellChannels>();
        channels = m_ownChannels.get();
    }
    CommandRunner &commands = CommandRunner::platform();

    // Comes before System, which takes it by reference.
    m_deviceInfo = DeviceInfo::createPlatform();
    m_system = std::make_unique<System>(System::Dependencies {
        .commands = commands,
        .appPath = appPath,
        .print = print,
        .clock = Clock::system(),
        .deviceInfo = *m_deviceInfo,
        .tunwarden = &channels->channel(ShellChannelNames::tunwarden),
        .messages = messages,
        // Off macOS the core is this machine's own file, whatever answers
        // for the Mac's tools: the client reads it itself.
        .nativeCoreKey = platformCoreSigningKey(),
    });
    m_macOS = std::make_unique<MacOS>(MacOS::Dependencies { commands, print, appPath.dnsJournalPath() });
    m_proxy = std::make_unique<systemproxy::Proxy>(
        systemproxy::Proxy::Dependencies { commands, print, appPath.systemProxyJournalPath() });
    m_wifiSsid = std::make_unique<WifiSsidManager>(channels->channel(ShellChannelNames::wifiSsid));
    m_windowExt = std::make_unique<WindowExtManager>(channels->channel(ShellChannelNames::windowExt));
    m_terminationListener = std::make_unique<QuitOnTerminate>(print);
    // The manager gets a plain pointer while this class keeps ownership, so the listener must be
    // removed before it is destroyed.
    m_windowExt->addListener(m_terminationListener.get());
}

AppServices::~AppServices()
{
    // Null once releaseTermination() has run. Otherwise the removal has to happen here, since the
    // listener is declared after the manager and so is destroyed before it.
    if (m_terminationListener)
        m_windowExt->removeListener(m_terminationListener.get());
}

void AppServices::releaseTermination()
{
    // A second call finds nothing to remove and returns.
    if (!m_terminationListener)
        return;
    m_windowExt->removeListener(m_terminationListener.get());
    m_terminationListener.reset();
}
