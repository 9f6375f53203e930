/*
 * Checks how l10nJoin puts message sentences together in the manner of the current language: with
 * a space in English and Russian, without one in Chinese, Japanese and Korean. The language is not
 * an argument but global state in Messages, so a case sets the locale name before joining and the
 * fixture clears it before and after.
 */
#include <gtest/gtest.h>

#include "l10n/L10nJoin.h"
#include "l10n/Messages.h"

using namespace Qt::StringLiterals;

namespace
{
    struct JoinCase
    {
        // Without a locale the join behaves as in English.
        const char *locale; // nullptr: nothing loaded yet
        QStringList pieces;
        QString expected;
    };

    class L10nJoin : public ::testing::TestWithParam<JoinCase>
    {
    protected:
        void SetUp() override { Messages::resetForTesting(); }
        void TearDown() override { Messages::resetForTesting(); }
    };

    TEST_P(L10nJoin, JoinsInTheMannerOfTheLanguage)
    {
        const JoinCase &c = GetParam();
        // Sets just the name, without loading a catalog; that is enough for the join to choose its
        // manner.
        if (c.locale)
            Messages::setCurrentLocaleName(QString::fromUtf8(c.locale));
        EXPECT_EQ(l10nJoin(c.pieces), c.expected);
    }

    // Both sentences end with a full stop, so the Chinese, Japanese and Korean cases that use them
    // expect no added punctuation.
    const QString kA = u"Port is busy."_s;
    const QString kB = u"Change it."_s;

    // Empty pieces vanish without leaving a second space. White space already at the seam, on
    // either side, suppresses the added one and is kept as it is: two spaces stay two, and a line
    // break or the ideographic space U+3000 counts too. Locale names match in either case and with
    // either separator, as ko-KR and ZH_TW show. The added full stop is Chinese only: the Japanese
    // piece ending in a kana gets none.
    INSTANTIATE_TEST_SUITE_P(Languages, L10nJoin,
        ::testing::Values(JoinCase { "en", { kA, kB }, kA + u" "_s + kB },
            JoinCase { "ru", { kA, kB }, kA + u" "_s + kB }, JoinCase { nullptr, { kA, kB }, kA + u" "_s + kB },
            JoinCase { "en", { kA, QString(), kB }, kA + u" "_s + kB },
            JoinCase { "en", { kA + u" "_s, kB }, kA + u" "_s + kB },
            JoinCase { "en", { kA, u" "_s + kB }, kA + u" "_s + kB },
            JoinCase { "en", { kA + u"  "_s, kB }, kA + u"  "_s + kB },
            JoinCase { "en", { kA + u"\n"_s, kB }, kA + u"\n"_s + kB },
            JoinCase { "en", { kA, u"\u3000x"_s }, kA + u"\u3000x"_s }, JoinCase { "en", {}, QString() },
            JoinCase { "en", { QString(), QString() }, QString() },
            JoinCase { "zh_CN", { u"端口被占用。"_s, u"请更换。"_s }, u"端口被占用。请更换。"_s },
            JoinCase { "zh_Hant", { u"a"_s, u"b"_s }, u"ab"_s }, JoinCase { "ja", { kA, kB }, kA + kB },
            JoinCase { "ko-KR", { kA, kB }, kA + kB }, JoinCase { "ZH_TW", { kA, kB }, kA + kB },
            // A Chinese sentence without its full stop gets one; a piece that
            // goes on (after a comma, a closing quote) or ends in a Latin letter does not.
            JoinCase { "zh_CN", { u"TUN 授权未通过，暂时无法接管整机流量"_s, u"想再试一次增强模式。"_s },
                u"TUN 授权未通过，暂时无法接管整机流量。想再试一次增强模式。"_s },
            JoinCase { "zh_Hant", { u"無法接管流量"_s, u"TUN 稍後再試"_s }, u"無法接管流量。TUN 稍後再試"_s },
            JoinCase { "zh_CN", { u"请在「登录项与扩展」"_s, u"中允许"_s }, u"请在「登录项与扩展」中允许"_s },
            JoinCase { "zh_CN", { u"请先把美沃拖入 Applications，"_s, u"再打开"_s },
                u"请先把美沃拖入 Applications，再打开"_s },
            JoinCase { "zh_CN", { u"流量"_s, u" 之后"_s }, u"流量 之后"_s },
            JoinCase { "ja", { u"「機能拡張」で"_s, u"Melvora を許可"_s }, u"「機能拡張」でMelvora を許可"_s }));
}
