/*
 * Runs the catalog generator as a child process on JSON catalogs written to a temporary directory,
 * then inspects its exit code, its error output and the files it generated. A test writes its
 * catalogs first, calls run, and reads the results back from the output directory. The English
 * catalog is the base that declares keys and parameters, and the Russian and Japanese ones are
 * checked against it. The parameterized suite at the end feeds in one faulty catalog at a time and
 * expects a message naming file and key, with no English output left behind.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace
{
    struct RunResult
    {
        // Starts at a value that neither the success checks (0) nor the failure checks (1) accept.
        int exitCode = -1;
        QString errors;
    };

    class Generator : public ::testing::Test
    {
    protected:
        // A fatal failure in SetUp keeps the test body from running, so nothing is written when
        // the temporary directory could not be created.
        void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

        // Puts content into a file under catalogs/, creating the directory on first use and
        // replacing a file of the same name. The file is closed when the local QFile goes out of
        // scope, so the bytes are on disk before a later run starts the generator. The ASSERT
        // leaves this helper only, not the calling test, and it requires the void return type.
        void write(const QString &name, const QByteArray &content)
        {
            QFile file(m_dir.filePath(u"catalogs/"_s + name));
            QDir().mkpath(QFileInfo(file).path());
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(content);
        }

        // Starts the generator on the test's catalogs and waits for it to end. The locales are
        // fixed to en, ja and ru, so a test that writes fewer files also exercises a locale
        // without a data file. Options in extra go last on the command line.
        RunResult run(bool accessors = true, const QStringList &extra = {})
        {
            QStringList args = { u"--catalogs"_s, m_dir.filePath(u"catalogs"_s), u"--out"_s, outDir(), u"--namespace"_s,
                u"Cat"_s, u"--locales"_s, u"en,ja,ru"_s };
            if (accessors)
                args += u"--accessors"_s;
            args += extra;
            QProcess process;
            process.start(QStringLiteral(L10NGEN_EXECUTABLE), args);
            // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns
            // a value. The limit is 30 seconds.
            EXPECT_TRUE(process.waitForFinished(30000));
            return { process.exitCode(), QString::fromUtf8(process.readAllStandardError()) };
        }

        QString outDir() const { return m_dir.filePath(u"out"_s); }
        QString path(const QString &name) const { return m_dir.filePath(name); }

        // Gives an empty string when the file cannot be opened, so a check for text that should be
        // there then fails instead of crashing.
        QString generated(const QString &name) const
        {
            QFile file(outDir() + u'/' + name);
            return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
        }

    private:
        // Deleted with its contents when the fixture is destroyed. GoogleTest builds a new fixture
        // object for each test, so the tests share no catalogs and no output.
        QTemporaryDir m_dir;
    };

    // A base catalog with the accepted kinds of entry: plain texts, a format with a text
    // parameter, and a plural counted by an int parameter. It also holds two awkward keys: delete,
    // which cannot be a C++ function name, and action_tun, whose underscore is allowed although
    // proxy_mode is rejected further down.
    const QByteArray kValidEnglish = R"({
        "remove": "Remove",
        "delete": "Delete",
        "action_tun": "TUN",
        "deleteTip": {"params": [{"name": "label", "type": "text"}],
                      "format": ["Delete ", {"param": "label"}, "?"]},
        "minutesAgo": {"params": [{"name": "count", "type": "int"}],
                       "plural": {"count": "count", "one": ["1 minute ago"], "other": [{"param": "count"}, " minutes ago"]}}
    })";

    TEST_F(Generator, WritesAccessorsAndCatalogsAndLeavesUnchangedFilesAlone)
    {
        write(u"en.json"_s, kValidEnglish);
        // The translation leaves out params, which come from the base, and covers only some of the
        // keys. It may add a plural form such as few that English does not have.
        write(u"ru.json"_s, R"({"remove": "Удалить", "minutesAgo": {"plural": {"count": "count",
            "one": [{"param": "count"}, " минуту"], "few": [{"param": "count"}, " минуты"], "other": [{"param": "count"}, " минут"]}}})");
        const RunResult result = run();
        ASSERT_EQ(result.exitCode, 0) << result.errors.toStdString();

        const QString declarations = generated(u"AppLocalizationsAccessors.inc"_s);
        // The declarations follow the base catalog: a plain text becomes an accessor without
        // arguments, a text parameter a const QString reference, and an int parameter a qint64.
        EXPECT_TRUE(declarations.contains(u"QString remove() const;"_s));
        EXPECT_TRUE(declarations.contains(u"QString delete_() const;"_s)); // a C++ keyword
        EXPECT_TRUE(declarations.contains(u"QString action_tun() const;"_s));
        EXPECT_TRUE(declarations.contains(u"QString deleteTip(const QString &label) const;"_s));
        EXPECT_TRUE(declarations.contains(u"QString minutesAgo(qint64 count) const;"_s));
        // No ja.json was written, yet its source file is still generated and the run succeeds.
        EXPECT_TRUE(generated(u"Cat_ja.cpp"_s).contains(u"no data file"_s));
        EXPECT_TRUE(generated(u"Cat_ru.cpp"_s).contains(u"u\"ru\"_s"_s));

        const QFileInfo before(outDir() + u"/Cat_en.cpp"_s);
        // The time is read out before the second run. The check afterwards builds a new QFileInfo
        // because an existing one may answer from its cache. Equal times show that identical
        // output was not written again, so a build that goes by time stamps has nothing to
        // recompile.
        const QDateTime stamp = before.lastModified();
        ASSERT_EQ(run().exitCode, 0);
        EXPECT_EQ(QFileInfo(outDir() + u"/Cat_en.cpp"_s).lastModified(), stamp);
    }

    TEST_F(Generator, LeavesInertExtrasOutOfTheCompiledCatalog)
    {
        write(u"en.json"_s, kValidEnglish);
        // Neither zh_CN nor shownLater exists in the English base, so without the list both would
        // be errors. The second one is a full entry with parameters, which shows that listed keys
        // are skipped whatever their shape.
        write(u"ru.json"_s, R"({"remove": "Удалить", "zh_CN": "китайский",
            "shownLater": {"params": [{"name": "n", "type": "int"}], "format": [{"param": "n"}, " шт."]}})");
        // The list has one key per line. The sample also covers a comment line, a blank line and a
        // key with spaces around it, and shownLater must still be recognized after trimming.
        write(u"inert-keys.txt"_s, "# language names\nzh_CN\n\n  shownLater  \n");
        const RunResult result = run(true, { u"--inert-keys"_s, path(u"catalogs/inert-keys.txt"_s) });
        ASSERT_EQ(result.exitCode, 0) << result.errors.toStdString();
        const QString ru = generated(u"Cat_ru.cpp"_s);
        // An ordinary key must survive; this also proves that the file was read, which gives the
        // two negative checks after it their meaning.
        EXPECT_TRUE(ru.contains(u"u\"remove\"sv"_s));
        EXPECT_FALSE(ru.contains(u"zh_CN"_s));
        EXPECT_FALSE(ru.contains(u"shownLater"_s));
        EXPECT_FALSE(generated(u"AppLocalizationsAccessors.inc"_s).contains(u"shownLater"_s));

        // Without the list the same file is rejected.
        const RunResult strict = run();
        // For zh_CN the complaint is about its spelling, since an underscore is accepted only in
        // certain key families.
        EXPECT_EQ(strict.exitCode, 1);
        EXPECT_TRUE(strict.errors.contains(u"key \"zh_CN\": is not a lowerCamelCase identifier"_s))
            << strict.errors.toStdString();
    }

    TEST_F(Generator, MissingInertListIsAnError)
    {
        write(u"en.json"_s, kValidEnglish);
        // The English catalog is valid, so the exit code can only come from the list that was
        // named but does not exist.
        const RunResult result = run(true, { u"--inert-keys"_s, path(u"catalogs/none.txt"_s) });
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_TRUE(result.errors.contains(u"none.txt: cannot be read"_s)) << result.errors.toStdString();
    }

    // One faulty catalog and the message it must cause. The content takes the place of the named
    // file, while the other catalogs are valid or absent.
    struct BadCase
    {
        const char *name;
        const char *file;
        QByteArray content;
        const char *expected; // part of the message, after the file name
    };

    // GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the
    // namespace of BadCase. Without it a failing case would be shown as a dump of the object's
    // bytes.
    void PrintTo(const BadCase &c, std::ostream *os)
    {
        *os << c.name;
    }

    // Generator already derives from ::testing::Test, so the parameter support comes from
    // WithParamInterface; TestWithParam would bring in a second Test base.
    class BadData : public Generator, public ::testing::WithParamInterface<BadCase>
    {
    };

    TEST_P(BadData, FailsNamingTheFileAndKey)
    {
        const BadCase &c = GetParam();
        // A fault in ru.json or ja.json can only be judged against a sound base, so the valid one
        // is written first. When en.json is itself the faulty file, the case supplies it below.
        if (QByteArray(c.file) != "en.json")
            write(u"en.json"_s, kValidEnglish);
        write(QString::fromUtf8(c.file), c.content);
        const RunResult result = run();
        EXPECT_EQ(result.exitCode, 1);
        // File name and message are checked separately, which leaves room for other text, such as
        // a path before the name.
        EXPECT_TRUE(result.errors.contains(QString::fromUtf8(c.file) + u": "_s)) << result.errors.toStdString();
        EXPECT_TRUE(result.errors.contains(QString::fromUtf8(c.expected))) << result.errors.toStdString();
        // The English source must be missing even when the fault is in a translation: the catalogs
        // are checked before this file is written.
        EXPECT_FALSE(QFile::exists(outDir() + u"/Cat_en.cpp"_s));
    }

    // The en.json cases break the rules for the base itself: key spelling, declared and typed
    // parameters, plural forms, duplicates and clashes with class members. The ru.json and ja.json
    // cases mostly break agreement with the base. For example, deleteTip takes a label in English,
    // so a bare Japanese string is refused because it has no place for it, while remove is a plain
    // text in English and must not become a format.
    INSTANTIATE_TEST_SUITE_P(Catalogs, BadData,
        ::testing::Values(BadCase { "UpperCaseKey", "en.json", R"({"Remove": "Remove"})",
                              R"(key "Remove": is not a lowerCamelCase)" },
            BadCase { "UnderscoreOutsideFamilies", "en.json", R"({"proxy_mode": "x"})",
                R"(key "proxy_mode": is not a lowerCamelCase)" },
            BadCase { "UndeclaredParam", "en.json",
                R"({"tip": {"params": [{"name": "label", "type": "text"}], "format": [{"param": "name"}]}})",
                R"(key "tip": "format" uses parameter "name", which is not declared)" },
            BadCase { "UnknownParamType", "en.json",
                R"({"tip": {"params": [{"name": "n", "type": "float"}], "format": [{"param": "n"}]}})",
                R"(key "tip": parameter "n" has unknown type "float")" },
            BadCase { "MissingParamsInBase", "en.json", R"({"tip": {"format": ["x"]}})",
                R"(key "tip": "params" is required)" },
            BadCase { "PluralWithoutOther", "en.json",
                R"({"n": {"params": [{"name": "c", "type": "int"}], "plural": {"count": "c", "one": ["1"]}}})",
                R"(key "n": "plural" needs the "other" form)" },
            BadCase { "PluralCountIsText", "en.json",
                R"({"n": {"params": [{"name": "c", "type": "text"}], "plural": {"count": "c", "other": ["x"]}}})",
                R"(key "n": plural count "c" must be an "int" parameter)" },
            BadCase { "NumberPiece", "en.json",
                R"({"tip": {"params": [{"name": "n", "type": "int"}], "format": [42]}})",
                R"(key "tip": "format": a piece must be a string)" },
            BadCase {
                "NumberValue", "en.json", R"({"tip": 42})", R"(key "tip": an entry must be a string or an object)" },
            BadCase { "FormatAndPlural", "en.json",
                R"({"tip": {"params": [{"name": "n", "type": "int"}], "format": [], "plural": {"count": "n", "other": []}}})",
                R"(key "tip": an object entry needs exactly one)" },
            BadCase { "DuplicateKey", "en.json", R"({"remove": "Remove", "remove": "Delete"})",
                R"(key "remove": appears more than once)" },
            BadCase { "ClashesWithMember", "en.json", R"({"current": "Current"})",
                R"(key "current": clashes with a member)" },
            BadCase { "InvalidJson", "en.json", R"({"remove": "Remove",})", "invalid JSON" },
            BadCase { "NotAnObject", "ru.json", R"(["remove"])", "must be a JSON object" },
            BadCase { "ExtraKey", "ru.json", R"({"removeAll": "Удалить всё"})",
                R"(key "removeAll": is not in the base catalog)" },
            BadCase { "ParamsDiffer", "ru.json",
                R"({"deleteTip": {"params": [{"name": "label", "type": "int"}], "format": [{"param": "label"}]}})",
                R"(key "deleteTip": "params" differ)" },
            BadCase { "TextForParameterMessage", "ja.json", R"({"deleteTip": "削除"})",
                R"(key "deleteTip": the base message takes parameters)" },
            BadCase { "FormatForPlainMessage", "ja.json", R"({"remove": {"format": ["削除"]}})",
                R"(key "remove": the base message is a plain text)" },
            BadCase { "TranslationPlacesUnknownParam", "ru.json", R"({"deleteTip": {"format": [{"param": "name"}]}})",
                R"(key "deleteTip": "format" uses parameter "name")" }));
}
