#include <gtest/gtest.h>

#include "DemoPanel.h"
#include "RunTask.h"

using namespace Qt::StringLiterals;

namespace
{
    /// The client's panel requests through the demo panel's gateway, as a
    /// development build with the run command's overrides makes them.
    class DemoPanelTest : public testing::Test
    {
    protected:
        DemoPanelTest() { rig.hosts.setBuiltInBasesForTest({ QString::fromLatin1(DemoPanel::base) }); }

        void SetUp() override
        {
            ASSERT_TRUE(panel.isValid()) << panel.error().toStdString();
            client.addCaCertificates({ panel.ca() });
        }

        DemoPanel panel;
        HttpClient client { [this](const QUrl &) -> QString { return u"PROXY "_s + panel.proxyAddress(); } };
        MelvoraHttpTransport transport { client };
        MelvoraApiRig rig { transport };
    };

    TEST_F(DemoPanelTest, demoAccountSignsInAndDownloadsASubscriptionTheCoreCanReach)
    {
        const MelvoraAuthResult wrong
            = runTask(rig.api.login(QString::fromLatin1(DemoPanel::email), u"not the password"_s));
        EXPECT_FALSE(wrong.token.has_value());
        EXPECT_EQ(panel.signIns(), 0);

        const MelvoraAuthResult signedIn
            = runTask(rig.api.login(QString::fromLatin1(DemoPanel::email), QString::fromLatin1(DemoPanel::password)));
        ASSERT_TRUE(signedIn.token.has_value());
        const MelvoraExpected<MelvoraSubscribeBundle> bundle = runTask(rig.api.getSubscribeBundle(*signedIn.token));
        ASSERT_TRUE(bundle.has_value());
        EXPECT_EQ(bundle->status, 200);
        ASSERT_TRUE(bundle->user.has_value());
        EXPECT_TRUE(bundle->user->planId.has_value());
        ASSERT_TRUE(bundle->subscribeUrl.has_value());

        const auto download = runTask(rig.api.fetchSubscribeBytes(*bundle->subscribeUrl));
        ASSERT_TRUE(download.has_value());
        ASSERT_TRUE(download->has_value());
        EXPECT_TRUE((*download)->url.startsWith(QString::fromLatin1(DemoPanel::base)));
        EXPECT_TRUE((*download)->bytes.contains("type: socks5, server: 127.0.0.1"));
        EXPECT_EQ((*download)->bytes, panel.subscription());

        // Another token gets nothing.
        const MelvoraExpected<MelvoraSubscribeBundle> stranger = runTask(rig.api.getSubscribeBundle(u"other"_s));
        ASSERT_TRUE(stranger.has_value());
        EXPECT_EQ(stranger->status, 403);
    }
}
