/*
 * Runs checkFolder over fixture folders and compares the reports with literal keys and fragments
 * of reasons, then starts the command line tool on the same folders and compares its exit codes.
 * Missing keys alone leave hasErrors false, while the mismatch and broken folders set it. The
 * kMismatches table serves two tests: one looks for each row in the report, the other makes sure
 * that no further key is flagged, so a new faulty entry in the fixture needs a row as well.
 */
#include "CatalogCheck.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QString>

#include "TestPaths.h"
#include <sstream>

using namespace Qt::StringLiterals;
using l10ncheck::checkFolder;
using l10ncheck::FolderReport;
using l10ncheck::LanguageReport;

namespace
{

    std::filesystem::path fixture(const char *name)
    {
        return std::filesystem::path(MELVORA_TEST_DATA_DIR) / "l10n" / name;
    }

    // Gives the report as text, both to explain failures and to check the printed wording itself.
    std::string printed(const FolderReport &report)
    {
        std::ostringstream out;
        l10ncheck::printReport(out, report);
        return out.str();
    }

} // namespace

TEST(CatalogCheck, CleanFolderHasNoFindings)
{
    const auto report = checkFolder(fixture("clean"));
    EXPECT_FALSE(report.hasErrors()) << printed(report);
    // Must hold before the indexing below, which also fixes the order of the languages.
    ASSERT_EQ(report.languages.size(), 3u);
    EXPECT_EQ(report.languages[0].language, "en");
    EXPECT_EQ(report.languages[1].language, "ja");
    EXPECT_EQ(report.languages[2].language, "ru");
    for (const auto &language : report.languages) {
        EXPECT_EQ(language.keyCount, 5u);
        EXPECT_TRUE(language.missingKeys.empty()) << language.language;
        EXPECT_TRUE(language.mismatches.empty()) << printed(report);
    }
}

TEST(CatalogCheck, MissingKeysOnlyWarn)
{
    const auto report = checkFolder(fixture("missing"));
    EXPECT_FALSE(report.hasErrors()) << printed(report);
    const LanguageReport *ja = report.language("ja");
    ASSERT_NE(ja, nullptr);
    // Vector comparison makes the order of the keys part of the check.
    const std::vector<std::string> expected { "lead", "portRange", "items", "minutesAgo", "hoursAgo", "daysAgo",
        "copied", "typo" };
    EXPECT_EQ(ja->missingKeys, expected);
    EXPECT_TRUE(ja->extraKeys.empty());
    // The newline closes the key, so a longer key that merely begins with portRange would not
    // match.
    EXPECT_NE(printed(report).find("  missing key: portRange\n"), std::string::npos);
}

TEST(CatalogCheck, ToleratesExtraKeysOnTheInertList)
{
    // The second argument names the tolerated keys. It moves zh_CN from extraKeys to inertKeys,
    // while goodbye stays an extra key; without it both are extra, as the next test shows.
    const auto report = checkFolder(fixture("mismatch"), { "zh_CN" });
    const LanguageReport *ja = report.language("ja");
    ASSERT_NE(ja, nullptr);
    EXPECT_EQ(ja->extraKeys, (std::vector<std::string> { "goodbye" }));
    EXPECT_EQ(ja->inertKeys, (std::vector<std::string> { "zh_CN" }));
}

TEST(CatalogCheck, ReportsExtraKeysInFileOrder)
{
    const auto report = checkFolder(fixture("mismatch"));
    const LanguageReport *ja = report.language("ja");
    ASSERT_NE(ja, nullptr);
    // Language names are no keys of the English catalog.
    EXPECT_EQ(ja->extraKeys, (std::vector<std::string> { "goodbye", "zh_CN" }));
    EXPECT_TRUE(ja->missingKeys.empty());
    EXPECT_TRUE(report.hasErrors());
}

struct MismatchCase
{
    const char *key;
    // A fragment to be found within the reported reason, not the whole text.
    const char *reason;
};

class CatalogCheckMismatch : public testing::TestWithParam<MismatchCase>
{
};

TEST_P(CatalogCheckMismatch, IsReportedForItsKey)
{
    const auto report = checkFolder(fixture("mismatch"));
    const LanguageReport *ja = report.language("ja");
    ASSERT_NE(ja, nullptr);
    const auto &[key, reason] = GetParam();
    // Key and reason must match in the same finding. One key can have several findings, so the
    // search goes on past a finding with another reason.
    const bool found = std::any_of(ja->mismatches.begin(), ja->mismatches.end(),
        [&](const l10ncheck::Mismatch &m) { return m.key == key && m.reason.find(reason) != std::string::npos; });
    EXPECT_TRUE(found) << "expected for " << key << ": " << reason << "\n" << printed(report);
}

// The key typo has two rows because one misspelt member causes two findings: fromat is unknown,
// and the entry is then left with neither format nor plural.
const MismatchCase kMismatches[] = {
    { "greet", "uses parameter \"label\" that the English key does not declare" },
    { "lead", "has parameters but the English key is a plain text" },
    { "portRange", "is a plain text but the English key takes parameters (from:int, to:int)" },
    { "items", "is a plural entry but the English key is not" },
    { "filesIn", "counts by \"dir\", which is not a whole-number parameter of the English key" },
    { "minutesAgo", "declares parameters (count:text) but the English key has (count:int)" },
    { "hoursAgo", "unknown plural form \"several\"" },
    { "daysAgo", "plural form \"other\" is missing" },
    { "copied", "neither a text nor" },
    { "typo", "unknown member \"fromat\"" },
    { "typo", "needs exactly one of \"format\" and \"plural\"" },
};
INSTANTIATE_TEST_SUITE_P(Kinds, CatalogCheckMismatch, testing::ValuesIn(kMismatches));

TEST(CatalogCheck, FlagsNothingButTheBrokenEntries)
{
    const auto report = checkFolder(fixture("mismatch"));
    const LanguageReport *ja = report.language("ja");
    ASSERT_NE(ja, nullptr);
    // Sets merge repeated findings for one key: the eleven rows of kMismatches become ten keys,
    // since typo appears twice.
    std::set<std::string> flagged;
    for (const auto &m : ja->mismatches)
        flagged.insert(m.key);
    std::set<std::string> expected;
    for (const auto &c : kMismatches)
        expected.insert(c.key);
    EXPECT_EQ(flagged, expected);
    // The English catalog of the same folder has to be clean, so the findings belong to the
    // translation alone.
    EXPECT_TRUE(report.language("en")->mismatches.empty());
}

TEST(CatalogCheck, ChecksTheFormOfTheEnglishCatalog)
{
    const auto report = checkFolder(fixture("bad-english"));
    const LanguageReport *en = report.language("en");
    ASSERT_NE(en, nullptr);
    // English has no other catalog to be measured against, so these reasons concern an entry's own
    // form and its own declared parameters.
    const std::vector<std::pair<std::string, std::string>> expected {
        { "noParams", "\"params\" is missing" },
        { "undeclared", "uses parameter \"b\" that the entry does not declare" },
        { "badType", "unknown type \"float\"" },
        { "textCount", "counts by \"n\", which is not a whole-number parameter" },
        { "noOther", "plural form \"other\" is missing" },
        { "both", "needs exactly one of \"format\" and \"plural\"" },
        { "typo", "unknown member \"fromat\"" },
        { "badPiece", "neither a text nor" },
        { "number", "an entry must be a text or an object" },
    };
    for (const auto &[key, reason] : expected) {
        const bool found = std::any_of(en->mismatches.begin(), en->mismatches.end(),
            [&](const auto &m) { return m.key == key && m.reason.find(reason) != std::string::npos; });
        EXPECT_TRUE(found) << key << ": " << reason << "\n" << printed(report);
    }
    // A well-formed entry among faulty ones must stay unflagged.
    EXPECT_TRUE(
        std::none_of(en->mismatches.begin(), en->mismatches.end(), [](const auto &m) { return m.key == "hello"; }));
}

TEST(CatalogCheck, UnreadableFilesAreErrors)
{
    // One unreadable file costs only its own language: ja has no report, en still has one.
    const auto broken = checkFolder(fixture("broken"));
    EXPECT_TRUE(broken.hasErrors());
    ASSERT_EQ(broken.errors.size(), 1u);
    // rfind with position 0 can match only at the start, so 0 means that the error begins with the
    // file name.
    EXPECT_EQ(broken.errors[0].rfind("ja.json: ", 0), 0u) << broken.errors[0];
    EXPECT_EQ(broken.language("ja"), nullptr);
    EXPECT_NE(broken.language("en"), nullptr);

    // Without the English catalog there is nothing to compare with, so no language is reported at
    // all.
    const auto noEnglish = checkFolder(fixture("no-english"));
    EXPECT_EQ(noEnglish.errors, (std::vector<std::string> { "en.json: not found" }));
    EXPECT_TRUE(noEnglish.languages.empty());

    EXPECT_TRUE(checkFolder(fixture("does-not-exist")).hasErrors());
}

class CatalogCheckTool : public testing::TestWithParam<std::pair<const char *, int>>
{
};

TEST_P(CatalogCheckTool, ExitStatusFollowsTheFindings)
{
    const auto &[folder, status] = GetParam();
    QProcess tool;
    // Passing the arguments as a list keeps a folder path with spaces in one piece.
    tool.start(QString::fromUtf8(L10N_CHECK_TOOL), { QString::fromStdString(fixture(folder).string()) });
    // Waits up to 30 seconds; a tool that cannot be started fails here too.
    ASSERT_TRUE(tool.waitForFinished(30000));
    // An exit code means something only after a normal exit, not after a crash.
    EXPECT_EQ(tool.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(tool.exitCode(), status) << tool.readAllStandardOutput().toStdString();
}

// The missing folder expects 0 because missing keys are only warnings.
INSTANTIATE_TEST_SUITE_P(Folders, CatalogCheckTool,
    testing::Values(std::pair { "clean", 0 }, std::pair { "missing", 0 }, std::pair { "mismatch", 1 },
        std::pair { "broken", 1 }, std::pair { "bad-english", 1 }));

TEST(CatalogCheckToolUsage, WithoutAFolderItPrintsUsage)
{
    QProcess tool;
    tool.start(QString::fromUtf8(L10N_CHECK_TOOL), {});
    ASSERT_TRUE(tool.waitForFinished(30000));
    // Status 2 keeps wrong usage apart from status 1 for findings.
    EXPECT_EQ(tool.exitCode(), 2);
    EXPECT_TRUE(tool.readAllStandardError().startsWith("usage: "));
}
