// The demo panel of the run command: the fake service panel with one demo
// account, on loopback, until the process that started it is gone.

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QSaveFile>
#include <QTimer>

#include <csignal>
#include <cstdio>

#include <signal.h>

#include "DemoPanel.h"

using namespace Qt::StringLiterals;

namespace
{
    // Writes through a temporary file that commit() renames into place, so a reader of the path
    // sees the old content or the whole new one. Returns false if opening, writing or renaming
    // fails.
    bool writeDemoFile(const QString &path, const QByteArray &content)
    {
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        // Set before the content is written and before the file appears under its final name.
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        file.write(content);
        // A failed write() makes commit() fail too, so this one result covers both.
        return file.commit();
    }
}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(u"Fake service panel with one demo account, for development builds."_s);
    parser.addHelpOption();
    const QCommandLineOption envFile(
        u"env-file"_s, u"Where to write the client's development overrides (shell variables)."_s, u"path"_s);
    const QCommandLineOption parentPid(u"parent-pid"_s, u"Exit once this process is gone."_s, u"pid"_s);
    const QCommandLineOption stateFile(u"state-file"_s,
        u"Where the demo account's tokens are kept across runs (created when missing); without it every run "
        u"starts a new account session."_s,
        u"path"_s);
    const QCommandLineOption routesMissing(u"routes-missing"_s,
        u"Serve the subscription without its groups, so the client shows the route-load notice."_s);
    parser.addOption(routesMissing);
    parser.addOption(envFile);
    parser.addOption(parentPid);
    parser.addOption(stateFile);
    parser.process(app);

    // Without the option the value is an empty string, so no path is named.
    DemoPanel panel(parser.value(stateFile));
    // A newer client than any build, whose download verifies: the run
    // command shows the update sheet and a verified download.
    panel.setOfferedVersion(u"99.0.0"_s);
    panel.setRoutesMissing(parser.isSet(routesMissing));
    // Renewing the held plan from the traffic options needs what it changes.
    panel.setRenewalsReviewed(true);
    if (!panel.isValid()) {
        std::fprintf(stderr, "demo panel: %s\n", qPrintable(panel.error()));
        return 1;
    }
    // Not fatal, unlike the check above: the panel still serves this run.
    if (!panel.stateError().isEmpty())
        std::fprintf(stderr, "demo panel: %s; this run's tokens are not kept\n", qPrintable(panel.stateError()));
    if (parser.isSet(envFile)) {
        const QString path = parser.value(envFile);
        // The certificate goes next to the env file: /tmp/run/dev.env gives
        // /tmp/run/demo-panel-ca.pem.
        const QString caPath = QFileInfo(path).absolutePath() + u"/demo-panel-ca.pem"_s;
        // Written before the env file that names it, so whoever finds the env file can already
        // open the certificate.
        if (!writeDemoFile(caPath, panel.ca().toPem())) {
            std::fprintf(stderr, "demo panel: cannot write %s\n", qPrintable(caPath));
            return 1;
        }
        const QByteArray env = "MELVORA_DEV_PANEL_BASE=" + QByteArray(DemoPanel::base) + "\nMELVORA_DEV_PANEL_PROXY="
            + panel.proxyAddress().toUtf8() + "\nMELVORA_DEV_PANEL_CA=" + caPath.toUtf8() + "\n";
        if (!writeDemoFile(path, env)) {
            std::fprintf(stderr, "demo panel: cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    if (parser.isSet(parentPid)) {
        const pid_t parent = static_cast<pid_t>(parser.value(parentPid).toLongLong());
        auto *watch = new QTimer(&app);
        QObject::connect(watch, &QTimer::timeout, &app, [parent] {
            // Signal 0 delivers nothing and only tests whether the process can be signalled. With
            // the 1000 ms interval, the panel quits about a second after the parent is gone.
            if (::kill(parent, 0) != 0)
                QCoreApplication::quit();
        });
        watch->start(1000);
    }
    std::printf("demo panel ready: %s via proxy %s, sign in as %s / %s\n", DemoPanel::base,
        qPrintable(panel.proxyAddress()), DemoPanel::email, DemoPanel::password);
    // Piped output is block buffered, so without the flush a waiting process might not see the
    // ready line while the panel runs.
    std::fflush(stdout);
    return app.exec();
}
