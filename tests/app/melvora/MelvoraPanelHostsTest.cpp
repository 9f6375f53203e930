/*
 * Checks how panel addresses pushed from outside are filtered, ordered and stored, and which hosts
 * count as the application's own. The free functions are tried first on JSON values and single
 * names. The fixture then sends whole lists through apply and load against a preferences file in a
 * temporary directory, where the accepted entries must reappear. Each coroutine is run to its end
 * by runTask before its effects are read.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "RunTask.h"
#include "melvora/MelvoraOwnHosts.h"
#include "melvora/MelvoraPanelHosts.h"
#include "settings/Preferences.h"

using namespace Qt::StringLiterals;

namespace
{
    // Starts from an array, so that no entries give an empty array rather than null, and one entry
    // is still a list.
    Json list(std::initializer_list<const char *> entries)
    {
        Json value = Json::array();
        for (const char *entry : entries)
            value.push_back(entry);
        return value;
    }

    TEST(MelvoraPanelHostsSanitizeTest, keepsTrustedHttpsOriginsOnce)
    {
        // Trimming, lower-casing and dropping the final slash make the first entry equal to the
        // second, which then goes as a duplicate; the third falls because it is http.
        EXPECT_EQ(sanitizeRemotePanelHosts(list(
                      { " https://Panel2.Melvora.NET/ ", "https://panel2.melvora.net", "http://panel3.melvora.net" })),
            QStringList { u"https://panel2.melvora.net"_s });
    }

    TEST(MelvoraPanelHostsSanitizeTest, refusesEverythingButABareOrigin)
    {
        // The look-alike names show that the domain must end the host and start at a dot:
        // melvora.net.evil.example and xmelvora.net both fail.
        for (const char *entry : { "https://p.melvora.net:8443", "https://user:pw@p.melvora.net",
                 "https://p.melvora.net/?a=1", "https://p.melvora.net/#x", "https://p.melvora.net/api",
                 "https://evil.example", "https://melvora.net.evil.example", "https://xmelvora.net",
                 "https://p.melvora.duckdns.org", "ftp://p.melvora.net", "https://", "not a url" }) {
            EXPECT_TRUE(sanitizeRemotePanelHosts(list({ entry })).isEmpty()) << entry;
        }
        // A bare string is no list, even though the address itself would pass.
        EXPECT_TRUE(sanitizeRemotePanelHosts(Json("https://p.melvora.net")).isEmpty());
        // Entries of the wrong type are skipped one by one and don't spoil the rest.
        Json mixed = Json::array({ 1, nullptr, "https://a.melvora.net" });
        EXPECT_EQ(sanitizeRemotePanelHosts(mixed), QStringList { u"https://a.melvora.net"_s });
    }

    TEST(MelvoraPanelHostsSanitizeTest, keepsAtMostEight)
    {
        Json value = Json::array();
        // Ten distinct valid origins, p0 to p9: the first eight stay in order, p8 and p9 are
        // dropped.
        for (int i = 0; i < 10; ++i)
            value.push_back(u"https://p%1.melvora.net"_s.arg(i).toStdString());
        const QStringList hosts = sanitizeRemotePanelHosts(value);
        ASSERT_EQ(hosts.size(), 8);
        EXPECT_EQ(hosts.first(), u"https://p0.melvora.net"_s);
        EXPECT_EQ(hosts.last(), u"https://p7.melvora.net"_s);
    }

    TEST(MelvoraPanelHostsSanitizeTest, baseUrlKeepsItsPath)
    {
        // Only the host is lower-cased; the path stays, final slash included, and a missing path
        // becomes a single slash.
        EXPECT_EQ(sanitizeRemoteBaseUrl(Json("https://Invite.Melvora.com/r/")), u"https://invite.melvora.com/r/"_s);
        EXPECT_EQ(sanitizeRemoteBaseUrl(Json("https://invite.melvora.com")), u"https://invite.melvora.com/"_s);
        EXPECT_FALSE(sanitizeRemoteBaseUrl(Json("https://invite.melvora.com/?a=1")));
        EXPECT_FALSE(sanitizeRemoteBaseUrl(Json("http://invite.melvora.com/")));
        EXPECT_FALSE(sanitizeRemoteBaseUrl(Json(5)));
    }

    TEST(MelvoraTrustedHostTest, needsACurrentDomainOutsideFreeDns)
    {
        EXPECT_TRUE(isMelvoraTrustedRemoteHost(u"a.melvora.com"_s));
        // The bare domain counts as well as its subdomains, in either case.
        EXPECT_TRUE(isMelvoraTrustedRemoteHost(u"MELVORA.COM"_s));
        EXPECT_FALSE(isMelvoraTrustedRemoteHost(u"melvora.duckdns.org"_s));
        EXPECT_FALSE(isMelvoraTrustedRemoteHost(u"a.melvora.xyz"_s)); // an earlier domain only
        EXPECT_FALSE(isMelvoraTrustedRemoteHost(QString()));
    }

    // Members are built in the order declared: the directory must exist before the preferences
    // file in it, and hosts needs the preferences.
    class MelvoraPanelHostsTest : public testing::Test
    {
    protected:
        QTemporaryDir dir;
        Preferences preferences { dir.filePath(u"prefs.json"_s) };
        MelvoraPanelHosts hosts { preferences, { u"https://a.melvora.com"_s, u"https://b.melvora.com"_s } };
    };

    TEST_F(MelvoraPanelHostsTest, remoteHostsComeFirstWithoutDuplicates)
    {
        EXPECT_EQ(hosts.hosts(), (QStringList { u"https://a.melvora.com"_s, u"https://b.melvora.com"_s }));
        // The a host is both pushed and built in. It appears once, at its pushed place, and b,
        // which is only built in, moves to the end.
        runTask(hosts.apply(list({ "https://a.melvora.com", "https://r.melvora.com" })));
        EXPECT_EQ(hosts.hosts(),
            (QStringList { u"https://a.melvora.com"_s, u"https://r.melvora.com"_s, u"https://b.melvora.com"_s }));
        // Only the pushed entries are stored, not the merged list.
        EXPECT_EQ(preferences.getStringList(u"mw_remote_panel_hosts_v1"_s),
            (QStringList { u"https://a.melvora.com"_s, u"https://r.melvora.com"_s }));
    }

    TEST_F(MelvoraPanelHostsTest, emptyOrInvalidListsChangeNothing)
    {
        runTask(hosts.apply(list({ "https://r.melvora.com" })));
        // An empty array, an array with no valid entry and an object must each leave the first
        // list in force, in memory and in the preferences.
        runTask(hosts.apply(Json::array()));
        runTask(hosts.apply(list({ "http://x.melvora.com", "https://evil.example" })));
        runTask(hosts.apply(Json::object()));
        EXPECT_EQ(hosts.remoteHosts(), QStringList { u"https://r.melvora.com"_s });
        EXPECT_EQ(preferences.getStringList(u"mw_remote_panel_hosts_v1"_s), QStringList { u"https://r.melvora.com"_s });
    }

    TEST_F(MelvoraPanelHostsTest, loadSanitisesTheStoredList)
    {
        // Written past apply, so that load meets text apply would not have stored: a foreign host
        // and one still to be normalised.
        runTask(preferences.setStringList(
            u"mw_remote_panel_hosts_v1"_s, { u"https://evil.example"_s, u"https://S.melvora.com/"_s }));
        runTask(hosts.load());
        EXPECT_EQ(hosts.remoteHosts(), QStringList { u"https://s.melvora.com"_s });
    }

    TEST(MelvoraOwnHostsTest, hostTests)
    {
        // The own-host test is wider than the current-host test: the xyz domain passes only the
        // first.
        EXPECT_TRUE(isMelvoraOwnHost(u"x.melvora.xyz"_s));
        EXPECT_FALSE(isMelvoraCurrentHost(u"x.melvora.xyz"_s));
        EXPECT_FALSE(isMelvoraOwnHost(u"notmelvora.com"_s));
        EXPECT_FALSE(isMelvoraOwnHost(QString()));
        EXPECT_TRUE(isMelvoraProfileUrl(u"  https://sub.melvora.com/s/abc  "_s));
        EXPECT_FALSE(isMelvoraProfileUrl(u"no url at all"_s));
        // Plain http is enough for a profile URL, whereas the subscription test below insists on
        // https.
        EXPECT_TRUE(isMelvoraCurrentProfileUrl(u"http://melvora.net/x"_s));
    }

    TEST(MelvoraOwnHostsTest, ownSubscriptionUrl)
    {
        EXPECT_FALSE(isMelvoraOwnSubscriptionUrl(u"http://sub.melvora.com/s/1"_s));
        EXPECT_TRUE(isMelvoraOwnSubscriptionUrl(u"https://sub.melvora.com/s/1"_s));
        EXPECT_TRUE(isMelvoraOwnSubscriptionUrl(u"https://old.melvora.freeddns.org/s/1"_s));
        EXPECT_FALSE(isMelvoraOwnSubscriptionUrl(u"https://cdn.example/s/1"_s));
        // Hosts named by the caller count as own too, compared without regard to case on both
        // sides.
        EXPECT_TRUE(isMelvoraOwnSubscriptionUrl(u"https://CDN.example/s/1"_s, { u"cdn.EXAMPLE"_s }));
        EXPECT_FALSE(isMelvoraOwnSubscriptionUrl(u"https://evilmelvora.com/s/1"_s));
    }
}
