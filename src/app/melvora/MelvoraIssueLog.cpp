/*
 * Turns log entries into timestamped, redacted lines, held in a capped list in memory and appended
 * to a file in batches. add() puts a line in both m_lines and m_pending and arms one timer;
 * flush() moves m_pending to the file, but only after load() has set m_fileKnown, so earlier lines
 * wait in memory. The subscription-fetch record is a separate list that stays in memory.
 */
#include "melvora/MelvoraIssueLog.h"

#include "common/SecretRedaction.h"
#include "enum/EnumTraits.h"
#include "enum/Enums.h"

#include <QFile>
#include <QSaveFile>

using namespace Qt::StringLiterals;

namespace
{
    constexpr auto stampFormat = "yyyy-MM-dd HH:mm:ss";
    // The length of a time in stampFormat: 10 for the date, 1 for the space, 8 for the time.
    // Change both together.
    constexpr qsizetype stampLength = 19;

    // Reads the start of a line as local time, which is what stamp() writes.
    std::optional<QDateTime> stampOf(const QString &line)
    {
        if (line.size() < stampLength)
            return std::nullopt;
        const QDateTime time = QDateTime::fromString(line.left(stampLength), QString::fromLatin1(stampFormat));
        if (!time.isValid())
            return std::nullopt;
        return time;
    }

    constexpr QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

    /// The last `count` lines of the file, read from its end.
    QStringList lastLines(QFile &file, qsizetype count)
    {
        const qint64 size = file.size();
        constexpr qint64 chunk = 64 * 1024;
        QByteArray tail;
        qint64 position = size;
        // Reads 64 KiB pieces backwards until the tail holds more than `count` line ends. For 800
        // that is 801: split() gives 802 pieces, and without the empty last one and the cut first
        // one 800 whole lines remain.
        while (position > 0 && tail.count('\n') <= count) {
            const qint64 start = std::max<qint64>(0, position - chunk);
            if (!file.seek(start))
                return {};
            tail.prepend(file.read(position - start));
            position = start;
        }
        QList<QByteArray> lines = tail.split('\n');
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        // The first piece may start inside a line when reading stopped early.
        if (position > 0 && !lines.isEmpty())
            lines.removeFirst();
        if (lines.size() > count)
            lines = lines.mid(lines.size() - count);
        QStringList result;
        result.reserve(lines.size());
        for (const QByteArray &line : std::as_const(lines))
            result.append(QString::fromUtf8(line.endsWith('\r') ? line.chopped(1) : line));
        return result;
    }
}

MelvoraIssueLog::MelvoraIssueLog(QString dataDir, Clock &clock)
    : m_dataDir(std::move(dataDir))
    , m_clock(clock)
{
}

MelvoraIssueLog::~MelvoraIssueLog()
{
    // What a burst left unwritten is not lost at exit.
    flush();
}

QString MelvoraIssueLog::stamp() const
{
    return m_clock.now().toLocalTime().toString(QString::fromLatin1(stampFormat));
}

void MelvoraIssueLog::trim()
{
    if (m_lines.size() > maxLines)
        m_lines.remove(0, m_lines.size() - maxLines);
}

void MelvoraIssueLog::add(const Log &entry)
{
    const QString line = stamp() + u" ["_s + enumName(entry.logLevel) + u"] "_s + redactSecrets(entry.payload);
    m_lines.append(line);
    trim();
    m_pending.append(line);
    // Until the file is known nothing is written: the unwritten lines are
    // bounded like the remembered ones.
    if (!m_fileKnown && m_pending.size() > maxLines)
        m_pending.remove(0, m_pending.size() - maxLines);
    // Armed only when no timer runs, so the first line of a burst sets the moment of writing and
    // later ones do not postpone it.
    if (!m_flushTimer)
        m_flushTimer = m_clock.singleShot(flushDelay, [this] { flush(); });
}

void MelvoraIssueLog::flush()
{
    // Cleared even when nothing can be written yet, so that the next add() arms a new timer.
    m_flushTimer.reset();
    if (!m_fileKnown || m_pending.isEmpty())
        return;
    const QByteArray text = (m_pending.join(u'\n') + u'\n').toUtf8();
    m_pending.clear();
    QFile file(filePath());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    file.setPermissions(ownerOnly);
    if (file.write(text) != text.size() || !file.flush())
        return;
    const qint64 length = file.size();
    file.close();
    // Appending only makes the file grow. Past 1 MiB it is replaced by m_lines, at most 800 lines,
    // which already hold the ones just appended.
    if (length <= rewriteAbove)
        return;
    // The rewrite replaces the file whole or not at all.
    QSaveFile rewrite(filePath());
    if (!rewrite.open(QIODevice::WriteOnly))
        return;
    rewrite.setPermissions(ownerOnly);
    rewrite.write((m_lines.join(u'\n') + u'\n').toUtf8());
    if (!rewrite.commit())
        return;
}

void MelvoraIssueLog::load()
{
    if (m_loaded)
        return;
    m_loaded = true;
    // Set before the file is opened, so a missing or unreadable one does not stop flush() from
    // writing later.
    m_fileKnown = true;
    QFile file(filePath());
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return;
    const QDateTime cutoff = m_clock.now().addSecs(-std::chrono::seconds(keptFor).count());
    QStringList kept;
    for (const QString &line : lastLines(file, maxLines)) {
        const auto time = stampOf(line);
        // A line without a readable time is dropped here, while recent() keeps it.
        if (time && *time > cutoff)
            kept.append(line);
    }
    // Lines added before load() are newer than the file's, so they go behind them, and trim() cuts
    // the oldest from the front.
    m_lines = kept + m_lines;
    trim();
}

QStringList MelvoraIssueLog::recent() const
{
    const QDateTime cutoff = m_clock.now().addSecs(-std::chrono::seconds(keptFor).count());
    QStringList result;
    for (const QString &line : m_lines) {
        const auto time = stampOf(line);
        if (!time || *time > cutoff)
            result.append(line);
    }
    return result;
}

void MelvoraIssueLog::recordSubscriptionFetch(const QString &label, bool ok, const QString &detail)
{
    QString entry = stamp() + u' ' + label + u' ' + (ok ? u"成功"_s : u"失败"_s);
    if (!detail.isEmpty())
        entry += u" · "_s + detail;
    m_fetchLog.append(entry);
    if (m_fetchLog.size() > maxFetchEntries)
        m_fetchLog.remove(0, m_fetchLog.size() - maxFetchEntries);
}
