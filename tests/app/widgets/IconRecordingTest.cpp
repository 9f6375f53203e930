/*
 * Checks that an icon downloaded over HTTP gets one row in the icon records, and that showing it
 * again from the cache adds neither a row nor a request. The fixture joins a test server, an HTTP
 * client, a file cache and an SQLite file, with IconRecordingSource on top of cache and DAO. The
 * row may appear after the icon has its file, so the test polls for each in turn.
 */
#include "AppWidgetTest.h"
#include "RunTask.h"

#include <QBuffer>
#include <QImage>
#include <QTemporaryDir>

#include "TestHttpServer.h"
#include "Wait.h"
#include "common/CommonPrint.h"
#include "database/Database.h"
#include "database/IconRecordsDao.h"
#include "network/FileCache.h"
#include "network/HttpClient.h"
#include "widgets/IconRecordingSource.h"
#include "widgets/TargetIcon.h"

using namespace Qt::StringLiterals;

namespace
{
    class IconRecordingTest : public AppWidgetTest
    {
    protected:
        qsizetype recordsMatching(const QString &text)
        {
            // A failed query gives -1, so it cannot be taken for a search without matches.
            const auto rows = runTask(dao->query(text));
            return rows ? rows->size() : -1;
        }

        void SetUp() override
        {
            AppWidgetTest::SetUp();
            ASSERT_TRUE(dir.isValid());
            QImage image(4, 4, QImage::Format_ARGB32);
            image.fill(Qt::blue);
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            image.save(&buffer, "PNG");
            server.route(u"/icon.png"_s, TestHttpResponse::ok(png).withHeader("Content-Type", "image/png"));
            database = std::make_unique<Database>(dir.filePath(u"database.sqlite"_s));
            dao = std::make_unique<IconRecordsDao>(*database);
            cache = std::make_unique<FileCache>(dir.filePath(u"cache"_s), client);
            source = std::make_unique<IconRecordingSource>(*cache, *dao, print);
        }

        void TearDown() override
        {
            // Taken down in the reverse order of building, because each object was given
            // references to those made before it. The database is gone before the temporary
            // directory is removed.
            source.reset();
            cache.reset();
            dao.reset();
            database.reset();
            AppWidgetTest::TearDown();
        }

        QTemporaryDir dir;
        QByteArray png;
        TestHttpServer server;
        HttpClient client;
        QStringList console;
        CommonPrint print { [this](const QString &line) { console.append(line); } };
        std::unique_ptr<Database> database;
        std::unique_ptr<IconRecordsDao> dao;
        std::unique_ptr<FileCache> cache;
        std::unique_ptr<IconRecordingSource> source;
    };

    TEST_F(IconRecordingTest, aDownloadedIconIsRecordedOnceAndTheCachedOneNotAgain)
    {
        const QString url = server.url(u"/icon.png"_s).toString();
        {
            // The first icon is destroyed with this scope, so the second one has to get its file
            // from the cache.
            CommonTargetIcon icon(source.get(), url);
            ASSERT_TRUE(TestWait::until([&] { return !icon.cacheWidget()->currentFile().isEmpty(); }));
            ASSERT_TRUE(TestWait::until([&] { return recordsMatching(u"icon.png"_s) == 1; }));
        }
        CommonTargetIcon again(source.get(), url);
        ASSERT_TRUE(TestWait::until([&] { return !again.cacheWidget()->currentFile().isEmpty(); }));
        // Gives a second recording, if one was started, a chance to run before the rows are
        // counted.
        QCoreApplication::processEvents();
        EXPECT_EQ(recordsMatching(u"icon.png"_s), 1);
        EXPECT_EQ(server.requests(u"/icon.png"_s).size(), 1);
        EXPECT_EQ(console.filter(u"The icon has been recorded: "_s + url).size(), 1);
    }
}
