#pragma once

#include <memory>
#include <optional>

#include <QString>
#include <QStringList>

#include <QCoroTask>

#include "common/AsyncLock.h"
#include "common/OwnerLifetime.h"

class CommandRunner;
class CommonPrint;

/// The macOS-only companion of System: adds one public DNS resolver to the
/// DNS servers of the network service that carries the default route while
/// connected, and takes it out again afterwards. What it changed is kept in
/// an owner-only journal file, so a run after a crash can still take the
/// resolver out.
class MacOS final
{
public:
    struct Dependencies
    {
        CommandRunner &commands;
        CommonPrint &print;
        /// Where the DNS state is kept across runs; empty keeps it in memory only.
        QString journalPath;
    };

    /// Loads the journal of an earlier run, if any.
    explicit MacOS(Dependencies dependencies);
    MacOS(const MacOS &) = delete;
    MacOS &operator=(const MacOS &) = delete;

    /// The resolver the client adds.
    [[nodiscard]] static QString builtInDnsResolver();

    /// Queues one apply (false) or restore (true) step; completes when that
    /// step has finished. Steps run one at a time, in call order, and never
    /// fail: a command that fails ends its step quietly.
    QCoro::Task<> updateDns(bool restore);

    /// The name of the network service whose device carries the default route.
    QCoro::Task<std::optional<QString>> defaultServiceName();

    // The DNS state, for diagnostics and tests.
    [[nodiscard]] std::optional<QStringList> savedDns() const { return m_savedDns; }
    [[nodiscard]] std::optional<QString> dnsService() const { return m_dnsService; }
    [[nodiscard]] bool dnsChanged() const { return m_dnsChanged; }

private:
    QCoro::Task<> runStep(bool restore);
    QCoro::Task<std::optional<QStringList>> readDns(QString service);
    void clearSaved();
    void load();
    void persist(bool applyPending = false);

    CommandRunner &m_commands;
    CommonPrint &m_print;
    QString m_journalPath;
    AsyncLock m_queue;
    std::optional<QStringList> m_savedDns;
    std::optional<QString> m_dnsService;
    bool m_dnsChanged = false;
    /// A step whose tool answers after the object went stops there.
    OwnerLifetime m_lifetime;
};
