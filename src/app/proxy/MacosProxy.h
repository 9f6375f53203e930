#pragma once

#include <optional>

#include <QString>
#include <QStringList>

#include <QCoroTask>

#include "proxy/MacosProxyRecords.h"
#include "proxy/SwitchDependencies.h"

class CommandRunner;
class CommonPrint;

namespace systemproxy
{
    /// Points the web, secure-web and SOCKS proxies of every enabled macOS
    /// network service at the local mixed port, and puts back what was there,
    /// but only where the value is still the one the client set. Every change
    /// is recorded in an owner-only journal before the command that makes it,
    /// so a later run after a crash still restores the user's settings.
    /// Calls must not overlap: each start or stop finishes before the next.
    class MacosProxy final
    {
    public:
        using Dependencies = SwitchDependencies;

        /// Loads the journal of an earlier run, if any.
        explicit MacosProxy(Dependencies dependencies);
        MacosProxy(const MacosProxy &) = delete;
        MacosProxy &operator=(const MacosProxy &) = delete;

        /// True when the whole switch ran; false when it stopped early (after
        /// undoing what it changed).
        QCoro::Task<bool> start(int port, QStringList bypass);
        /// True when nothing remembered is left to restore.
        QCoro::Task<bool> stop();

        [[nodiscard]] const MacosSavedChanges &saved() const { return m_saved; }

        static constexpr auto networksetup = "/usr/sbin/networksetup";

    private:
        QCoro::Task<std::optional<QString>> command(QStringList arguments);
        QCoro::Task<std::optional<QStringList>> serviceLines();
        QCoro::Task<std::optional<MacosEndpoint>> readEndpoint(QString service, ProxyTypes kind);
        QCoro::Task<bool> setEndpoint(QString service, ProxyTypes kind, MacosEndpoint endpoint);
        QCoro::Task<bool> setEnabled(QString service, ProxyTypes kind, bool enabled);
        QCoro::Task<std::optional<QStringList>> readBypass(QString service);
        QCoro::Task<bool> setBypass(QString service, QStringList bypass);
        QCoro::Task<bool> restoreEndpoint(QString service, ProxyTypes kind);

        [[nodiscard]] MacosServiceChanges *changesFor(const QString &service);
        MacosServiceChanges &entryFor(const QString &service);
        void removeEmptyRecords();
        void load();
        void persist();

        CommandRunner &m_commands;
        CommonPrint &m_print;
        QString m_journalPath;
        MacosSavedChanges m_saved;
    };
}
