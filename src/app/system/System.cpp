/*
 * Answers questions about the host (system version, rights of the core binary, proxy settings) and
 * closes or hides the window. Most answers come from a tool or service that is awaited and then
 * reduced to a plain value, with failures logged or folded into a fallback. The constructor fills
 * in real process and environment functions where the caller gave none, so the methods call them
 * without checking. Proxy verification builds on the system proxy reading, which keeps "could not
 * read" apart from "read".
 */
#include "system/System.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include "CoreGrant.h"

#include "common/Clock.h"
#include "common/CommonPrint.h"
#include "common/WithTimeout.h"
#include "platform/AppPath.h"
#include "system/DeviceInfo.h"
#include "system/WindowControl.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

System::System(Dependencies dependencies)
    : m_commands(dependencies.commands)
    , m_appPath(dependencies.appPath)
    , m_print(dependencies.print)
    , m_clock(dependencies.clock)
    , m_deviceInfo(dependencies.deviceInfo)
    , m_tunwarden(dependencies.tunwarden)
    , m_messages(dependencies.messages)
    , m_window(dependencies.window)
    , m_endProcess(std::move(dependencies.endProcess))
    , m_executablePath(std::move(dependencies.executablePath))
    , m_environment(std::move(dependencies.environment))
    , m_nativeCoreKey(dependencies.nativeCoreKey)
{
    // QCoreApplication::exit only tells the event loop to leave, so code after the call still
    // runs.
    if (!m_endProcess)
        m_endProcess = [](int exitCode) { QCoreApplication::exit(exitCode); };
    // The canonical path has symbolic links resolved, and is empty if the file no longer exists.
    if (!m_executablePath)
        m_executablePath = [] { return QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath(); };
    if (!m_environment) {
        m_environment = [](const QString &name) -> std::optional<QString> {
            const QByteArray key = name.toLocal8Bit();
            // Tells an unset variable, which gives nullopt, from one set to an empty text.
            if (!qEnvironmentVariableIsSet(key.constData()))
                return std::nullopt;
            return qEnvironmentVariable(key.constData());
        };
    }
}

void System::log(const QString &text, LogLevel level) const
{
    m_print.log(text, level);
}

std::optional<QString> System::env(const QString &name) const
{
    return m_environment(name);
}

QCoro::Task<int> System::version()
{
    using Answer = tl::expected<int, QString>;
    auto asking = m_deviceInfo.macOsMajorVersion();
    // The question races a 3-second limit on the injected clock. A late answer and a refusal both
    // end as an error text, which is logged and returned as version 0, so callers must read 0 as
    // unknown.
    auto limited = withTimeout<Answer>(
        std::move(asking), {},
        []() -> QCoro::Task<Answer> { co_return tl::unexpected(u"no answer within 3 seconds"_s); }, 3s, m_clock);
    const Answer answer = co_await std::move(limited);
    if (!answer) {
        log(u"read system version failed: "_s + answer.error(), LogLevel::warning);
        co_return 0;
    }
    co_return *answer;
}

QCoro::Task<tl::expected<bool, CommandStartError>> System::checkIsAdmin()
{
    // The native path asks the file system directly and has no tool to start, so it cannot give a
    // CommandStartError.
    if (m_nativeCoreKey)
        co_return checkIsAdminNative();
    const QString corePath = m_appPath.corePath();
    auto running = m_commands.run(u"stat"_s, { u"-f"_s, u"%Su:%Sg %Sp"_s, corePath });
    const CommandResult stat = co_await std::move(running);
    // Only a tool that did not start is an error. If it runs but cannot read the file, the output
    // lacks the expected owner and the answer is a plain false.
    if (stat.failedToStart)
        co_return tl::unexpected(CommandStartError { u"stat"_s, stat.standardError });
    const QString output = stat.standardOutput.trimmed();
    // Used for the log line only; it does not affect the answer.
    const bool translocated = corePath.contains(u"AppTranslocation"_s) || corePath.contains(u"/private/var/folders"_s);
    // The format prints owner, group and mode, such as "root:admin -rwsr-sr-x", which passes.
    // "root:admin -rwxr-xr-x" has the right owner but no "rws", so it gives false.
    const bool isAdmin = output.startsWith(u"root:admin"_s) && output.contains(u"rws"_s);
    log(u"[TUN-DIAG] checkIsAdmin macOS corePath="_s + corePath + u" translocated="_s
        + (translocated ? u"true"_s : u"false"_s) + u" statOutput=\""_s + output + u"\" isAdmin="_s
        + (isAdmin ? u"true"_s : u"false"_s));
    co_return isAdmin;
}

bool System::checkIsAdminNative() const
{
    const QString corePath = m_appPath.corePath();
    struct stat info
    {
    };
    const bool found = ::stat(QFile::encodeName(corePath).constData(), &info) == 0;
    // Copied at once, because later calls may overwrite errno.
    const int error = errno;
    // The grant is judged only when stat succeeded; otherwise info holds no data about the file.
    const bool isAdmin = found && CoreGrant::isGranted(info);
    // The mask drops the file type and keeps the permission and special bits, so mode 0104755 is
    // logged as 4755. When stat failed, the system's error text takes the place of these numbers.
    const QString status = found ? QString::number(info.st_uid) + u':' + QString::number(info.st_gid) + u' '
            + QString::number(info.st_mode & 07777, 8)
                                 : QString::fromLocal8Bit(std::strerror(error));
    log(u"[TUN-DIAG] checkIsAdmin linux corePath="_s + corePath + u" stat=\""_s + status + u"\" isAdmin="_s
        + (isAdmin ? u"true"_s : u"false"_s));
    return isAdmin;
}

QCoro::Task<> System::exit()
{
    // Without a window nothing happens, and the process is not ended either.
    if (!m_window)
        co_return;
    auto closing = m_window->close();
    co_await std::move(closing);
    // Runs after the window has finished closing, so the event loop is still there for the close
    // to complete.
    m_endProcess(0);
}

QCoro::Task<> System::back()
{
    if (!m_window)
        co_return;
    auto hiding = m_window->hide();
    co_await std::move(hiding);
}

QStringList System::readProxyEnvVars() const
{
    static const QStringList names { u"HTTP_PROXY"_s, u"HTTPS_PROXY"_s, u"ALL_PROXY"_s, u"http_proxy"_s,
        u"https_proxy"_s, u"all_proxy"_s };
    QStringList found;
    for (const QString &name : names) {
        // Unset, empty and blank variables are treated alike and skipped.
        const QString value = env(name).value_or(QString()).trimmed();
        if (value.isEmpty())
            continue;
        // Upper-casing the name merges the two spellings: HTTP_PROXY and http_proxy with the same
        // value give one entry. With different values both are kept, the upper-case variable's
        // first.
        const QString entry = name.toUpper() + u'=' + value;
        if (!found.contains(entry))
            found.append(entry);
    }
    return found;
}

QCoro::Task<SystemProxyReadResult> System::readSystemProxyResult()
{
    auto running = m_commands.run(u"/usr/sbin/scutil"_s, { u"--proxy"_s });
    const CommandResult result = co_await std::move(running);
    if (result.failedToStart) {
        log(u"desktop system proxy probe failed: "_s + result.standardError, LogLevel::warning);
        co_return SystemProxyReadResult::failure();
    }
    // A nonzero exit is a failure without a log line; its output is not parsed, so it cannot pass
    // for a system with no proxy set.
    if (result.exitCode != 0)
        co_return SystemProxyReadResult::failure();
    co_return SystemProxyReadResult { SystemProxyReadStatus::ok, parseMacSystemProxyTargets(result.standardOutput) };
}

QCoro::Task<bool> System::verifyDesktopSystemProxy(int port)
{
    auto reading = readSystemProxyResult();
    const SystemProxyReadResult result = co_await std::move(reading);
    // An unreadable setting counts as not verified, and so does coverage that is less than full
    // for this port.
    if (result.status != SystemProxyReadStatus::ok)
        co_return false;
    co_return result.coverageFor(port) == ProxyCoverage::full;
}
