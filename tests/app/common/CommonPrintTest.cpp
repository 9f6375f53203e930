#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QThread>

#include "CaseNames.h"
#include "FakeClock.h"
#include "Wait.h"
#include "common/CommonPrint.h"
#include "common/SecretRedaction.h"

using namespace Qt::StringLiterals;

namespace
{
    struct RedactionCase
    {
        const char *name;
        QString input;
        QString expected;

        friend void PrintTo(const RedactionCase &c, std::ostream *out) { *out << c.name; }
    };

    class RedactSecretsTest : public ::testing::TestWithParam<RedactionCase>
    {
    };

    TEST_P(RedactSecretsTest, MasksOnlyTheSecret)
    {
        EXPECT_EQ(redactSecrets(GetParam().input).toStdString(), GetParam().expected.toStdString());
    }

    INSTANTIATE_TEST_SUITE_P(Table, RedactSecretsTest,
        ::testing::Values(RedactionCase { "NoSecret", u"plain message, nothing here: 10 items"_s,
                              u"plain message, nothing here: 10 items"_s },
            RedactionCase { "UrlUserInfo", u"GET https://user:p4ss@example.com/path failed"_s,
                u"GET https://***@example.com/path failed"_s },
            RedactionCase { "SubscriptionPathToken", u"fetch https://sub.example.com/s/abcDEF12345?x=1 ok"_s,
                u"fetch https://sub.example.com/s/***?x=1 ok"_s },
            RedactionCase { "ShortSubscriptionPathStays", u"https://sub.example.com/s/abc1234"_s,
                u"https://sub.example.com/s/abc1234"_s },
            RedactionCase {
                "BearerHeader", u"Authorization: Bearer abcdefghijklmnop"_s, u"Authorization: Bearer ***"_s },
            RedactionCase { "QuotedBasicHeader", uR"({"authorization": "Basic dXNlcjpwYXNz", "x": 1})"_s,
                uR"({"authorization": "Basic ***", "x": 1})"_s },
            RedactionCase {
                "TokenHeaderAnyCase", u"proxy-AUTHORIZATION=token abc,def"_s, u"proxy-AUTHORIZATION=token ***,def"_s },
            RedactionCase { "PasswordQueryRunsToWhiteSpace", u"https://x.com/login?password=hunter2&user=bob next"_s,
                u"https://x.com/login?password=*** next"_s },
            RedactionCase {
                "QuotedJsonApiKey", uR"({"apiKey": "abc123", "name": "n"})"_s, uR"({"apiKey": "***", "name": "n"})"_s },
            RedactionCase { "NamedSecretsWithEquals", u"secret=xyz;X-Api-Key: k1 pwd='p w'"_s,
                u"secret=***;X-Api-Key: *** pwd='***'"_s },
            RedactionCase { "QuotedPasswordWithBlanks", uR"({"password":"correct horse battery","port":1})"_s,
                uR"({"password":"***","port":1})"_s },
            RedactionCase { "QuotedPasswordWithEscapedQuote", uR"({"password": "pa\"ss word", "u": 1})"_s,
                uR"({"password": "***", "u": 1})"_s },
            RedactionCase {
                "EmptyQuotedPasswordStays", uR"({"password":"","port":1})"_s, uR"({"password":"","port":1})"_s },
            RedactionCase {
                "JsonTokenKey", uR"({"token": "abc123", "name": "n"})"_s, uR"({"token": "***", "name": "n"})"_s },
            RedactionCase { "TokenHeaderLine", u"token: abc123 sent"_s, u"token: *** sent"_s },
            RedactionCase { "WordTokenWithoutValueStays", u"token refresh failed"_s, u"token refresh failed"_s },
            RedactionCase { "SubscriptionTokenWithUnderscoreAndDash",
                u"GET https://sub.example.com/s/ab_cd-EF12gh ok"_s, u"GET https://sub.example.com/s/*** ok"_s },
            RedactionCase { "PasswordWithAtSign", u"GET https://user:p@ss@word@example.com/path failed"_s,
                u"GET https://***@example.com/path failed"_s },
            RedactionCase {
                "UserInfoBeforeQueryOnly", u"https://example.com?mail=a@b.c"_s, u"https://example.com?mail=a@b.c"_s },
            RedactionCase { "TokenParameterAnyCase", u"https://x.com/api?TOKEN=abc&flag=1#frag"_s,
                u"https://x.com/api?TOKEN=***&flag=1#frag"_s },
            RedactionCase { "AuthAndVerifyParameters", u"callback?auth=xyz&verify=abc&auth_data=q#top"_s,
                u"callback?auth=***&verify=***&auth_data=***#top"_s },
            RedactionCase { "LowerCaseBearerAloneStays", u"sent bearer abcdefghijkl to host"_s,
                u"sent bearer abcdefghijkl to host"_s },
            RedactionCase { "RemainingBearerToken", u"retry with Bearer abcd.efgh_12|x"_s, u"retry with Bearer ***"_s },
            RedactionCase { "ShortBearerStays", u"Bearer abcdefg"_s, u"Bearer abcdefg"_s },
            RedactionCase { "DigestUpToSeparator", u"Authorization: Digest username=\"bob\", realm=\"x\" · retry 2"_s,
                u"Authorization: Digest *** · retry 2"_s },
            RedactionCase { "DigestUpToLineEnd", u"Proxy-Authorization: digest abc def\nnext line"_s,
                u"Proxy-Authorization: digest ***\nnext line"_s },
            RedactionCase { "DigestBeforeCarriageReturn", u"Authorization: Digest abc\r\nHost: x"_s,
                u"Authorization: Digest ***\r\nHost: x"_s },
            // The client's own lines name the token in prose: the words after
            // "token:" are no value.
            RedactionCase { "ProseAfterTokenStays", u"melvora token: removing it from the keyring failed: denied"_s,
                u"melvora token: removing it from the keyring failed: denied"_s },
            RedactionCase { "ProseWithParenthesisAfterTokenStays",
                u"melvora token: keyring unavailable (no service), using the private file"_s,
                u"melvora token: keyring unavailable (no service), using the private file"_s },
            RedactionCase { "ShortProseWordAfterTokenStays", u"melvora token: no keyring, kept in a private file"_s,
                u"melvora token: no keyring, kept in a private file"_s },
            // Values that only look a little like words are still masked.
            RedactionCase { "LetterTokenAtTheEndMasked", u"token: abcdefgh"_s, u"token: ***"_s },
            RedactionCase {
                "MixedCaseTokenBeforeProseMasked", u"token: AbcdEfgh then more"_s, u"token: *** then more"_s },
            RedactionCase { "LongLetterTokenBeforeProseMasked", u"token: abcdefghijklmnopq then more"_s,
                u"token: *** then more"_s },
            RedactionCase {
                "LetterTokenBeforePunctuationMasked", u"token: abcdefgh, user: bob"_s, u"token: ***, user: bob"_s },
            RedactionCase { "QuotedTokenKeyBeforeProseMasked", uR"("token": removing it)"_s, uR"("token": *** it)"_s },
            RedactionCase {
                "TokenWithEqualsBeforeProseMasked", u"access_token=removing it"_s, u"access_token=*** it"_s },
            RedactionCase {
                "PrefixedTokenHeaderBeforeProseMasked", u"X-Token: abcdefgh then more"_s, u"X-Token: *** then more"_s },
            RedactionCase {
                "PasswordWordBeforeProseMasked", u"password: hunter then more"_s, u"password: *** then more"_s },
            RedactionCase {
                "ApiKeyWordBeforeProseMasked", u"api-key: deadbeef then more"_s, u"api-key: *** then more"_s }),
        CaseName());

    class CommonPrintTest : public ::testing::Test
    {
    protected:
        FakeClock clock;
        QStringList console;
        CommonPrint logger { [this](const QString &line) { console.append(line); }, clock };
    };

    TEST_F(CommonPrintTest, BeforeAttachmentLinesReachOnlyTheConsole)
    {
        QSignalSpy entries(&logger, &CommonPrint::entryLogged);
        QSignalSpy issues(&logger, &CommonPrint::issueLogged);
        logger.log(u"starting"_s);
        logger.log(u"early trouble"_s, LogLevel::warning);
        EXPECT_EQ(console, QStringList({ u"[APP] starting"_s, u"[APP] early trouble"_s }));
        EXPECT_EQ(entries.count(), 0);
        EXPECT_EQ(issues.count(), 0);
    }

    TEST_F(CommonPrintTest, AttachedLinesReachTheLogListAsLoggedAndIssuesRedacted)
    {
        logger.setAttached(true);
        QSignalSpy entries(&logger, &CommonPrint::entryLogged);
        QSignalSpy issues(&logger, &CommonPrint::issueLogged);
        clock.advance(std::chrono::seconds(90));
        logger.log(u"detail"_s, LogLevel::debug);
        logger.log(u"download https://sub.example.com/s/abcdefgh123 failed"_s, LogLevel::error);

        EXPECT_EQ(
            console, QStringList({ u"[APP] detail"_s, u"[APP] download https://sub.example.com/s/*** failed"_s }));
        ASSERT_EQ(entries.count(), 2);
        EXPECT_EQ(entries.at(0).at(0).value<LogLevel>(), LogLevel::debug);
        EXPECT_EQ(entries.at(1).at(1).toString(), u"[APP] download https://sub.example.com/s/abcdefgh123 failed"_s);
        EXPECT_EQ(entries.at(1).at(2).toDateTime(), clock.now());
        ASSERT_EQ(issues.count(), 1);
        EXPECT_EQ(issues.at(0).at(0).value<LogLevel>(), LogLevel::error);
        EXPECT_EQ(issues.at(0).at(1).toString(), u"[APP] download https://sub.example.com/s/*** failed"_s);
    }

    TEST_F(CommonPrintTest, LinesFromAWorkerThreadReachReceiversOnTheirThread)
    {
        logger.setAttached(true);
        QObject receiver;
        QStringList received;
        QObject::connect(
            &logger, &CommonPrint::entryLogged, &receiver, [&](LogLevel, const QString &payload, const QDateTime &) {
                EXPECT_EQ(QThread::currentThread(), receiver.thread());
                received.append(payload);
            });
        std::unique_ptr<QThread> worker(QThread::create([this] { logger.log(u"from worker"_s); }));
        worker->start();
        ASSERT_TRUE(TestWait::until([&] { return !received.isEmpty(); }));
        worker->wait();
        EXPECT_EQ(received, QStringList { u"[APP] from worker"_s });
    }
}
