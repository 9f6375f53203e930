/*
 * Runs nmcli once and picks the active network's name from its output. The coroutine finds the
 * program, starts it, waits for its end and hands the output to the parser; a step that fails
 * gives no name and no reason.
 */
#include "NmcliWifiName.h"

#include <QList>
#include <QProcess>
#include <QStandardPaths>

#include <QCoroProcess>

using namespace Qt::StringLiterals;

std::optional<QString> NmcliWifiName::parse(const QByteArray &output)
{
    for (const QByteArray &line : output.split('\n')) {
        if (!line.startsWith("yes:"))
            continue;
        // Terse mode escapes ':' and '\' in values with a backslash.
        const QByteArray escaped = line.mid(4);
        // Collected as bytes and decoded at the end, so a multi-byte character is not split.
        QByteArray name;
        for (qsizetype i = 0; i < escaped.size(); ++i) {
            // Skips the backslash and takes the next byte as it is: a\:b becomes a:b. A lone
            // backslash at the end is kept.
            if (escaped.at(i) == '\\' && i + 1 < escaped.size())
                ++i;
            name += escaped.at(i);
        }
        if (name.isEmpty())
            return std::nullopt;
        return QString::fromUtf8(name);
    }
    return std::nullopt;
}

QCoro::Task<std::optional<QString>> NmcliWifiName::read()
{
    const QString program = QStandardPaths::findExecutable(u"nmcli"_s);
    if (program.isEmpty())
        co_return std::nullopt;
    QProcess process;
    // No rescan: the cached list answers at once.
    auto starting = qCoro(process).start(
        program, { u"-t"_s, u"-f"_s, u"ACTIVE,SSID"_s, u"device"_s, u"wifi"_s, u"list"_s, u"--rescan"_s, u"no"_s });
    const bool started = co_await std::move(starting);
    if (!started)
        co_return std::nullopt;
    auto finishing = qCoro(process).waitForFinished(std::chrono::seconds(5));
    const bool finished = co_await std::move(finishing);
    // Running past five seconds, crashing and a non-zero exit code all count as no name.
    if (!finished || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        process.kill();
        co_return std::nullopt;
    }
    co_return parse(process.readAllStandardOutput());
}
