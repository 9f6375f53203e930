// Japanese: what the catalog does differently from English, its own lints,
// and the texts and templates that must come out exactly.

#include <gtest/gtest.h>

#include <QRegularExpression>

#include "CatalogFiles.h"
#include "LocaleMessagesTest.h"
#include "l10n/AppLocalizations.h"
#include "l10n/L10nJoin.h"
#include "l10n/Messages.h"

using namespace Qt::StringLiterals;

// Named, not anonymous: the test sources share unity batches.
namespace ja_catalog_test
{
    using namespace catalogtest;

    // Dynamic initialisation runs the registration, so the profile is handed over before the tests
    // here start. Keeping the result in a constant gives the first test something to assert. An
    // empty set declares no difference of that kind from English.
    const bool registered = registerProfile({
        .locale = "ja",
        .absentKeys = {},
        .leadingSpaceChanges = {},
        // Japanese joins these pieces with nothing between them.
        .trailingSpaceChanges = { "mvGlobalModeDialog1", "mvGlobalModeDialog3" },
    });

    // Converts the UTF-8 std::string of the catalog files to QString, so the tests can use its
    // Unicode-aware endsWith, trimmed and compare. The loops over English call it only after
    // checking that the English entry is a plain string and that Japanese has the key; entries
    // with parameters go through messages() or the typed accessors instead.
    QString text(const std::string &key)
    {
        return QString::fromStdString(constantText("ja", key));
    }

    // The texts of the catalog, each parameter shown as kParamMark.
    std::vector<std::pair<std::string, QString>> messages()
    {
        // Built afresh on each call and returned by value. A range-for over the result keeps that
        // temporary alive for the whole loop, so binding key and message by reference is fine
        // there.
        std::vector<std::pair<std::string, QString>> all;
        for (const auto &[key, entry] : catalog("ja").items()) {
            // Leaving this key out keeps its English wording from being judged by rules written
            // for Japanese.
            if (key != "locationPermissionGuide") // English by design
                all.emplace_back(key, QString::fromStdString(messageOf(entry).text));
        }
        return all;
    }

    // One forbidden pattern together with the texts it applies to. The fields are filled by
    // position, so a lint that sets only the last field must still pass {} for allowedIn, as the
    // ellipsis lint does.
    struct Lint
    {
        // Completes the failure line "<key> has <what>", so it is worded as a noun phrase.
        const char *what;
        // Describes what must not occur: a match is the failure.
        QRegularExpression pattern;
        // Keys exempt from this lint alone; the other lints still check them.
        std::set<std::string> allowedIn = {};
        // An unscoped enum, so the tables can write Lint::service. With the default, all, both
        // halves of the condition in runLints that look at this field are false and no text is
        // skipped by kind.
        enum
        {
            all,
            service,
            general
        } texts
            = all;
    };

    // Checks each message against each lint. A broken text does not stop the run, so one pass
    // reports all offending keys, and a text that breaks two lints is reported twice.
    void runLints(const std::vector<Lint> &lints)
    {
        for (const auto &[key, message] : messages()) {
            for (const Lint &lint : lints) {
                // Skips a service lint on a general text, a general lint on a service text, and an
                // exempt key. For example, "mvActivatingEllipsis" is passed over by the lint for
                // three full stops but still goes through the bracket lints.
                if ((lint.texts == Lint::service && !isServiceKey(key))
                    || (lint.texts == Lint::general && isServiceKey(key)) || lint.allowedIn.count(key))
                    continue;
                // Finds the first match only, so a text with two offences of the same kind shows
                // the second one only after the first has been corrected.
                const QRegularExpressionMatch match = lint.pattern.match(message);
                // The matched characters are printed apart from the message, because a wrong width
                // or a stray space is hard to spot in the full text.
                EXPECT_FALSE(match.hasMatch()) << key << " has " << lint.what << " (\""
                                               << match.captured().toStdString() << "\"): " << message.toStdString();
            }
        }
    }

    // Kana and kanji, without the punctuation that shares their blocks.
    const QString kJapanese = u"[\u3041-\u309f\u30a1-\u30fa\u30fc-\u30ff\u3400-\u4dbf\u4e00-\u9fff]"_s;

    TEST(JaCatalogData, WritesCharactersInTheirUsualWidth)
    {
        // Reports a failed registration by itself, before any text is looked at.
        ASSERT_TRUE(registered);
        // The full-width ranges cover ０-９, Ａ-Ｚ and ａ-ｚ and step around marks such as ： (U+FF1A)
        // and ？ (U+FF1F), which Japanese texts need. Widening them into one range would reject
        // ordinary punctuation.
        runLints({
            { "half-width katakana", QRegularExpression(u"[\uff61-\uff9f]"_s) },
            { "a full-width Latin letter or digit",
                QRegularExpression(u"[\uff10-\uff19\uff21-\uff3a\uff41-\uff5a]"_s) },
        });
    }

    TEST(JaCatalogData, PunctuationLints)
    {
        // The bracket patterns work in pairs. "「A「B」" fails the first, as a second 「 comes before
        // any 」; "A」" fails the other, as no 「 opened it. Nested brackets of the same kind
        // therefore fail too. The dash pattern uses lookarounds so that "——" passes while a lone
        // "—" does not. The arrow pattern needs a neighbouring character, so an arrow at the very
        // edge of a text passes. The last two lints are mirror images: service texts write "…",
        // general ones "...".
        runLints({
            { "an exclamation mark", QRegularExpression(u"[!！]"_s) },
            // The wildcard itself is the only ASCII question mark.
            { "an ASCII question mark", QRegularExpression(u"\\?"_s), { "ruleActionDomainRegexDesc" } },
            { "an ASCII double quote", QRegularExpression(u"\""_s) },
            { "curly quotes", QRegularExpression(u"[\u2018\u2019\u201c\u201d]"_s) },
            { "an ASCII parenthesis", QRegularExpression(u"[()]"_s), { "ruleActionDscpDesc", "mvOpenSourceDesc" } },
            { "an unclosed corner bracket", QRegularExpression(u"「[^」]*(「|$)"_s) },
            { "a stray closing corner bracket", QRegularExpression(u"(^|」)[^「]*」"_s) },
            { "an unclosed full-width parenthesis", QRegularExpression(u"（[^）]*(（|$)"_s) },
            { "a settings path without a space around its arrow", QRegularExpression(u"[^ ]→|→[^ ]"_s),
                { "mvOtherProxyBlocksBody" } },
            { "a dash other than two em dashes", QRegularExpression(u"(?<!—)—(?!—)|[–―]"_s),
                { "mvTunTakenByOtherVpn" } },
            { "three full stops in a service text", QRegularExpression(u"\\.\\.\\."_s), { "mvActivatingEllipsis" },
                Lint::service },
            { "the ellipsis character in a general text", QRegularExpression(u"…"_s), {}, Lint::general },
        });
    }

    TEST(JaCatalogData, SpacingBetweenScripts)
    {
        // Alternation binds loosest in a regular expression, so each concatenated pattern reads as
        // "Japanese then Latin" or "Latin then Japanese". In a service text "3か月" fails and "3 か月"
        // passes; in a general text "DSCPマーク" passes and "DSCP マーク" fails. kJapanese leaves out
        // the middle dot ・, so "3GB・期限" is no offence. The punctuation lint lists ？ only for a
        // space before it, so a space after ？ passes.
        runLints({
            // Service texts set Latin words and numbers off from Japanese by one space...
            { "Japanese against a Latin letter or digit",
                QRegularExpression(kJapanese + u"[A-Za-z0-9]|[A-Za-z0-9]"_s + kJapanese),
                { "mvHomeLanAfterConnect", "mvHomeLanSharing", "mvHomeLanAddressMissing", "mvOrderActivatingWait",
                    "mvKeepLatestHint" },
                Lint::service },
            // ...but never from full-width punctuation.
            { "a space beside full-width punctuation",
                QRegularExpression(u" [、。：；？（）「」]|[、。：；（）「」] "_s),
                { "mvAlreadyClaimedBuyStarter", "mvFeedbackBodyWith" }, Lint::service },
            // The older texts write them directly against Japanese.
            { "a space between Japanese and a Latin letter or digit",
                QRegularExpression(kJapanese + u" [A-Za-z0-9]|[A-Za-z0-9] "_s + kJapanese),
                { "ruleActionAndDesc", "ruleActionOrDesc", "ruleActionNotDesc", "locationPermissionDeniedMessage",
                    "portTip" },
                Lint::general },
        });
    }

    // Terms with one main rendering; the second one stands only where listed.
    TEST(JaCatalogData, VocabularyLints)
    {
        // Each lint bans the secondary rendering, and its set names the keys where that rendering
        // may stand. The lookahead lets 住宅回線 through and stops a bare 住宅, except in
        // "mvCustomNodesAdded", which quotes a group name containing it. The last lint has no
        // exempt key but looks at service texts alone.
        runLints({
            { "拡張モード for enhanced mode", QRegularExpression(u"拡張モード"_s), { "mvReopenTunAfterPermission" } },
            { "サインイン for signing in", QRegularExpression(u"サインイン"_s), { "mvSessionChangedRetry" } },
            { "購読 for the subscription", QRegularExpression(u"購読"_s), { "mvKeepLatestHint" } },
            { "アップデート for an update", QRegularExpression(u"アップデート"_s),
                { "mvCheckForUpdate", "mvDownloadingUpdate" } },
            { "住宅 outside 住宅回線", QRegularExpression(u"住宅(?!回線)"_s), { "mvCustomNodesAdded" } },
            { "インポート in a service text", QRegularExpression(u"インポート"_s), {}, Lint::service },
        });
    }

    TEST(JaCatalogData, SentencesEndAsTheEnglishOnesDo)
    {
        // English ends these with a full stop, while Japanese may leave it out, as in
        // "接続がタイムアウトしました". No branch below checks them: the first excludes them by key and the
        // last by their English full stop.
        const std::set<std::string> withoutFinalStop = { "notSelectedTip", "pressKeyboard", "mvOpenSourceDesc",
            "mvNetErrCert", "mvNetErrServer", "mvNetErrSlow", "mvNetErrTimeout", "mvNetErrUnreachable" };
        // Walks the English keys, so a key that exists only in Japanese is not compared here.
        for (const auto &[key, entry] : english().items()) {
            // An entry that is not a plain string has no constant text to compare. A text
            // identical to English is skipped too, since it ends in "." where the check would ask
            // for "。". The order matters: text() is reached only once the key is known to exist.
            if (!entry.is_string() || !catalog("ja").contains(key) || text(key) == QString::fromStdString(entry))
                continue;
            // Some pieces end in a space or in line breaks, which would hide the final mark from
            // endsWith.
            const QString en = QString::fromStdString(entry.get<std::string>()).trimmed();
            const QString ja = text(key).trimmed();
            // English "." requires "。". An ending of "..." is no sentence end and matches none of
            // the three branches, so such texts go unchecked here.
            if (en.endsWith(u'.') && !en.endsWith(u"..."_s) && !withoutFinalStop.count(key)) {
                EXPECT_TRUE(ja.endsWith(u'。')) << key << ": " << ja.toStdString();
            } else if (en.endsWith(u'?') && key != "mvSectionHelp") {
                // English "?" requires the full-width "？".
                EXPECT_TRUE(ja.endsWith(u'？')) << key << ": " << ja.toStdString();
            } else if (!en.endsWith(u'.') && !en.endsWith(u'?') && !en.endsWith(u';') && key != "doYouWantToPass") {
                // With no closing mark in English, Japanese must not add one. Endings in ";" are
                // left out, because such a piece may close a sentence in Japanese.
                EXPECT_FALSE(ja.endsWith(u'。') || ja.endsWith(u'？')) << key << ": " << ja.toStdString();
            }
        }
        // The two keys exempted by name above are pinned in full, so the exemption does not leave
        // them unchecked: one drops the question mark, the other adds it.
        EXPECT_EQ(text("mvSectionHelp"), u"お困りですか"_s);
        EXPECT_EQ(text("doYouWantToPass"), u"通過させますか？"_s);
        // Pieces that end with ";" in English end a sentence in Japanese.
        EXPECT_TRUE(text("mvCompatModeOnlyProxyAware").endsWith(u'。'));
        EXPECT_TRUE(text("mvTrafficStillOnTun").endsWith(u'。'));
    }

    TEST(JaCatalogData, NamesTheBrandWhereEnglishNamesIt)
    {
        // Compares presence, not position or count: the brand must appear in Japanese exactly when
        // it appears in English, apart from the two keys named below.
        for (const auto &[key, entry] : english().items()) {
            if (!entry.is_string() || !catalog("ja").contains(key))
                continue;
            const bool inEnglish = entry.get<std::string>().find("Melvora") != std::string::npos;
            // Either spelling of the brand counts in Japanese, in Latin letters or in Chinese
            // characters, since some texts such as "mvConnModeEnhancedDesc" use the latter.
            const bool inJapanese = text(key).contains(u"Melvora"_s) || text(key).contains(u"美沃"_s);
            // These two keys have a fixed expectation whatever the English says: the first must
            // not name the brand, the second must.
            if (key == "mvCompatModeOnlyProxyAware")
                EXPECT_FALSE(inJapanese);
            else if (key == "mvCoexistFine")
                EXPECT_TRUE(inJapanese);
            else
                EXPECT_EQ(inJapanese, inEnglish) << key << ": " << text(key).toStdString();
        }
        // A particle after the Latin brand stands one space away.
        static const QRegularExpression glued(u"Melvora[\u3041-\u309f]"_s);
        // Uses messages() rather than the loop above, so texts with parameters are checked as
        // well. Only hiragana right after the brand counts as glued; katakana and kanji are left
        // to the spacing lints.
        for (const auto &[key, message] : messages()) {
            if (key != "mvHomeLanAfterConnect") {
                EXPECT_FALSE(glued.match(message).hasMatch()) << key;
            }
        }
    }

    TEST(JaCatalogData, TextsLeftInEnglish)
    {
        // The trailing underscore keeps the variable from hiding the english() function, which the
        // loop header calls.
        std::set<std::string> english_;
        for (const auto &[key, entry] : english().items()) {
            if (entry.is_string() && catalog("ja").contains(key) && text(key) == QString::fromStdString(entry))
                english_.insert(key);
        }
        // Comparing whole sets works in both directions: a text that slips back to English adds a
        // key, and a listed text that gets translated removes one. Either way this list has to be
        // updated on purpose.
        EXPECT_EQ(english_,
            (std::set<std::string> { "action_tun", "createProfile", "excludeSsids", "excludeSsidsDesc",
                "locationPermission", "locationPermissionDesc", "locationPermissionRequired", "logcat",
                "melChooseAvatar", "melMyAccount", "melNotLoggedIn", "melPermanent", "mvDouyin", "mvShadowrocket",
                "mvWeChat", "onDemand", "onDemandDesc", "prerequisites", "ruleActionGeositeDesc", "ssidsEmpty", "tun",
                "url" }));
        // None of these keys is in the set above, although their texts are Latin or Chinese and
        // could pass for untranslated ones, so they are pinned one by one.
        EXPECT_EQ(text("mvGotIt"), u"OK"_s);
        EXPECT_EQ(text("ipcidr"), u"IPCIDR"_s);
        EXPECT_EQ(text("mvBilibili"), u"bilibili"_s);
        EXPECT_EQ(text("mvBaidu"), u"百度"_s);
        EXPECT_EQ(text("mvTaobao"), u"淘宝"_s);
    }

    // Rows that cannot be derived from the English text of their key.
    TEST(JaCatalogData, FixedTexts)
    {
        // Adjacent literals are joined by the compiler, so a row broken over several source lines
        // has no break in the expected text. The ** pairs and the emoji are part of the text. Keys
        // without an English counterpart are not reached by the loops over English, which makes
        // these rows their exact check.
        const std::pair<const char *, const char16_t *> rows[] = {
            { "dashboard", u"ダッシュボード" },
            { "proxies", u"プロキシ" },
            { "profiles", u"プロファイル一覧" },
            { "support", u"サポート" },
            { "updateSubscription", u"サブスクリプションを更新" },
            { "mvAccelerationMode", u"高速化モード" },
            { "mvTimeout", u"未接続" },
            { "mvUnlockAfterConnect", u"接続後に検出" },
            { "mvCoexistFine",
                u"Melvora はそれらに干渉しません（社内ネットワーク用トンネルの場合もあります）。上記 3 "
                u"項目が正常であれば、"
                u"共存に問題はありません。" },
            { "mvCoreFailedToBindPort", u"Melvora のコアがポートをバインドできませんでした。" },
            { "mvTunUnaffectedNote",
                u"Melvora は仮想 NIC で動作しているため、インターネット利用に**影響はありません**。" },
            { "mvNetErrTimeout", u"接続がタイムアウトしました" },
            { "mvQuarterly", u"3 か月" },
            { "mvOneTime", u"買い切り" },
            { "mvV1ConfirmZeroOrder", u"0 円の注文を確認" },
            { "mvTransferAmountYuan", u"振替金額（元）" },
            { "mvTrialSpecs", u"6 時間 / 500MB —— 接続確認に最適" },
            { "mvAlreadyClaimedBuyStarter", u"受け取り済みですか？ ¥3.9 の検証パックを購入 · 3GB・期限なし" },
            { "mvCustomNodesNote",
                u"詳細機能がオンの間だけ有効です。名前の先頭に「🧪 "
                u"自定义·」が付き、自動選択の経路には入りません。" },
            { "mvDirectModeSummary",
                u"⚠️ ダイレクト · "
                u"高速化なし。通信はノードを経由しません（安全ではありません）" },
            { "ruleActionDscpDesc", u"DSCPマークをマッチング (tproxy udp inboundのみ)" },
            { "mvOpenSourceDesc",
                u"Melvora は Torvane と mihomo コア(GPL-3.0)をベースにしています。タップしてソースコードを表示" },
            { "mvConnModeEnhancedDesc",
                u"パソコン全体の通信を引き受け、すべてのアプリが美沃を経由します。初回のみパソコンのパスワードを求めら"
                u"れます。" },
            { "mvReopenTunAfterPermission",
                u"拡張モードを再試行するには、接続をオフにしてからもう一度オンにしてください（アプリの再起動は不要です"
                u"）。" },
            { "mvActivatingEllipsis", u"開通処理中..." },
            { "mvSubmitting", u"送信中…" },
            { "connectivity", u"接続性：" },
            // Kept although English has no such key yet.
            { "en", u"英語" },
            { "ja", u"日本語" },
            { "ru", u"ロシア語" },
            { "zh_CN", u"簡体字中国語" },
            { "mvOnlineDevicesFull", u"（上限です。新しい端末は接続できません。使っていない端末を終了してください）" },
        };
        // The key is added to the message because every row fails on this same line.
        for (const auto &[key, expected] : rows)
            EXPECT_EQ(text(key), QString::fromUtf16(expected)) << key;
    }

    TEST(JaCatalogData, SelectedCountTitleHasOneForm)
    {
        // Compares parsed JSON, so spacing in the file does not matter but the order of the pieces
        // does. The format must be one flat list, parameter first, with no branch by count; the
        // space before 項目 belongs to the literal.
        EXPECT_EQ(catalog("ja")["selectedCountTitle"]["format"],
            Json::parse(R"([{"param": "count"}, " 項目が選択されています"])"));
    }

    // Binds the shared fixture to Japanese. The base class loads m_l before each test, so a test
    // body can call the accessors straight away.
    class JaMessages : public LocaleMessagesTest
    {
    protected:
        JaMessages()
            : LocaleMessagesTest(Locale(u"ja"_s))
        {
        }
    };

    // The navigation, the tour and the first-time tip read in Japanese.
    TEST_F(JaMessages, NavigationTourAndTipTexts)
    {
        // The result is dereferenced at once, so this relies on SetUp having loaded the locale
        // after its reset.
        EXPECT_EQ(Messages::registeredCatalog(u"ja"_s)->localeName(), u"ja"_s);
        EXPECT_EQ(m_l.mvNavHome(), u"ホーム"_s);
        EXPECT_EQ(m_l.mvNavShop(), u"プラン"_s);
        EXPECT_EQ(m_l.mvTourSkip(), u"スキップ"_s);
        EXPECT_EQ(m_l.mvTourStepOf(2, 5), u"ステップ 2 / 5"_s);
        EXPECT_EQ(m_l.mvSubmitRetrying(1, 3), u"ネットワークが不安定です。再試行中（1/3）…"_s);
        // Looks at the first three characters only: the argument, then a blank line before the
        // body.
        EXPECT_EQ(m_l.mvSubmitNotSentBody(u"E"_s).left(3), u"E\n\n"_s);
        EXPECT_EQ(m_l.mvTipConnectFirst(), u"初めてですか？円をタップするだけで接続できます。ほかの設定は不要です。"_s);
        // Texts the catalog keeps in English on purpose.
        EXPECT_EQ(m_l.tun(), u"TUN"_s);
        EXPECT_EQ(m_l.action_tun(), u"TUN"_s);
        EXPECT_EQ(m_l.mvGotIt(), u"OK"_s);
        EXPECT_EQ(m_l.melMyAccount(), u"My account"_s);
        EXPECT_EQ(m_l.locationPermissionGuide(u"Melvora"_s),
            u"1. Open System Settings > Privacy & Security\n2. Choose Location Services\n3. Find and check Melvora in "
            u"the right list\n\nAfter completing the setup, return to the app and use it normally. Thank you for your "
            u"cooperation."_s);
    }

    TEST_F(JaMessages, SpacesAndLineBreaksAtTheEdges)
    {
        // Leading spaces are part of these texts because the caller puts a number or another piece
        // in front of them; trimming them in the catalog would glue the two together.
        EXPECT_EQ(m_l.entries(), u" エントリ"_s);
        EXPECT_EQ(m_l.mvOnlineDevicesFullShort(), u" · 上限"_s);
        EXPECT_TRUE(m_l.mvGlobalModeDialog2().endsWith(u"加算されます。\n\n"_s));
        // One line break means exactly two lines; the next check pins where the second one starts.
        EXPECT_EQ(m_l.mvAboutTagline().count(u'\n'), 1);
        EXPECT_TRUE(m_l.mvAboutTagline().startsWith(u"Melvora · 米国レジデンシャル IP プロキシ\nChatGPT"_s));
    }

    TEST_F(JaMessages, PiecesJoinWithoutASeparator)
    {
        EXPECT_EQ(l10nJoin({ m_l.mvAllowLoginItemHint(), m_l.mvAllowLoginItemHint2() }),
            u"「システム設定 → 一般 → ログイン項目と機能拡張」で Melvora のバックグラウンド項目を許可し、Melvora "
            u"に戻ってもう一度 TUN をタップしてください。以降はパスワード不要になります。"_s);
        // Plain + inserts nothing, so the four pieces must fit together as they stand. Pieces 1
        // and 3 are the ones whose trailing space the profile declares different from English.
        const QString dialog = m_l.mvGlobalModeDialog1() + m_l.mvGlobalModeDialog2() + m_l.mvGlobalModeDialog3()
            + m_l.mvGlobalModeDialog4();
        EXPECT_TRUE(dialog.contains(u"AI／銀行／国内サイトごと"_s));
        EXPECT_TRUE(dialog.contains(u"必要な場合は、「経路」で"_s));
        EXPECT_EQ(l10nJoin({ m_l.mvPortHeldByOther(u"nginx"_s, 7890), m_l.mvPortHeldByOther2() }),
            u"nginx が 7890 を占有しているため、Melvora のコアがバインドできません。これがまさに「接続済みと表示される"
            u"のにインターネットに繋がらない」という、最も原因を突き止めにくい不具合です。「設定 → ネットワーク」で使わ"
            u"れていないポートに変更できます。"_s);
        // Also joined with +: the first piece ends in "—— " and brings the only space at the seam.
        EXPECT_EQ(m_l.mvPublicTrafficOnOtherTun(u"utun4"_s) + m_l.mvLikelyAnotherVpnTookRoute(),
            u"外部向け通信は utun4 を通っており、Melvora の仮想 NIC ではありません —— 別の VPN "
            u"がデフォルトルートを奪っている可能性が高いです。"_s);
    }

    TEST_F(JaMessages, CountsHaveOneFormAndNumbersNoGrouping)
    {
        struct Case
        {
            QString actual;
            QString expected;
        };
        // Counts 1 and 2 share one form, "1日前" and "2日前", as Japanese nouns do not change with
        // number. 1234567 and 17890 must come out as bare digits, since a ticket or port number
        // with group separators would be misread.
        const Case cases[] = {
            { m_l.daysAgo(1), u"1日前"_s },
            { m_l.daysAgo(2), u"2日前"_s },
            { m_l.hoursAgo(21), u"21時間前"_s },
            { m_l.minutesAgo(1), u"1分前"_s },
            { m_l.monthsAgo(11), u"11ヶ月前"_s },
            { m_l.yearsAgo(101), u"101年前"_s },
            { m_l.mvNDays(30), u"30 日"_s },
            { m_l.mvNMonths(3), u"3 か月"_s },
            { m_l.mvDaysLeftWith(5), u"残り 5 日"_s },
            { m_l.mvTicketNumber(1234567), u"チケット #1234567"_s },
            { m_l.mvLocalPortNum(17890), u"ローカルポート 17890"_s },
            { m_l.mvOnlineDevicesWith(2, 3), u"オンライン端末 2 / 3 台"_s },
            { m_l.mvCommissionRateWith(20), u"コミッション = 友だちの最初の正式プランの支払額 × 20%。"_s },
        };
        for (const Case &c : cases)
            EXPECT_EQ(c.actual, c.expected);
    }

    TEST_F(JaMessages, TemplatesWithRepeatedLiteralAndEmptyArguments)
    {
        // An empty argument removes nothing around it: the leading space of the literal stays.
        EXPECT_EQ(m_l.mvCopiedSuffix(QString()), u" をコピーしました"_s);
        EXPECT_TRUE(m_l.mvPortHeldByOther(QString(), 7890).startsWith(u" が 7890 を占有"_s));
        // This template returns its argument unchanged, so the empty argument in the next check
        // gives an empty text. Qt treats a null and an empty QString as equal, so either would
        // pass there.
        EXPECT_EQ(m_l.mvSystemProxyCompat(m_l.systemProxy()), u"システムプロキシ"_s);
        EXPECT_EQ(m_l.mvSystemProxyCompat(QString()), QString());
        // One argument fills two places, "3x" and "3 倍". The counts below check the same for a
        // name that must be repeated three times and twice.
        EXPECT_EQ(m_l.mvGlobalBannerRate(3), u"現在の経路は 3x のため、国内サイトも 3 倍で加算されます。"_s);
        EXPECT_EQ(m_l.mvOtherProxyBlocksBody(u"Clash"_s).count(u"「Clash」"_s), 3);
        EXPECT_EQ(m_l.mvOtherVpnBlocksBody(u"X"_s).count(u"「X」"_s), 2);
        const QString vpn = m_l.mvOtherVpnWhileConnected(u"X"_s);
        EXPECT_TRUE(vpn.startsWith(u"「X」の VPN"_s));
        EXPECT_TRUE(vpn.contains(u"。X を開いて"_s));
        EXPECT_EQ(m_l.mvTapToDisconnectWith(u"1:02"_s), u"タップして切断  ·  1:02"_s);
        EXPECT_TRUE(m_l.mvPublicTrafficOnOtherTun(u"utun4"_s).endsWith(u"—— "_s));
        // Two keys share one wording. Comparing them first shows a drift between them even if the
        // pinned text is changed for one only.
        EXPECT_EQ(m_l.mvSendFailedWith(u"timeout"_s), m_l.mvSubmitFailedWith(u"timeout"_s));
        EXPECT_EQ(m_l.mvSendFailedWith(u"timeout"_s), u"送信に失敗しました: timeout"_s);
        EXPECT_EQ(m_l.mvCurrentNodeWith(u"US-1"_s), u"現在：US-1"_s);
        EXPECT_EQ(
            m_l.mvFeedbackBodyWith(u"繋がらない"_s, u"log"_s), u"繋がらない\n\n=== 診断情報（自動添付） ===\nlog"_s);
        EXPECT_EQ(m_l.mvCustomNodesAdded(2),
            u"2 個のノードを追加しました。「全局线路·总开关」「AI·金融·住宅」「全部节点·手动」で選べます"_s);
        EXPECT_EQ(m_l.mvVersionBuildWith(u"1.2.3"_s, u"45"_s), u"バージョン: 1.2.3+45"_s);
        // Arguments are inserted, never read again.
        EXPECT_EQ(m_l.mvLastUpdatedWith(u"{1}"_s, u"{0}\n}"_s), u"最終更新 · {1} {0}\n}"_s);
        // The first argument looks like the placeholder of the second. If the result were scanned
        // again, 「{1}」 would turn into 「¥9」; user-supplied text must come out as typed.
        EXPECT_EQ(m_l.mvPendingOrderBody(u"{1}"_s, u"¥9"_s),
            u"「{1}」¥9 はまだ支払われていません。この注文を支払うか、取り消して新しく注文できます。"_s);
    }
}
