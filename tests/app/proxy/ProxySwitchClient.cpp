// A small client for the end-to-end tests: switches the system proxy or the
// DNS through the stand-in macOS tools, like the application does, so a test
// can kill it between start and stop and run it again.
//
//   proxy_switch_client <tools dir> <data dir> start <port> [bypass...]
//   proxy_switch_client <tools dir> <data dir> start-and-wait <port> [bypass...]
//   proxy_switch_client <tools dir> <data dir> stop
//   proxy_switch_client <tools dir> <data dir> dns-apply | dns-apply-and-wait | dns-restore

#include <cstdio>

#include <QCoreApplication>
#include <QDir>

#include "common/CommonPrint.h"
#include "platform/CommandRunner.h"
#include "proxy/Proxy.h"
#include "system/MacOS.h"

using namespace Qt::StringLiterals;

namespace
{
    void say(const QString &line)
    {
        const QByteArray bytes = line.toUtf8() + '\n';
        std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stdout);
        std::fflush(stdout);
    }

    QCoro::Task<> run(QStringList args)
    {
        const QString data = args.at(1);
        ProcessCommandRunner runner(ProcessCommandRunner::Options { args.at(0) });
        CommonPrint print([](const QString &line) { std::fprintf(stderr, "%s\n", line.toUtf8().constData()); });
        systemproxy::Proxy proxy({ runner, print, QDir(data).filePath(u"system_proxy_journal.json"_s) });
        MacOS macOS({ runner, print, QDir(data).filePath(u"dns_journal.json"_s) });
        const QString command = args.at(2);

        bool ok = false;
        if (command.startsWith(u"start"_s)) {
            auto starting = proxy.startProxy(args.at(3).toInt(), args.mid(4));
            ok = co_await std::move(starting);
        } else if (command == u"stop"_s) {
            auto stopping = proxy.stopProxy();
            ok = co_await std::move(stopping);
        } else if (command.startsWith(u"dns-"_s)) {
            auto updating = macOS.updateDns(command == u"dns-restore"_s);
            co_await std::move(updating);
            ok = true;
        }
        say(u"done "_s + (ok ? u"true"_s : u"false"_s));
        if (command.endsWith(u"-and-wait"_s))
            co_return; // stays up until killed
        QCoreApplication::exit(ok ? 0 : 1);
    }
}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() < 3) {
        say(u"usage: proxy_switch_client <tools dir> <data dir> <command> [arguments]"_s);
        return 2;
    }
    run(args);
    return QCoreApplication::exec();
}
