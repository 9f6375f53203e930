// Simplified Chinese: what the catalog does differently from English, its
// own lints, and the texts and joins that must come out exactly.

#include <gtest/gtest.h>

#include <QRegularExpression>

#include "CatalogFiles.h"
#include "ChineseScripts.h"
#include "LocaleMessagesTest.h"
#include "l10n/AppLocalizations.h"
#include "l10n/L10nJoin.h"
#include "l10n/Messages.h"

using namespace Qt::StringLiterals;

namespace
{
    using namespace catalogtest;

    // The initializer of this constant registers the profile while the program starts, before the
    // tests run, so the suites that go through all locales find it by name. The designated fields
    // must keep the order in which the struct declares them.
    const bool zhCnRegistered = registerProfile({
        .locale = "zh_CN",
        .absentKeys = {},
        // Chinese joins pieces without a space, and "entries" follows a number directly.
        .leadingSpaceChanges = { "entries" },
        .trailingSpaceChanges
        = { "profileHasUpdate", "mvGlobalModeDialog1", "mvGlobalModeDialog3", "mvPublicTrafficOnOtherTun" },
    });

    // For entries that are plain strings. Templates are read through messageOf instead, which
    // splits them into literals and parameters.
    QString zhCnText(const std::string &key)
    {
        return QString::fromStdString(constantText("zh_CN", key));
    }

    TEST(ZhCnCatalogData, UsesNoTraditionalOnlyCharacter)
    {
        // Ties the constant to a test, so a refused registration shows up here and not only as odd
        // failures elsewhere.
        ASSERT_TRUE(zhCnRegistered);
        const auto table = scriptOnlyCharacters("traditional-only.txt");
        for (const auto &[key, entry] : catalog("zh_CN").items()) {
            // Goes through the literals, so the words of templates are searched as well as the
            // constants.
            for (const std::string &literal : messageOf(entry).literals)
                EXPECT_TRUE(charactersIn(literal, table).empty()) << key << ": " << literal;
        }
    }

    TEST(ZhCnCatalogData, PunctuationLints)
    {
        // A lint applies to each constant unless one of the two flags narrows it to service or
        // general texts. The keys in allowedIn are exempt from that one lint only.
        struct Lint
        {
            const char *what;
            QRegularExpression pattern;
            std::set<std::string> allowedIn;
            bool serviceTextsOnly = false;
            bool generalTextsOnly = false;
        };
        // The fourth value of a row is serviceTextsOnly and the fifth generalTextsOnly, which is
        // why the ellipsis row spells out false before true. The arrow pattern needs a
        // neighbouring character to match: "A→ B" is reported, while an arrow that opens the text
        // and is followed by a space passes.
        const Lint lints[] = {
            { "curly or straight double quotes", QRegularExpression(u"[\u201c\u201d\u2018\u2019\"]"_s), {} },
            { "a space beside a full-width mark",
                QRegularExpression(u" [，。；：？！（）「」、]|[，。；：？！（）「」、] "_s), {} },
            { "an arrow without a space on each side", QRegularExpression(u"[^ ]→|→[^ ]"_s), {} },
            { "three full stops in a service text", QRegularExpression(u"\\.\\.\\."_s), { "mvActivatingEllipsis" },
                true },
            { "the ellipsis character in a general text", QRegularExpression(u"…"_s), {}, false, true },
            { "the Latin brand", QRegularExpression(u"Melvora"_s), { "mvInstallFallbackFinder" } },
        };
        for (const auto &[key, entry] : catalog("zh_CN").items()) {
            if (!entry.is_string())
                continue; // the templates are checked text by text in the message tests
            const QString message = zhCnText(key);
            for (const Lint &lint : lints) {
                // Skips the lint when the key is of the other kind or is exempt; the other lints
                // still run on the same text.
                if ((lint.serviceTextsOnly && !isServiceKey(key)) || (lint.generalTextsOnly && isServiceKey(key))
                    || lint.allowedIn.count(key))
                    continue;
                EXPECT_FALSE(lint.pattern.match(message).hasMatch())
                    << key << " has " << lint.what << ": " << message.toStdString();
            }
        }
    }

    TEST(ZhCnCatalogData, ServiceTextsSpaceLatinAndDigitsFromChinese)
    {
        // Matches an ideograph directly beside a Latin letter or digit, in either order. "用TUN"
        // matches and "用 TUN" does not; "TUN，" does not either, as the full-width comma lies
        // outside the range.
        static const QRegularExpression joined(u"[\\x{4E00}-\\x{9FFF}][A-Za-z0-9]|[A-Za-z0-9][\\x{4E00}-\\x{9FFF}]"_s);
        // Ideographs only: ideographic punctuation counts as Han script too. Fixed forms the service writes joined.
        const std::set<std::string> fixedForms = { "mvOneTapTrialInApp", "mvBiliHkNaNote" };
        for (const auto &[key, entry] : catalog("zh_CN").items()) {
            // General texts are left out because they do write such pairs joined, as in "从URL导入"
            // below.
            if (entry.is_string() && isServiceKey(key) && !fixedForms.count(key)) {
                EXPECT_FALSE(zhCnText(key).contains(joined)) << key << ": " << zhCnText(key).toStdString();
            }
        }
    }

    TEST(ZhCnCatalogData, NamesTheBrandInChineseWhereEnglishNamesIt)
    {
        // English decides which keys are checked, so inert extras are not visited. The key
        // exempted here is the same one that the lint above allows to keep the Latin brand.
        for (const auto &[key, entry] : english().items()) {
            if (!entry.is_string() || entry.get<std::string>().find("Melvora") == std::string::npos
                || key == "mvInstallFallbackFinder")
                continue;
            EXPECT_TRUE(zhCnText(key).contains(u"美沃"_s)) << key << ": " << zhCnText(key).toStdString();
        }
    }

    TEST(ZhCnCatalogData, OnlyFallbackAndUrlAreWithoutChineseCharacters)
    {
        static const QRegularExpression han(u"\\p{Han}"_s);
        std::set<std::string> latinOnly;
        for (const auto &[key, entry] : catalog("zh_CN").items()) {
            // Asking for an English key as well leaves the inert extras out of the result.
            if (entry.is_string() && english().contains(key) && !zhCnText(key).contains(han))
                latinOnly.insert(key);
        }
        // Comparing whole sets means that a text left untranslated by mistake fails by name, and
        // so does either of these two if it gains a Chinese character.
        EXPECT_EQ(latinOnly, (std::set<std::string> { "fallback", "url" }));
        EXPECT_EQ(zhCnText("fallback"), u"Fallback"_s);
        EXPECT_EQ(zhCnText("url"), u"URL"_s);
    }

    TEST(ZhCnCatalogData, LanguageNamesAndOtherInertExtras)
    {
        // Texts are read from the catalog data here and not through Messages, since inert entries
        // are not compiled in and could not be looked up.
        EXPECT_EQ(zhCnText("zh_CN"), u"中文简体"_s);
        EXPECT_EQ(zhCnText("en"), u"英语"_s);
        EXPECT_EQ(zhCnText("ja"), u"日语"_s);
        EXPECT_EQ(zhCnText("ru"), u"俄语"_s);
        // Twins that differ only in the width of their comma.
        EXPECT_EQ(zhCnText("mvDownloadFailedRetry"), u"下载失败,请稍后重试"_s);
        // The pair must stay different: the key above has a half-width comma, this one a
        // full-width comma.
        EXPECT_EQ(zhCnText("mvDownloadFailedRetryFull"), u"下载失败，请稍后重试"_s);
        EXPECT_EQ(zhCnText("mvOnlineDevicesFull").front(), u'（');
        // Inert templates, with each parameter shown as the mark.
        const auto inert = [](const char *key) { return messageOf(catalog("zh_CN")[key]).text; };
        // Each parameter appears as this same mark, so the comparisons below fix the place and
        // number of the parameters but not which one stands where. The code text, for example, has
        // two marks that look alike.
        const std::string mark = kParamMark;
        EXPECT_EQ(inert("mvCurrentPlanPrefixWith"), "当前套餐: " + mark + " · ");
        EXPECT_EQ(inert("mvLoadFailedWithCode"), "加载失败:" + mark + "(code " + mark + ")");
        EXPECT_EQ(inert("mvDeviceInfoWith"), "设备: " + mark + " " + mark + " · Android " + mark);
        EXPECT_EQ(inert("selectedCountTitle"), "已选择 " + mark + " 项");
    }

    TEST(ZhCnCatalogData, SharedAndSeparateRenderings)
    {
        // These pairs look like duplicates but are separate on purpose: they differ in the comma,
        // or in the wording for the same action. Merging them would fail here.
        EXPECT_EQ(zhCnText("mvSendFailedRetry"), u"发送失败,请稍后再试"_s);
        EXPECT_EQ(zhCnText("mvSendFailedRetryComma"), u"发送失败，请稍后再试"_s);
        EXPECT_EQ(zhCnText("importFromURL"), u"从URL导入"_s);
        EXPECT_EQ(zhCnText("importUrl"), u"通过URL导入"_s);
        EXPECT_EQ(zhCnText("mvSignOut"), u"退出登录"_s);
        EXPECT_EQ(zhCnText("mvSignOutAccount"), u"登出账号"_s);
        // Several keys share one term, so changing it means changing each of them. The key is
        // printed because the expected text alone would not tell which one differs.
        for (const char *key : { "tun", "action_tun", "mvVirtualNic" })
            EXPECT_EQ(zhCnText(key), u"虚拟网卡"_s) << key;
        for (const char *key : { "infiniteTime", "mvNoExpiry", "melPermanent" })
            EXPECT_EQ(zhCnText(key), u"长期有效"_s) << key;
        EXPECT_EQ(zhCnText("shrink"), u"紧凑"_s);
        EXPECT_EQ(zhCnText("tight"), u"紧凑"_s);
        EXPECT_EQ(zhCnText("connection"), u"连接"_s);
        EXPECT_EQ(zhCnText("connections"), u"连接"_s);
        // The space at the end belongs to the expected text; it is one of the trailing changes
        // listed in the profile.
        EXPECT_EQ(zhCnText("profileHasUpdate"), u"配置文件已经修改,是否关闭自动更新 "_s);
        EXPECT_EQ(zhCnText("mvOnlineDevicesFullShort"), u" · 已满"_s);
        // No leading space, unlike English, so a number put before it is followed directly by the
        // word.
        EXPECT_EQ(zhCnText("entries"), u"个条目"_s);
    }

    class ZhCnMessages : public LocaleMessagesTest
    {
    protected:
        // The second argument is the script, left empty here: this locale is given by language and
        // country alone.
        ZhCnMessages()
            : LocaleMessagesTest(Locale(u"zh"_s, {}, u"CN"_s))
        {
        }
    };

    TEST_F(ZhCnMessages, CatalogAndLanguageNames)
    {
        // Confirms which catalog is registered, so that the exact texts below are known to come
        // from the Chinese one.
        EXPECT_EQ(Messages::registeredCatalog(u"zh_CN"_s)->localeName(), u"zh_CN"_s);
        EXPECT_EQ(m_l.systemProxy(), u"系统代理"_s);
        EXPECT_EQ(m_l.dashboard(), u"美沃首页"_s);
    }

    TEST_F(ZhCnMessages, SeamlessJoins)
    {
        // The pieces are put together with nothing between them, so a space or line break at a
        // seam can only come from the pieces themselves.
        const QString dialog = m_l.mvGlobalModeDialog1() + m_l.mvGlobalModeDialog2() + m_l.mvGlobalModeDialog3()
            + m_l.mvGlobalModeDialog4();
        const QStringList paragraphs = dialog.split(u"\n\n"_s);
        // Must stop the test on failure, because both paragraphs are indexed below.
        ASSERT_EQ(paragraphs.size(), 2);
        EXPECT_TRUE(paragraphs[0].endsWith(u"扣流量。"_s));
        EXPECT_TRUE(paragraphs[1].startsWith(u"如果选的是机房线路"_s));
        EXPECT_FALSE(dialog.contains(u' ' + QChar(u'如')));

        // These hints go through l10nJoin instead of plain concatenation. The expected words have
        // a half-width comma with no space on either side.
        const QString hint = l10nJoin({ m_l.mvAllowLoginItemHint(), m_l.mvAllowLoginItemHint2() });
        EXPECT_TRUE(hint.contains(u"后台项目,开启后"_s)) << hint.toStdString();
        EXPECT_EQ(l10nJoin({ m_l.mvRunningFromDmgHint(), m_l.mvRunningFromDmgHint2() }),
            u"当前是从 DMG 磁盘映像直接运行美沃。请先把美沃拖入 Applications，再从 Applications 打开；从 DMG 直接运行无法启用 TUN 后台服务。"_s);
        // The Chinese template ends in the dash without a space, so the finding follows it
        // directly. English ends with a space there, which is why the key is listed among the
        // trailing changes.
        EXPECT_EQ(m_l.mvPublicTrafficOnOtherTun(u"utun4"_s) + m_l.mvLikelyAnotherVpnTookRoute(),
            u"公网流量正在走 utun4，但不是美沃的虚拟网卡 ——很可能是另一个 VPN 抢占了默认路由。"_s);
    }

    TEST_F(ZhCnMessages, TemplatesWithRepeatedLiteralAndEmptyArguments)
    {
        // One argument is placed twice, so 3 must show up both in "3x" and in "3 倍".
        EXPECT_EQ(m_l.mvGlobalBannerRate(3), u"当前线路 3x，国内网站也按 3 倍扣流量。"_s);
        // Counting the name together with its brackets checks that each of the three places is
        // filled and quoted.
        EXPECT_EQ(m_l.mvOtherProxyBlocksBody(u"Clash"_s).count(u"「Clash」"_s), 3);
        EXPECT_EQ(m_l.mvOtherVpnWhileConnected(u"X"_s),
            u"检测到「X」的 VPN 也开着，你的流量可能被它接管、没有经过美沃。请打开 X，把它的 VPN 开关关掉（只退出 App 不够）。"_s);
        // The result is nothing but the argument, so an empty argument gives an empty text. That
        // is a valid answer and must not be taken for a failure that falls back to English.
        EXPECT_EQ(m_l.mvSystemProxyCompat(m_l.systemProxy()), u"系统代理"_s);
        EXPECT_EQ(m_l.mvSystemProxyCompat(QString()), QString());
        // Arguments are inserted, never read again.
        EXPECT_EQ(m_l.mvCurrentNodeWith(u"{1}「x」\n{0}"_s), u"当前：{1}「x」\n{0}"_s);
        // With an empty argument the words around it close up and leave no gap.
        EXPECT_EQ(m_l.deleteTip(QString()), u"确定删除当前吗？"_s);
        EXPECT_EQ(m_l.mvFeedbackBodyWith(u"连不上"_s, u"log"_s), u"连不上\n\n=== 诊断信息(自动附带) ===\nlog"_s);
        // Looks at the first three characters only: the argument and the blank line after it.
        EXPECT_EQ(m_l.mvSubmitNotSentBody(u"E"_s).left(3), u"E\n\n"_s);
        EXPECT_EQ(m_l.mvTapToDisconnectWith(u"1:02"_s), u"轻触断开  ·  1:02"_s);
        EXPECT_EQ(m_l.mvCurrentPlanWith(u"月付"_s), u"当前套餐:月付"_s);
        EXPECT_EQ(m_l.mvTourStepOf(2, 5), u"第 2 / 5 步"_s);
        EXPECT_EQ(m_l.mvPendingOrderBody(u"年付"_s, u"¥99"_s),
            u"「年付」¥99 还没付款。可以继续付这一张，或者取消它再下新单。"_s);
    }

    TEST_F(ZhCnMessages, CountsHaveOneFormAndNumbersNoGrouping)
    {
        // Chinese has no plural, so 1 and 3 must come out with the same wording.
        EXPECT_EQ(m_l.daysAgo(1), u"1 天前"_s);
        EXPECT_EQ(m_l.daysAgo(3), u"3 天前"_s);
        EXPECT_EQ(m_l.minutesAgo(1), u"1 分钟前"_s);
        EXPECT_EQ(m_l.yearsAgo(12), u"12 年前"_s);
        EXPECT_EQ(m_l.mvLocalPortNum(17890), u"本地端口 17890"_s);
        EXPECT_EQ(m_l.mvPortHeldByOther(u"nginx"_s, 17890),
            u"nginx 占用了 17890，导致美沃核心无法绑定 —— 这正是「界面显示已连接但上不了网」"_s);
        // Digits stay together: 1234567 is not written as 1,234,567. The same goes for the port
        // numbers above.
        EXPECT_EQ(m_l.mvTicketNumber(1234567), u"工单 #1234567"_s);
    }
}
