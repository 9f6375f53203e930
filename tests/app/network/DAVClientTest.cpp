/*
 * Runs the WebDAV backup client against a local HTTP server that acts as the remote store, once
 * for each authentication scheme. A backup first creates the remote folder and then uploads the
 * archive; a restore downloads it to the local backup path. The tests then look at both ends: what
 * the server stored and which requests it saw, and what is left in the client's directories.
 * Failure tests place a known local archive first and check that it is unchanged afterwards. Time
 * limits are driven by a fake clock that is advanced only after the request has reached the
 * server.
 */
#include "network/DAVClient.h"

#include "FakeClock.h"
#include "InMemoryCredentialStore.h"
#include "LogCapture.h"
#include "RunTask.h"
#include "TestFiles.h"
#include "TestHttpServer.h"
#include "json/Json.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using TestFiles::readFile;

namespace
{
    // Not ASCII: the server expects UTF-8.
    const QString password = u"pässwörd-密码"_s;
    // Folder and default file name as the client builds them. The space and the non-ASCII letters
    // have to be percent-encoded in a request, so each test that uses the path also covers the
    // encoding.
    const QString remoteArchive = u"/美沃 melvora/backup.zip"_s;

    class DAVClientTest : public testing::TestWithParam<TestDavAccount::Scheme>
    {
    protected:
        // Runs before each test, so the server starts with the account but without folders or
        // archives.
        DAVClientTest()
        {
            server.serveWebDav({ "melvora", password.toUtf8(), GetParam() });
            // The work folder has to exist before the archive can be written into it.
            QDir().mkpath(QFileInfo(archive).absolutePath());
            EXPECT_TRUE(TestFiles::writeFile(archive, archiveBytes));
        }

        // The file name keeps its default, so the remote path ends in backup.zip. Pass another
        // secret to get a wrong or missing password.
        DAVProps props(const QString &secret = password) const
        {
            DAVProps result;
            result.uri = server.url(QString()).toString();
            result.user = u"melvora"_s;
            result.password = secret;
            return result;
        }

        // Must be declared before paths and archive, whose initialisers use it. Members are
        // destroyed in reverse order, so the directory also outlives them.
        QTemporaryDir root;
        AppPath paths { AppPath::Locations { root.filePath(u"home"_s), root.filePath(u"downloads"_s),
            root.filePath(u"tmp"_s), root.filePath(u"bundle"_s) } };
        QString archive = root.filePath(u"work/archive.zip"_s);
        // 200004 bytes: far below the default limits, but above the 64 KiB that the size test
        // sets.
        QByteArray archiveBytes = QByteArray("PK\x03\x04", 4) + QByteArray(200000, 'z');
        TestHttpServer server;
        LogCapture log { capturingAppLog };
    };

    TEST_P(DAVClientTest, PingBackupAndRestoreWithTheAccount)
    {
        DAVClient client(props(), paths);

        // awaitTask wraps the task's result in an optional that is empty if the task never
        // finished. The outer check thus means finished, the inner one successful.
        EXPECT_EQ(awaitTask(client.ping()), std::optional<bool>(true));
        const auto backedUp = awaitTask(client.backup(archive));
        ASSERT_TRUE(backedUp.has_value());
        ASSERT_TRUE(backedUp->has_value()) << backedUp->error().toString().toStdString();
        EXPECT_EQ(server.davFile(remoteArchive), std::optional<QByteArray>(archiveBytes));

        const auto restored = awaitTask(client.restore());
        ASSERT_TRUE(restored.has_value());
        ASSERT_TRUE(restored->has_value()) << restored->error().toString().toStdString();
        // Restore reports success without the data; the archive itself lands at the local backup
        // path.
        EXPECT_EQ(readFile(paths.backupFilePath()), archiveBytes);

        const QList<TestHttpRequest> requests = server.requests();
        ASSERT_FALSE(requests.isEmpty());
        // The ping comes first and asks for the root of the account with OPTIONS.
        EXPECT_EQ(requests.first().method, "OPTIONS");
        EXPECT_EQ(requests.first().path, u"/"_s);
        QList<QByteArray> authorized;
        for (const TestHttpRequest &request : requests) {
            EXPECT_EQ(request.header("accept-charset"), "utf-8");
            EXPECT_EQ(request.header("Content-Type"), "text/xml");
            // Counts only requests that carry credentials, since a request can also go out without
            // them, for instance before a digest challenge is known.
            if (request.hasHeader("Authorization"))
                authorized.append(request.method);
        }
        // A superset and not an exact list, because methods may repeat and the order does not
        // matter here.
        EXPECT_THAT(authorized,
            testing::IsSupersetOf(
                { QByteArray("OPTIONS"), QByteArray("MKCOL"), QByteArray("PUT"), QByteArray("GET") }));
        const auto mkcol = std::find_if(requests.cbegin(), requests.cend(),
            [](const TestHttpRequest &request) { return request.method == "MKCOL"; });
        // target is the raw request line form, unlike the decoded path: UTF-8 bytes and the space
        // are percent-encoded, and the folder ends with a slash.
        EXPECT_EQ(mkcol->target, "/%E7%BE%8E%E6%B2%83%20melvora/");
    }

    TEST_P(DAVClientTest, ExistingFolderAnswers405AndTheArchiveIsReplaced)
    {
        // MKCOL on a folder that already exists is answered with 405. The client has to take that
        // as success, or every backup after the first would fail.
        server.addDavFolder(u"/美沃 melvora"_s);
        server.setDavFile(remoteArchive, "older archive");
        DAVClient client(props(), paths);

        const auto backedUp = awaitTask(client.backup(archive));

        ASSERT_TRUE(backedUp.has_value());
        EXPECT_TRUE(backedUp->has_value());
        EXPECT_EQ(server.davFile(remoteArchive), std::optional<QByteArray>(archiveBytes));
    }

    TEST_P(DAVClientTest, WrongPasswordFailsPingAndBackupWithoutRetryingForever)
    {
        DAVClient client(props(u"wrong"_s), paths);

        EXPECT_EQ(awaitTask(client.ping()), std::optional<bool>(false));
        const auto backedUp = awaitTask(client.backup(archive));

        ASSERT_TRUE(backedUp.has_value());
        ASSERT_FALSE(backedUp->has_value());
        EXPECT_EQ(backedUp->error().kind, HttpErrorKind::Status);
        EXPECT_EQ(backedUp->error().statusCode, 401);
        // No folder was made, so the refused backup left nothing behind on the server.
        EXPECT_FALSE(server.hasDavFolder(u"/美沃 melvora"_s));
        // Four requests leave room for a first try and one answer to the challenge in both the
        // ping and the backup. More would mean that the client keeps repeating a refused password.
        EXPECT_LE(server.requests().size(), 4);
    }

    TEST_P(DAVClientTest, RestoreOfAMissingArchiveFailsAndKeepsTheLocalOne)
    {
        // Stands for an earlier backup, which a failed restore must not truncate or delete.
        ASSERT_TRUE(TestFiles::writeFile(paths.backupFilePath(), "good local backup"));
        DAVClient client(props(), paths);

        const auto restored = awaitTask(client.restore());

        ASSERT_TRUE(restored.has_value());
        ASSERT_FALSE(restored->has_value());
        EXPECT_EQ(restored->error().statusCode, 404);
        EXPECT_EQ(readFile(paths.backupFilePath()), "good local backup");
    }

    TEST_P(DAVClientTest, BrokenOffDownloadKeepsTheOldArchive)
    {
        ASSERT_TRUE(TestFiles::writeFile(paths.backupFilePath(), "good local backup"));
        // The route replaces the server's normal answer for the archive with one that breaks off
        // during the body, after the status already said success.
        server.route(remoteArchive,
            [](const TestHttpRequest &) { return TestHttpResponse::ok(QByteArray(4096, 'x')).brokenOffAt(1 << 20); });
        DAVClient client(props(), paths);

        const auto restored = awaitTask(client.restore());

        ASSERT_TRUE(restored.has_value());
        ASSERT_FALSE(restored->has_value());
        EXPECT_EQ(readFile(paths.backupFilePath()), "good local backup");
        // Lists hidden files too, so a partial download left under a temporary name would be
        // found.
        EXPECT_EQ(QDir(paths.homeDirPath()).entryList(QDir::Files | QDir::Hidden), QStringList { u"backup.zip"_s });
    }

    TEST_P(DAVClientTest, RefusedFolderIsAnErrorAndNothingIsUploaded)
    {
        // Unlike 405, a 403 for the folder is a real refusal and has to stop the backup before the
        // upload.
        server.route(u"/美沃 melvora/"_s, TestHttpResponse::withStatus(403));
        DAVClient client(props(), paths);

        const auto backedUp = awaitTask(client.backup(archive));

        ASSERT_TRUE(backedUp.has_value());
        ASSERT_FALSE(backedUp->has_value());
        EXPECT_EQ(backedUp->error().statusCode, 403);
        EXPECT_EQ(server.davFile(remoteArchive), std::nullopt);
    }

    TEST_P(DAVClientTest, OwnFileNameBelowAServerPath)
    {
        // The base folder has to be there already, because MKCOL creates a single level and the
        // client adds only its own folder below it.
        server.addDavFolder(u"/dav/files"_s);
        DAVProps withPath = props();
        withPath.uri = server.url(u"/dav/files/"_s).toString();
        withPath.fileName = u"my.zip"_s;
        DAVClient client(withPath, paths);

        // The path is relative to the account's uri. On the server it follows /dav/files, as the
        // check further down shows.
        EXPECT_EQ(client.backupFile(), u"/美沃 melvora/my.zip"_s);
        const auto backedUp = awaitTask(client.backup(archive));

        ASSERT_TRUE(backedUp.has_value());
        EXPECT_TRUE(backedUp->has_value());
        EXPECT_EQ(server.davFile(u"/dav/files/美沃 melvora/my.zip"_s), std::optional<QByteArray>(archiveBytes));
        EXPECT_EQ(awaitTask(client.ping()), std::optional<bool>(true));
        // Ping asks for the configured base path and not for the root of the host.
        EXPECT_EQ(server.requests().last().path, u"/dav/files/"_s);
    }

    TEST_P(DAVClientTest, ThePasswordComesFromTheKeyringAndIsWrittenNowhere)
    {
        InMemoryCredentialStore keyring;
        DavPasswordStore store(keyring);
        // The key is formed from uri and user, so both must match the account that is looked up
        // afterwards.
        keyring.setSecret(DavPasswordStore::secretKey(props().uri, u"melvora"_s), password);
        // The account goes in without a password and comes back with the one from the keyring.
        const auto filled = awaitTask(DAVClient::withStoredPassword(props(QString()), store));
        ASSERT_TRUE(filled.has_value());
        EXPECT_EQ(filled->password, password);

        DAVClient client(*filled, paths);
        const auto backedUp = awaitTask(client.backup(archive));
        const auto restored = awaitTask(client.restore());
        // The searches below prove something only if the password was really used for a whole
        // backup and restore.
        ASSERT_TRUE(backedUp.has_value() && backedUp->has_value());
        ASSERT_TRUE(restored.has_value() && restored->has_value());

        // Not in any file the client keeps, nor in its log.
        QDirIterator files(root.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        // Walks the entire temporary tree, including the downloaded archive and hidden files.
        while (files.hasNext()) {
            const QString path = files.next();
            EXPECT_FALSE(readFile(path).contains(password.toUtf8())) << path.toStdString();
        }
        for (const QString &line : log.texts())
            EXPECT_FALSE(line.contains(password)) << line.toStdString();
        EXPECT_FALSE(QByteArray::fromStdString(filled->toJson().dump()).contains(password.toUtf8()));
    }

    // A keyring that cannot be read is not reported as an error. The account keeps an empty
    // password, and the server's refusal then makes the ping fail.
    TEST_P(DAVClientTest, WithoutAKeyringThePasswordIsEmpty)
    {
        InMemoryCredentialStore keyring;
        keyring.setFailReads(true);
        DavPasswordStore store(keyring);

        const auto filled = awaitTask(DAVClient::withStoredPassword(props(QString()), store));

        ASSERT_TRUE(filled.has_value());
        EXPECT_TRUE(filled->password.isEmpty());
        DAVClient client(*filled, paths);
        EXPECT_EQ(awaitTask(client.ping()), std::optional<bool>(false));
    }

    TEST_P(DAVClientTest, StalledAnswerTimesOut)
    {
        server.route(u"/"_s, TestHttpResponse::hanging());
        // Declared before the client, which holds only a pointer to it, so that it is destroyed
        // later.
        FakeClock clock;
        DAVClient::Options options;
        options.clock = &clock;
        DAVClient client(props(), paths, options);
        TaskProbe<bool> done(client.ping());
        // Waits in real time until the request has arrived. Moving the clock sooner could let the
        // time pass before the limit has started to run.
        ASSERT_TRUE(TestWait::until([this] { return server.requests().size() == 1; }));

        clock.advance(std::chrono::seconds(59));
        // 59 seconds must not be enough. The 100 ms of real time give a wrong early timeout the
        // chance to show.
        EXPECT_FALSE(TestWait::until([&done] { return done.done(); }, std::chrono::milliseconds(100)));
        // Brings the total to 60 seconds, the default limit.
        clock.advance(std::chrono::seconds(1));

        ASSERT_TRUE(TestWait::until([&done] { return done.done(); }));
        EXPECT_FALSE(done.result());
    }

    TEST_P(DAVClientTest, UnreachableServerFailsPing)
    {
        DAVProps elsewhere = props();
        // Nothing is expected to listen on this port, so the connection itself fails. Ping turns
        // that into false just like a refused login.
        elsewhere.uri = u"http://127.0.0.1:1"_s;
        DAVClient client(elsewhere, paths);

        EXPECT_EQ(awaitTask(client.ping()), std::optional<bool>(false));
    }

    // The account and the archive never go to another host, and an upload
    // that was turned into another method is no backup.
    TEST_P(DAVClientTest, RedirectsStayWithTheServerAndKeepTheMethod)
    {
        // A second loopback address counts as another host while staying on this machine.
        TestHttpServer elsewhere(u"127.0.0.2"_s);
        // Accepts the same account and already has the folder, so a client that did follow the
        // redirect would succeed there and be noticed.
        elsewhere.serveWebDav({ "melvora", password.toUtf8(), GetParam() });
        elsewhere.addDavFolder(u"/美沃 melvora"_s);
        elsewhere.setDavFile(remoteArchive, "their archive");
        const QString moved = u"/美沃 melvora/moved.zip"_s;
        struct Case
        {
            const char *name;
            // Selects the request that is redirected and also the action to run: PUT a backup,
            // anything else a restore.
            QByteArray method;
            int status;
            bool toElsewhere;
            bool succeeds;
        };
        // 307 obliges the client to repeat the same method, so an upload moved within the server
        // goes through. A 301 is refused for PUT even at home, because following it as a GET would
        // store nothing and still look like success. Redirects to the other host fail whatever
        // their status.
        const QList<Case> cases {
            { "uploadSentElsewhere", "PUT", 307, true, false },
            { "uploadTurnedIntoAGetElsewhere", "PUT", 301, true, false },
            { "uploadTurnedIntoAGetAtHome", "PUT", 301, false, false },
            { "uploadMovedAtHome", "PUT", 307, false, true },
            { "restoreFromElsewhere", "GET", 302, true, false },
        };
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name);
            const QUrl target = c.toElsewhere ? elsewhere.url(QString(remoteArchive).replace(u' ', u"%20"_s))
                                              : server.url(QString(moved).replace(u' ', u"%20"_s));
            // Captures by value, because the server keeps the handler beyond this statement.
            // Methods other than the redirected one get 405 on this path.
            server.route(remoteArchive, [c, target](const TestHttpRequest &request) {
                if (request.method == c.method)
                    return TestHttpResponse::redirect(c.status, target);
                return TestHttpResponse::withStatus(405);
            });
            // Emptied before each pass, so an archive stored by one case cannot count for the
            // next.
            server.setDavFile(moved, {});
            elsewhere.clearLog();
            ASSERT_TRUE(TestFiles::writeFile(paths.backupFilePath(), "good local backup"));
            DAVClient client(props(), paths);

            const auto done = awaitTask(c.method == "PUT" ? client.backup(archive) : client.restore());

            ASSERT_TRUE(done.has_value());
            EXPECT_EQ(done->has_value(), c.succeeds);
            if (!c.succeeds) {
                EXPECT_EQ(done->error().kind, HttpErrorKind::Status);
                // The redirect's own status is reported, for example 302, which shows that it was
                // not followed to a final answer.
                EXPECT_EQ(done->error().statusCode, c.status);
            }
            // Not even a first request without credentials may reach the other host.
            EXPECT_TRUE(elsewhere.requests().isEmpty());
            EXPECT_EQ(elsewhere.davFile(remoteArchive), std::optional<QByteArray>("their archive"));
            EXPECT_EQ(server.davFile(moved), std::optional<QByteArray>(c.succeeds ? archiveBytes : QByteArray()));
            EXPECT_EQ(readFile(paths.backupFilePath()), "good local backup");
        }

        server.route(u"/"_s, TestHttpResponse::redirect(302, elsewhere.url(u"/"_s)));
        DAVClient client(props(), paths);
        EXPECT_EQ(awaitTask(client.ping()), std::optional<bool>(false));
        EXPECT_TRUE(elsewhere.requests().isEmpty());
    }

    // No answer is held whole in memory: one past its cap ends the request,
    // and a restore never grows past the largest archive a backup sends.
    TEST_P(DAVClientTest, AnswersPastTheirCapFailAndLeaveTheOldArchive)
    {
        ASSERT_TRUE(TestFiles::writeFile(paths.backupFilePath(), "good local backup"));
        DAVClient::Options options;
        // Small enough that both the fixture's archive and the 65537 byte answer below go over it.
        options.maxArchiveBytes = 64 * 1024;
        // One byte above the cap for ordinary answers: 4194304 + 1.
        const QByteArray pastTheAnswerCap(options.maxAnswerBytes + 1, 'x');
        const HttpError tooLarge { HttpErrorKind::TooLarge, 0, u"answer larger than 4194304 bytes"_s };
        struct Case
        {
            const char *name;
            QString path;
            TestHttpResponse response;
            bool restore;
            HttpError error;
        };
        // Two caps apply: folder and error answers count against the general one, a downloaded
        // archive against maxArchiveBytes. A long 404 page is reported as too large and not as
        // 404. The flooding answers never end by themselves, so the client has to stop reading at
        // the cap.
        const QList<Case> cases {
            { "folderAnswerWithALength", u"/美沃 melvora/"_s, TestHttpResponse::withStatus(201, pastTheAnswerCap),
                false, tooLarge },
            { "folderAnswerFlooding", u"/美沃 melvora/"_s, TestHttpResponse::withStatus(201).flooding(), false,
                tooLarge },
            { "missingArchiveWithALongPage", remoteArchive, TestHttpResponse::withStatus(404, pastTheAnswerCap), true,
                tooLarge },
            { "archiveLargerThanABackup", remoteArchive, TestHttpResponse::ok(QByteArray(64 * 1024 + 1, 'z')), true,
                { HttpErrorKind::TooLarge, 0, u"answer larger than 65536 bytes"_s } },
            { "archiveFlooding", remoteArchive, TestHttpResponse::ok().flooding(), true,
                { HttpErrorKind::TooLarge, 0, u"answer larger than 65536 bytes"_s } },
        };
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name);
            server.route(c.path, c.response);
            DAVClient client(props(), paths, options);

            const auto done = awaitTask(c.restore ? client.restore() : client.backup(archive));

            ASSERT_TRUE(done.has_value()) << "the request never ended";
            ASSERT_FALSE(done->has_value());
            // Compares kind, status and text together; the number in the text tells which of the
            // two caps was hit.
            EXPECT_EQ(done->error(), c.error);
            EXPECT_EQ(readFile(paths.backupFilePath()), "good local backup");
            EXPECT_EQ(QDir(paths.homeDirPath()).entryList(QDir::Files | QDir::Hidden), QStringList { u"backup.zip"_s });
            // Gives the path back to the normal server, so the next case meets one altered answer
            // only.
            server.unroute(c.path);
        }

        // What could not come back whole is not sent.
        server.route(u"/美沃 melvora/"_s, TestHttpResponse::withStatus(405));
        server.clearLog();
        DAVClient client(props(), paths, options);
        // The 405 lets the backup get past the folder step. Its 200004 bytes exceed the 65536
        // allowed, so it fails before any upload request is sent.
        const auto sent = awaitTask(client.backup(archive));
        ASSERT_TRUE(sent.has_value());
        ASSERT_FALSE(sent->has_value());
        EXPECT_EQ(sent->error().kind, HttpErrorKind::TooLarge);
        EXPECT_EQ(server.requestCount(remoteArchive), 0);
    }

    // A server trickling its answer keeps every piece limit happy; the whole
    // exchange still ends at its deadline.
    TEST_P(DAVClientTest, TrickledAnswerEndsAtTheDeadline)
    {
        server.route(u"/美沃 melvora/"_s, TestHttpResponse::withStatus(201, QByteArray(100000, 't')).trickled(5ms));
        FakeClock clock;
        DAVClient::Options options;
        options.clock = &clock;
        options.connectTimeout = 0ms;
        options.answerDeadline = 30s;
        DAVClient client(props(), paths, options);
        TaskProbe<tl::expected<void, HttpError>> done(client.backup(archive));
        // As in the stalled ping, the clock may move only once the request is on the server.
        ASSERT_TRUE(TestWait::until([this] { return server.requestCount(u"/美沃 melvora/"_s) == 1; }));

        clock.advance(29s);
        // The answer is still arriving, and one second before the deadline that must not be an
        // error.
        EXPECT_FALSE(TestWait::until([&done] { return done.done(); }, 100ms));
        clock.advance(1s);

        ASSERT_TRUE(TestWait::until([&done] { return done.done(); }));
        ASSERT_FALSE(done.result().has_value());
        // The 30 s deadline appears in the text as 30000 ms, which tells this timeout from others
        // of the same kind.
        EXPECT_EQ(done.result().error(),
            (HttpError { HttpErrorKind::ReceiveTimeout, 0, u"no complete answer within 30000 ms"_s }));
        // The folder step never completed, so the upload must not have started.
        EXPECT_EQ(server.davFile(remoteArchive), std::nullopt);
    }

    // Repeats the whole suite with basic and digest authentication and names the runs accordingly,
    // so a failure shows which scheme it belongs to.
    INSTANTIATE_TEST_SUITE_P(Schemes, DAVClientTest,
        testing::Values(TestDavAccount::Scheme::basic, TestDavAccount::Scheme::digest),
        [](const testing::TestParamInfo<TestDavAccount::Scheme> &testCase) {
            return testCase.param == TestDavAccount::Scheme::basic ? "Basic" : "Digest";
        });
}
