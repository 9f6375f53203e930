/*
 * Checks how links from outside reach the program and how its start at sign-in is stored. The link
 * tests follow the path of a link: the parser turns an address into a kind and a value, the
 * manager hands that value to the handler for its kind, and the server receives the link that a
 * second launch forwards. The autostart and desktop entry tests work on real files or on the
 * generated text. Callbacks write into local lists, which the tests compare afterwards, so the
 * lists are declared before the objects that call back into them.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <thread>

#include "Wait.h"
#include "manager/AutoLaunch.h"
#include "manager/LinkManager.h"
#include "manager/LinkServer.h"

using namespace Qt::StringLiterals;

namespace
{
    TEST(AppLinksTest, ParsingTable)
    {
        // These two bracket the upper length limit of a sign-in code: 64 characters are accepted
        // and 65 are not. In the table, abcdEFGH-1234567 has 16 characters and passes while the
        // same code one digit shorter fails, which fixes the lower limit.
        const QString sixtyFive(65, u'a');
        const QString sixtyFour(64, u'a');
        struct Case
        {
            QString link;
            std::optional<AppLink> expected;
        };
        // The codes with an underscore or an encoded line feed have 17 characters after decoding,
        // so the character itself makes them fail and not the length. An install address is
        // decoded once: %26 becomes an ampersand inside the value and does not start a second
        // parameter of the outer link.
        const QList<Case> cases = {
            { u"morvix://login?verify=abcdEFGH-1234567"_s, AppLink { AppLink::Kind::webLogin, u"abcdEFGH-1234567"_s } },
            { u"morvix://login?verify="_s + sixtyFour, AppLink { AppLink::Kind::webLogin, sixtyFour } },
            { u"morvix://login?verify=abcdEFGH-123456"_s, std::nullopt },
            { u"morvix://login?verify="_s + sixtyFive, std::nullopt },
            { u"morvix://login?verify=abcdEFGH_12345678"_s, std::nullopt },
            { u"morvix://login?verify=abcdEFGH%0A12345678"_s, std::nullopt },
            { u"morvix://login"_s, std::nullopt },
            // The sign-in link belongs to its own scheme only.
            { u"other://login?verify=abcdEFGH-1234567"_s, std::nullopt },
            { u"morvix://install-config?url=https%3A%2F%2Fexample.com%2Fsub%3Ftoken%3D1%26a%3Db"_s,
                AppLink { AppLink::Kind::installConfig, u"https://example.com/sub?token=1&a=b"_s } },
            { u"clash://install-config?url=https%3A%2F%2Fexample.com%2Fsub"_s,
                AppLink { AppLink::Kind::installConfig, u"https://example.com/sub"_s } },
            { u"morvix://install-config"_s, std::nullopt },
            { u"morvix://somewhere?url=https%3A%2F%2Fexample.com"_s, std::nullopt },
        };
        for (const Case &c : cases)
            EXPECT_EQ(AppLinks::parse(QUrl(c.link)), c.expected) << c.link.toStdString();
    }

    TEST(AppLinksTest, ManagerPassesLinksToTheirHandlersAndHoldsEarlyOnes)
    {
        QStringList logs;
        QStringList received;
        LinkManager links([&](const QString &line) { logs << line; });
        // Before the handlers exist (a link on the command line at start).
        links.handleLink(QUrl(u"morvix://install-config?url=https%3A%2F%2Fa.example%2Fs"_s));
        EXPECT_TRUE(received.isEmpty());

        // The early link is delivered by this call, ahead of links handled later, so the install
        // entry must come first in the received list.
        links.initAppLinksListen([&](const QString &url) { received << u"install "_s + url; },
            [&](const QString &code) { received << u"login "_s + code; });
        links.handleLink(QUrl(u"morvix://login?verify=abcdEFGH-1234567"_s));
        // Five characters are below the minimum of 16, so this link fails to parse and reaches
        // neither handler.
        links.handleLink(QUrl(u"morvix://login?verify=short"_s));
        EXPECT_EQ(received, (QStringList { u"install https://a.example/s"_s, u"login abcdEFGH-1234567"_s }));
        // The log names scheme and host only: the query carries secrets.
        EXPECT_EQ(logs.first(), u"initAppLinksListen"_s);
        for (const QString &line : std::as_const(logs))
            EXPECT_FALSE(line.contains(u"abcdEFGH"_s) || line.contains(u"a.example"_s)) << line.toStdString();
        EXPECT_TRUE(logs.contains(u"onAppLink: morvix://login"_s));

        // After destroy the manager can be given handlers again, and only the new ones run. The x
        // scheme shows that an install link is recognised by its host, whatever the scheme. The
        // login handler stays empty because no login link follows.
        links.destroy();
        links.initAppLinksListen([&](const QString &url) { received << u"second "_s + url; }, {});
        links.handleLink(QUrl(u"x://install-config?url=u"_s));
        EXPECT_EQ(received.last(), u"second u"_s);
    }

    TEST(AppLinksTest, BrowserSignInCallbacksGoStraightToTheirHandler)
    {
        QStringList logs;
        QList<QUrl> callbacks;
        LinkManager links([&](const QString &line) { logs << line; });
        const QUrl callback(u"melvora://auth?auth_data=SECRET-TOKEN"_s);
        // Without a handler a callback is dropped, not held for later.
        links.handleLink(callback);
        links.setBrowserSignInHandler([&](const QUrl &url) { callbacks << url; });
        EXPECT_TRUE(callbacks.isEmpty());
        links.handleLink(callback);
        EXPECT_EQ(callbacks, QList<QUrl> { callback });
        // Registering the link handlers delivers whatever was held, so a count that stays at 1
        // proves the callback was not queued there as well.
        links.initAppLinksListen({}, {});
        EXPECT_EQ(callbacks.size(), 1);
        for (const QString &line : std::as_const(logs))
            EXPECT_FALSE(line.contains(u"SECRET"_s)) << line.toStdString();
    }

    TEST(LinkServerTest, ASecondLaunchForwardsItsLink)
    {
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString path = dir.filePath(u"link.sock"_s);
        // A file left by a crashed run does not stop the server.
        QFile stale(path);
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
        stale.close();

        QList<QUrl> received;
        LinkServer server(path, [&](const QUrl &url) { received << url; });
        ASSERT_TRUE(server.listen()) << server.errorString().toStdString();
        // Masking first leaves the owner's bits out of the comparison; the result is 0 only if
        // none of the three named permissions is set.
        EXPECT_EQ(QFile::permissions(path) & (QFile::ReadOther | QFile::WriteOther | QFile::ReadGroup), 0);

        const QString link = u"morvix://login?verify=abcdEFGH-1234567"_s;
        // The sender blocks, as a second launch does just before it exits;
        // the server answers from this thread's loop, so send from another.
        bool forwarded = false;
        std::thread sender([&] { forwarded = LinkServer::forward(path, link); });
        const bool arrived = TestWait::until([&] { return !received.isEmpty(); });
        // The join comes before the next ASSERT because a failed ASSERT returns from the test, and
        // destroying a thread that is still joinable ends the whole process. It also makes the
        // sender's write to forwarded visible before it is read here.
        sender.join();
        ASSERT_TRUE(arrived);
        EXPECT_TRUE(forwarded);
        EXPECT_EQ(received, QList<QUrl> { QUrl(link) });

        EXPECT_FALSE(LinkServer::forward(dir.filePath(u"none.sock"_s), link, 200));
    }

    TEST(LinkServerTest, LinkFromArguments)
    {
        EXPECT_EQ(LinkServer::linkFromArguments({ u"/usr/bin/Melvora"_s, u"--flag"_s, u"morvix://login?verify=x"_s }),
            u"morvix://login?verify=x"_s);
        EXPECT_EQ(LinkServer::linkFromArguments({ u"/usr/bin/Melvora"_s, u"/tmp/file"_s }), QString());
        // The first argument is skipped as the program's own path, even when it looks like a link.
        EXPECT_EQ(LinkServer::linkFromArguments({ u"morvix://first-is-the-program"_s }), QString());
    }

    TEST(AutoLaunchTest, EntryFollowsTheWantedStateAndSkipsNeedlessWrites)
    {
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        // Neither folder exists in the fresh temporary directory, so switching on has to create
        // both before it can write the entry.
        const QString autostart = dir.filePath(u"config/autostart"_s);
        AutoLaunch launch(autostart, u"/opt/Mel vora/bin/Melvora"_s);
        EXPECT_FALSE(launch.isEnable());

        ASSERT_TRUE(launch.updateStatus(true));
        EXPECT_TRUE(launch.isEnable());
        QFile entry(launch.entryPath());
        ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(entry.readAll());
        entry.close();
        EXPECT_TRUE(text.contains(u"Exec=\"/opt/Mel vora/bin/Melvora\"\n"_s)) << text.toStdString();

        // Already on: the file is not rewritten.
        const QDateTime written = QFileInfo(launch.entryPath()).lastModified();
        // Without write permission an attempt to rewrite the file in place would normally fail,
        // and the unchanged time stamp rules out a replacement.
        ASSERT_TRUE(QFile::setPermissions(launch.entryPath(), QFile::ReadOwner));
        EXPECT_TRUE(launch.updateStatus(true));
        EXPECT_EQ(QFileInfo(launch.entryPath()).lastModified(), written);
        ASSERT_TRUE(QFile::setPermissions(launch.entryPath(), QFile::ReadOwner | QFile::WriteOwner));

        ASSERT_TRUE(launch.updateStatus(false));
        EXPECT_FALSE(QFile::exists(launch.entryPath()));
        // Switching off with no entry present still counts as success.
        EXPECT_TRUE(launch.updateStatus(false));
    }

    TEST(AutoLaunchTest, DesktopEntriesQuoteTheProgram)
    {
        EXPECT_EQ(DesktopEntries::quoteExec(u"/a b/c"_s), u"\"/a b/c\""_s);
        // Two layers of escaping add up here. Quoting puts one backslash before a double quote,
        // dollar sign, backtick or backslash, and the desktop file's string rules then double each
        // backslash. A dollar sign therefore gets two backslashes and a single backslash becomes
        // four, while a percent sign is doubled so that it is not read as a field code.
        EXPECT_EQ(DesktopEntries::quoteExec(u"/a\"$`\\%/c"_s), u"\"/a\\\\\"\\\\$\\\\`\\\\\\\\%%/c\""_s);
        const QString handler = DesktopEntries::schemeHandlerText(u"/usr/bin/Melvora"_s);
        EXPECT_TRUE(handler.contains(u"MimeType=x-scheme-handler/morvix;x-scheme-handler/melvora;\n"_s));
        // The %u stands outside the quotes, since the desktop replaces it with the link as an
        // argument of its own.
        EXPECT_TRUE(handler.contains(u"Exec=\"/usr/bin/Melvora\" %u\n"_s));
    }
}
