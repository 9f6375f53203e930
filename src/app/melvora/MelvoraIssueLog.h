#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

#include "common/Clock.h"
#include "models/Log.h"

/// The warning and error lines of the in-app log, kept for support reports:
/// at most 800 in memory and in "melvora-issues.log" in the data directory,
/// read back at start for 48 hours. Also the run's subscription-fetch
/// record. Neither is shown on a screen.
class MelvoraIssueLog final
{
public:
    static constexpr qsizetype maxLines = 800;
    static constexpr qint64 rewriteAbove = 1024 * 1024;
    static constexpr qsizetype maxFetchEntries = 30;
    static constexpr std::chrono::milliseconds flushDelay { 5000 };
    static constexpr std::chrono::hours keptFor { 48 };

    /// `dataDir` is the data directory; the file is created on the first
    /// write after load().
    MelvoraIssueLog(QString dataDir, Clock &clock = Clock::system());
    ~MelvoraIssueLog();
    MelvoraIssueLog(const MelvoraIssueLog &) = delete;
    MelvoraIssueLog &operator=(const MelvoraIssueLog &) = delete;

    /// Remembers one entry as a timestamped, redacted line and writes it
    /// within 5 seconds (one write for a burst).
    void add(const Log &entry);
    /// Reads back the file's lines of the last 48 hours (once per process)
    /// and from then on writes to it. Errors are swallowed.
    void load();
    /// The remembered lines of the last 48 hours, oldest first (lines whose
    /// time cannot be read included).
    [[nodiscard]] QStringList recent() const;
    /// Lines added but not yet written.
    [[nodiscard]] qsizetype pendingCount() const { return m_pending.size(); }
    [[nodiscard]] QString filePath() const { return m_dataDir + QStringLiteral("/melvora-issues.log"); }

    /// One attempt to download the service's subscription from `label`.
    void recordSubscriptionFetch(const QString &label, bool ok, const QString &detail);
    [[nodiscard]] QStringList subscriptionFetchLog() const { return m_fetchLog; }

    /// Writes what is pending now (the flush timer's job).
    void flush();

private:
    [[nodiscard]] QString stamp() const;
    void trim();

    QString m_dataDir;
    Clock &m_clock;
    QStringList m_lines;
    QStringList m_pending;
    bool m_loaded = false;
    bool m_fileKnown = false;
    std::unique_ptr<ClockTimer> m_flushTimer;
    QStringList m_fetchLog;
};
