/*
 * Exercises MelvoraIssueLog, which stamps and redacts messages, remembers the newest 800 and
 * writes them to a file after a delay. A log on a temporary folder is fed through add() and then
 * examined through recent(), pendingCount() or the file itself. The delayed write depends on the
 * fake clock, so a test triggers it by advancing that clock past the five seconds. Nothing reaches
 * the file before load() has run; lines added earlier wait in memory.
 */
#include "melvora/MelvoraIssueLog.h"

#include "FakeClock.h"

#include <QFile>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using testing::HasSubstr;
using testing::Not;

namespace
{
    // The 1999 time is a decoy: the tests expect the time of the fake clock in the line, so a log
    // that copied dateTime would fail.
    Log warning(const QString &text)
    {
        return Log { .logLevel = LogLevel::warning, .payload = text, .dateTime = u"1999-01-01 00:00:00"_s };
    }

    class IssueLogTest : public testing::Test
    {
    protected:
        // Month, day, hour, minute and second are all single digits, so a stamp without zero
        // padding would not match "2025-03-07 09:05:02".
        IssueLogTest()
            : clock(QDateTime(QDate(2025, 3, 7), QTime(9, 5, 2)))
        {
        }

        // A missing file and an empty one both give an empty array, so an isEmpty() check passes
        // for either.
        [[nodiscard]] QByteArray fileBytes() const
        {
            QFile file(dir.path() + u"/melvora-issues.log"_s);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        }

        void writeFile(const QByteArray &bytes) const
        {
            QFile file(dir.path() + u"/melvora-issues.log"_s);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(bytes);
        }

        QTemporaryDir dir;
        FakeClock clock;
    };

    TEST_F(IssueLogTest, LinesCarryTheLocalTimeLevelAndRedactedText)
    {
        MelvoraIssueLog log(dir.path(), clock);
        log.add(warning(u"GET https://x.example/s/abcdef123456 Authorization: Bearer sekret-value"_s));
        log.add(Log { .logLevel = LogLevel::error, .payload = u"boom"_s, .dateTime = {} });
        ASSERT_EQ(log.recent().size(), 2);
        const QString first = log.recent().at(0);
        EXPECT_TRUE(first.startsWith(u"2025-03-07 09:05:02 [warning] "_s)) << first.toStdString();
        EXPECT_THAT(first.toStdString(), Not(HasSubstr("sekret-value")));
        EXPECT_THAT(first.toStdString(), HasSubstr("***"));
        EXPECT_EQ(log.recent().at(1), u"2025-03-07 09:05:02 [error] boom"_s);
    }

    TEST_F(IssueLogTest, The801stLinePushesOutTheOldest)
    {
        MelvoraIssueLog log(dir.path(), clock);
        for (int i = 1; i <= 801; ++i)
            log.add(warning(u"line %1"_s.arg(i)));
        const QStringList recent = log.recent();
        ASSERT_EQ(recent.size(), 800);
        EXPECT_TRUE(recent.first().endsWith(u"line 2"_s));
        EXPECT_TRUE(recent.last().endsWith(u"line 801"_s));
    }

    TEST_F(IssueLogTest, ABurstIsWrittenOnceFiveSecondsAfterItsFirstLine)
    {
        MelvoraIssueLog log(dir.path(), clock);
        log.load();
        log.add(warning(u"a"_s));
        clock.advance(std::chrono::milliseconds(400));
        log.add(warning(u"b"_s));
        clock.advance(std::chrono::milliseconds(400));
        log.add(warning(u"c"_s));
        // 400 + 400 + 4100 is 4900 ms after "a", still too early; the next 100 ms complete the
        // five seconds. If each new line restarted the delay, "c" at 800 ms would push the write
        // to 5800 ms and the file would still be empty.
        clock.advance(std::chrono::milliseconds(4100));
        EXPECT_TRUE(fileBytes().isEmpty());
        clock.advance(std::chrono::milliseconds(100));
        const QList<QByteArray> lines = fileBytes().split('\n');
        // Three lines each ending in a newline split into four pieces, the last one empty.
        ASSERT_EQ(lines.size(), 4);
        EXPECT_TRUE(lines.at(0).endsWith("[warning] a"));
        EXPECT_TRUE(lines.at(2).endsWith("[warning] c"));
        EXPECT_EQ(log.pendingCount(), 0);
        // Masking leaves just the group and other read bits, which must both be clear; the owner's
        // bits are not examined.
        EXPECT_EQ(QFile(dir.path() + u"/melvora-issues.log"_s).permissions()
                & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
            QFileDevice::Permissions());
    }

    TEST_F(IssueLogTest, LinesBeforeLoadWaitAndAreBounded)
    {
        MelvoraIssueLog log(dir.path(), clock);
        for (int i = 0; i < 900; ++i)
            log.add(warning(u"early %1"_s.arg(i)));
        clock.advance(std::chrono::seconds(6));
        EXPECT_FALSE(QFile::exists(log.filePath()));
        // Of "early 0" to "early 899" the oldest 100 are dropped while waiting, which is why the
        // file later starts with "early 100". The line added after load() joins the 800 without
        // displacing one, giving 801.
        EXPECT_EQ(log.pendingCount(), 800);
        log.load();
        log.add(warning(u"late"_s));
        clock.advance(std::chrono::seconds(6));
        const QList<QByteArray> lines = fileBytes().trimmed().split('\n');
        ASSERT_EQ(lines.size(), 801);
        EXPECT_TRUE(lines.first().endsWith("early 100"));
    }

    // The limit is exclusive: a file of exactly 1048576 bytes after the append stays as it is, one
    // byte more triggers the rewrite.
    TEST_F(IssueLogTest, OnlyAFileAbove1MiBIsRewrittenToTheRememberedLines)
    {
        struct Case
        {
            const char *name;
            qint64 afterAppend;
            bool rewritten;
        };
        const Case cases[] = { { "exactly 1 MiB", 1024 * 1024, false }, { "one byte more", 1024 * 1024 + 1, true } };
        for (const Case &c : cases) {
            QTemporaryDir own;
            MelvoraIssueLog log(own.path(), clock);
            log.load();
            log.add(warning(u"x"_s));
            // Measured in UTF-8 bytes, newline included, because the filler must leave exactly
            // this much room for the pending line.
            const QByteArray appended = (log.recent().last() + u'\n').toUtf8();
            QFile file(log.filePath());
            // The filler is written after load(), so it is never remembered. A rewrite therefore
            // leaves the single line "x", and its size tells the two outcomes apart.
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(c.afterAppend - appended.size(), 'p'));
            file.close();
            clock.advance(std::chrono::seconds(5));
            const qint64 size = QFileInfo(log.filePath()).size();
            if (c.rewritten)
                EXPECT_EQ(size, appended.size()) << c.name;
            else
                EXPECT_EQ(size, c.afterAppend) << c.name;
        }
    }

    TEST_F(IssueLogTest, ReloadKeepsLinesOfTheLast48HoursFromTheLast800)
    {
        const auto at = [this](std::chrono::hours ago) {
            return clock.now().addSecs(-std::chrono::seconds(ago).count()).toString(u"yyyy-MM-dd HH:mm:ss"_s).toUtf8();
        };
        QByteArray file;
        file += at(std::chrono::hours(49)) + " [warning] too old\n";
        // Exactly 48 hours counts as too old. The two lines without a leading time stamp are
        // dropped as well, so "kept" is the sole survivor from the file.
        file += at(std::chrono::hours(48)) + " [warning] at the cut-off\n";
        file += at(std::chrono::hours(47)) + " [warning] kept\nsecond physical line\n";
        file += "garbage\n";
        writeFile(file);
        MelvoraIssueLog log(dir.path(), clock);
        // Added before load() on purpose: the lines from the file must go in front of it, not
        // after it.
        log.add(warning(u"this run"_s));
        log.load();
        const QStringList recent = log.recent();
        ASSERT_EQ(recent.size(), 2);
        EXPECT_TRUE(recent.at(0).endsWith(u"kept"_s));
        EXPECT_TRUE(recent.at(1).endsWith(u"this run"_s));
    }

    TEST_F(IssueLogTest, ReloadReadsOnlyTheLast800PhysicalLines)
    {
        QByteArray file;
        const QByteArray now = clock.now().toString(u"yyyy-MM-dd HH:mm:ss"_s).toUtf8();
        for (int i = 0; i < 1000; ++i)
            file += now + " [warning] n" + QByteArray::number(i) + "\n";
        writeFile(file);
        MelvoraIssueLog log(dir.path(), clock);
        log.load();
        const QStringList recent = log.recent();
        ASSERT_EQ(recent.size(), 800);
        // Of n0 to n999 the last 800 start at n200. The empty piece behind the final newline must
        // not use up a place, or the list would start at n201.
        EXPECT_TRUE(recent.first().endsWith(u"n200"_s));
    }

    TEST_F(IssueLogTest, MultiLineMessagesStayOneRememberedLine)
    {
        MelvoraIssueLog log(dir.path(), clock);
        log.load();
        log.add(warning(u"one\ntwo\nthree"_s));
        EXPECT_EQ(log.recent().size(), 1);
        clock.advance(std::chrono::seconds(5));
        // A second log on the same folder reads what the first one has just written. The entry it
        // restores ends at "one", since text after a line break does not come back as an entry of
        // its own.
        MelvoraIssueLog again(dir.path(), clock);
        again.load();
        ASSERT_EQ(again.recent().size(), 1);
        EXPECT_TRUE(again.recent().at(0).endsWith(u"[warning] one"_s));
    }

    TEST_F(IssueLogTest, SubscriptionFetchLogKeepsThirtyEntries)
    {
        MelvoraIssueLog log(dir.path(), clock);
        log.recordSubscriptionFetch(u"p0.example"_s, true, u"512B"_s);
        // An empty size text also drops the " · " separator, as the expected failure line shows.
        log.recordSubscriptionFetch(u"p1.example"_s, false, QString());
        EXPECT_EQ(log.subscriptionFetchLog().at(0), u"2025-03-07 09:05:02 p0.example 成功 · 512B"_s);
        EXPECT_EQ(log.subscriptionFetchLog().at(1), u"2025-03-07 09:05:02 p1.example 失败"_s);
        // Together with p0 and p1 this makes 31 entries, so p0 falls out and p1 becomes the first.
        for (int i = 2; i <= 30; ++i)
            log.recordSubscriptionFetch(u"p%1.example"_s.arg(i), false, u"x"_s);
        ASSERT_EQ(log.subscriptionFetchLog().size(), 30);
        EXPECT_THAT(log.subscriptionFetchLog().first().toStdString(), HasSubstr("p1.example"));
    }
}
