/*
 * Exercises the updater from the vetting of an offered link to a verified file on disk. The
 * vetting tests call plain functions on URLs, hashes and Content-Range text. The fixture's tests
 * run UpdateDownload against a local TestDownloadServer, where queued entries shape the answers in
 * turn and later requests get the default one, so a test queues before it runs. Bytes gather in a
 * ".part" side file beside the target, which a further attempt either resumes by range or
 * replaces. A fake clock drives the back-off waits, so it has to be advanced for a retry to
 * happen.
 */
#include "melvora/MelvoraUpdateDownload.h"

#include "network/UpdateManifest.h"

#include "FakeClock.h"
#include "RunTask.h"
#include "TestDownloadServer.h"
#include "json/Json.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using testing::ElementsAre;
using testing::HasSubstr;

namespace
{
    constexpr qint64 mib = 1024 * 1024;

    // The letters step by 7 and also shift by one at each 4096-byte block: byte 0 is 'a', byte 1
    // is 'h', and byte 4096 is 'v' (28673 % 26 = 21). Without the block term the text would repeat
    // every 26 bytes, and a resumed piece written 26 bytes off could pass unnoticed.
    QByteArray fileOf(qint64 size, char seed = 'a')
    {
        // Leaving the bytes unset is fine because the loop writes each one.
        QByteArray bytes(size, Qt::Uninitialized);
        for (qint64 i = 0; i < size; ++i)
            bytes[i] = static_cast<char>(seed + (i * 7 + i / 4096) % 26);
        return bytes;
    }

    // Gives 64 lower-case hex digits, the same form that vetting returns and the log prints.
    QString sha(const QByteArray &bytes)
    {
        return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    }

    TEST(UpdateVetting, AcceptsOnlyHashedHttpsDownloadsFromTheTwoHosts)
    {
        const QStringList hosts = UpdateManifestConfig::defaultDownloadHosts();
        // Guards the at(0) and at(1) calls below.
        ASSERT_EQ(hosts.size(), 2);
        const QString digest = u"ab"_s.repeated(32);
        // The url and sha are Json rather than text so that a case can hold a number or null, as a
        // manifest might.
        struct Case
        {
            const char *name;
            Json url;
            Json sha;
            bool offered;
        };
        // The query and fragment are there to show that vetting hands the address on unchanged.
        const QString first = u"https://"_s + hosts.at(0) + u"/Melvora-2.0.dmg?x=1#f"_s;
        // Each refused case departs from the plain one in a single respect. The hash ending in "g"
        // still has 64 characters, so only its alphabet is wrong. Hosts must match exactly, so a
        // "cdn." prefix is refused, and an explicit port passes when it is 443 but not when it is
        // 8443.
        const Case cases[] = {
            { "plain", Json(first), Json(digest), true },
            { "upper-case hash with blanks", Json(first), Json(QString(u"  "_s + digest.toUpper() + u" "_s)), true },
            { "port 443", Json(QString(u"https://"_s + hosts.at(1) + u":443/M.dmg"_s)), Json(digest), true },
            { "63 digits", Json(first), Json(digest.left(63)), false },
            { "letter beyond f", Json(first), Json(QString(digest.left(63) + u"g"_s)), false },
            { "no hash", Json(first), Json(), false },
            { "http", Json(QString(u"http://"_s + hosts.at(0) + u"/M.dmg"_s)), Json(digest), false },
            { "user info", Json(QString(u"https://me@"_s + hosts.at(0) + u"/M.dmg"_s)), Json(digest), false },
            { "port 8443", Json(QString(u"https://"_s + hosts.at(0) + u":8443/M.dmg"_s)), Json(digest), false },
            { "other host", Json(u"https://melvora.example/M.dmg"_s), Json(digest), false },
            { "subdomain", Json(QString(u"https://cdn."_s + hosts.at(0) + u"/M.dmg"_s)), Json(digest), false },
            { "not text", Json(3), Json(digest), false },
        };
        for (const Case &c : cases) {
            const auto vetted = vetUpdateDownload(c.url, c.sha, hosts);
            EXPECT_EQ(vetted.has_value(), c.offered) << c.name;
            if (vetted) {
                // The hash comes back trimmed and in lower case, whichever way the manifest wrote
                // it.
                EXPECT_EQ(vetted->sha256, digest) << c.name;
                EXPECT_EQ(vetted->url, c.url.get<QString>().trimmed()) << c.name;
            }
        }
    }

    TEST(UpdateVetting, CandidatesAddTheOtherHostsInListOrder)
    {
        const QStringList hosts { u"dl.melvora.com"_s, u"download.melvora.com"_s };
        // The address's own host leads even though it is second in the list; the mirror keeps the
        // path and query and differs in the host alone.
        EXPECT_THAT(updateDownloadCandidates(u"https://download.melvora.com/a/M.dmg?v=2"_s, hosts),
            ElementsAre(
                QUrl(u"https://download.melvora.com/a/M.dmg?v=2"_s), QUrl(u"https://dl.melvora.com/a/M.dmg?v=2"_s)));
        // A host outside the list gets no mirrors.
        EXPECT_THAT(updateDownloadCandidates(u"https://elsewhere.example/M.dmg"_s, hosts),
            ElementsAre(QUrl(u"https://elsewhere.example/M.dmg"_s)));
        // Even text that is no URL yields one candidate, not an empty list.
        EXPECT_THAT(updateDownloadCandidates(u"::not a url"_s, hosts), testing::SizeIs(1));
    }

    TEST(UpdateVetting, ContentRangeParsing)
    {
        struct Case
        {
            std::optional<QString> value;
            std::optional<UpdateContentRange> range;
        };
        // Only the start and the total are kept: "bytes 10-19/20" becomes {10, 20}, and the 19 is
        // dropped. A "*" empties its own half alone, while a missing "/total" or a unit other than
        // bytes rejects the whole value.
        const Case cases[] = {
            { std::nullopt, std::nullopt },
            { u"bytes 10-19/20"_s, UpdateContentRange { 10, 20 } },
            { u" bytes 0-0/*  "_s, UpdateContentRange { 0, std::nullopt } },
            { u"bytes */300"_s, UpdateContentRange { std::nullopt, 300 } },
            { u"bytes 1-2"_s, std::nullopt },
            { u"items 1-2/3"_s, std::nullopt },
        };
        for (const Case &c : cases)
            EXPECT_EQ(parseUpdateContentRange(c.value), c.range) << c.value.value_or(u"(none)"_s).toStdString();
    }

    class UpdateDownloadTest : public testing::Test
    {
    protected:
        UpdateDownloadTest()
        {
            // Twice the minimum length used in request(), so a drop after one MiB leaves exactly
            // half to fetch.
            content = fileOf(2 * mib);
            server = std::make_unique<TestDownloadServer>(content);
            target = dir.filePath(u"melvora-update.dmg"_s);
        }

        // The hash is taken from content at the moment of the call, so a test that changes content
        // has to do so before it calls this.
        UpdateDownload::Request request(const QUrl &url)
        {
            UpdateDownload::Request r;
            // Cancelling the fixture's token later has to reach the download;
            // CancellingDuringTheBackOffSendsNothingMore depends on it.
            r.cancel = cancel;
            r.expectedSha256 = sha(content);
            r.targetPath = target;
            r.url = url.toString();
            r.minLength = mib;
            r.log = [this](const QString &line) { logged.append(line); };
            r.progress = [this](qint64 received, qint64 total) { progress.append({ received, total }); };
            return r;
        }

        /// Runs the download, letting the back-off waits pass at once.
        tl::expected<QString, UpdateDownloadFailure> run(UpdateDownload::Request r, QStringList hosts = {})
        {
            // By default the list holds only the main server's host, so there is no mirror to fall
            // back on.
            UpdateDownload download(client, hosts.isEmpty() ? QStringList { u"127.0.0.1"_s } : hosts, clock);
            TaskProbe<tl::expected<QString, UpdateDownloadFailure>> probe(download.run(std::move(r)));
            const bool ended = TestWait::until([&] {
                // Time moves on with each poll, not once up front, because a wait starts only
                // after an attempt has failed over a real socket. A one-second wait needs at least
                // four polls.
                clock.advance(std::chrono::milliseconds(250));
                return probe.done();
            });
            // EXPECT is used because gtest's ASSERT macros return void, which this function
            // cannot; the early return then avoids reading a result that does not exist yet.
            EXPECT_TRUE(ended);
            if (!ended)
                return tl::unexpected(UpdateDownloadFailure {});
            return probe.result();
        }

        [[nodiscard]] QByteArray targetBytes() const
        {
            // A missing target reads as empty, so comparing it with content fails instead of
            // stopping the test.
            QFile file(target);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        }

        QTemporaryDir dir;
        QByteArray content;
        std::unique_ptr<TestDownloadServer> server;
        QString target;
        HttpClient client;
        FakeClock clock;
        CancelToken cancel;
        QStringList logged;
        // Pairs of received and total bytes; the total is -1 when it is unknown.
        QList<std::pair<qint64, qint64>> progress;
    };

    TEST_F(UpdateDownloadTest, DropAtHalfResumesWithRangeAndIfRange)
    {
        server->queue({ .dropAfter = mib });
        const auto result = run(request(server->url()));
        ASSERT_TRUE(result) << result.error().text().toStdString();
        EXPECT_EQ(targetBytes(), content);
        EXPECT_FALSE(QFile::exists(target + u".part"_s));
        ASSERT_EQ(server->requests().size(), 2);
        // Compressed bytes would not line up with offsets in the file, which both the resume range
        // and the length checks count in.
        EXPECT_EQ(server->requests().at(0).acceptEncoding, "identity");
        EXPECT_TRUE(server->requests().at(0).range.isNull());
        // The first 1048576 bytes are offsets 0 to 1048575, so the resume asks from 1048576 on.
        EXPECT_EQ(server->requests().at(1).range, "bytes=1048576-");
        // If-Range ties the resume to the same file version: had the file changed, the server
        // would send it whole instead of a tail that does not fit the first half.
        EXPECT_EQ(server->requests().at(1).ifRange, server->etag());
        // Progress counts the bytes held from the first attempt too, so it ends at 2097152 and not
        // at the 1048576 fetched by the second.
        EXPECT_EQ(progress.last(), std::make_pair(2 * mib, 2 * mib));
        EXPECT_THAT(logged.join(u'\n').toStdString(), HasSubstr("network error after 1048576 bytes"));
        EXPECT_THAT(logged.last().toStdString(), HasSubstr("verified ok: 2097152 bytes, sha256 ok after 2 attempt(s)"));
    }

    TEST_F(UpdateDownloadTest, ServerIgnoringRangeRewritesFromTheStart)
    {
        server->queue({ .dropAfter = mib });
        // A full answer to a range request has to be written from byte 0. Appended to the 1 MiB
        // already held, it would make a 3 MiB file.
        server->queue({ .ignoreRange = true });
        const auto result = run(request(server->url()));
        ASSERT_TRUE(result) << result.error().text().toStdString();
        EXPECT_EQ(targetBytes(), content);
        EXPECT_EQ(server->requests().at(1).range, "bytes=1048576-");
    }

    TEST_F(UpdateDownloadTest, BadContentRangeRestartsFromZero)
    {
        server->queue({ .dropAfter = mib });
        // The answer claims to start at 1048586 instead of 1048576; writing it would leave the
        // file 10 bytes out of step, so what is held is dropped and the third request carries no
        // range.
        server->queue({ .shiftRangeBy = 10 });
        const auto result = run(request(server->url()));
        ASSERT_TRUE(result) << result.error().text().toStdString();
        EXPECT_EQ(targetBytes(), content);
        ASSERT_EQ(server->requests().size(), 3);
        EXPECT_TRUE(server->requests().at(2).range.isNull());
        EXPECT_THAT(logged.join(u'\n').toStdString(), HasSubstr("attempt 2: bad content-range bytes 1048586-"));
    }

    TEST_F(UpdateDownloadTest, Answer416ForACompleteSideFileGoesToVerification)
    {
        // The answer promises a byte more than the file and breaks off: the
        // side file holds the whole file, and the range asked next is past it.
        server->queue({ .announceExtra = 1 });
        const auto result = run(request(server->url()));
        ASSERT_TRUE(result) << result.error().text().toStdString();
        EXPECT_EQ(targetBytes(), content);
        ASSERT_EQ(server->requests().size(), 2);
        // The file's last byte is at offset 2097151, so this range starts just past the end, which
        // is what a 416 reports.
        EXPECT_EQ(server->requests().at(1).range, "bytes=2097152-");
        // The 416 leads to verification within the same attempt, so no third request is made.
        EXPECT_THAT(logged.last().toStdString(), HasSubstr("after 2 attempt(s)"));
    }

    TEST_F(UpdateDownloadTest, Answer416ForAShortSideFileRestarts)
    {
        server->queue({ .dropAfter = mib });
        // The same status means something else here: with 1048576 of 2097152 bytes the side file
        // cannot be complete, so the download starts over instead of verifying.
        server->queue({ .rangeNotSatisfiable = true });
        const auto result = run(request(server->url()));
        ASSERT_TRUE(result) << result.error().text().toStdString();
        EXPECT_EQ(targetBytes(), content);
        ASSERT_EQ(server->requests().size(), 3);
        EXPECT_TRUE(server->requests().at(2).range.isNull());
        EXPECT_THAT(logged.join(u'\n').toStdString(), HasSubstr("attempt 2: 416 with have=1048576, restart"));
    }

    TEST_F(UpdateDownloadTest, ShortFileWithAKnownTotalKeepsItsSideFileForResume)
    {
        // The second answer ends early but cleanly: verification finds it
        // short of the range's total and keeps it.
        server->queue({ .dropAfter = mib });
        server->queue({ .sendOnly = mib / 2 });
        const auto result = run(request(server->url()));
        ASSERT_TRUE(result) << result.error().text().toStdString();
        EXPECT_EQ(targetBytes(), content);
        // 1048576 bytes from the first answer plus 524288 from the second make 1572864. Being
        // short is mended by fetching more, so the side file stays and the third request goes on
        // from there, unlike after a hash mismatch.
        EXPECT_THAT(logged.join(u'\n').toStdString(),
            HasSubstr("attempt 2/3 verify failed: lengthMismatch length=1572864 expected=2097152"));
        EXPECT_EQ(server->requests().at(2).range, "bytes=1572864-");
    }

    TEST_F(UpdateDownloadTest, TooSmallFailsEvenWithTheRightHash)
    {
        // One byte below the request's minLength. The server's file and the expected hash both
        // change before the run, so size is the only thing wrong.
        content = fileOf(mib - 1);
        server->setContent(content);
        const auto result = run(request(server->url()));
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().kind, UpdateDownloadFailure::Kind::exhausted);
        EXPECT_EQ(result.error().lastFailure, UpdateVerifyStatus::tooSmall);
        // The lastError is null because each transfer went through; verification is what failed.
        EXPECT_EQ(result.error().text(),
            u"UpdateDownloadException(attempts: 3, lastFailure: UpdateVerifyStatus.tooSmall, lastError: null)"_s);
        EXPECT_FALSE(QFile::exists(target));
        EXPECT_FALSE(QFile::exists(target + u".part"_s));
    }

    TEST_F(UpdateDownloadTest, HashMismatchDeletesTheSideFileEachAttempt)
    {
        UpdateDownload::Request r = request(server->url());
        // A well-formed digest that does not match, so verification goes as far as hashing the
        // file.
        r.expectedSha256 = u"00"_s.repeated(32);
        const auto result = run(r);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().lastFailure, UpdateVerifyStatus::sha256Mismatch);
        ASSERT_EQ(server->requests().size(), 3);
        // A file of the right length with a wrong hash cannot be mended by appending, so each
        // attempt starts from byte 0 and none sends a range.
        for (const TestDownloadRequest &sent : server->requests())
            EXPECT_TRUE(sent.range.isNull());
        EXPECT_THAT(logged.at(0).toStdString(),
            HasSubstr("attempt 1/3 verify failed: sha256Mismatch length=2097152 expected=2097152 sha256="
                + sha(content).toStdString()));
        EXPECT_FALSE(QFile::exists(target + u".part"_s));
    }

    TEST_F(UpdateDownloadTest, DuplicateHeadersAndRefusedStatusesAreNetworkErrors)
    {
        // The two bad answers use up two of the three attempts, and the third gets the default
        // answer and succeeds.
        server->queue({ .duplicateEtag = true });
        server->queue({ .status = 503 });
        const auto result = run(request(server->url()));
        ASSERT_TRUE(result) << result.error().text().toStdString();
        const QString lines = logged.join(u'\n');
        EXPECT_THAT(lines.toStdString(), HasSubstr("attempt 1/3 network error"));
        EXPECT_THAT(lines.toStdString(), HasSubstr("attempt 2/3 network error"));
    }

    TEST_F(UpdateDownloadTest, GzipLabelLeavesTheTotalUnknown)
    {
        server->queue({ .gzipLabel = true });
        const auto result = run(request(server->url()));
        ASSERT_TRUE(result) << result.error().text().toStdString();
        ASSERT_FALSE(progress.isEmpty());
        // With a content encoding announced, the stated length need not be the file's length, so
        // the total is reported as -1; the hash still decides whether the file is good.
        EXPECT_EQ(progress.last().second, -1);
    }

    TEST_F(UpdateDownloadTest, ThreeFailuresTryTheMirrorAfreshOnce)
    {
        // The mirror listens on the main server's port because a mirror address differs from the
        // original in its host alone.
        auto mirror = std::make_unique<TestDownloadServer>(content, u"127.0.0.2"_s, server->port());
        if (!mirror->isListening())
            GTEST_SKIP() << "127.0.0.2 is not usable here";
        // Set as the default, not queued, so that all three attempts on this host break off.
        server->setDefault({ .dropAfter = mib / 2 });
        const auto result = run(request(server->url()), { u"127.0.0.1"_s, u"127.0.0.2"_s });
        ASSERT_TRUE(result) << result.error().text().toStdString();
        EXPECT_EQ(targetBytes(), content);
        EXPECT_EQ(server->requests().size(), 3);
        ASSERT_EQ(mirror->requests().size(), 1);
        // Nothing carries over between hosts: the mirror is asked for the whole file although the
        // first host had sent part of it.
        EXPECT_TRUE(mirror->requests().at(0).range.isNull());
        const QStringList mirrorLines = logged.filter(u"try mirror"_s);
        ASSERT_EQ(mirrorLines.size(), 1);
        EXPECT_THAT(mirrorLines.at(0).toStdString(),
            HasSubstr(
                "[update] 127.0.0.1 failed (UpdateDownloadException(attempts: 3, lastFailure: null, lastError: "));
        EXPECT_THAT(mirrorLines.at(0).toStdString(), HasSubstr("), try mirror 127.0.0.2"));
    }

    TEST_F(UpdateDownloadTest, CancellingDuringTheBackOffSendsNothingMore)
    {
        server->queue({ .dropAfter = mib });
        // Driven by hand instead of through run(), whose polling would advance the clock and let
        // the retry start before the cancel.
        UpdateDownload download(client, { u"127.0.0.1"_s }, clock);
        TaskProbe<tl::expected<QString, UpdateDownloadFailure>> probe(download.run(request(server->url())));
        // The first log line marks the end of the broken attempt.
        ASSERT_TRUE(TestWait::until([&] { return logged.size() == 1; }));
        // The first attempt broke off; the download now waits a second.
        cancel.cancel();
        // Five seconds go well past the one-second wait, so a download that ignored the cancel
        // would send its second request here.
        clock.advance(std::chrono::seconds(5));
        ASSERT_TRUE(probe.wait());
        ASSERT_FALSE(probe.result());
        EXPECT_EQ(probe.result().error().kind, UpdateDownloadFailure::Kind::cancelled);
        EXPECT_EQ(server->requests().size(), 1);
        EXPECT_FALSE(QFile::exists(target));
    }

    TEST_F(UpdateDownloadTest, VerifyTable)
    {
        const QString path = dir.filePath(u"f.bin"_s);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        // Closing flushes the buffer; otherwise verification could read a shorter file.
        file.close();
        struct Case
        {
            const char *name;
            std::optional<qint64> length;
            QString sha256;
            std::optional<qint64> minimum;
            UpdateVerifyStatus status;
            bool hashed;
        };
        // Both length checks come before hashing, so a wrong or too small length reports no hash.
        // A length of 0 counts as unknown, not as a mismatch, and an expected hash that is not a
        // SHA-256 digest skips the hash step with status ok. The minimum of 3 MiB is above the 2
        // MiB file.
        const Case cases[] = {
            { "all good", content.size(), sha(content), mib, UpdateVerifyStatus::ok, true },
            { "length differs", content.size() + 1, sha(content), std::nullopt, UpdateVerifyStatus::lengthMismatch,
                false },
            { "unknown length", 0, sha(content), std::nullopt, UpdateVerifyStatus::ok, true },
            { "too small", std::nullopt, sha(content), 3 * mib, UpdateVerifyStatus::tooSmall, false },
            { "no usable hash", std::nullopt, u"xyz"_s, std::nullopt, UpdateVerifyStatus::ok, false },
            { "hash differs", std::nullopt, u"0"_s.repeated(64), std::nullopt, UpdateVerifyStatus::sha256Mismatch,
                true },
        };
        for (const Case &c : cases) {
            const UpdateVerifyResult result = runTask(verifyUpdateFile(path, c.length, c.sha256, c.minimum));
            EXPECT_EQ(result.status, c.status) << c.name;
            // The real file size is reported for each outcome, whatever length was expected.
            EXPECT_EQ(result.length, content.size()) << c.name;
            EXPECT_EQ(result.sha256.has_value(), c.hashed) << c.name;
        }
    }
}
