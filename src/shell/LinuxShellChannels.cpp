/*
 * Connects the Linux process to the application's method channels: it answers Wi-Fi name and
 * helper calls, and turns termination signals and the session's end into a request to the
 * application. A signal travels from its handler through a socket pair to a notifier on the event
 * loop. The pair and the saved signal actions are file-level state, so two instances would
 * overwrite each other's. The constructor sets up the pair before the handlers, and the destructor
 * undoes this in reverse.
 */
#include "LinuxShellChannels.h"

#include <csignal>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QSessionManager>
#include <QSocketNotifier>

#include "NmcliWifiName.h"
#include "common/CommonPrint.h"
#include "json/Json.h"

using namespace Qt::StringLiterals;

namespace
{
    // Signal handlers may only write to a descriptor; the notifier picks the
    // signal up on the event loop.
    int signalPipe[2] = { -1, -1 };
    // What the two signals did before; install fills these and the destructor puts them back.
    struct sigaction previousTerm;
    struct sigaction previousInt;

    void onSignal(int signal)
    {
        const char byte = static_cast<char>(signal);
        // The result is ignored: the descriptor does not block, so a full socket drops the byte
        // and does not stall the interrupted thread.
        [[maybe_unused]] const auto written = ::write(signalPipe[0], &byte, 1);
    }

    void install(int signal, struct sigaction *previous)
    {
        struct sigaction action = {};
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        // A second signal takes the default action, in case the orderly exit hangs.
        action.sa_flags = SA_RESTART | SA_RESETHAND;
        ::sigaction(signal, &action, previous);
    }

    // A name that cannot be found is answered with JSON null, not an error; only an unknown method
    // gives an error.
    QCoro::Task<ChannelReply> wifiSsid(QString method, Json)
    {
        if (method == u"checkPermission"_s || method == u"requestPermission"_s)
            co_return Json(0);
        if (method == u"getSsid"_s) {
            auto reading = NmcliWifiName::read();
            const std::optional<QString> name = co_await std::move(reading);
            co_return name ? Json(*name) : Json();
        }
        co_return tl::unexpected(ChannelError::notImplemented(u"wifi_ssid"_s, method));
    }
}

LinuxShellChannels::LinuxShellChannels(CommonPrint &print, LinuxTunwardenChannel::Options tunwarden, QObject *parent)
    : QObject(parent)
    , m_print(print)
{
    m_channels.channel(ShellChannelNames::wifiSsid).setShellHandler(wifiSsid);
    // A log set by the caller wins. The default one holds `print` by reference, so it must outlive
    // the handler.
    if (!tunwarden.log)
        tunwarden.log = [&print](const QString &line) { print.log(line); };
    tunwarden.log(u"[TUN-DIAG] tunwarden linux channel on "_s + tunwarden.socketPath
        + (tunwarden.helperUid ? u" (helper must be uid "_s + QString::number(*tunwarden.helperUid) + u')'
                               : QString()));
    m_channels.channel(ShellChannelNames::tunwarden)
        .setShellHandler(LinuxTunwardenChannel::handler(std::move(tunwarden)));

    // Without the pair no handler is installed, and both signals keep their former action.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) == 0) {
        // Neither end may block: not the handler, and not the loop that drains the socket.
        ::fcntl(signalPipe[0], F_SETFL, O_NONBLOCK);
        ::fcntl(signalPipe[1], F_SETFL, O_NONBLOCK);
        m_signalNotifier = new QSocketNotifier(signalPipe[1], QSocketNotifier::Read, this);
        connect(m_signalNotifier, &QSocketNotifier::activated, this, &LinuxShellChannels::readSignal);
        install(SIGTERM, &previousTerm);
        install(SIGINT, &previousInt);
    }
    if (auto *gui = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        connect(gui, &QGuiApplication::commitDataRequest, this,
            [this](QSessionManager &) { requestTermination(u"session end"_s); });
    }
}

LinuxShellChannels::~LinuxShellChannels()
{
    if (signalPipe[0] < 0)
        return;
    ::sigaction(SIGTERM, &previousTerm, nullptr);
    ::sigaction(SIGINT, &previousInt, nullptr);
    // The notifier goes before the descriptor it watches is closed.
    delete m_signalNotifier;
    ::close(signalPipe[0]);
    ::close(signalPipe[1]);
    // Lets the next destructor see that it has nothing to undo if its constructor got no pair.
    signalPipe[0] = signalPipe[1] = -1;
}

void LinuxShellChannels::readSignal()
{
    char byte = 0;
    // One activation may stand for several signals, so this reads until the non-blocking socket is
    // empty.
    while (::read(signalPipe[1], &byte, 1) == 1)
        requestTermination(byte == SIGINT ? u"SIGINT"_s : u"SIGTERM"_s);
}

void LinuxShellChannels::requestTermination(const QString &reason)
{
    m_print.log(u"shell: "_s + reason + u" → shouldTerminate"_s);
    // The lambda captures nothing: a coroutine keeps its parameters in its frame, while captures
    // would die with the temporary lambda. Nobody awaits the task, so the caller goes on before
    // the application answers.
    [](LocalMethodChannel *channel) -> QCoro::Task<> {
        auto asking = channel->invokeOnApplication(u"shouldTerminate"_s);
        const ChannelReply reply = co_await std::move(asking);
        if (!reply && reply.error().isNotImplemented())
            QCoreApplication::quit();
    }(&m_channels.channel(ShellChannelNames::windowExt));
}
