/*
 * Runs a demo panel in-process and talks to it through the client's own HTTP client, transport and
 * API rig, with requests sent through the panel's proxy address. The first test follows one
 * session from login to the downloaded subscription. The state tests start two panels in turn on
 * the same file and compare the tokens and subscription addresses they give out. A client must be
 * given the panel's CA and the rig the demo base address before the first request, which both the
 * fixture and the sign-in helper do.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "DemoPanel.h"
#include "RunTask.h"
#include "TestFiles.h"

using namespace Qt::StringLiterals;

namespace
{
    /// The client's panel requests through the demo panel's gateway, as a
    /// development build with the run command's overrides makes them.
    class DemoPanelTest : public testing::Test
    {
    protected:
        // The rig is already built when this body runs, so the base address is in place before any
        // test sends a request.
        DemoPanelTest() { rig.hosts.setBuiltInBasesForTest({ QString::fromLatin1(DemoPanel::base) }); }

        // A fatal assertion here skips the test body, so a panel that couldn't start reports its
        // own error instead of a string of failed requests.
        void SetUp() override
        {
            ASSERT_TRUE(panel.isValid()) << panel.error().toStdString();
            client.addCaCertificates({ panel.ca() });
        }

        // The order of these members matters: the client's proxy callback reads `panel`, the
        // transport holds on to the client and the rig is built on the transport. Destruction runs
        // in reverse, so users go before what they use.
        DemoPanel panel;
        HttpClient client { [this](const QUrl &) -> QString { return u"PROXY "_s + panel.proxyAddress(); } };
        MelvoraHttpTransport transport { client };
        MelvoraApiRig rig { transport };
    };

    TEST_F(DemoPanelTest, demoAccountSignsInAndDownloadsASubscriptionTheCoreCanReach)
    {
        // The wrong password goes first, while the sign-in counter must still be zero.
        const MelvoraAuthResult wrong
            = runTask(rig.api.login(QString::fromLatin1(DemoPanel::email), u"not the password"_s));
        EXPECT_FALSE(wrong.token.has_value());
        EXPECT_EQ(panel.signIns(), 0);

        // The assertions from here on are fatal wherever a later line dereferences the value.
        const MelvoraAuthResult signedIn
            = runTask(rig.api.login(QString::fromLatin1(DemoPanel::email), QString::fromLatin1(DemoPanel::password)));
        ASSERT_TRUE(signedIn.token.has_value());
        const MelvoraExpected<MelvoraSubscribeBundle> bundle = runTask(rig.api.getSubscribeBundle(*signedIn.token));
        ASSERT_TRUE(bundle.has_value());
        EXPECT_EQ(bundle->status, 200);
        ASSERT_TRUE(bundle->user.has_value());
        EXPECT_TRUE(bundle->user->planId.has_value());
        ASSERT_TRUE(bundle->subscribeUrl.has_value());

        // Two layers are unwrapped: the outer one for the call and the inner one for the bytes.
        // Both are checked before the `(*download)->` reads below.
        const auto download = runTask(rig.api.fetchSubscribeBytes(*bundle->subscribeUrl));
        ASSERT_TRUE(download.has_value());
        ASSERT_TRUE(download->has_value());
        EXPECT_TRUE((*download)->url.startsWith(QString::fromLatin1(DemoPanel::base)));
        EXPECT_TRUE((*download)->bytes.contains("type: socks5, server: 127.0.0.1"));
        EXPECT_EQ((*download)->bytes, panel.subscription());

        // Another token gets nothing.
        const MelvoraExpected<MelvoraSubscribeBundle> stranger = runTask(rig.api.getSubscribeBundle(u"other"_s));
        // A refusal still counts as an answer: the call yields a value and the 403 is in its
        // status.
        ASSERT_TRUE(stranger.has_value());
        EXPECT_EQ(stranger->status, 403);
    }

    /// Signs the demo account in on `panel` and reads its subscription
    /// address; the token, or nothing.
    struct DemoSession
    {
        std::optional<QString> token;
        std::optional<QString> subscribeUrl;
    };

    // Builds a fresh client for each call, so nothing but the panel and its file can carry a
    // session over. A failed login returns two empty optionals; a failed bundle request still
    // returns the token.
    DemoSession signInTo(DemoPanel &panel)
    {
        HttpClient client { [&panel](const QUrl &) -> QString { return u"PROXY "_s + panel.proxyAddress(); } };
        client.addCaCertificates({ panel.ca() });
        MelvoraHttpTransport transport { client };
        MelvoraApiRig rig { transport };
        rig.hosts.setBuiltInBasesForTest({ QString::fromLatin1(DemoPanel::base) });
        const MelvoraAuthResult signedIn
            = runTask(rig.api.login(QString::fromLatin1(DemoPanel::email), QString::fromLatin1(DemoPanel::password)));
        if (!signedIn.token)
            return {};
        const MelvoraExpected<MelvoraSubscribeBundle> bundle = runTask(rig.api.getSubscribeBundle(*signedIn.token));
        return { signedIn.token, bundle ? bundle->subscribeUrl : std::nullopt };
    }

    // Each case signs in on one panel, ends it, signs in on a second one with the same path and
    // compares the two sessions.
    TEST(DemoPanelStateTest, aStateFileKeepsTheAccountsTokensAcrossPanels)
    {
        struct Case
        {
            const char *name;
            /// Written before the first panel starts; null: no file.
            const char *existing;
            /// The second panel signs the same session in again.
            bool sameSession;
            /// The file is left as it was.
            bool fileUntouched;
        };
        // The first two cases keep the session. The last three hold files the panel must not take
        // over: it reports an error, leaves the bytes alone and works with tokens that don't
        // survive the restart.
        const Case cases[] = {
            { "no file yet", nullptr, true, false },
            { "an earlier run's file", R"({"version": 1, "token": "a1b2", "subscription_token": "c3d4"})", true,
                false },
            { "a file of another version", R"({"version": 7, "token": "a1b2", "subscription_token": "c3d4"})", false,
                true },
            { "a broken file", "{not json", false, true },
            { "a token that is not the panel's", R"({"version": 1, "token": "a b/../", "subscription_token": "c3d4"})",
                false, true },
        };
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name);
            // A new folder for each case keeps one case's file from reaching the next.
            QTemporaryDir dir;
            ASSERT_TRUE(dir.isValid());
            const QString path = dir.filePath(u"melvora-demo-panel/state.json"_s);
            // Without a file the test doesn't create the subfolder either, so the panel has to
            // make it itself.
            if (c.existing) {
                ASSERT_TRUE(TestFiles::writeFile(path, QByteArray(c.existing)));
            }

            // Declared outside the block so the strings outlive the first panel, which must be
            // gone before the second one starts on the same path.
            DemoSession first;
            {
                DemoPanel panel(path);
                ASSERT_TRUE(panel.isValid()) << panel.error().toStdString();
                // An error is expected exactly when the file must stay untouched. Even then the
                // panel has to be valid and accept the login.
                EXPECT_EQ(panel.stateError().isEmpty(), !c.fileUntouched) << panel.stateError().toStdString();
                first = signInTo(panel);
                ASSERT_TRUE(first.token.has_value());
            }
            if (c.fileUntouched) {
                EXPECT_EQ(TestFiles::readFile(path), QByteArray(c.existing));
            } else if (!c.existing) {
                // The tokens sign the account in: the file is the user's alone.
                EXPECT_EQ(TestFiles::mode(path), 0600);
            }

            DemoPanel restarted(path);
            const DemoSession second = signInTo(restarted);
            // Fatal, because an empty token would make the comparison below meaningless.
            ASSERT_TRUE(second.token.has_value());
            // Comparing with the flag tests both directions: a kept session must match and a
            // dropped one must differ.
            EXPECT_EQ(second.token == first.token, c.sameSession);
            EXPECT_EQ(second.subscribeUrl == first.subscribeUrl, c.sameSession);
        }
    }

    TEST(DemoPanelStateTest, revokedSessionsAreRefusedAndStayRevokedAfterARestart)
    {
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString path = dir.filePath(u"state.json"_s);
        QString revoked;
        QString current;
        {
            DemoPanel panel(path);
            // A failed login becomes an empty string here and is caught by the next line, so the
            // refusal at the end is tested with a token that once was real.
            revoked = signInTo(panel).token.value_or(QString());
            ASSERT_FALSE(revoked.isEmpty());
            panel.revokeSessions();
            // Read after the revocation, so this is the replacement token, the one the restarted
            // panel must load.
            current = panel.token();
            EXPECT_NE(current, revoked);
        }
        DemoPanel restarted(path);
        EXPECT_EQ(restarted.token(), current);
        // Set up by hand because signInTo would log in again, while this test has to send the old
        // token.
        HttpClient client { [&](const QUrl &) -> QString { return u"PROXY "_s + restarted.proxyAddress(); } };
        client.addCaCertificates({ restarted.ca() });
        MelvoraHttpTransport transport { client };
        MelvoraApiRig rig { transport };
        rig.hosts.setBuiltInBasesForTest({ QString::fromLatin1(DemoPanel::base) });
        const MelvoraExpected<MelvoraSubscribeBundle> refused = runTask(rig.api.getSubscribeBundle(revoked));
        ASSERT_TRUE(refused.has_value());
        EXPECT_EQ(refused->status, 403);
    }
}
