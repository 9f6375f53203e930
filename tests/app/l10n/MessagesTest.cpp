/*
 * Exercises the static Messages registry: initializeMessages registers a catalog from the fixture
 * source, setCurrentLocaleName selects which one is read, and lookup or lookupComputed evaluates
 * an entry of it. A lookup that finds no usable entry gives back what the caller passed, its text
 * or its key. The registry is shared by the whole process, hence the reset before and after each
 * test. The last test reads it from several threads while the current name keeps changing.
 */
#include <gtest/gtest.h>

#include <QSet>

#include <atomic>
#include <thread>

#include "L10nFixtureCatalogs.h"
#include "l10n/MessageLookup.h"
#include "l10n/Messages.h"

using namespace Qt::StringLiterals;

namespace
{
    class MessagesTest : public ::testing::Test
    {
    protected:
        void SetUp() override { Messages::resetForTesting(L10nFixtureCatalogs::source()); }
        void TearDown() override { Messages::resetForTesting(); }
    };

    TEST_F(MessagesTest, BeforeAnyRegistrationTheCallersTextShows)
    {
        EXPECT_EQ(Messages::currentLocaleName(), u"en_US"_s);
        EXPECT_EQ(Messages::lookup(u"caller text"_s, u"ruleActionAndDesc"_s), u"caller text"_s);
        // A computed lookup has no caller text to fall back on, so the key itself comes back.
        EXPECT_EQ(Messages::lookupComputed(u"action_tun"_s), u"action_tun"_s);
    }

    TEST_F(MessagesTest, EnUsRegistersEnglishUnderEnAndFindsItByLanguage)
    {
        EXPECT_TRUE(Messages::initializeMessages(u"en_US"_s));
        EXPECT_TRUE(Messages::isRegistered(u"en"_s));
        // isRegistered compares the exact name, while registeredCatalog and lookup go on from
        // en_US to its language, en.
        EXPECT_FALSE(Messages::isRegistered(u"en_US"_s));
        // The current name is still the unset default "en_US".
        EXPECT_EQ(Messages::lookup(u"caller text"_s, u"ruleActionAndDesc"_s), u"Logical rule AND"_s);
        EXPECT_EQ(Messages::registeredCatalog(u"en_US"_s)->localeName(), u"en"_s);
    }

    TEST_F(MessagesTest, NamesWithoutCatalogRegisterNothing)
    {
        // Unlike en_US, these names do not lead to a catalog of their language, and zh_TW is not
        // given another Chinese one in its place.
        EXPECT_FALSE(Messages::initializeMessages(u"zh_TW"_s));
        EXPECT_FALSE(Messages::initializeMessages(u"zh_Hant_TW"_s));
        EXPECT_FALSE(Messages::initializeMessages(u"fr"_s));
        EXPECT_FALSE(Messages::isRegistered(u"zh_TW"_s));
        EXPECT_FALSE(Messages::isRegistered(u"zh_CN"_s));
        EXPECT_EQ(Messages::registeredCatalog(u"en"_s), nullptr);
    }

    TEST_F(MessagesTest, CatalogWithoutDataFileIsEmptyButPresent)
    {
        EXPECT_TRUE(Messages::initializeMessages(u"zh-cn"_s));
        EXPECT_TRUE(Messages::isRegistered(u"zh_CN"_s));
        // Registered with no entries is a different state from not registered, where the pointer
        // is null; lookup gives the caller's text in both.
        EXPECT_EQ(Messages::registeredCatalog(u"zh_CN"_s)->size(), 0);
        Messages::setCurrentLocaleName(u"zh_CN"_s);
        EXPECT_EQ(Messages::lookup(u"Logical rule AND"_s, u"ruleActionAndDesc"_s), u"Logical rule AND"_s);
    }

    TEST_F(MessagesTest, TranslatedCatalogAndEnglishFallback)
    {
        ASSERT_TRUE(Messages::initializeMessages(u"ru"_s));
        Messages::setCurrentLocaleName(u"ru"_s);
        EXPECT_EQ(Messages::lookup(u"Logical rule AND"_s, u"ruleActionAndDesc"_s), u"Логическое правило И"_s);
        // Missing from the Russian catalog: the caller's English text.
        EXPECT_EQ(Messages::lookup(u"Logical rule OR"_s, u"ruleActionOrDesc"_s), u"Logical rule OR"_s);

        // Parameters go by position, whatever order the translation places them in.
        const MessageArg args[] = { u"A"_s, u"B"_s };
        EXPECT_EQ(Messages::lookup(u"Rename A to B"_s, u"renameTip"_s, args), u"Новое имя B вместо A"_s);
        // The translation uses its one argument twice. The caller text "en" differs from it, so a
        // lookup that failed would show.
        const MessageArg rate[] = { qint64(3) };
        EXPECT_EQ(Messages::lookup(u"en"_s, u"mvGlobalBannerRate"_s, rate), u"Маршрут 3x, тариф 3x."_s);
    }

    TEST_F(MessagesTest, ArgumentsThatDoNotFitGiveTheCallersText)
    {
        ASSERT_TRUE(Messages::initializeMessages(u"ru"_s));
        Messages::setCurrentLocaleName(u"ru"_s);
        // The message takes a number, as qint64(3) did above; the string is not converted, and the
        // whole message falls back.
        const MessageArg wrongType[] = { u"3"_s };
        EXPECT_EQ(Messages::lookup(u"fallback"_s, u"mvGlobalBannerRate"_s, wrongType), u"fallback"_s);
        const MessageArg tooMany[] = { u"a"_s };
        EXPECT_EQ(Messages::lookup(u"fallback"_s, u"ruleActionAndDesc"_s, tooMany), u"fallback"_s);
    }

    TEST_F(MessagesTest, ComputedKeys)
    {
        ASSERT_TRUE(Messages::initializeMessages(u"ru"_s));
        Messages::setCurrentLocaleName(u"ru"_s);
        EXPECT_EQ(Messages::lookupComputed(u"action_tun"_s), u"TUN-режим"_s);
        EXPECT_EQ(Messages::lookupComputed(u"action_nothing"_s), u"action_nothing"_s);
        // A key naming a message with parameters cannot be evaluated without them.
        EXPECT_EQ(Messages::lookupComputed(u"mvGlobalBannerRate"_s), u"mvGlobalBannerRate"_s);
        EXPECT_EQ(Messages::lookupComputed(u"renameTip"_s), u"renameTip"_s);

        Messages::setCurrentLocaleName(u"fr"_s);
        EXPECT_EQ(Messages::lookupComputed(u"action_tun"_s), u"action_tun"_s);
    }

    TEST_F(MessagesTest, RegistrationRefreshesTheCachedCatalog)
    {
        ASSERT_TRUE(Messages::initializeMessages(u"en"_s));
        // The name is set before its catalog exists, and the lookup that follows finds nothing.
        // The registration after it has to refresh that result, because the name is not set a
        // second time.
        Messages::setCurrentLocaleName(u"ru"_s);
        EXPECT_EQ(Messages::lookupComputed(u"action_tun"_s), u"action_tun"_s); // no Russian yet
        ASSERT_TRUE(Messages::initializeMessages(u"ru"_s));
        EXPECT_EQ(Messages::lookupComputed(u"action_tun"_s), u"TUN-режим"_s);
    }

    TEST_F(MessagesTest, GeneratedTextsKeepEveryCharacter)
    {
        const MessageLookup &en = L10nFixtureCatalogs::catalog_en();
        const MessageLookup::Entry *entry = en.find(u"escapes"_s);
        ASSERT_NE(entry, nullptr);
        // %1 and {1} must come out as they stand, since there are no arguments to fill in. In the
        // literal, the space after \x01 ends the hex escape, and ?\?= cannot be read as a
        // trigraph.
        EXPECT_EQ(
            entry->evaluate({}), QString::fromUtf8("Quote \" backslash \\ line\nbreak\ttab \x01 😀 %1 {1} ?\?= 漢字"));
        EXPECT_EQ(en.localeName(), u"en"_s);
        EXPECT_EQ(L10nFixtureCatalogs::findExact(u"zh_Hant")->localeName(), u"zh_Hant"_s);
        EXPECT_EQ(L10nFixtureCatalogs::findExact(u"zh_TW"), nullptr);
    }

    TEST_F(MessagesTest, LookupsFromWorkersWhileTheLanguageChanges)
    {
        ASSERT_TRUE(Messages::initializeMessages(u"en"_s));
        ASSERT_TRUE(Messages::initializeMessages(u"ru"_s));
        ASSERT_TRUE(Messages::initializeMessages(u"ja"_s));
        // The text of each language used below; en_US finds the English one. Anything else counts
        // as a wrong read.
        const QSet<QString> allowed
            = { u"Logical rule AND"_s, u"Логическое правило И"_s, u"論理ルール AND"_s, u"邏輯規則 AND"_s };

        std::atomic<bool> stop = false;
        std::atomic<int> wrong = 0;
        std::vector<std::thread> workers;
        for (int t = 0; t < 4; ++t) {
            workers.emplace_back([&] {
                while (!stop) {
                    const QString text = Messages::lookup(u"Logical rule AND"_s, u"ruleActionAndDesc"_s);
                    if (!allowed.contains(text))
                        ++wrong;
                    (void)Messages::lookupComputed(u"action_tun"_s);
                }
            });
        }
        // With five names, zh_Hant comes up at i = 3, 8, 13 and so on, so it is registered for the
        // first time at i = 3 and asked for again every fifth round.
        const QString names[] = { u"en"_s, u"ru"_s, u"ja"_s, u"zh_Hant"_s, u"en_US"_s };
        for (int i = 0; i < 20000; ++i) {
            const QString &name = names[i % std::size(names)];
            if (name == u"zh_Hant")
                Messages::initializeMessages(name); // registers while others read
            Messages::setCurrentLocaleName(name);
        }
        // The workers loop until this is set, so joining before it would never return. After the
        // joins the count is final and the locals they refer to are no longer in use.
        stop = true;
        for (std::thread &worker : workers)
            worker.join();
        EXPECT_EQ(wrong, 0);
    }
}
