// Traditional Chinese: what the catalog does differently from English, its
// own lints, and the texts and joins that must come out exactly.

#include <gtest/gtest.h>

#include <QRegularExpression>

#include "CatalogFiles.h"
#include "ChineseScripts.h"
#include "LocaleMessagesTest.h"
#include "l10n/AppLocalizationDelegate.h"
#include "l10n/AppLocalizations.h"
#include "l10n/L10nJoin.h"
#include "l10n/LocaleResolution.h"
#include "l10n/Messages.h"

using namespace Qt::StringLiterals;

namespace
{
    using namespace catalogtest;

    // Unlike zh_CN, this profile does not list mvPublicTrafficOnOtherTun, because the Traditional
    // text keeps the space that English has at its end.
    const bool zhHantRegistered = registerProfile({
        .locale = "zh_Hant",
        .absentKeys = {},
        .leadingSpaceChanges = { "entries" },
        .trailingSpaceChanges = { "profileHasUpdate", "mvGlobalModeDialog1", "mvGlobalModeDialog3" },
    });

    // Gives the text of a constant; templates need messageOf.
    QString zhHantText(const std::string &key)
    {
        return QString::fromStdString(constantText("zh_Hant", key));
    }

    TEST(ZhHantCatalogData, UsesSimplifiedFormsOnlyWhereDocumented)
    {
        // The profile is registered while the program starts, and this shows that it was accepted.
        ASSERT_TRUE(zhHantRegistered);
        // The client's fixed node-name marker and two older texts keep these.
        const std::map<std::string, std::u32string> documented = {
            { "desc", U"户" },
            { "ruleActionInUserDesc", U"户户" },
            { "mvCustomNodesNote", U"义" },
        };
        const auto table = scriptOnlyCharacters("simplified-only.txt");
        for (const auto &[key, entry] : catalog("zh_Hant").items()) {
            // Collected over all literals of the entry before comparing, so a template is judged
            // as a whole.
            std::u32string found;
            for (const std::string &literal : messageOf(entry).literals)
                found += charactersIn(literal, table);
            const auto it = documented.find(key);
            // For "desc" the word "客户端" yields "户", which equals the documented value. A key
            // without a record must yield nothing, and a documented key whose character is gone
            // fails too, which keeps the list current.
            EXPECT_EQ(found, it == documented.end() ? std::u32string() : it->second) << key;
        }
    }

    TEST(ZhHantCatalogData, HalfWidthPunctuationOnlyWhereDocumented)
    {
        // Each lint belongs to one group of texts, service or general, so a rule meant for both
        // needs two rows, each with its own exempt keys.
        struct Lint
        {
            const char *what;
            QRegularExpression pattern;
            std::set<std::string> allowedIn;
            bool serviceTexts; // else the general texts
        };
        // The comma and parentheses rows appear twice because the exemptions differ by group. For
        // question marks the patterns differ as well: service texts may hold none of the
        // half-width kind, while general texts are reported only when one directly follows a
        // Chinese character.
        const Lint lints[] = {
            { "a half-width comma", QRegularExpression(u","_s), { "mvCaptchaUnavailable", "mvOpenSourceDesc" }, true },
            { "a half-width question mark", QRegularExpression(u"\\?"_s), {}, true },
            { "half-width parentheses", QRegularExpression(u"[()]"_s), { "mvOpenSourceDesc" }, true },
            { "a half-width comma", QRegularExpression(u","_s),
                { "excludeDesc", "nullProfileDesc", "profileHasUpdate", "respectRulesDesc", "ruleActionIpCidr6Desc",
                    "ruleActionSubRuleDesc" },
                false },
            { "a half-width question mark after a word", QRegularExpression(u"\\p{Han}\\?"_s),
                { "confirmExitWindow", "resetTip" }, false },
            { "half-width parentheses", QRegularExpression(u"[()]"_s), { "ruleActionDscpDesc" }, false },
        };
        for (const auto &[key, entry] : catalog("zh_Hant").items()) {
            if (!entry.is_string())
                continue;
            const QString message = zhHantText(key);
            for (const Lint &lint : lints) {
                // Skips lints of the other group and exempt keys, then goes on with the next lint
                // for the same text.
                if (lint.serviceTexts != isServiceKey(key) || lint.allowedIn.count(key))
                    continue;
                EXPECT_FALSE(lint.pattern.match(message).hasMatch())
                    << key << " has " << lint.what << ": " << message.toStdString();
            }
            // Stands outside the table because it holds for both groups and has no exempt keys.
            EXPECT_FALSE(message.contains(QRegularExpression(u"[\u201c\u201d\u2018\u2019\"]"_s))) << key;
        }
    }

    TEST(ZhHantCatalogData, SpacingLints)
    {
        // An ideograph directly beside a Latin letter or digit, in either order: "B站" matches, "B
        // 站" does not.
        static const QRegularExpression joined(u"[\\x{4E00}-\\x{9FFF}][A-Za-z0-9]|[A-Za-z0-9][\\x{4E00}-\\x{9FFF}]"_s);
        // An ordinary space directly before or after a full-width mark. Such marks already fill a
        // full cell, so a further space would leave a visible gap.
        static const QRegularExpression besideMark(u" [，。；：？！（）「」、]|[，。；：？！（）「」、] "_s);
        for (const auto &[key, entry] : catalog("zh_Hant").items()) {
            if (!entry.is_string())
                continue;
            // "B站" is the one fixed form the service texts write joined.
            if (isServiceKey(key) && key != "mvBiliHkNaNote") {
                // Service texts only. General texts such as "TCP併發" and "從URL導入" are written
                // joined, and the tests below expect them so.
                EXPECT_FALSE(zhHantText(key).contains(joined)) << key << ": " << zhHantText(key).toStdString();
            }
            // Applies to both groups of texts, without exempt keys.
            EXPECT_FALSE(zhHantText(key).contains(besideMark)) << key << ": " << zhHantText(key).toStdString();
        }
    }

    TEST(ZhHantCatalogData, LanguageNamesAndCharacterForms)
    {
        EXPECT_EQ(zhHantText("zh_CN"), u"中文簡體"_s);
        EXPECT_EQ(zhHantText("en"), u"英語"_s);
        EXPECT_EQ(zhHantText("ja"), u"日語"_s);
        EXPECT_EQ(zhHantText("ru"), u"俄語"_s);
        EXPECT_EQ(zhHantText("fallback"), u"Fallback"_s);
        EXPECT_EQ(zhHantText("url"), u"URL"_s);
        // The form 啓 is expected here and 啟 in the next text, so replacing one by the other
        // throughout the catalog would break one of the two.
        EXPECT_EQ(zhHantText("autoLaunch"), u"自啓動"_s);
        EXPECT_EQ(zhHantText("mvTurnOnMelvora"), u"開啟美沃"_s);
        // General texts use this word for an account, while the sign-in and sign-out texts below
        // use 帳戶.
        EXPECT_EQ(zhHantText("account"), u"賬號"_s);
        EXPECT_EQ(zhHantText("melMyAccount"), u"美沃 賬號"_s);
        EXPECT_EQ(zhHantText("tcpConcurrent"), u"TCP併發"_s);
        // Contains the simplified "户" that the documented list above allows for this key.
        EXPECT_EQ(zhHantText("desc"), u"基於ClashMeta的多平台代理客户端，簡單易用，開源無廣告。"_s);
    }

    TEST(ZhHantCatalogData, CommaTwinsMergeAndOtherRenderings)
    {
        // Both keys give the same text with a full-width comma, whereas zh_CN keeps a half-width
        // comma in the first. The next pair behaves the same way.
        EXPECT_EQ(zhHantText("mvDownloadFailedRetry"), u"下載失敗，請稍後重試"_s);
        EXPECT_EQ(zhHantText("mvDownloadFailedRetryFull"), u"下載失敗，請稍後重試"_s);
        EXPECT_EQ(zhHantText("mvSendFailedRetry"), u"傳送失敗，請稍後再試"_s);
        EXPECT_EQ(zhHantText("mvSendFailedRetryComma"), u"傳送失敗，請稍後再試"_s);
        EXPECT_EQ(zhHantText("importFromURL"), u"從URL導入"_s);
        EXPECT_EQ(zhHantText("importUrl"), u"通過URL導入"_s);
        EXPECT_EQ(zhHantText("mvSignIn"), u"登入"_s);
        // Longer than the plain sign-in text above because it names the account; the sign-out pair
        // below follows the same pattern.
        EXPECT_EQ(zhHantText("mvSignInAccount"), u"登入帳戶"_s);
        EXPECT_EQ(zhHantText("mvGoSignIn"), u"前往登入"_s);
        EXPECT_EQ(zhHantText("mvSignOut"), u"登出"_s);
        EXPECT_EQ(zhHantText("mvSignOutAccount"), u"登出帳戶"_s);
        // One shared term behind three keys: all of them have to change together.
        for (const char *key : { "tun", "action_tun", "mvVirtualNic" })
            EXPECT_EQ(zhHantText(key), u"虛擬網卡"_s) << key;
        for (const char *key : { "infiniteTime", "mvNoExpiry", "melPermanent" })
            EXPECT_EQ(zhHantText(key), u"長期有效"_s) << key;
        // The two keys are compared with each other, so their shared wording may change as long as
        // it changes in both.
        EXPECT_EQ(zhHantText("shrink"), zhHantText("tight"));
        EXPECT_EQ(zhHantText("connection"), u"連接"_s);
        EXPECT_EQ(zhHantText("connections"), u"連接"_s);
        EXPECT_EQ(zhHantText("entries"), u"個條目"_s);
        EXPECT_EQ(zhHantText("mvOnlineDevicesFullShort"), u" · 已滿"_s);
        // The profile lists this trailing space as a difference from English, so trimming the text
        // would fail here and in the suite for all catalogs.
        EXPECT_TRUE(zhHantText("profileHasUpdate").endsWith(u' '));
    }

    // Chosen by language and script, with no country, where the Simplified fixture is chosen by
    // language and country.
    class ZhHantMessages : public LocaleMessagesTest
    {
    protected:
        ZhHantMessages()
            : LocaleMessagesTest(Locale(u"zh"_s, u"Hant"_s))
        {
        }
    };

    TEST_F(ZhHantMessages, SeamlessJoins)
    {
        // Checked first, so that the texts below are known to come from the Traditional catalog.
        EXPECT_EQ(Messages::registeredCatalog(u"zh_Hant"_s)->localeName(), u"zh_Hant"_s);
        // Plain concatenation adds nothing at the seams, so the blank line between the paragraphs
        // has to come from the pieces.
        const QString dialog = m_l.mvGlobalModeDialog1() + m_l.mvGlobalModeDialog2() + m_l.mvGlobalModeDialog3()
            + m_l.mvGlobalModeDialog4();
        const QStringList paragraphs = dialog.split(u"\n\n"_s);
        // Stops here on any other count, because the second paragraph is indexed below.
        ASSERT_EQ(paragraphs.size(), 2);
        EXPECT_TRUE(paragraphs[0].endsWith(u"扣減流量。"_s));
        EXPECT_TRUE(paragraphs[1].startsWith(u"如果選的是機房線路"_s));

        // Three pieces make two seams. Each expectation below has a full-width mark followed
        // directly by the next clause, so a space added by the join would be noticed.
        const QString notice
            = l10nJoin({ m_l.mvCompatModeTakenOver(), m_l.mvTrafficStillOnTun(), m_l.mvQuitOtherProxyToTakeOver() });
        EXPECT_TRUE(notice.contains(u"目前不生效。裝置流量仍由"_s)) << notice.toStdString();
        EXPECT_TRUE(notice.contains(u"上網不受影響；如需美沃接管"_s)) << notice.toStdString();
        // This template ends with a space of its own before the appended finding.
        EXPECT_EQ(m_l.mvPublicTrafficOnOtherTun(u"utun4"_s) + m_l.mvLikelyAnotherVpnTookRoute(),
            u"公網流量正在走 utun4，但並非美沃的虛擬網卡 —— 很可能是另一個 VPN 搶了預設路由。"_s);
    }

    TEST_F(ZhHantMessages, TemplatesWithRepeatedLiteralAndEmptyArguments)
    {
        EXPECT_EQ(m_l.mvTourStepOf(2, 5), u"第 2 / 5 步"_s);
        EXPECT_EQ(m_l.daysAgo(1), u"1 天前"_s);
        EXPECT_EQ(m_l.daysAgo(3), u"3 天前"_s);
        // The single argument fills two places, "2x" and "2 倍".
        EXPECT_EQ(m_l.mvGlobalBannerRate(2), u"目前線路 2x，國內網站亦按 2 倍扣減流量。"_s);
        // Both places of the name must be filled and keep their brackets.
        EXPECT_EQ(m_l.mvOtherVpnBlocksBody(u"V"_s).count(u"「V」"_s), 2);
        EXPECT_EQ(m_l.mvTapToDisconnectWith(u"5:00"_s), u"輕觸中斷  ·  5:00"_s);
        // The argument is itself a text of this catalog and comes back unchanged; the empty one on
        // the next line must give an empty text, not the English one.
        EXPECT_EQ(m_l.mvSystemProxyCompat(m_l.systemProxy()), u"系統代理"_s);
        EXPECT_EQ(m_l.mvSystemProxyCompat(QString()), QString());
        // An argument that looks like a placeholder is put in as it is. Were the finished text
        // scanned again, "{0}" would be replaced by the argument once more.
        EXPECT_EQ(m_l.mvCopiedSuffix(u"{0}"_s), u"已複製{0}"_s);
        // Mixes a text and a number: the address keeps its own digits and colon, and 17890 gets no
        // thousands separator.
        EXPECT_EQ(m_l.mvSystemProxySingleSlot(u"127.0.0.1:1080"_s, 17890),
            u"系統代理全機只有一份設定，後寫者勝 —— 目前指向 127.0.0.1:1080，並非美沃的 17890。"_s);
        // The highest port number there is, still written without grouping.
        EXPECT_EQ(m_l.mvLocalPortNum(65535), u"本機連接埠 65535"_s);
    }

    struct ResolutionCase
    {
        // The system's language tags in order of preference; each case below gives a single one.
        std::vector<const char *> preferred;
        const char *localeName;
        QString skip; // the text of mvTourSkip in that language
    };

    // The test loads catalogs into the shared Messages state, so it is reset afterwards for the
    // tests that follow.
    class ChineseSystemLocale : public ::testing::TestWithParam<ResolutionCase>
    {
    protected:
        void TearDown() override { Messages::resetForTesting(); }
    };

    TEST_P(ChineseSystemLocale, ResolvesToTheCatalogOfItsScript)
    {
        QList<Locale> preferred;
        // The result is dereferenced without a test, so a tag added to the cases must be one that
        // fromSystemTag can parse. Hyphens, underscores and an encoding suffix such as ".UTF-8"
        // all occur below.
        for (const char *tag : GetParam().preferred)
            preferred += *Locale::fromSystemTag(QString::fromUtf8(tag));
        // Resolves against the application's own list of supported locales, so the cases also
        // depend on both Chinese catalogs being offered there.
        const Locale resolved = resolveLocale(preferred, AppLocalizationDelegate::supportedLocales());
        // Reset before loading, so the name and text checked below come from this case and not
        // from an earlier one.
        Messages::resetForTesting();
        const AppLocalizations l = AppLocalizations::load(resolved);
        EXPECT_EQ(Messages::currentLocaleName(), QString::fromUtf8(GetParam().localeName));
        // The name alone shows what was selected; the text shows that the catalog of that language
        // really answers.
        EXPECT_EQ(l.mvTourSkip(), GetParam().skip);
    }

    // The script decides, not the region. Tags with Hant give zh_Hant, while "zh_TW.UTF-8" and
    // "zh_HK" carry no script and resolve to zh_CN. With no name function given, googletest
    // numbers the cases from 0 in this order.
    INSTANTIATE_TEST_SUITE_P(SystemLocales, ChineseSystemLocale,
        ::testing::Values(ResolutionCase { { "zh-Hant-HK" }, "zh_Hant", u"略過"_s },
            ResolutionCase { { "zh-Hant-TW" }, "zh_Hant", u"略過"_s },
            ResolutionCase { { "zh_TW.UTF-8" }, "zh_CN", u"跳过"_s },
            ResolutionCase { { "zh-CN" }, "zh_CN", u"跳过"_s }, ResolutionCase { { "zh_HK" }, "zh_CN", u"跳过"_s },
            ResolutionCase { { "zh-Hans-SG" }, "zh_CN", u"跳过"_s }));

}
