/*
 * Runs a disk-backed file cache against a local HTTP server, with time taken from a clock that the
 * tests move by hand, so expiry needs no waiting. Most tests register a route, then call a fixture
 * helper that opens one stream, waits for its end and returns what arrived in order. The server's
 * request count then tells a cached answer from a fetched one. The size-limit and
 * vanished-listener tests call the cache directly instead.
 */
#include "network/FileCache.h"

#include "FakeClock.h"
#include "RunTask.h"
#include "TestFiles.h"
#include "TestHttpServer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using TestFiles::readFile;

namespace
{
    // What one stream delivered.
    struct Delivery
    {
        QList<CachedFile> files;
        // Entry i holds the bytes of files[i] as read inside the callback, so a later rewrite of
        // the same path cannot change what was recorded.
        QList<QByteArray> contents;
        int downloaded = 0;
        bool closed = false;
    };

    class FileCacheTest : public testing::Test
    {
    protected:
        Delivery stream(const QUrl &url)
        {
            // Each callback holds its own reference, so a stream that ends after the wait below
            // has given up still writes to live memory.
            auto delivery = std::make_shared<Delivery>();
            cache.getFileStreamV2(
                url, &context,
                [delivery](const CachedFile &file) {
                    delivery->files.append(file);
                    delivery->contents.append(readFile(file.path));
                },
                [delivery] { ++delivery->downloaded; }, [delivery] { delivery->closed = true; });
            // Nothing arrives before the call has returned.
            EXPECT_TRUE(delivery->files.isEmpty());
            // The close callback marks the end of a stream. If it never comes, the test is marked
            // as failed but goes on with whatever was delivered so far.
            EXPECT_TRUE(TestWait::until([delivery] { return delivery->closed; }));
            return *delivery;
        }

        TestHttpServer server;
        HttpClient client;
        FakeClock clock;
        QTemporaryDir root;
        QString directory = root.filePath(u"cache/images"_s);
        // Members are built in declaration order, so the client, the clock and the directory must
        // stay above the cache that is built from them. The hour is the lifetime used when a
        // response states none.
        FileCache cache { directory, client, FileCache::Options { &clock, std::chrono::hours(1) } };
        QObject context;
    };

    TEST_F(FileCacheTest, MissingFileIsDownloadedOnceAndThenServedFromTheCache)
    {
        server.route(u"/icon.png"_s, TestHttpResponse::ok("PNG-1"));
        const QUrl url = server.url(u"/icon.png"_s);

        const Delivery first = stream(url);
        const Delivery second = stream(url);

        ASSERT_EQ(first.files.size(), 1);
        EXPECT_EQ(first.contents, QList<QByteArray> { "PNG-1" });
        EXPECT_EQ(first.downloaded, 1);
        EXPECT_TRUE(first.files.first().path.startsWith(directory));
        EXPECT_TRUE(first.files.first().path.endsWith(u".png"_s));
        // The route sets no Cache-Control header, so the one-hour option applies: now plus 3600
        // seconds. The clock stands still during the test, which allows an exact comparison.
        EXPECT_EQ(first.files.first().validTill, clock.now().toUTC().addSecs(3600));
        EXPECT_EQ(second.files, first.files);
        EXPECT_EQ(second.downloaded, 0);
        EXPECT_EQ(server.requestCount(u"/icon.png"_s), 1);
    }

    TEST_F(FileCacheTest, ExpiredFileIsEmittedThenReplacedByTheFreshOne)
    {
        // Numbers the bodies, so that the old file and its replacement can be told apart.
        int served = 0;
        server.route(u"/icon.svg"_s, [&served](const TestHttpRequest &) {
            ++served;
            return TestHttpResponse::ok("SVG-" + QByteArray::number(served))
                .withHeader("Cache-Control", "public, max-age=60");
        });
        const QUrl url = server.url(u"/icon.svg"_s);
        (void)stream(url);

        // One second past max-age=60. The default hour would still call the file valid, so this
        // also shows that the header takes precedence over the option.
        clock.advance(61s);
        const Delivery later = stream(url);

        EXPECT_EQ(later.contents, (QList<QByteArray> { "SVG-1", "SVG-2" }));
        // The refresh did send a request, but a stale file was there to show first, and in that
        // case the download callback stays silent.
        EXPECT_EQ(later.downloaded, 0);
        ASSERT_EQ(later.files.size(), 2);
        // The new lifetime counts from the refresh: fetched at 61 seconds, valid until 121.
        EXPECT_EQ(later.files.last().validTill, clock.now().toUTC().addSecs(60));
        EXPECT_EQ(served, 2);
    }

    TEST_F(FileCacheTest, OnlyHttpAndHttpsAddressesAreFetched)
    {
        // The file exists and is readable, so an empty delivery below comes from its scheme and
        // not from a missing file.
        const QString secret = root.filePath(u"secret.txt"_s);
        QFile file(secret);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("private");
        file.close();

        for (const QUrl &url :
            { QUrl::fromLocalFile(secret), QUrl(u"qrc:/icons/app.png"_s), QUrl(u"ftp://127.0.0.1/x.png"_s) }) {
            SCOPED_TRACE(url.toString().toStdString());
            // The helper waits for the close, so a refused address must still end its stream.
            const Delivery delivery = stream(url);
            EXPECT_TRUE(delivery.files.isEmpty());
            EXPECT_EQ(delivery.downloaded, 0);
        }
        // Passes whether the cache directory was never created or was created and left empty.
        EXPECT_TRUE(QDir(directory).isEmpty() || !QDir(directory).exists());
    }

    TEST_F(FileCacheTest, FailedDownloadClosesTheStreamWithoutAFile)
    {
        server.route(u"/gone.png"_s, TestHttpResponse::withStatus(404));

        const Delivery delivery = stream(server.url(u"/gone.png"_s));

        EXPECT_TRUE(delivery.files.isEmpty());
        EXPECT_EQ(delivery.downloaded, 0);
    }

    TEST_F(FileCacheTest, AnswerLargerThanTheLimitIsNotCached)
    {
        server.route(u"/huge.png"_s, TestHttpResponse::ok(QByteArray(3 * 1024 * 1024, 'x')));
        server.route(u"/small.png"_s, TestHttpResponse::ok(QByteArray(1024, 'x')));
        // 3 MiB is over the limit and 1 KiB is under it, so the small file shows that size makes
        // the difference.
        EXPECT_FALSE(runTask(cache.download(server.url(u"/huge.png"_s), u"huge"_s)));
        // The outer value is the lookup itself, which must succeed; the inner one is the record,
        // which must be absent.
        EXPECT_FALSE(cache.lookup(u"huge"_s).value().has_value());
        EXPECT_TRUE(runTask(cache.download(server.url(u"/small.png"_s), u"small"_s)));
    }

    TEST_F(FileCacheTest, UnreadableRecordCountsAsNothingCached)
    {
        server.route(u"/icon.png"_s, TestHttpResponse::ok("PNG"));
        const QUrl url = server.url(u"/icon.png"_s);
        (void)stream(url);
        // Damages only the JSON records and leaves the downloaded file in place. Without a
        // readable record that file must not be served.
        for (const QString &name : QDir(directory).entryList({ u"*.json"_s }, QDir::Files)) {
            QFile record(QDir(directory).filePath(name));
            ASSERT_TRUE(record.open(QIODevice::WriteOnly | QIODevice::Truncate));
            record.write("{broken");
        }

        const Delivery delivery = stream(url);

        EXPECT_EQ(delivery.contents, QList<QByteArray> { "PNG" });
        EXPECT_EQ(delivery.downloaded, 1);
        // One request filled the cache and one came after the damage. Had the loop found no record
        // to break, this would stay at 1.
        EXPECT_EQ(server.requestCount(u"/icon.png"_s), 2);
    }

    TEST_F(FileCacheTest, NothingIsDeliveredOnceTheListenerIsGone)
    {
        // The delay keeps the answer back long enough for the listener to be destroyed first.
        server.route(u"/icon.png"_s, TestHttpResponse::ok("PNG").delayed(50ms));
        auto listener = std::make_unique<QObject>();
        bool called = false;
        cache.getFileStreamV2(
            server.url(u"/icon.png"_s), listener.get(), [&called](const CachedFile &) { called = true; },
            [&called] { called = true; }, [&called] { called = true; });
        listener.reset();

        ASSERT_TRUE(TestWait::until([this] { return server.requestCount(u"/icon.png"_s) == 1; }));
        // Waiting for the record, stored under the address text, shows that the download finished
        // without its listener. Checking the flag earlier would prove nothing, as no callback
        // would have been due yet.
        ASSERT_TRUE(TestWait::until(
            [this] { return cache.lookup(server.url(u"/icon.png"_s).toString()).value().has_value(); }));
        EXPECT_FALSE(called);
    }
}
