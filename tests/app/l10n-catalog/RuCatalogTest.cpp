// Russian: what the catalog does differently from English, its own lints,
// its plural forms, and the texts and templates that must come out exactly.

#include <gtest/gtest.h>

#include <QRegularExpression>

#include "CatalogFiles.h"
#include "LocaleMessagesTest.h"
#include "l10n/AppLocalizations.h"
#include "l10n/L10nJoin.h"
#include "l10n/Messages.h"

using namespace Qt::StringLiterals;

// Named, not anonymous: the test sources share unity batches.
namespace ru_catalog_test
{
    using namespace catalogtest;

    // Runs during static initialisation, like any namespace-scope object with a dynamic
    // initialiser, so the profile is in place before the tests here run. The stored result is
    // asserted in the first test.
    const bool registered = registerProfile({
        .locale = "ru",
        .absentKeys = {},
        .leadingSpaceChanges = {},
        // The pieces carry no space at the seam; the language-aware join adds it.
        .trailingSpaceChanges = { "mvGlobalModeDialog1", "mvGlobalModeDialog3" },
    });

    // Converts from UTF-8 to QString, which matters for Cyrillic: endsWith, contains and
    // case-insensitive compare then work on characters, not bytes. The loops over English check
    // that the key exists and that its English entry is a plain string before they call this.
    QString text(const std::string &key)
    {
        return QString::fromStdString(constantText("ru", key));
    }

    // The texts of the catalog, each parameter shown as kParamMark.
    std::vector<std::pair<std::string, QString>> messages()
    {
        // A new vector on each call; the loops below iterate over the temporary directly, which
        // lives until they end.
        std::vector<std::pair<std::string, QString>> all;
        for (const auto &[key, entry] : catalog("ru").items()) {
            // Its English wording would otherwise be measured by rules meant for Russian.
            if (key != "locationPermissionGuide") // English by design
                all.emplace_back(key, QString::fromStdString(messageOf(entry).text));
        }
        return all;
    }

    TEST(RuCatalogData, PunctuationLints)
    {
        // Stops this test at once if the profile was not accepted.
        ASSERT_TRUE(registered);
        // A pattern that must not occur, plus its exemptions. The fields are filled by position,
        // so the lint that sets the flag passes {} for the exempt keys first.
        struct Lint
        {
            const char *what;
            QRegularExpression pattern;
            std::set<std::string> allowedIn = {};
            // False means the lint covers every text, not just the older ones.
            bool serviceTextsOnly = false;
        };
        // A hyphen counts as a dash only with whitespace on both sides, so "--- последние журналы
        // ---" passes. The full-width class leaves out "：", which "Связь：" uses. In the last
        // pattern the character before the space must not end a sentence, so "да. Вы" passes and
        // "если Вы" fails. The Unicode option makes \w cover Cyrillic; without it the lookahead
        // would not see the "б" in "Выберите" as a letter, and that word would be taken for "Вы".
        const Lint lints[] = {
            // Guillemets are the only quotation marks.
            { "a straight or curly quote", QRegularExpression(u"[\"\u201c\u201d\u201e\u2018\u2019]"_s) },
            { "an unclosed guillemet", QRegularExpression(u"«[^»]*(«|$)"_s) },
            { "an en dash or a hyphen used as a dash", QRegularExpression(u"–|\\s-\\s"_s) },
            { "an em dash without a space on each side", QRegularExpression(u"\\S—|—\\S"_s) },
            { "three full stops", QRegularExpression(u"\\.\\.\\."_s), { "mvActivatingEllipsis" } },
            { "a full-width mark", QRegularExpression(u"[，。（）「」？！]"_s) },
            { "the brand in Chinese", QRegularExpression(u"美沃"_s) },
            // The service texts address the user with a bare imperative.
            { "\"please\"", QRegularExpression(u"[Пп]ожалуйста"_s), {}, true },
            { "a capitalised \"you\" inside a sentence",
                QRegularExpression(u"[^.?!:\\n«\\x{E000}] (Вы|Ваш\\w*|Вас|Вам)(?!\\w)"_s,
                    QRegularExpression::UseUnicodePropertiesOption) },
        };
        for (const auto &[key, message] : messages()) {
            for (const Lint &lint : lints) {
                // Exempt keys are skipped for this lint only and still meet the others.
                if ((lint.serviceTextsOnly && !isServiceKey(key)) || lint.allowedIn.count(key))
                    continue;
                // Stops at the first match in a text; a further one of the same kind shows up once
                // that is corrected.
                const QRegularExpressionMatch match = lint.pattern.match(message);
                // Prints the offending characters on their own, as dashes and quotes of different
                // kinds look much alike inside a sentence.
                EXPECT_FALSE(match.hasMatch()) << key << " has " << lint.what << " (\""
                                               << match.captured().toStdString() << "\"): " << message.toStdString();
            }
        }
    }

    // Terms rendered one way in the older texts and another in the service texts.
    TEST(RuCatalogData, VocabularyLints)
    {
        // A rendering that is wrong in one group of texts and left alone in the other.
        struct Term
        {
            const char *what;
            QRegularExpression pattern;
            // Chooses exactly one group. Unlike the flag of the punctuation lints, false here does
            // not mean all texts.
            bool inServiceTexts; // else in the older texts
            std::set<std::string> allowedIn = {};
        };
        // Needed for the \w lookarounds below, which have to treat Cyrillic letters as word
        // characters.
        const QRegularExpression::PatternOptions unicode = QRegularExpression::UseUnicodePropertiesOption;
        // The lookarounds keep the first pattern to whole words: "логи" and "логов" match,
        // "диалог" and "логин" do not. The guards around AI test Latin letters only, so a longer
        // Latin name that ends in AI is left alone.
        const Term terms[] = {
            { "логи in a service text", QRegularExpression(u"(?<!\\w)[Лл]ог(и|ов|ам|ами|ах)?(?!\\w)"_s, unicode), true,
                { "mvSessionChangedRetry" } },
            { "журнал in an older text", QRegularExpression(u"[Жж]урнал"_s), false },
            { "AI for ИИ", QRegularExpression(u"(?<![A-Za-z])AI(?![A-Za-z])"_s), true, { "mvCustomNodesAdded" } },
            { "NIC for адаптер", QRegularExpression(u"NIC"_s), true },
        };
        for (const auto &[key, message] : messages()) {
            for (const Term &term : terms) {
                // Skips the text when its group differs from the term's group, so each term is
                // tried on one side only.
                if (term.inServiceTexts != isServiceKey(key) || term.allowedIn.count(key))
                    continue;
                EXPECT_FALSE(term.pattern.match(message).hasMatch())
                    << key << " has " << term.what << ": " << message.toStdString();
            }
        }
    }

    TEST(RuCatalogData, TheLetterYoInServiceTextsOnly)
    {
        // The older texts write е for ё; the service texts write ё.
        static const QRegularExpression yo(u"[ёЁ]"_s);
        // Matches both spellings of each word, with е or ё, and leaves the verdict to the loop.
        // The boundaries matter: "включён" is picked up, while "включены", rightly written with е,
        // is not, because a letter follows the н. In the same way "счёт" is checked but "расчёт"
        // is not.
        static const QRegularExpression missingYo(
            u"(?<!\\w)([Ее]щ[её]|ид[её]т|(в|от|под)ключ[её]н|ист[её]к|сч[её]т(а|у|ом)?|объ[её]м(а|у|ом)?)(?!\\w)"_s,
            QRegularExpression::UseUnicodePropertiesOption);
        for (const auto &[key, message] : messages()) {
            // In an older text a single ё is enough to fail, with one key exempt. The word list is
            // not used there, hence the continue.
            if (!isServiceKey(key)) {
                if (key != "remoteDestination") {
                    EXPECT_FALSE(message.contains(yo)) << key << ": " << message.toStdString();
                }
                continue;
            }
            // Goes through all matches, so each misspelt word in a text is reported. The loop has
            // no increment because next() already advances the iterator.
            for (auto it = missingYo.globalMatch(message); it.hasNext();) {
                const QString word = it.next().captured();
                // "еще" is found by the pattern but has no ё, so it fails; "ещё" is found and
                // passes.
                EXPECT_TRUE(word.contains(yo)) << key << " writes " << word.toStdString();
            }
        }
        // One sample from each group, the same word with е and with ё, followed by the exempt key.
        EXPECT_EQ(text("more"), u"Еще"_s);
        EXPECT_EQ(text("mvNoAccountYet"), u"Ещё нет аккаунта?"_s);
        EXPECT_EQ(text("remoteDestination"), u"Удалённое назначение"_s);
    }

    TEST(RuCatalogData, SentencesEndAsTheEnglishOnesDo)
    {
        // These may differ from English in their final full stop, as in "Время подключения
        // истекло". Their question marks and ellipses are still compared below.
        const std::set<std::string> reasonsWithoutFinalStop
            = { "mvNetErrCert", "mvNetErrServer", "mvNetErrSlow", "mvNetErrTimeout", "mvNetErrUnreachable" };
        // Texts left in English need no special case here: Russian uses the same "." and "?", so
        // an identical text agrees with itself.
        for (const auto &[key, entry] : english().items()) {
            if (!entry.is_string() || !catalog("ru").contains(key))
                continue;
            const QString en = QString::fromStdString(entry.get<std::string>()).trimmed();
            const QString ru = text(key).trimmed();
            if (!reasonsWithoutFinalStop.count(key)) {
                // Compares two booleans, which catches a missing full stop as well as an added
                // one.
                EXPECT_EQ(ru.endsWith(u'.'), en.endsWith(u'.')) << key << ": " << ru.toStdString();
            }
            if (key != "ruleActionDomainRegexDesc") { // ends with the wildcard itself
                EXPECT_EQ(ru.endsWith(u'?'), en.endsWith(u'?')) << key << ": " << ru.toStdString();
            }
            // The ellipsis keeps its English form, but for one dash.
            if (key != "mvAdvancedSubtitle") {
                // Tests for the single character anywhere in the text, not only at the end.
                EXPECT_EQ(ru.contains(u'…'), en.contains(u'…')) << key;
            }
        }
        // Pins the text that replaces the ellipsis with a dash, as the loop skips it.
        EXPECT_EQ(text("mvAdvancedSubtitle"), u"Сеть, DNS, резервное копирование — обычно менять не нужно"_s);
    }

    TEST(RuCatalogData, NamesTheBrandInLatinLettersWhereEnglishNamesIt)
    {
        // Reads both sides through messageOf, so entries with parameters are compared too, not
        // only plain strings.
        for (const auto &[key, entry] : english().items()) {
            if (!catalog("ru").contains(key) || key == "locationPermissionGuide")
                continue;
            const bool inEnglish = messageOf(entry).text.find("Melvora") != std::string::npos;
            const bool inRussian = messageOf(catalog("ru")[key]).text.find("Melvora") != std::string::npos;
            // Demands equality, so a brand name added in Russian fails just like a dropped one.
            // The single exempt key must name the brand whatever the English says.
            EXPECT_EQ(inRussian, inEnglish || key == "mvCoexistFine") << key;
        }
    }

    TEST(RuCatalogData, TextsLeftInEnglish)
    {
        std::set<std::string> english_;
        // Keys whose text equals the key itself apart from letter case, such as "ipcidr" with
        // "IPCIDR". They are easily mistaken for a failed lookup that shows the key, so the list
        // is kept explicit.
        std::set<std::string> keyLike;
        for (const auto &[key, entry] : english().items()) {
            if (!entry.is_string() || !catalog("ru").contains(key))
                continue;
            if (text(key) == QString::fromStdString(entry))
                english_.insert(key);
            // An exact match, case included, is not accepted for any key.
            EXPECT_NE(text(key), QString::fromStdString(key)) << key;
            if (text(key).compare(QString::fromStdString(key), Qt::CaseInsensitive) == 0)
                keyLike.insert(key);
        }
        // An exact set, so a newly untranslated text and a newly translated one both fail until
        // the list is brought up to date.
        EXPECT_EQ(english_,
            (std::set<std::string> { "action_tun", "createProfile", "excludeSsids", "excludeSsidsDesc",
                "locationPermission", "locationPermissionDesc", "locationPermissionRequired", "logcat",
                "melChooseAvatar", "melMyAccount", "melNotLoggedIn", "melPermanent", "mvBaidu", "mvBilibili",
                "mvDouyin", "mvResidentialIpProfile", "mvShadowrocket", "mvTaobao", "mvWeChat", "onDemand",
                "onDemandDesc", "prerequisites", "ssidsEmpty", "tun", "url" }));
        // "ipcidr" is in this set but not in the one above: its text resembles the key yet differs
        // from the English text.
        EXPECT_EQ(keyLike, (std::set<std::string> { "ipcidr", "logcat", "prerequisites", "tun", "url" }));
        EXPECT_EQ(text("ipcidr"), u"IPCIDR"_s);
    }

    // Rows that cannot be derived from the English text of their key.
    TEST(RuCatalogData, FixedTexts)
    {
        // The compiler joins neighbouring literals, so long rows have no line break in the
        // expected text. Leading spaces, as in " записей", are part of the text because something
        // is placed before it. Rows without an English key are out of reach of the loops over
        // English and get their exact check here.
        const std::pair<const char *, const char16_t *> rows[] = {
            { "dashboard", u"Панель управления" },
            { "profiles", u"Профили" },
            { "global", u"Глобальный" },
            { "support", u"Поддержка" },
            { "mvUserCenter", u"Личный кабинет" },
            { "account", u"Аккаунт" },
            { "connectivity", u"Связь：" },
            { "entries", u" записей" },
            { "mvOnlineDevicesFullShort", u" · лимит" },
            { "mvCoreFailedToBindPort", u"Ядро Melvora не смогло занять порт." },
            { "mvTunUnaffectedNote",
                u"Доступ в интернет **не нарушен**, так как Melvora использует виртуальный адаптер." },
            { "mvNetErrTimeout", u"Время подключения истекло" },
            { "mvActionFailedRetry", u"Не удалось выполнить действие. Повторите попытку позже." },
            { "mvRecentLogsHeader", u"--- последние журналы ---" },
            { "mvDirectModeSummary",
                u"⚠️ Прямое подключение · без ускорения, "
                u"трафик не идёт через узел (небезопасно)" },
            { "mvCustomNodesNote",
                u"Работает, только пока включены расширенные функции. "
                u"К имени добавляется «🧪 自定义·», "
                u"в автоматический выбор узел не попадает." },
            { "mvRuleHintDomain", u"например, google.com" },
            { "mvRuleHintIp", u"например, 1.2.3.0/24" },
            { "mvTransferAmountYuan", u"Сумма перевода (CNY)" },
            { "mvConnModeBoth", u"Расширенный + сист. прокси" },
            { "mvEmail", u"Эл. почта" },
            { "mvNotApplicable", u"Н/Д" },
            { "min", u"Мин" },
            { "process", u"процесс" },
            { "tip", u"подсказка" },
            { "action_start", u"Старт/Стоп" },
            { "restoreStrategy_override", u"Перезаписать" },
            { "fruitSaladScheme", u"Фруктовый микс" },
            { "mvGroupUrlTest", u"Авто (быстрейший)" },
            { "mvHalfYearly", u"Раз в полгода" },
            { "mvOrderRefunded", u"Возвращён" },
            { "mvTicketIsClosed", u"Обращение закрыто" },
            { "mvActivatingEllipsis", u"Активация..." },
            { "mvLoadingEllipsis", u"Загрузка…" },
            { "cacheCorrupt", u"Кэш поврежден. Хотите очистить его?" },
            // Kept although English has no such key yet.
            { "en", u"Английский" },
            { "ja", u"Японский" },
            { "ru", u"Русский" },
            { "zh_CN", u"Упрощенный китайский" },
            { "mvOnlineDevicesFull", u" (лимит — новое устройство не подключится, закройте одно из старых)" },
        };
        // Each row is converted from UTF-16 on the spot, and the key in the message tells which
        // one failed.
        for (const auto &[key, expected] : rows)
            EXPECT_EQ(text(key), QString::fromUtf16(expected)) << key;
    }

    // The selected-count title reads the same after any count.
    TEST(RuCatalogData, SelectedCountTitleHasOneForm)
    {
        // Both sides are parsed JSON, so layout is ignored and structure is not: a plural branch
        // in place of the flat list would fail.
        EXPECT_EQ(catalog("ru")["selectedCountTitle"]["format"],
            Json::parse(R"(["Выбрано ", {"param": "count"}, " элементов"])"));
    }

    // Fixes the locale for the shared fixture, which reloads m_l before each test.
    class RuMessages : public LocaleMessagesTest
    {
    protected:
        RuMessages()
            : LocaleMessagesTest(Locale(u"ru"_s))
        {
        }
    };

    // The order of the values is relied on: each is cast to int and used as an index into the
    // three forms of a key.
    enum class Form
    {
        one,
        few,
        many,
    };

    // A count and the form it must select. The test tries it on all five relative times.
    struct PluralCase
    {
        qint64 count;
        Form form;
    };

    // GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
    // PluralCase. A failure then shows the count instead of the raw bytes of the struct.
    void PrintTo(const PluralCase &c, std::ostream *os)
    {
        *os << c.count;
    }

    // RuMessages already brings in the test base class, so only the parameter interface is added.
    // SetUp runs again for each parameter.
    class RuPlural : public RuMessages, public ::testing::WithParamInterface<PluralCase>
    {
    };

    TEST_P(RuPlural, EveryRelativeTimePicksTheFormOfItsCount)
    {
        // Pairs an accessor with its three endings, so one loop covers all of them.
        struct Key
        {
            // A pointer to a const member function taking the count; all five accessors share this
            // signature.
            QString (AppLocalizations::*message)(qint64) const;
            // Listed in the order of Form: one, few, many. Each starts with the space that follows
            // the number.
            const char16_t *forms[3];
        };
        const Key keys[] = {
            { &AppLocalizations::minutesAgo, { u" минута назад", u" минуты назад", u" минут назад" } },
            { &AppLocalizations::hoursAgo, { u" час назад", u" часа назад", u" часов назад" } },
            { &AppLocalizations::daysAgo, { u" день назад", u" дня назад", u" дней назад" } },
            { &AppLocalizations::monthsAgo, { u" месяц назад", u" месяца назад", u" месяцев назад" } },
            { &AppLocalizations::yearsAgo, { u" год назад", u" года назад", u" лет назад" } },
        };
        const auto &[count, form] = GetParam();
        for (const Key &key : keys) {
            // Count 22 with Form::few takes index 1, so minutesAgo must give "22" followed by "
            // минуты назад".
            const QString expected = QString::number(count) + QString::fromUtf16(key.forms[int(form)]);
            // The parentheses around m_l.*key.message are required, because a call binds tighter
            // than the .* operator.
            EXPECT_EQ((m_l.*key.message)(count), expected);
        }
    }

    // The last digit decides, unless the last two digits are 11 to 14. So 1, 21, 101 and 121 take
    // "one"; 2, 4, 22 and 24 take "few"; 0, 5, 25 and 29 take "many". The exceptions 11, 12, 14
    // and 111, 112, 114 also take "many", which a rule looking at the last digit alone would get
    // wrong.
    INSTANTIATE_TEST_SUITE_P(Counts, RuPlural,
        ::testing::Values(PluralCase { 0, Form::many }, PluralCase { 1, Form::one }, PluralCase { 2, Form::few },
            PluralCase { 4, Form::few }, PluralCase { 5, Form::many }, PluralCase { 11, Form::many },
            PluralCase { 12, Form::many }, PluralCase { 14, Form::many }, PluralCase { 21, Form::one },
            PluralCase { 22, Form::few }, PluralCase { 24, Form::few }, PluralCase { 25, Form::many },
            PluralCase { 29, Form::many }, PluralCase { 101, Form::one }, PluralCase { 111, Form::many },
            PluralCase { 112, Form::many }, PluralCase { 114, Form::many }, PluralCase { 121, Form::one }),
        [](const ::testing::TestParamInfo<PluralCase> &testCase) {
            // Names a case after its count, for example "count21". GoogleTest requires unique
            // names, so a count may be listed only once.
            return "count" + std::to_string(testCase.param.count);
        });

    TEST_F(RuMessages, RelativeTimesReadAsWritten)
    {
        // Whole texts are written out here, so a mistake in how the parameterised test builds its
        // expectation cannot hide one in the catalog. 23, 51 and 13 are counts it does not try: 51
        // ends in 1 and takes the singular, 13 falls among the exceptions.
        EXPECT_EQ(m_l.daysAgo(21), u"21 день назад"_s);
        EXPECT_EQ(m_l.daysAgo(22), u"22 дня назад"_s);
        EXPECT_EQ(m_l.daysAgo(11), u"11 дней назад"_s);
        EXPECT_EQ(m_l.monthsAgo(12), u"12 месяцев назад"_s);
        EXPECT_EQ(m_l.yearsAgo(5), u"5 лет назад"_s);
        EXPECT_EQ(m_l.hoursAgo(23), u"23 часа назад"_s);
        EXPECT_EQ(m_l.minutesAgo(51), u"51 минута назад"_s);
        EXPECT_EQ(m_l.minutesAgo(13), u"13 минут назад"_s);
    }

    // The navigation, the tour and the first-time tip read in Russian; a few
    // texts stay English on purpose.
    TEST_F(RuMessages, NavigationTourAndTipTexts)
    {
        // Dereferenced without a check, so it depends on the load done in SetUp.
        EXPECT_EQ(Messages::registeredCatalog(u"ru"_s)->localeName(), u"ru"_s);
        EXPECT_EQ(m_l.mvTourSkip(), u"Пропустить"_s);
        EXPECT_EQ(m_l.mvTourStepOf(2, 5), u"Шаг 2 из 5"_s);
        EXPECT_EQ(m_l.mvSubmitRetrying(1, 3), u"Сеть нестабильна, повторная попытка (1/3)…"_s);
        // Only the argument and the blank line after it are pinned, not the wording of the body.
        EXPECT_EQ(m_l.mvSubmitNotSentBody(u"E"_s).left(3), u"E\n\n"_s);
        EXPECT_EQ(m_l.mvNavShop(), u"Тарифы"_s);
        EXPECT_EQ(m_l.mvTipConnectFirst(),
            u"Впервые здесь? Просто нажмите на круг, чтобы подключиться. Больше ничего настраивать не нужно."_s);
        EXPECT_EQ(m_l.melMyAccount(), u"My account"_s);
        EXPECT_EQ(m_l.createProfile(), u"Create Profile"_s);
        EXPECT_EQ(m_l.locationPermissionGuide(u"Melvora"_s),
            u"1. Open System Settings > Privacy & Security\n2. Choose Location Services\n3. Find and check Melvora in "
            u"the right list\n\nAfter completing the setup, return to the app and use it normally. Thank you for your "
            u"cooperation."_s);
    }

    TEST_F(RuMessages, SpacesAndLineBreaks)
    {
        EXPECT_TRUE(m_l.mvGlobalModeDialog2().endsWith(u"маршрута.\n\n"_s));
        EXPECT_EQ(m_l.mvAboutTagline().count(u'\n'), 1);
        EXPECT_EQ(m_l.mvFeedbackBodyWith(u"не работает"_s, u"log"_s),
            u"не работает\n\n=== Диагностика (прикреплено автоматически) ===\nlog"_s);
        EXPECT_EQ(m_l.mvTapToDisconnectWith(u"1:02"_s), u"Нажмите, чтобы отключиться  ·  1:02"_s);
    }

    TEST_F(RuMessages, PiecesJoinWithOneSpace)
    {
        // The pieces carry no space at the seam, so the single space between them comes from
        // l10nJoin; with a plain + the two words would run together.
        EXPECT_EQ(l10nJoin({ m_l.mvAllowLoginItemHint(), m_l.mvAllowLoginItemHint2() }),
            u"Разрешите фоновый элемент Melvora в «Системные настройки → Основные → Объекты входа и расширения», затем "
            u"вернитесь в Melvora и снова нажмите TUN — далее пароль не потребуется."_s);
        EXPECT_EQ(l10nJoin({ m_l.mvPortHeldByOther(u"nginx"_s, 7890), m_l.mvPortHeldByOther2() }),
            u"nginx занимает 7890, поэтому ядро Melvora не может привязаться — это и есть тот самый случай «показывает "
            u"подключено, но интернета нет», который сложнее всего диагностировать. Выберите свободный порт в "
            u"«Настройки → Сеть»."_s);
        // This one is appended directly: the first piece ends with its own space.
        EXPECT_EQ(m_l.mvPublicTrafficOnOtherTun(u"utun4"_s) + m_l.mvLikelyAnotherVpnTookRoute(),
            u"Внешний трафик идёт через utun4, а не через виртуальный адаптер Melvora — скорее всего, маршрут по "
            u"умолчанию перехватил другой VPN."_s);
        // Joined with l10nJoin, as pieces 1 and 3 have no trailing space in Russian. The blank
        // line at the end of piece 2 is already part of that text.
        const QString dialog = l10nJoin({ m_l.mvGlobalModeDialog1(), m_l.mvGlobalModeDialog2(),
            m_l.mvGlobalModeDialog3(), m_l.mvGlobalModeDialog4() });
        EXPECT_TRUE(dialog.contains(u"ИИ / банкам / локальным сайтам"_s));
        EXPECT_TRUE(dialog.contains(u"IP США выберите резидентный узел"_s));
    }

    TEST_F(RuMessages, TemplatesWithRepeatedLiteralAndEmptyArguments)
    {
        // The argument is inserted as it stands, with no change of grammatical case.
        EXPECT_EQ(m_l.details(m_l.connection()), u"Детали Соединение"_s);
        EXPECT_EQ(m_l.mvSystemProxyCompat(m_l.systemProxy()), u"Системный прокси"_s);
        // The template consists of its argument alone, so nothing remains when that is empty.
        EXPECT_EQ(m_l.mvSystemProxyCompat(QString()), QString());
        EXPECT_EQ(m_l.mvSendFailedWith(u"timeout"_s), m_l.mvSubmitFailedWith(u"timeout"_s));
        EXPECT_EQ(m_l.mvSendFailedWith(u"timeout"_s), u"Не удалось отправить: timeout"_s);
        EXPECT_EQ(m_l.mvOtherProxyBlocksBody(u"Clash"_s).count(u"Clash"_s), 3);
        EXPECT_EQ(m_l.mvOtherVpnBlocksBody(u"X"_s).count(u"X"_s), 2);
        EXPECT_EQ(m_l.mvOtherVpnBlocksTitle(u"X"_s), u"Сначала отключите VPN X"_s);
        // The same number is inserted twice, each time followed by x.
        EXPECT_EQ(m_l.mvGlobalBannerRate(3),
            u"Текущий маршрут 3x, поэтому китайские сайты тоже считаются с множителем 3x."_s);
        EXPECT_EQ(m_l.mvCancelOrderConfirm(u"Pro"_s), u"Отменить заказ «Pro»?"_s);
        // Seven digits without separators, as befits an identifier rather than a quantity.
        EXPECT_EQ(m_l.mvTicketNumber(1234567), u"Обращение №1234567"_s);
        EXPECT_EQ(m_l.mvWithdrawSettleWith(20),
            u"Перевод на баланс — полная сумма; вывод рассчитывается как 20% от суммы заказа."_s);
        // The abbreviation "дн." fits any count, so this text needs no plural forms. The
        // copied-lines and added-nodes texts below reach the same end by putting the number after
        // a colon.
        EXPECT_EQ(m_l.mvNDays(30), u"30 дн."_s);
        EXPECT_EQ(m_l.mvTrafficNGb(100), u"Трафик 100 ГБ"_s);
        EXPECT_EQ(m_l.mvCopiedLogsToClipboard(1000), u"Скопировано строк журнала в буфер обмена: 1000"_s);
        EXPECT_EQ(m_l.mvCustomNodesAdded(2),
            u"Добавлено узлов: 2. Выберите их в «全局线路·总开关», «AI·金融·住宅» или «全部节点·手动»"_s);
        EXPECT_EQ(m_l.mvCopiedSuffix(QString()), u" скопировано"_s);
        EXPECT_EQ(m_l.nullTip(u"Профили"_s), u"Профили пока отсутствуют"_s);
        // Arguments are inserted, never read again.
        EXPECT_EQ(m_l.mvPendingOrderBody(u"{1}"_s, u"{0}\n"_s),
            u"«{1}» ({0}\n) ещё не оплачен. Можно оплатить его или отменить и оформить новый заказ."_s);
        // The second argument looks like the placeholder of the first. A second pass over the
        // result would print 1.2.3 twice instead of keeping {0}.
        EXPECT_EQ(m_l.mvVersionBuildWith(u"1.2.3"_s, u"{0}"_s), u"Версия: 1.2.3+{0}"_s);
    }
}
