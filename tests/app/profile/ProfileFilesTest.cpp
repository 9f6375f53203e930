/*
 * Tests that a profile's YAML is checked before it replaces the old file, that updates take label
 * and quota from the HTTP headers, and that file and stored record change together.
 * ProfileExtension coroutines run through runTask on a temporary directory tree with a fixed
 * clock, a scripted validator and a local HTTP server. The tests then compare file bytes,
 * permission bits, returned profiles and log lines. The validator and the store step hook are set
 * on ProfileExtension itself and outlast a single call, so whoever sets one must clear it. The
 * fixture does that for the validator, and the interrupted-update test for the hook.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimeZone>

#include <QCoroTask>

#include <chrono>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>

#include "CaseNames.h"
#include "FakeClock.h"
#include "FreshIds.h"
#include "RunTask.h"
#include "TestFiles.h"
#include "TestHttpServer.h"
#include "Wait.h"
#include "common/CommonPrint.h"
#include "l10n/AppLocalizations.h"
#include "network/ProxyChoice.h"
#include "network/Request.h"
#include "platform/AppPath.h"
#include "profile/ConfigValidator.h"
#include "profile/ProfileFiles.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using testing::HasSubstr;
using testing::StartsWith;

namespace
{
    // In Unix terms these are 0600 and 0700. The tests expect the first on profile and prepared
    // files and the second on the directory that holds a file while it is checked.
    constexpr QFileDevice::Permissions ownerReadWrite = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    constexpr QFileDevice::Permissions ownerAll = ownerReadWrite | QFileDevice::ExeOwner;

    // The two contents differ, so reading the file back is enough to tell whether a save replaced
    // it. Tests seed a path with oldYaml and save validYaml over it, or a variant of it.
    const QByteArray validYaml = "mixed-port: 7890\nproxies:\n  - {name: a, type: direct}\n";
    const QByteArray oldYaml = "mixed-port: 1\n";

    // The mask makes the result comparable with ==. A file at 0644 yields ownerReadWrite plus
    // ReadGroup and ReadOther and so differs from ownerReadWrite, while the extra "user" bits
    // would make even a 0600 file differ.
    QFileDevice::Permissions mode(const QString &path)
    {
        // Only the owner/group/other bits; Qt adds the "user" copies.
        return QFileInfo(path).permissions()
            & (ownerAll | QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
                | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther);
    }

    /// Stands in for the core: a scripted answer, and what the file looked
    /// like while it was being checked.
    class FakeValidator final : public ConfigValidator
    {
    public:
        // A snapshot has to be taken during the check, because the temporary file is expected to
        // be gone once saveFile returns and could not be inspected then.
        struct Seen
        {
            QString path;
            QByteArray content;
            QFileDevice::Permissions fileMode;
            QFileDevice::Permissions dirMode;
        };

        // Takes the path by value, so the coroutine frame owns it for as long as the task lives.
        // File and directory are recorded before the answer is chosen, whatever that answer is.
        QCoro::Task<std::optional<QString>> validateConfig(QString path) override
        {
            const QString dir = QFileInfo(path).absolutePath();
            seen.append({ path, TestFiles::readFile(path), mode(path), mode(dir) });
            // The snapshot is already in the list here, so a check that throws still counts in
            // seen and its file is still covered by expectTempFilesGone. The exception is held by
            // the task and comes out where the task is awaited.
            if (throwing)
                throw std::runtime_error("core bridge is not set up");
            // A copy: co_return of an lvalue may move from it.
            co_return std::optional<QString>(answer);
        }

        // Selects the route saveFile and prepareFile take. The default accepts the content and is
        // logged as validate=OK, a message rejects it and becomes the error, and nullopt means no
        // answer, which sends the content to the local YAML check.
        std::optional<QString> answer = QString();
        // Takes precedence over answer, since it is tested first.
        bool throwing = false;
        QList<Seen> seen;
    };

    // Every test gets its own directory tree, validator, server and log list. Member order
    // matters: objects that refer to others are declared after them, and the destructor body runs
    // while all members still exist.
    class ProfileFilesTest : public testing::Test
    {
    protected:
        // The clock starts at 2024-05-06 07:08:09 UTC, so tests can compare lastUpdateDate with
        // clock.now() exactly. English is loaded before anything runs, as the expected messages
        // are written in English.
        ProfileFilesTest()
            : clock(QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9), QTimeZone::utc()))
            , request(directOptions())
        {
            AppLocalizations::load(Locale(u"en"_s));
            // ProfileExtension gets a pointer to a member of this fixture and does not own it, so
            // the destructor has to withdraw it before the member is destroyed.
            ProfileExtension::setValidator(&validator);
            CommonPrint &logger = m_print;
            // The earlier attached state is kept so that the destructor can restore it.
            m_wasAttached = logger.isAttached();
            logger.setAttached(true);
            m_logConnection = QObject::connect(
                &logger, &CommonPrint::entryLogged, [this](LogLevel, const QString &payload, const QDateTime &) {
                    // Cuts off the six characters of "[APP] ", so that "[APP] profile.saveFile
                    // bytes=54" is stored as "profile.saveFile bytes=54" and prefix searches can
                    // start at the operation's name.
                    logs.append(payload.mid(QStringLiteral("[APP] ").size()));
                });
        }

        // The connection goes first, because its lambda captures this and appends to logs; an
        // entry logged later would reach a fixture that is being torn down.
        ~ProfileFilesTest() override
        {
            QObject::disconnect(m_logConnection);
            m_print.setAttached(m_wasAttached);
            ProfileExtension::setValidator(nullptr);
        }

        // Both proxy lookups answer "direct", so requests reach the local server whatever proxy
        // the machine is set up with. The function is static and touches no member, which lets the
        // constructor call it in its initializer list.
        static Request::Options directOptions()
        {
            Request::Options options;
            options.systemProxy = [](const QUrl &) { return QString(ProxyChoice::direct); };
            options.processProxy = [](const QUrl &) { return QString(ProxyChoice::direct); };
            options.subscriptionTimeouts = { 5s, 5s };
            return options;
        }

        // The path depends on the id alone, so copies of a profile with another label, quota or
        // date share one file. The id must be set, as value() throws on an empty optional.
        QString pathOf(const Profile &profile) const { return paths.getProfilePath(profile.id.value()); }

        // Keeps the order in which the lines were logged, so last() belongs to the latest call.
        // Tests that loop do not clear logs, and lines of earlier rounds are still in the result.
        QStringList logsStartingWith(const QString &prefix) const
        {
            QStringList result;
            for (const QString &line : logs)
                if (line.startsWith(prefix))
                    result.append(line);
            return result;
        }

        // Every temporary file the check saw is gone, and nothing else
        // remains in their directory.
        void expectTempFilesGone() const
        {
            // Without this the loop would pass on an empty list and prove nothing. It also means
            // the helper may only be called after at least one check has run.
            ASSERT_FALSE(validator.seen.isEmpty());
            for (const FakeValidator::Seen &seen : validator.seen) {
                EXPECT_FALSE(QFileInfo::exists(seen.path)) << seen.path.toStdString();
                // A directory that no longer exists lists no entries either, so this passes both
                // when the directory was emptied and when it was removed with the file.
                const QStringList left
                    = QDir(QFileInfo(seen.path).absolutePath()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries);
                EXPECT_TRUE(left.isEmpty()) << left.join(u' ').toStdString();
            }
        }

        // Only the profile's own file in the profiles directory: no side file left.
        void expectNoSideFiles(const Profile &profile) const
        {
            // The filter takes names that begin with the id, hidden ones included, so a side file
            // named after the profile would be counted too. The limit is at most one, not exactly
            // one, because the profile's own file may be absent.
            const QStringList entries
                = QDir(paths.profilesPath()).entryList({ profile.id.toString() + u"*"_s }, QDir::Files | QDir::Hidden);
            EXPECT_LE(entries.size(), 1) << entries.join(u' ').toStdString();
        }

        // Declared first because paths is built from it, and therefore destroyed last: the tree is
        // deleted after the objects that work in it.
        QTemporaryDir m_root;
        // The temporary location is the system's own and not a folder under the home path, in line
        // with the test that expects checked files to lie outside the home directory.
        AppPath paths { AppPath::Locations {
            m_root.filePath(u"home"_s), m_root.filePath(u"downloads"_s), QDir::tempPath(), {} } };
        CommonPrint m_print;
        const AppLogTarget m_logTarget { m_print };
        FakeClock clock;
        FakeValidator validator;
        TestHttpServer server;
        Request request;
        QStringList logs;

    private:
        QMetaObject::Connection m_logConnection;
        bool m_wasAttached = false;
    };

    // --- saveFile ---------------------------------------------------------------

    TEST_F(ProfileFilesTest, AcceptedSaveReplacesTheFileWithExactlyTheContentOwnerOnly)
    {
        // Both rounds must end in the same state, whether there was a file to replace or not. Each
        // round uses a fresh id and therefore a path of its own.
        for (const bool hadFile : { false, true }) {
            SCOPED_TRACE(hadFile ? "old file" : "no file yet");
            // The round asserts exactly one check, so the entry left by the round before has to
            // go.
            validator.seen.clear();
            const Profile profile = Profile::normal(ProfileId(freshId()), u"Home"_s);
            if (hadFile) {
                TestFiles::writeFile(pathOf(profile), oldYaml);
                // The old file is opened up to group and others, so finding owner-only bits
                // afterwards shows that the save does not carry over the mode of the file it
                // replaces.
                QFile::setPermissions(
                    pathOf(profile), ownerReadWrite | QFileDevice::ReadGroup | QFileDevice::ReadOther);
            }
            // Non-ASCII bytes and a CRLF ending would not survive re-encoding or line-end
            // translation, so the byte comparison below proves that the content is written
            // untouched.
            const QByteArray content = validYaml + "# \xe6\x9c\xba\xe5\x9c\xba\r\n";

            const auto saved = runTask(ProfileExtension::saveFile(paths, profile, content, clock));

            ASSERT_TRUE(saved.has_value()) << saved.error().toStdString();
            // Built from the input with only the date changed, so the comparison also fails if
            // saveFile alters any other compared field.
            Profile expected = profile;
            expected.lastUpdateDate = clock.now();
            EXPECT_EQ(*saved, expected);
            EXPECT_EQ(TestFiles::readFile(pathOf(profile)), content);
            EXPECT_EQ(mode(pathOf(profile)), ownerReadWrite);
            expectNoSideFiles(profile);

            // The check saw the content in a private file of a private directory.
            ASSERT_EQ(validator.seen.size(), 1);
            EXPECT_EQ(validator.seen[0].content, content);
            EXPECT_EQ(validator.seen[0].fileMode, ownerReadWrite);
            EXPECT_EQ(validator.seen[0].dirMode, ownerAll);
            EXPECT_THAT(QFileInfo(validator.seen[0].path).fileName().toStdString(), StartsWith("temp"));
            EXPECT_FALSE(validator.seen[0].path.startsWith(paths.homeDirPath()));
            expectTempFilesGone();
            // The size is in bytes. validYaml has 54, and the comment line adds 10, as its two
            // non-ASCII characters take three bytes each, so the expected line reads bytes=64. The
            // last line is taken because the first round's is still in the list.
            EXPECT_EQ(logsStartingWith(u"profile.saveFile"_s).last(),
                u"profile.saveFile bytes=%1 validate=OK"_s.arg(content.size()));
        }
    }

    // The answer decides how strictly a row is compared: with a core message the error must match
    // exactly, without one only its start is compared, which leaves the YAML parser's own wording
    // open.
    struct RejectionCase
    {
        const char *name;
        std::optional<QString> answer; ///< what the core says; none = no answer
        QByteArray content;
        QString error; ///< exact error, or its start for local checks
        QString logged; ///< the log line after "bytes=N validate="
    };

    // GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the
    // namespace of the type. Failure messages then show the row's name instead of its raw bytes.
    void PrintTo(const RejectionCase &c, std::ostream *os)
    {
        *os << c.name;
    }

    // Joins the table row to the fixture, so every row starts with a fresh directory tree,
    // validator and log list.
    class ProfileRejectionTest : public ProfileFilesTest, public testing::WithParamInterface<RejectionCase>
    {
    };

    TEST_P(ProfileRejectionTest, RejectedContentChangesNothingAndFailsWithTheMessage)
    {
        const RejectionCase &c = GetParam();
        validator.answer = c.answer;
        const Profile profile = Profile::normal(ProfileId(freshId()), u"Home"_s);
        // An old file must exist, otherwise "changes nothing" could not be told from "writes
        // nothing".
        TestFiles::writeFile(pathOf(profile), oldYaml);

        // The same content goes through both entry points, since a direct save and a prepared one
        // have to refuse it with the same message.
        const auto saved = runTask(ProfileExtension::saveFile(paths, profile, c.content, clock));
        const auto prepared = runTask(ProfileExtension::prepareFile(paths, c.content));

        // error() may only be read when there is no value. If the content was wrongly accepted, an
        // empty text takes its place and fails the comparison below instead of causing undefined
        // behaviour.
        for (const QString &error : { saved ? QString() : saved.error(), prepared ? QString() : prepared.error() }) {
            if (c.answer)
                EXPECT_EQ(error, c.error);
            else
                EXPECT_THAT(error.toStdString(), StartsWith(c.error.toStdString()));
        }
        EXPECT_FALSE(saved.has_value());
        EXPECT_FALSE(prepared.has_value());
        EXPECT_EQ(TestFiles::readFile(pathOf(profile)), oldYaml);
        expectNoSideFiles(profile);
        // One check for each call. Rows without an answer count as well, because the validator is
        // asked first and the local check only follows when it says nothing.
        EXPECT_EQ(validator.seen.size(), 2);
        expectTempFilesGone();
        const QString size = QString::number(c.content.size());
        for (const QString &operation : { u"saveFile"_s, u"prepareFile"_s }) {
            const QStringList lines = logsStartingWith(u"profile."_s + operation);
            ASSERT_EQ(lines.size(), 1);
            EXPECT_THAT(lines[0].toStdString(),
                StartsWith(QString(u"profile."_s + operation + u" bytes="_s + size + u" validate="_s + c.logged)
                               .toStdString()));
        }
    }

    // The first two rows carry valid YAML, so only the validator can be the cause of the
    // rejection. The others give no answer and rely on the local check. It reports "invalid YAML"
    // for text that does not parse or nests 300 levels deep, and "invalid configuration" for text
    // that parses but is not a mapping: a list, an empty document, or the HTML line, which YAML
    // reads as one plain scalar.
    INSTANTIATE_TEST_SUITE_P(Cases, ProfileRejectionTest,
        testing::Values(
            RejectionCase { "coreMessage", u"yaml: line 2: did not find expected key"_s, validYaml,
                u"yaml: line 2: did not find expected key"_s, u"yaml: line 2: did not find expected key"_s },
            RejectionCase { "coreMessageMultiLine", u"proxy group[0]: 'a' not found\nin rules"_s, validYaml,
                u"proxy group[0]: 'a' not found\nin rules"_s, u"proxy group[0]: 'a' not found"_s },
            RejectionCase { "localBrokenYaml", std::nullopt, "proxies: [a, b\nrules: {", u"invalid YAML: "_s,
                u"local invalid YAML: "_s },
            RejectionCase { "localNotAMapping", std::nullopt, "- just\n- a list\n", u"invalid configuration"_s,
                u"local invalid configuration"_s },
            RejectionCase {
                "localEmpty", std::nullopt, "", u"invalid configuration"_s, u"local invalid configuration"_s },
            RejectionCase { "localHtmlPage", std::nullopt, "<html><body>Sign in</body></html>",
                u"invalid configuration"_s, u"local invalid configuration"_s },
            // Deeper than the core's reader goes.
            RejectionCase { "localNestedBeyondTheCore", std::nullopt,
                "proxies: " + QByteArray(300, '[') + QByteArray(300, ']') + "\n", u"invalid YAML: "_s,
                u"local invalid YAML: "_s }),
        CaseName());

    TEST_F(ProfileFilesTest, WithoutAnAnswerValidYamlIsAcceptedAfterALocalCheck)
    {
        // There are two ways to get no answer, a validator that returns nullopt and no validator
        // at all, and both must lead to the local check.
        for (const bool plugged : { true, false }) {
            SCOPED_TRACE(plugged ? "core gave no answer" : "no validator plugged");
            validator.answer = std::nullopt;
            // The second round leaves no validator set. The fixture's destructor sets nullptr
            // again, so nothing has to be restored here.
            ProfileExtension::setValidator(plugged ? &validator : nullptr);
            const Profile profile = Profile::normal(ProfileId(freshId()));
            TestFiles::writeFile(pathOf(profile), oldYaml);

            const auto saved = runTask(ProfileExtension::saveFile(paths, profile, validYaml, clock));

            ASSERT_TRUE(saved.has_value()) << saved.error().toStdString();
            EXPECT_EQ(TestFiles::readFile(pathOf(profile)), validYaml);
            // The word "local" in the log is what tells this route from an acceptance by the core,
            // which logs plain "validate=OK".
            EXPECT_EQ(logsStartingWith(u"profile.saveFile"_s).last(),
                u"profile.saveFile bytes=%1 validate=local OK"_s.arg(validYaml.size()));
        }
    }

    TEST_F(ProfileFilesTest, FailuresWhileCheckingOrReplacingLeaveNoTemporaryFile)
    {
        // The core cannot be asked.
        validator.throwing = true;
        const Profile profile = Profile::normal(ProfileId(freshId()));
        TestFiles::writeFile(pathOf(profile), oldYaml);
        const auto unasked = runTask(ProfileExtension::saveFile(paths, profile, validYaml, clock));
        ASSERT_FALSE(unasked.has_value());
        // The exception thrown inside validateConfig does not leave runTask. It comes back as an
        // error value that carries the text of what(), and the old file stays as it was.
        EXPECT_EQ(unasked.error(), u"core bridge is not set up"_s);
        EXPECT_EQ(TestFiles::readFile(pathOf(profile)), oldYaml);

        // The profile's file cannot be replaced: a directory stands in its place.
        validator.throwing = false;
        const Profile blocked = Profile::normal(ProfileId(freshId()));
        // A directory at the file's path lets the check succeed and makes only the replacing step
        // fail, which is the second point where a temporary file could be left behind.
        ASSERT_TRUE(QDir().mkpath(pathOf(blocked)));
        const auto uncopied = runTask(ProfileExtension::saveFile(paths, blocked, validYaml, clock));
        ASSERT_FALSE(uncopied.has_value());
        EXPECT_THAT(uncopied.error().toStdString(), HasSubstr("cannot replace"));
        EXPECT_TRUE(QFileInfo(pathOf(blocked)).isDir());

        // Both saves reached the validator: the throwing one was recorded before it threw. The
        // helper below therefore covers the temporary files of both failures.
        EXPECT_EQ(validator.seen.size(), 2);
        expectTempFilesGone();
    }

    // --- prepared saves ---------------------------------------------------------

    struct CommitCase
    {
        const char *name;
        std::optional<bool> stillWanted; ///< none: the callback throws
        // False for a declined commit and for a throwing callback alike. The old file stays in
        // both, but the first returns success without a profile and the second returns an error.
        bool replaced;
    };

    void PrintTo(const CommitCase &c, std::ostream *os)
    {
        *os << c.name;
    }

    class ProfileCommitTest : public ProfileFilesTest, public testing::WithParamInterface<CommitCase>
    {
    };

    TEST_P(ProfileCommitTest, CommitReplacesTheFileOnlyWhenStillWanted)
    {
        const CommitCase &c = GetParam();
        const Profile profile = Profile::normal(ProfileId(freshId()), u"Service"_s);
        TestFiles::writeFile(pathOf(profile), oldYaml);

        // A prepared save has two steps. prepareFile checks the content and keeps it in a private
        // file, and commitPreparedFile later asks the callback and moves the content into place.
        // Until then the profile's file must still hold oldYaml, which is checked below.
        const auto prepared = runTask(ProfileExtension::prepareFile(paths, validYaml));
        ASSERT_TRUE(prepared.has_value()) << prepared.error().toStdString();
        EXPECT_EQ(TestFiles::readFile(*prepared), validYaml);
        EXPECT_EQ(mode(*prepared), ownerReadWrite);
        EXPECT_EQ(TestFiles::readFile(pathOf(profile)), oldYaml);
        EXPECT_EQ(logsStartingWith(u"profile.prepareFile"_s),
            QStringList { u"profile.prepareFile bytes=%1 validate=OK"_s.arg(validYaml.size()) });

        int asked = 0;
        // The counter is captured by reference and the answer by copy. A coroutine lambda keeps
        // its captures in the closure object, not in the coroutine frame, so the closure has to
        // outlive the task; here it is a local that lives to the end of the test.
        auto stillWanted = [&asked, answer = c.stillWanted]() -> QCoro::Task<bool> {
            ++asked;
            if (!answer)
                throw std::runtime_error("barrier closed");
            co_return *answer;
        };
        const auto committed
            = runTask(ProfileExtension::commitPreparedFile(paths, profile, *prepared, stillWanted, clock));

        // The callback is asked exactly once, and the prepared file is used up whatever it says. A
        // caller cannot commit the same file a second time after a refusal.
        EXPECT_EQ(asked, 1);
        EXPECT_FALSE(QFileInfo::exists(*prepared));
        if (c.replaced) {
            // The result has two layers. The outer one is empty on failure, the inner one when the
            // commit was declined. So true gives a profile in both, false gives success without a
            // profile, and the throwing callback gives the error "barrier closed".
            ASSERT_TRUE(committed.has_value() && committed->has_value());
            EXPECT_EQ((*committed)->lastUpdateDate, clock.now());
            EXPECT_EQ(TestFiles::readFile(pathOf(profile)), validYaml);
            EXPECT_EQ(mode(pathOf(profile)), ownerReadWrite);
        } else {
            if (c.stillWanted) {
                ASSERT_TRUE(committed.has_value());
                EXPECT_FALSE(committed->has_value());
            } else {
                ASSERT_FALSE(committed.has_value());
                EXPECT_EQ(committed.error(), u"barrier closed"_s);
            }
            EXPECT_EQ(TestFiles::readFile(pathOf(profile)), oldYaml);
        }
        expectNoSideFiles(profile);
    }

    INSTANTIATE_TEST_SUITE_P(Cases, ProfileCommitTest,
        testing::Values(CommitCase { "stillWanted", true, true }, CommitCase { "noLongerWanted", false, false },
            CommitCase { "callbackFails", std::nullopt, false }),
        CaseName());

    TEST_F(ProfileFilesTest, OnlyPreparedFilesAreCommittedOrDiscarded)
    {
        const Profile profile = Profile::normal(ProfileId(freshId()));
        TestFiles::writeFile(pathOf(profile), oldYaml);

        // A file that never passed the check neither replaces the profile nor is deleted.
        const QString unchecked = QDir(paths.homeDirPath()).filePath(u"unchecked.yaml"_s);
        TestFiles::writeFile(unchecked, "garbage");
        // The callback agrees at once, so the refusal can only be due to the file, which did not
        // come from prepareFile.
        const auto committed = runTask(ProfileExtension::commitPreparedFile(
            paths, profile, unchecked, []() -> QCoro::Task<bool> { co_return true; }, clock));
        ASSERT_FALSE(committed.has_value());
        EXPECT_THAT(committed.error().toStdString(), HasSubstr("not a prepared profile file"));
        EXPECT_EQ(TestFiles::readFile(pathOf(profile)), oldYaml);
        ProfileExtension::discardPreparedFile(unchecked);
        // Even the live profile file is offered for discarding. It has to survive, as discarding
        // only touches files that prepareFile made.
        ProfileExtension::discardPreparedFile(pathOf(profile));
        EXPECT_TRUE(QFileInfo::exists(unchecked));
        EXPECT_EQ(TestFiles::readFile(pathOf(profile)), oldYaml);

        // Discarding deletes a prepared file and never fails, also twice or on nothing.
        const auto prepared = runTask(ProfileExtension::prepareFile(paths, validYaml));
        ASSERT_TRUE(prepared.has_value());
        // The second round finds the file already gone and must pass silently.
        for (int i = 0; i < 2; ++i)
            ProfileExtension::discardPreparedFile(*prepared);
        ProfileExtension::discardPreparedFile(QString());
        EXPECT_FALSE(QFileInfo::exists(*prepared));
    }

    // --- update and checkAndUpdateAndCopy ----------------------------------------

    struct UpdateCase
    {
        const char *name;
        // The label the profile has before the update. It wins over the header's file name unless
        // it is blank.
        QString label;
        QList<std::pair<QByteArray, QByteArray>> headers;
        QString expectedLabel; ///< "<id>" stands for the id's text
        // The default value means a quota of zeros, which is expected whenever the response
        // carries no quota header.
        SubscriptionInfo expectedQuota;
    };

    void PrintTo(const UpdateCase &c, std::ostream *os)
    {
        *os << c.name;
    }

    class ProfileUpdateTest : public ProfileFilesTest, public testing::WithParamInterface<UpdateCase>
    {
    };

    TEST_P(ProfileUpdateTest, LabelAndQuotaComeFromTheHeadersAndTheBodyIsSaved)
    {
        const UpdateCase &c = GetParam();
        TestHttpResponse response = TestHttpResponse::ok(validYaml);
        for (const auto &[name, value] : c.headers)
            response = response.withHeader(name, value);
        server.route(u"/sub"_s, response);
        Profile profile = Profile::normal(ProfileId(freshId()), c.label, server.url(u"/sub"_s).toString());
        // Starts from a quota that no row expects, so rows that expect zeros prove that the old
        // numbers are overwritten and not kept. The group name set below must pass through
        // unchanged, which the whole-profile comparison checks.
        profile.subscriptionInfo = SubscriptionInfo { 1, 2, 3, 4 };
        profile.currentGroupName = u"Proxy"_s;

        const auto updated = runTask(ProfileExtension::update(paths, profile, request, clock));

        ASSERT_TRUE(updated.has_value()) << updated.error().toStdString();
        Profile expected = profile;
        // The id is created at run time, so the table can only hold a marker for it, which is
        // filled in here.
        expected.label = QString(c.expectedLabel).replace(u"<id>"_s, profile.id.toString());
        expected.subscriptionInfo = c.expectedQuota;
        expected.lastUpdateDate = clock.now();
        EXPECT_EQ(*updated, expected);
        EXPECT_EQ(TestFiles::readFile(pathOf(profile)), validYaml);
        EXPECT_EQ(server.requestCount(u"/sub"_s), 1);
    }

    // The label is chosen in steps. "  Home \t" is trimmed to "Home" although the header offers a
    // file name; a blank label takes the trimmed file name, and filename* is percent-decoded; with
    // neither, the id's text is used. Quota fields are ordered upload, download, total, expire.
    // "total=5;" therefore gives 0, 0, 5, 0: absent fields count as zero and the trailing
    // semicolon is ignored.
    INSTANTIATE_TEST_SUITE_P(Cases, ProfileUpdateTest,
        testing::Values(UpdateCase { "labelKeptButTrimmed", u"  Home \t"_s,
                            { { "Content-Disposition", "attachment; filename=sub.yaml" },
                                { "subscription-userinfo", "upload=10; download=20; total=1000; expire=1700000000" } },
                            u"Home"_s, SubscriptionInfo { 10, 20, 1000, 1700000000 } },
            UpdateCase { "blankLabelTakesTheFileName", u"   "_s,
                { { "content-disposition", "attachment; filename=\" sub.yaml \"" } }, u"sub.yaml"_s, {} },
            UpdateCase { "encodedFileName", QString(),
                { { "content-disposition", "attachment; filename*=UTF-8''%E6%9C%BA%E5%9C%BA.yaml" } },
                u"\u673a\u573a.yaml"_s, {} },
            UpdateCase { "noHeadersGiveTheIdAndZeroQuota", QString(), {}, u"<id>"_s, {} },
            UpdateCase { "sloppyQuotaHeader", u"x"_s, { { "subscription-userinfo", "total=5;" } }, u"x"_s,
                SubscriptionInfo { 0, 0, 5, 0 } }),
        CaseName());

    TEST_F(ProfileFilesTest, FailedOrRejectedUpdateWritesNothing)
    {
        // The two routes fail at different stages: the first in the download itself, the second
        // only when the downloaded content is checked.
        server.route(u"/gone"_s, TestHttpResponse::withStatus(500, "oops"));
        server.route(u"/bad"_s,
            TestHttpResponse::ok(validYaml).withHeader("content-disposition", "attachment; filename=bad.yaml"));
        const Profile gone = Profile::normal(ProfileId(freshId()), u"Gone"_s, server.url(u"/gone"_s).toString());
        const Profile bad = Profile::normal(ProfileId(freshId()), u"Bad"_s, server.url(u"/bad"_s).toString());
        TestFiles::writeFile(pathOf(bad), oldYaml);
        validator.answer = u"rules[0]: unknown proxy"_s;

        const auto failed = runTask(ProfileExtension::update(paths, gone, request, clock));
        ASSERT_FALSE(failed.has_value());
        // The user gets the localized network message, not the body the server sent.
        EXPECT_EQ(failed.error(), AppLocalizations::current().networkException());
        EXPECT_FALSE(QFileInfo::exists(pathOf(gone)));
        // The download failed before there was anything to check, so the validator was not asked
        // and no file was created for the profile.
        EXPECT_TRUE(validator.seen.isEmpty());

        const auto rejected = runTask(ProfileExtension::update(paths, bad, request, clock));
        ASSERT_FALSE(rejected.has_value());
        EXPECT_EQ(rejected.error(), u"rules[0]: unknown proxy"_s);
        EXPECT_EQ(TestFiles::readFile(pathOf(bad)), oldYaml);
        // Has to follow the second update, since the helper needs at least one recorded check and
        // the first update made none.
        expectTempFilesGone();
    }

    TEST_F(ProfileFilesTest, CheckAndUpdateAndCopyDownloadsOnlyAMissingFileWithAUrl)
    {
        server.route(u"/sub"_s, TestHttpResponse::ok(validYaml));
        const QString url = server.url(u"/sub"_s).toString();

        const Profile missing = Profile::normal(ProfileId(freshId()), u"Missing"_s, url);
        const auto downloaded = runTask(ProfileExtension::checkAndUpdateAndCopy(paths, missing, request, clock));
        ASSERT_TRUE(downloaded.has_value()) << downloaded.error().toStdString();
        // The outer layer reports failure, and the inner one holds the updated profile only if a
        // download took place. An empty inner value means there was nothing to do.
        ASSERT_TRUE(downloaded->has_value());
        EXPECT_EQ((*downloaded)->lastUpdateDate, clock.now());
        EXPECT_EQ(TestFiles::readFile(pathOf(missing)), validYaml);
        EXPECT_EQ(server.requestCount(u"/sub"_s), 1);

        // Present file, or no URL: nothing happens and no empty file appears.
        const Profile present = Profile::normal(ProfileId(freshId()), u"Present"_s, url);
        TestFiles::writeFile(pathOf(present), oldYaml);
        // Created without a URL or a file, so there is nothing to fetch it from.
        const Profile local = Profile::normal(ProfileId(freshId()), u"Local"_s);
        for (const Profile &profile : { present, local }) {
            const auto result = runTask(ProfileExtension::checkAndUpdateAndCopy(paths, profile, request, clock));
            ASSERT_TRUE(result.has_value());
            EXPECT_FALSE(result->has_value());
        }
        EXPECT_EQ(TestFiles::readFile(pathOf(present)), oldYaml);
        EXPECT_FALSE(QFileInfo::exists(pathOf(local)));
        // Still the single request made for the first profile; the other two calls did not contact
        // the server.
        EXPECT_EQ(server.requestCount(u"/sub"_s), 1);
    }

    // --- keys and files ----------------------------------------------------------

    TEST_F(ProfileFilesTest, UpdatingKeyNamesTheProfileById)
    {
        Profile profile = Profile::normal(ProfileId(freshId()), u"Same"_s);
        profile.id = ProfileId(42);
        EXPECT_EQ(ProfileExtension::updatingKey(profile), u"profile_42"_s);
        // The id needs more than 32 bits, so the key would come out different if the number were
        // narrowed or written in exponent form.
        profile.id = ProfileId(7340032123456789);
        EXPECT_EQ(ProfileExtension::updatingKey(profile), u"profile_7340032123456789"_s);
        // Both profiles have the same label, which shows that the key depends on the id.
        EXPECT_NE(ProfileExtension::updatingKey(Profile::normal(ProfileId(freshId()), u"Same"_s)),
            ProfileExtension::updatingKey(Profile::normal(ProfileId(freshId()), u"Same"_s)));
    }

    TEST_F(ProfileFilesTest, FileIsCreatedEmptyOnlyWhenMissing)
    {
        // Without the directory, file() has to create the folder as well as the empty file.
        QDir(paths.profilesPath()).removeRecursively();
        const Profile profile = Profile::normal(ProfileId(freshId()));

        const auto created = ProfileExtension::file(paths, profile);
        ASSERT_TRUE(created.has_value()) << created.error().toStdString();
        EXPECT_EQ(*created, pathOf(profile));
        EXPECT_TRUE(QFileInfo(*created).isFile());
        EXPECT_EQ(QFileInfo(*created).size(), 0);

        // Content is written between the calls so that the second one would be caught if it
        // truncated an existing file.
        TestFiles::writeFile(*created, oldYaml);
        const auto again = ProfileExtension::file(paths, profile);
        ASSERT_TRUE(again.has_value());
        EXPECT_EQ(*again, *created);
        EXPECT_EQ(TestFiles::readFile(*created), oldYaml);
    }

    // --- file and record stored as one ---------------------------------------------

    TEST_F(ProfileFilesTest, ARecordThatIsNotStoredPutsThePreviousFileBack)
    {
        // One target has a previous file and the other has none, so a refused record must restore
        // the old content for the first and delete the new file of the second.
        const Profile profile = Profile::normal(ProfileId(freshId()), u"Sub"_s);
        const Profile fresh = Profile::normal(ProfileId(freshId()), u"New"_s);
        TestFiles::writeFile(pathOf(profile), oldYaml);
        // The refused round must come first. It puts everything back, so the second round starts
        // from the same state; the other way round, the old content would already be replaced when
        // the refusal is tested.
        for (const bool stores : { false, true }) {
            SCOPED_TRACE(stores ? "stored" : "refused");
            QList<Profile> offered;
            QByteArray fileWhileStoring;
            // Reads the profile's file at the moment the record is offered. Seeing the new content
            // there proves the order: the file is replaced first and the record is stored second,
            // so a refusal has something to undo.
            ProfileExtension::StoreRecord store = [&](Profile record) -> QCoro::Task<bool> {
                offered << record;
                fileWhileStoring = TestFiles::readFile(pathOf(record));
                co_return stores;
            };
            for (const Profile &target : { profile, fresh }) {
                const auto saved = runTask(ProfileExtension::saveFile(paths, target, validYaml, clock, store));
                EXPECT_EQ(saved.has_value(), stores) << (saved ? "" : saved.error().toStdString());
            }
            ASSERT_EQ(offered.size(), 2);
            // The record handed to the callback already carries the new date, so the database
            // receives the same profile that saveFile returns.
            EXPECT_EQ(offered.first().lastUpdateDate, std::optional(clock.now()));
            EXPECT_EQ(fileWhileStoring, validYaml) << "the record is stored after the file";
            // The callback's answer decides: true keeps the new content, false brings the previous
            // one back.
            EXPECT_EQ(TestFiles::readFile(pathOf(profile)), stores ? validYaml : oldYaml);
            EXPECT_EQ(QFileInfo::exists(pathOf(fresh)), stores) << "a file that was not there before";
            EXPECT_TRUE(
                QDir(paths.profileUpdatesDirPath()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
        }
    }

    struct InterruptedCase
    {
        const char *name;
        /// The file was there before the update.
        bool hadFile;
        /// What the database holds: the new record, the old one, none, or an error.
        enum class Stored
        {
            updated,
            earlier,
            gone,
            unreadable,
        } stored;
        /// The target's content the next start leaves.
        QByteArray expectedFile;
        // True only when the record cannot be read. Without it nothing can be decided, so the
        // journal is kept for a later start to settle.
        bool journalStays;
    };

    class InterruptedUpdateTest : public ProfileFilesTest, public testing::WithParamInterface<InterruptedCase>
    {
    };

    TEST_P(InterruptedUpdateTest, TheNextStartLeavesTheFileThatGoesWithTheStoredRecord)
    {
        // Each row runs in three phases: a save that is stopped halfway, a database reply chosen
        // by the row, and then settleInterruptedUpdates, which must leave the file that belongs to
        // that reply.
        const InterruptedCase &c = GetParam();
        Profile earlier = Profile::normal(ProfileId(freshId()), u"Sub"_s, u"https://sub.example/a"_s);
        // The old and the new record differ in date and in quota total, 1 against 2, so the one
        // that comes back from the database can be told apart.
        earlier.lastUpdateDate = QDateTime::fromSecsSinceEpoch(1'700'000'000);
        earlier.subscriptionInfo = SubscriptionInfo { 0, 0, 1, 0 };
        if (c.hadFile)
            TestFiles::writeFile(pathOf(earlier), oldYaml);
        // Killed right after the file was replaced: the journal and the
        // previous file are all the store left.
        ProfileExtension::setStoreStepHook([](ProfileStoreStep step) {
            // Stops the save once the new content is in place and before anything is undone.
            // Unlike an exception from the validator, this one is not turned into an error value
            // but leaves runTask, as the end of the process would cut the save off.
            if (step == ProfileStoreStep::fileReplaced)
                throw std::runtime_error("killed");
        });
        // Would refuse the record if it were reached, and the refusal would bring the old file
        // back; the content check after the throw would then fail.
        ProfileExtension::StoreRecord never = [](Profile) -> QCoro::Task<bool> { co_return false; };
        Profile updated = earlier;
        updated.subscriptionInfo = SubscriptionInfo { 0, 0, 2, 0 };
        EXPECT_THROW(
            (void)runTask(ProfileExtension::saveFile(paths, updated, validYaml, clock, never)), std::runtime_error);
        // The hook stays set until it is cleared, and would otherwise also stop the saves of later
        // tests.
        ProfileExtension::setStoreStepHook(nullptr);
        // The rows mean something only if the interruption really left the new content behind, so
        // the test ends here if it did not.
        ASSERT_EQ(TestFiles::readFile(pathOf(earlier)), validYaml);
        // saveFile sets the date on its own copy, so the local record needs it as well to equal
        // what the database would hold after a completed save.
        updated.lastUpdateDate = clock.now();

        // Three kinds of reply: a record, success without a record for a deleted profile, and an
        // error when the database cannot be read.
        ProfileExtension::StoredRecord stored
            = [&](ProfileId) -> QCoro::Task<tl::expected<std::optional<Profile>, QString>> {
            switch (c.stored) {
            case InterruptedCase::Stored::updated:
                co_return std::optional<Profile>(updated);
            case InterruptedCase::Stored::earlier:
                co_return std::optional<Profile>(earlier);
            case InterruptedCase::Stored::gone:
                co_return std::optional<Profile>();
            case InterruptedCase::Stored::unreadable:
                break;
            }
            co_return tl::unexpected(u"database locked"_s);
        };
        // Settling succeeds in every row, also with an unreadable database, which merely postpones
        // the decision.
        ASSERT_TRUE(awaitTask(ProfileExtension::settleInterruptedUpdates(paths, stored)));
        EXPECT_EQ(TestFiles::readFile(pathOf(earlier)), c.expectedFile);
        // An empty expectedFile means that no file may exist, so content and existence are checked
        // separately.
        EXPECT_EQ(QFileInfo::exists(pathOf(earlier)), !c.expectedFile.isEmpty());
        const QStringList left = QDir(paths.profileUpdatesDirPath()).entryList(QDir::Files);
        EXPECT_EQ(!left.isEmpty(), c.journalStays) << left.join(u' ').toStdString();
    }

    // If the new record was stored, the new file stays. If the old one is still there, the
    // previous file returns, or the new file is deleted where none existed before. With no record
    // the file is not touched. The journal is cleared in these four rows and kept only in the
    // last, where the database gave an error.
    INSTANTIATE_TEST_SUITE_P(Cases, InterruptedUpdateTest,
        testing::Values(InterruptedCase { "NewRecordStoredKeepsTheNewFile", true, InterruptedCase::Stored::updated,
                            validYaml, false },
            InterruptedCase {
                "OldRecordGetsThePreviousFileBack", true, InterruptedCase::Stored::earlier, oldYaml, false },
            InterruptedCase { "NoFileBeforeNoFileAfter", false, InterruptedCase::Stored::earlier, {}, false },
            InterruptedCase { "ProfileGoneIsLeftAlone", true, InterruptedCase::Stored::gone, validYaml, false },
            InterruptedCase {
                "UnreadableDatabaseWaitsForTheNextStart", true, InterruptedCase::Stored::unreadable, validYaml, true }),
        CaseName());
}
