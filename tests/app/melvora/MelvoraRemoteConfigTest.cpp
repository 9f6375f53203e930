/*
 * Follows a pushed configuration from raw JSON to stored state. The merge tests decide by sequence
 * number whether a push is taken and what becomes of values that are absent, empty or bad; the
 * sanitizer tests decide which single values survive. The fixture then sends whole pushes through
 * applyRemote and compares the revision, the stored text, the getters and what was handed to the
 * panel hosts and the invite callback. A second object over the same preferences shows what load
 * restores.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTemporaryDir>

#include "RunTask.h"
#include "melvora/MelvoraRemoteConfig.h"
#include "settings/Preferences.h"

using namespace Qt::StringLiterals;

namespace
{
    // Malformed text makes parse throw, so a slip in a test literal shows up as an exception and
    // not as a refused push.
    Json pushOf(const char *text)
    {
        return Json::parse(text);
    }

    /// Records the panel lists handed on.
    class RecordingPanelHosts final : public IRemotePanelHosts
    {
    public:
        [[nodiscard]] QStringList currentHosts() const override { return {}; }
        // Keeps the value raw and in order of arrival, and finishes without suspending.
        [[nodiscard]] QCoro::Task<> applyRemote(Json value) override
        {
            applied.push_back(std::move(value));
            co_return;
        }
        std::vector<Json> applied;
    };

    // Fills all three host values, so that the merge tests can tell a kept value from a cleared
    // one.
    MelvoraAppConfig withSeq(qint64 seq)
    {
        MelvoraAppConfig config;
        config.seq = seq;
        config.cs = { u"https://cs.melvora.com/cs.html"_s };
        config.downloadPage = u"https://dl.melvora.com/"_s;
        config.inviteBase = u"https://invite.melvora.com/"_s;
        return config;
    }

    TEST(MelvoraRemoteConfigMergeTest, sequenceRule)
    {
        const MelvoraAppConfig current = withSeq(7);
        struct Case
        {
            const char *push;
            bool accepted;
        };
        // An equal number is accepted, so against 7 a push with 7 or 8 passes and 5 does not. The
        // number must be a JSON integer: 7.0 and 8e0 are whole in value but parse as floating
        // point, and "8" is a string. A push with no number, or a negative one, is refused as
        // well.
        const Case cases[] = {
            { R"({"seq": 5})", false },
            { R"({"seq": 7})", true },
            { R"({"seq": 8})", true },
            { R"({})", false },
            { R"({"seq": -1})", false },
            { R"({"seq": 7.0})", false },
            { R"({"seq": "8"})", false },
            { R"({"seq": 8e0})", false },
            { R"([1, 2])", false },
        };
        for (const Case &c : cases)
            EXPECT_EQ(mergeMelvoraAppConfig(current, pushOf(c.push)).has_value(), c.accepted) << c.push;
    }

    TEST(MelvoraRemoteConfigMergeTest, resetGivesTheDefaultWhateverTheSeq)
    {
        // With a reset the number isn't examined, so a lower one and even 1.5 do no harm.
        for (const char *push :
            { R"({"reset": true})", R"({"reset": true, "seq": 2})", R"({"reset": true, "seq": 1.5})" }) {
            const auto merged = mergeMelvoraAppConfig(withSeq(7), pushOf(push));
            ASSERT_TRUE(merged) << push;
            EXPECT_EQ(*merged, MelvoraAppConfig {}) << push;
            // The reset also puts the sequence number back to its default; otherwise the old 7
            // would go on blocking pushes that start again from 0.
            EXPECT_TRUE(mergeMelvoraAppConfig(*merged, pushOf(R"({"seq": 0})"))) << push;
        }
        // Only the boolean true resets.
        EXPECT_FALSE(mergeMelvoraAppConfig(withSeq(7), pushOf(R"({"reset": 1})")));
    }

    TEST(MelvoraRemoteConfigMergeTest, absentClearsAndEmptyOrNullKeeps)
    {
        const MelvoraAppConfig current = withSeq(1);
        // Both cs and download_page are named in the push, though without a usable value, so the
        // old ones stay; invite_base isn't named at all.
        auto merged
            = mergeMelvoraAppConfig(current, pushOf(R"({"seq": 1, "hosts": {"cs": [], "download_page": null}})"));
        ASSERT_TRUE(merged);
        EXPECT_EQ(merged->cs, current.cs);
        EXPECT_EQ(merged->downloadPage, current.downloadPage);
        EXPECT_EQ(merged->inviteBase, std::nullopt); // omitted: cleared

        // Leaving out the whole hosts object has the same effect as leaving out each of its
        // values.
        merged = mergeMelvoraAppConfig(current, pushOf(R"({"seq": 1})"));
        ASSERT_TRUE(merged);
        EXPECT_TRUE(merged->cs.isEmpty());
        EXPECT_EQ(merged->downloadPage, std::nullopt);
        EXPECT_EQ(merged->inviteBase, std::nullopt);

        // A bad value never replaces a good one.
        merged = mergeMelvoraAppConfig(current,
            pushOf(
                R"({"seq": 2, "hosts": {"cs": ["https://evil.example/cs.html"], "download_page": "http://dl.melvora.com/", "invite_base": "https://invite.melvora.com/x?y"}})"));
        // The foreign host, the http scheme and the query each spoil their own value only. The
        // push itself still passes on its sequence number, and a refused value counts as present,
        // so the old one is kept rather than cleared.
        ASSERT_TRUE(merged);
        EXPECT_EQ(merged->cs, current.cs);
        EXPECT_EQ(merged->downloadPage, current.downloadPage);
        EXPECT_EQ(merged->inviteBase, current.inviteBase);
    }

    TEST(MelvoraRemoteConfigSanitizeTest, supportAddresses)
    {
        struct Case
        {
            const char *url;
            const char *kept; ///< nullptr: refused
        };
        // The default port is accepted and removed from the result, while 8443 is refused. A bare
        // question mark or hash is enough for refusal, even with nothing after it. Scheme and host
        // are lower-cased, but the path has to match exactly, so CS.html fails.
        const Case cases[] = {
            { "https://cs.melvora.com:443/cs.html", "https://cs.melvora.com/cs.html" },
            { "https://cs.melvora.com:8443/cs.html", nullptr },
            { "https://u:p@cs.melvora.com/cs.html", nullptr },
            { "https://cs.melvora.com/cs.html?a=1", nullptr },
            { "https://cs.melvora.com/cs.html?", nullptr },
            { "https://cs.melvora.com/cs.html#", nullptr },
            { "https://cs.melvora.com/CS.html", nullptr },
            { "http://cs.melvora.com/cs.html", nullptr },
            { "https://cs.melvora.duckdns.org/cs.html", nullptr },
            { "https://evil.example/cs.html", nullptr },
            { "HTTPS://CS.Melvora.COM/cs.html", "https://cs.melvora.com/cs.html" },
            { "  https://cs.melvora.net/cs.html  ", "https://cs.melvora.net/cs.html" },
        };
        for (const Case &c : cases) {
            // One address at a time, so that each verdict belongs to a single input.
            const QStringList kept = sanitizeCsHosts(Json::array({ c.url }));
            if (c.kept)
                EXPECT_EQ(kept, QStringList { QString::fromLatin1(c.kept) }) << c.url;
            else
                EXPECT_TRUE(kept.isEmpty()) << c.url;
        }
    }

    TEST(MelvoraRemoteConfigSanitizeTest, supportAddressesFirstFiveOnce)
    {
        // The repeated host and the number use up none of the five places: a, b, c, d and e are
        // kept, and f is the one too many.
        Json raw = Json::array({ "https://a.melvora.com/cs.html", "https://A.melvora.com/cs.html", 5 });
        for (const char *host : { "b", "c", "d", "e", "f" })
            raw.push_back(std::string("https://") + host + ".melvora.com/cs.html");
        const QStringList kept = sanitizeCsHosts(raw);
        EXPECT_EQ(kept,
            (QStringList { u"https://a.melvora.com/cs.html"_s, u"https://b.melvora.com/cs.html"_s,
                u"https://c.melvora.com/cs.html"_s, u"https://d.melvora.com/cs.html"_s,
                u"https://e.melvora.com/cs.html"_s }));
        EXPECT_TRUE(sanitizeCsHosts(Json("https://a.melvora.com/cs.html")).isEmpty());
    }

    TEST(MelvoraRemoteConfigSanitizeTest, texts)
    {
        // The limit of 300 applies after trimming: the padded text below has 304 characters and is
        // kept, while one of 301 is refused, not shortened.
        const QString longest(300, u'x');
        const QString tooLong(301, u'x');
        Json raw = Json::object();
        raw["en"]["mvTrialSpecs"] = QString(u"  "_s + longest + u"  "_s).toStdString();
        raw["en"]["mvBuyStarterPack"] = tooLong.toStdString();
        // Each remaining entry fails for its own reason: braces in the text, an unknown key, a
        // value that is no string, a language that isn't supported, and a text of spaces only.
        raw["en"]["mvAboutTagline"] = "Fast {name}";
        raw["en"]["mvUnknownKey"] = "text";
        raw["ja"]["mvStarterPackSpecs"] = 5;
        raw["de"]["mvTrialSpecs"] = "Text";
        raw["ru"]["mvAboutTagline"] = "  ";
        const Json kept = sanitizeTexts(raw);
        // Languages whose texts were all refused leave no empty object behind, so only en appears.
        Json expected = Json::object();
        expected["en"]["mvTrialSpecs"] = longest.toStdString();
        EXPECT_EQ(kept, expected);
        EXPECT_TRUE(sanitizeTexts(Json::array()).empty());
    }

    TEST(MelvoraRemoteConfigSanitizeTest, telegram)
    {
        // Outer spaces go but the final slash stays.
        EXPECT_EQ(sanitizeTelegramUrl(Json(" https://t.me/melvora_ch/ ")), u"https://t.me/melvora_ch/"_s);
        // The name abcd has only four characters. T.me shows that the host is compared exactly
        // here, unlike the support addresses, whose hosts are lower-cased.
        for (const char *bad : { "https://t.me/abcd", "http://t.me/melvora", "https://T.me/melvora",
                 "https://t.me/melvora/x", "https://t.me/" })
            EXPECT_FALSE(sanitizeTelegramUrl(Json(bad))) << bad;
        EXPECT_FALSE(sanitizeTelegramUrl(Json(1)));
    }

    TEST(MelvoraRemoteConfigSanitizeTest, banner)
    {
        // An unknown level or action doesn't sink the banner; it falls back to info or none. The
        // level is matched exactly, so WARN is unknown while warn, below, is kept.
        const auto banner = MelvoraBanner::parse(
            pushOf(R"({"id": "b-1", "text": " Maintenance ", "level": "WARN", "action": "explode", "until": 17})"));
        ASSERT_TRUE(banner);
        EXPECT_EQ(banner->text, u"Maintenance"_s);
        EXPECT_EQ(banner->level, u"info"_s);
        EXPECT_EQ(banner->action, u"none"_s);
        EXPECT_EQ(banner->until, 17);
        EXPECT_EQ(
            MelvoraBanner::parse(pushOf(R"({"id": "b", "text": "t", "level": "warn", "action": "open_cs"})"))->level,
            u"warn"_s);

        // Here the banner as a whole is refused: a space in the id, an expiry that is a string or
        // a fraction, a blank text, or a text of 201 characters.
        const std::string text201(201, 'x');
        for (const Json &bad :
            { pushOf(R"({"id": "b 1", "text": "t"})"), pushOf(R"({"id": "b", "text": "t", "until": "17"})"),
                pushOf(R"({"id": "b", "text": "t", "until": 1.5})"), pushOf(R"({"id": "b", "text": "  "})"),
                Json { { "id", "b" }, { "text", text201 } } })
            EXPECT_FALSE(MelvoraBanner::parse(bad)) << bad.dump();

        // A bad banner clears the current one.
        MelvoraAppConfig current;
        current.banner = banner;
        // The opposite of the host values, where a bad value leaves the old one standing.
        const auto merged
            = mergeMelvoraAppConfig(current, pushOf(R"({"seq": 0, "banner": {"id": "x y", "text": "t"}})"));
        ASSERT_TRUE(merged);
        EXPECT_FALSE(merged->banner);
    }

    TEST(MelvoraRemoteConfigSanitizeTest, textLocale)
    {
        // Script outweighs region: zh_Hant_CN is traditional in spite of CN. Without a script the
        // region decides, so TW and HK give zh_Hant, and SG or no region gives zh_CN. Hyphen and
        // underscore are treated alike.
        const std::pair<const char *, const char *> cases[] = {
            { "zh-TW", "zh_Hant" },
            { "zh_Hant_CN", "zh_Hant" },
            { "zh_HK", "zh_Hant" },
            { "zh", "zh_CN" },
            { "zh_SG", "zh_CN" },
            { "zh-CN", "zh_CN" },
            { "en_US", "en" },
            { "ja", "ja" },
        };
        for (const auto &[name, language] : cases)
            EXPECT_EQ(melvoraTextLocale(QString::fromLatin1(name)), QString::fromLatin1(language)) << name;
    }

    // The configuration object comes last because it is built from the members above it, and its
    // callbacks reach the fixture through this.
    class MelvoraRemoteConfigTest : public testing::Test
    {
    protected:
        QTemporaryDir dir;
        Preferences preferences { dir.filePath(u"prefs.json"_s) };
        RecordingPanelHosts panelHosts;
        QStringList inviteBases;
        // Read through a callback, so a test can switch the language after the object has been
        // built.
        QString locale = u"en_US"_s;
        MelvoraRemoteConfig config { { preferences, panelHosts,
            [this](const QString &base) { inviteBases.append(base); }, [this] { return locale; } } };

        // Holds no value as long as nothing has been stored, which the tests use to prove that a
        // push was dropped.
        std::optional<QString> stored() const
        {
            return preferences.getString(QString::fromLatin1(MelvoraRemoteConfig::preferenceKey));
        }
    };

    TEST_F(MelvoraRemoteConfigTest, samePushTwiceWritesOnce)
    {
        // Set up before the first push, so that the count takes in each write.
        QSignalSpy written(&preferences, &Preferences::written);
        const Json push = pushOf(
            R"({"seq": 3, "hosts": {"cs": ["https://x.melvora.com/cs.html"], "invite_base": "https://i.melvora.com/r"}})");
        runTask(config.applyRemote(push));
        EXPECT_EQ(config.revision(), 1);
        EXPECT_EQ(written.size(), 1);
        // An equal sequence number is accepted, so it isn't the number that stops this push. The
        // merged result is unchanged, and therefore there is no new revision, no write and no
        // second call of the invite callback.
        runTask(config.applyRemote(push));
        EXPECT_EQ(config.revision(), 1);
        EXPECT_EQ(written.size(), 1);
        EXPECT_EQ(inviteBases, QStringList { u"https://i.melvora.com/r"_s });
        EXPECT_EQ(stored(), config.current().storedText());
        EXPECT_EQ(config.csHosts().first(), u"https://x.melvora.com/cs.html"_s);
        // The pushed address goes to the front, and the built-in ones stay behind it as a reserve.
        EXPECT_EQ(config.csHosts().mid(1), MelvoraRemoteConfig::builtInCsHosts());
    }

    TEST_F(MelvoraRemoteConfigTest, panelHostsPassEvenWhenTheRestIsRefused)
    {
        // Names no panel list and must hand nothing on; the count of one below depends on that.
        runTask(config.applyRemote(pushOf(R"({"seq": 9})")));
        // Too old to be merged after 9, yet its panel list is passed on, since that doesn't depend
        // on the sequence rule.
        runTask(config.applyRemote(pushOf(R"({"seq": 2, "hosts": {"panel": ["https://p.melvora.com"]}})")));
        ASSERT_EQ(panelHosts.applied.size(), 1u);
        EXPECT_EQ(panelHosts.applied.front(), pushOf(R"(["https://p.melvora.com"])"));
        EXPECT_EQ(config.current().seq, 9);
    }

    TEST_F(MelvoraRemoteConfigTest, oversizedPushIsDropped)
    {
        Json push = pushOf(R"({"seq": 1, "pad": ""})");
        // The padding alone reaches the size limit, so the whole push goes over it; with seq 1 it
        // would otherwise have been accepted.
        push["pad"] = std::string(MelvoraAppConfig::maxSize, 'x');
        runTask(config.applyRemote(push));
        EXPECT_EQ(config.revision(), 0);
        EXPECT_FALSE(stored());
    }

    TEST_F(MelvoraRemoteConfigTest, overlappingAppliesRunInOrder)
    {
        // Both start before either ends; the second merges what the first left.
        auto first = config.applyRemote(pushOf(R"({"seq": 1, "hosts": {"panel": ["https://p.melvora.com"]}})"));
        auto second = config.applyRemote(pushOf(R"({"seq": 2, "links": {"telegram": "https://t.me/melvora_ch"}})"));
        runTask(std::move(first));
        runTask(std::move(second));
        EXPECT_EQ(config.current().seq, 2);
        EXPECT_EQ(config.telegramUrl(), u"https://t.me/melvora_ch"_s);
        // Two separate changes, counted one by one.
        EXPECT_EQ(config.revision(), 2);
        // If the two writes could overtake each other, the text of the first push might be left in
        // the preferences while memory holds the second.
        EXPECT_EQ(stored(), config.current().storedText());
    }

    TEST_F(MelvoraRemoteConfigTest, loadRestoresAndTextsFollowTheLanguage)
    {
        runTask(config.applyRemote(
            pushOf(R"({"seq": 4, "texts": {"zh_Hant": {"mvTrialSpecs": "試用"}, "en": {"mvTrialSpecs": "Trial"}}})")));
        // Shares the preferences but has its own state, so whatever it knows must come from the
        // stored text.
        MelvoraRemoteConfig restored { { preferences, panelHosts, {}, [this] { return locale; } } };
        runTask(restored.load());
        EXPECT_EQ(restored.current(), config.current());
        // A successful load counts as one revision, although no push arrived.
        EXPECT_EQ(restored.revision(), 1);
        EXPECT_EQ(restored.text(u"mvTrialSpecs"_s, u"fallback"_s), u"Trial"_s);
        // The language is looked up at each call, so the same object answers differently without
        // another load.
        locale = u"zh-TW"_s;
        EXPECT_EQ(restored.text(u"mvTrialSpecs"_s, u"fallback"_s), u"試用"_s);
        // A language with no text of its own gets the caller's fallback, not the English text.
        locale = u"ru"_s;
        EXPECT_EQ(restored.text(u"mvTrialSpecs"_s, u"fallback"_s), u"fallback"_s);
        EXPECT_EQ(restored.downloadPageUrl(), MelvoraRemoteConfig::builtInDownloadPage());
    }

    TEST_F(MelvoraRemoteConfigTest, badStoredTextLeavesTheDefault)
    {
        // Text that doesn't parse, valid JSON that isn't an object, and a text one character over
        // the limit.
        for (const QString &text : { u"not json"_s, u"[1]"_s, QString(MelvoraAppConfig::maxSize + 1, u' ') }) {
            runTask(preferences.setString(QString::fromLatin1(MelvoraRemoteConfig::preferenceKey), text));
            MelvoraRemoteConfig restored { { preferences, panelHosts } };
            runTask(restored.load());
            EXPECT_EQ(restored.revision(), 0);
            EXPECT_EQ(stored(), text); // left as it is
        }
    }
}
