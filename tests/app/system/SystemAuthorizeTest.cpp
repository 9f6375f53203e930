/*
 * Tests authorizeCore(), which makes the core binary owned by root with the setuid bit on macOS. A
 * core already in that state needs nothing; otherwise its signature is checked, then the helper
 * behind the tunwarden channel makes the change, or an administrator prompt through osascript does
 * so where that channel is missing or unsupported. The file is read again afterwards, and its real
 * state decides the result. Modelled files, scripted channel answers and recorded messages show
 * which way a call went.
 */
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "FakeMacTools.h"
#include "FakeTunwarden.h"
#include "LogCapture.h"
#include "RunTask.h"
#include "l10n/AppLocalizations.h"
#include "platform/AppPath.h"
#include "system/DeviceInfo.h"
#include "system/MessagePresenter.h"
#include "system/System.h"

using namespace Qt::StringLiterals;

const QString appDir = u"/Applications/Melvora.app/Contents/MacOS"_s;

// Records each dialog and replies at once with a preset answer, so no test waits for a user.
class RecordingMessages final : public MessagePresenter
{
public:
    QCoro::Task<std::optional<bool>> showMessage(QString title, QString body, QString confirmText) override
    {
        shown.append({ title, body, confirmText });
        co_return answer;
    }

    struct Shown
    {
        QString title;
        QString body;
        QString confirm;
    };
    QList<Shown> shown;
    // true is a confirmed dialog and false a dismissed one. Starting with false means that a test
    // has to choose confirmation itself.
    std::optional<bool> answer = false;
};

class AuthorizeCoreTest : public ::testing::Test
{
protected:
    AuthorizeCoreTest()
        : tunwarden(tools)
    {
        // The tests compare message texts, so the language must be fixed before any are produced.
        AppLocalizations::load(Locale(u"en"_s));
        useCoreDir(appDir);
    }

    // Puts the application in dir, with a core there that is correctly signed but belongs to an
    // ordinary user and lacks the setuid bit. Other modelled files and signatures are dropped.
    // Recorded calls, logs and messages stay, so counts add up across several runs within one
    // test.
    void useCoreDir(const QString &dir)
    {
        appPath = std::make_unique<AppPath>(AppPath::Locations { {}, {}, {}, dir });
        corePath = appPath->corePath();
        tools.state()["files"] = Json::object();
        tools.state()["files"][corePath.toStdString()]
            = Json { { "owner", "me" }, { "group", "staff" }, { "mode", "-rwxr-xr-x" } };
        tools.state()["signatures"] = Json::object();
        // The team has to equal the one in the signing requirement, or authorizeCore() stops at
        // the signature check.
        tools.state()["signatures"][corePath.toStdString()] = Json { { "team", "K4M8Q2R7W9" } };
        // The System was built for the previous AppPath, so it goes as well.
        m_system.reset();
    }

    // Builds a new System on each call and destroys the one before, so a reference from an earlier
    // call must not be used again. A null channel means a shell that offers none.
    System &system(MethodChannel *channel)
    {
        m_system = std::make_unique<System>(System::Dependencies {
            .commands = tools,
            .appPath = *appPath,
            .print = logs.print(),
            .clock = Clock::system(),
            .deviceInfo = device,
            .tunwarden = channel,
            .messages = &messages,
            .executablePath = [this] { return executable; },
            // The modelled Mac's stat and codesign check the core.
            .nativeCoreKey = std::nullopt,
        });
        return *m_system;
    }

    AuthorizeCode authorize(MethodChannel *channel)
    {
        const auto code = runTask(system(channel).authorizeCore());
        // Needed because the fallback value below is also the regular answer for a core that is
        // already set up; without this check an error could pass for it.
        EXPECT_TRUE(code.has_value());
        return code.value_or(AuthorizeCode::none);
    }

    [[nodiscard]] Json coreFile() { return tools.state()["files"][corePath.toStdString()]; }
    [[nodiscard]] bool coreIsRootSetuid()
    {
        const Json file = coreFile();
        // rfind with position 0 tests the start only: "-rwsr-xr-x" matches, while "-rwxr-xr-x" has
        // x where the setuid s belongs.
        return file["owner"] == "root" && file["group"] == "admin"
            && file["mode"].get<std::string>().rfind("-rws", 0) == 0;
    }

    FakeMacTools tools;
    FakeTunwarden tunwarden;
    LogCapture logs;
    StandInDeviceInfo device;
    RecordingMessages messages;
    std::unique_ptr<AppPath> appPath;
    QString corePath;
    // Kept apart from the core path, so a test can move the running program and leave the core
    // where it is.
    QString executable = appDir + u"/Melvora"_s;

private:
    // Declared last and so destroyed first, because it was given pointers to the members above.
    std::unique_ptr<System> m_system;
};

TEST_F(AuthorizeCoreTest, AlreadyAdminDoesNothing)
{
    tools.state()["files"][corePath.toStdString()]["owner"] = "root";
    tools.state()["files"][corePath.toStdString()]["group"] = "admin";
    tools.state()["files"][corePath.toStdString()]["mode"] = "-rwsr-xr-x";
    EXPECT_EQ(authorize(&tunwarden.channel()), AuthorizeCode::none);
    EXPECT_TRUE(tunwarden.scripted().calls().isEmpty());
    // The owner and mode are looked at first; a core that is already set up does not even have its
    // signature checked.
    EXPECT_TRUE(tools.callsOf(u"codesign"_s).isEmpty());
    EXPECT_TRUE(tools.callsOf(u"osascript"_s).isEmpty());
}

TEST_F(AuthorizeCoreTest, HelperMakesTheCoreSetuidRoot)
{
    EXPECT_EQ(authorize(&tunwarden.channel()), AuthorizeCode::success);
    EXPECT_TRUE(coreIsRootSetuid());
    EXPECT_EQ(tunwarden.scripted().count(u"register"_s), 1);
    // Fatal on failure, because the next check reads the last recorded call as this one.
    ASSERT_EQ(tunwarden.scripted().count(u"ensureSetuid"_s), 1);
    EXPECT_EQ(tunwarden.scripted().calls().last().second, (Json { { "corePath", corePath } }));
    EXPECT_TRUE(tools.callsOf(u"osascript"_s).isEmpty());
    // The whole requirement is a single argument, with its spaces and quotes inside it.
    EXPECT_EQ(tools.callsOf(u"codesign"_s).first(),
        (QStringList { u"--verify"_s, u"--strict"_s,
            u"-R=anchor apple generic and certificate leaf[subject.OU] = \"K4M8Q2R7W9\""_s, corePath }));
    EXPECT_EQ(logs.count(u"[TUN-DIAG] authorizeCore macOS enter isAdmin=false corePath="_s + corePath), 1);
    EXPECT_EQ(logs.count(u"[TUN-DIAG] 核心验签 exitCode=0 ok=true stderr=\"\""_s, LogLevel::info), 1);
}

TEST_F(AuthorizeCoreTest, ABadSignatureStopsBeforeHelperAndPrompt)
{
    // Signed, but by another team: being signed at all is not enough.
    tools.state()["signatures"][corePath.toStdString()] = Json { { "team", "OTHERTEAM1" } };
    EXPECT_EQ(authorize(&tunwarden.channel()), AuthorizeCode::error);
    EXPECT_TRUE(tunwarden.scripted().calls().isEmpty());
    EXPECT_TRUE(tools.callsOf(u"osascript"_s).isEmpty());
    EXPECT_EQ(logs.count(u"[TUN-DIAG] 核心验签 exitCode=3 ok=false stderr=\"test-requirement"_s, LogLevel::error), 1);

    // A codesign that cannot run counts as a failed check, not as one to skip.
    tools.fail(u"codesign"_s, {}, u"noStart"_s);
    EXPECT_EQ(authorize(&tunwarden.channel()), AuthorizeCode::error);
    EXPECT_EQ(logs.count(u"核心验签异常: codesign: "_s, LogLevel::error), 1);
}

TEST_F(AuthorizeCoreTest, HelperNeedingApprovalOffersSystemSettings)
{
    tunwarden.registerStatus = u"requiresApproval"_s;
    messages.answer = true;
    EXPECT_EQ(authorize(&tunwarden.channel()), AuthorizeCode::error);
    ASSERT_EQ(messages.shown.size(), 1);
    EXPECT_EQ(messages.shown.first().title, u"tip"_s);
    EXPECT_EQ(messages.shown.first().confirm, u"Open System Settings"_s);
    EXPECT_TRUE(messages.shown.first().body.startsWith(u"Allow Melvora's background item"_s));
    EXPECT_EQ(tools.callsOf(u"open"_s),
        QList<QStringList> { { u"x-apple.systempreferences:com.apple.LoginItems-Settings.extension"_s } });
    // callsOf() finds the tool by its short name, while this entry shows the program as it was
    // started, by its full path.
    EXPECT_EQ(tools.calls().last().first(), u"/usr/bin/open"_s);
    // Until the user approves the helper, it is not asked to change the file, and the prompt does
    // not take its place either.
    EXPECT_EQ(tunwarden.scripted().count(u"ensureSetuid"_s), 0);
    EXPECT_TRUE(tools.callsOf(u"osascript"_s).isEmpty());

    // Dismissed: nothing is opened.
    tools.clearCalls();
    messages.answer = false;
    EXPECT_EQ(authorize(&tunwarden.channel()), AuthorizeCode::error);
    EXPECT_TRUE(tools.callsOf(u"open"_s).isEmpty());

    // Any other status: logged, the not-enabled hint.
    tunwarden.registerStatus = u"notRegistered"_s;
    EXPECT_EQ(authorize(&tunwarden.channel()), AuthorizeCode::error);
    EXPECT_EQ(logs.count(u"tunwarden register status: notRegistered"_s, LogLevel::error), 1);
    EXPECT_TRUE(messages.shown.last().body.startsWith(u"Melvora's background TUN service is not enabled"_s));
}

TEST_F(AuthorizeCoreTest, UnsupportedOrMissingChannelUsesTheAdministratorPrompt)
{
    tunwarden.registerStatus = u"unsupported"_s;
    // This status alone leads on to the administrator prompt; the other unusable ones, tested
    // above, end in an error with a hint.
    EXPECT_EQ(authorize(&tunwarden.channel()), AuthorizeCode::success);
    EXPECT_TRUE(messages.shown.isEmpty());
    EXPECT_EQ(tools.callsOf(u"osascript"_s).size(), 1);
    EXPECT_TRUE(coreIsRootSetuid());

    // A shell without the channel, and no channel at all, behave the same.
    for (const bool withChannel : { true, false }) {
        SCOPED_TRACE(withChannel);
        // The first run left the core set up. Without this reset the next one would return none
        // and never reach the prompt.
        useCoreDir(appDir);
        tools.clearCalls();
        // No handler is set, so calls on this channel come back as not implemented.
        LocalMethodChannel empty(ShellChannelNames::tunwarden);
        EXPECT_EQ(authorize(withChannel ? &empty : nullptr), AuthorizeCode::success);
        EXPECT_EQ(tools.callsOf(u"osascript"_s).size(), 1);
        EXPECT_TRUE(coreIsRootSetuid());
    }
    // One run with the unsupported status and two from the loop make three.
    EXPECT_EQ(logs.count(u"[TUN-DIAG] authorizeCore osascript exitCode=0 stderr=\"\""_s), 3);
    EXPECT_EQ(logs.count(u"[TUN-DIAG] authorizeCore post-auth checkIsAdmin=true (若授权后仍 false"_s), 3);
}

TEST_F(AuthorizeCoreTest, CancelledPromptAndSuccessWithoutEffectAreErrors)
{
    LocalMethodChannel empty(ShellChannelNames::tunwarden);
    tools.state()["adminPrompt"] = Json { { "outcome", "cancel" } };
    EXPECT_EQ(authorize(&empty), AuthorizeCode::error);
    EXPECT_FALSE(coreIsRootSetuid());
    EXPECT_EQ(logs.count(u"osascript exitCode=1 stderr=\"0:180: execution error: User canceled. (-128)\""_s), 1);
    // The file is checked even after a cancelled prompt, and that check is what reports the
    // failure.
    EXPECT_EQ(logs.count(u"[TUN-DIAG] authorizeCore failed post-auth verification"_s, LogLevel::error), 1);

    // The prompt reports success but the file did not change (read-only place).
    tools.state()["adminPrompt"] = Json { { "outcome", "ok" } };
    tools.state()["files"][corePath.toStdString()]["readOnly"] = true;
    EXPECT_EQ(authorize(&empty), AuthorizeCode::error);
    // One line from the cancelled run and one from this one.
    EXPECT_EQ(logs.count(u"post-auth checkIsAdmin=false"_s), 2);

    // Long standard error is cut to 300 characters in the log.
    const QString longError = QString(280, u'a') + QString(100, u'b');
    tools.fail(u"osascript"_s, {}, u"exit"_s, 1, longError);
    logs.clear();
    EXPECT_EQ(authorize(&empty), AuthorizeCode::error);
    EXPECT_EQ(logs.count(u"stderr=\""_s + longError.left(300) + u"\""_s), 1);
    // The text is 280 a and 100 b, so the cut keeps 280 a and 20 b. A cut one character late would
    // leave a 21st b and match here.
    EXPECT_EQ(logs.count(longError.left(301)), 0);
}

TEST_F(AuthorizeCoreTest, FailedSetuidMigratesOnceAndRetriesOnce)
{
    // Taken in order, one for each ensureSetuid call: the first is refused and the one after the
    // migration succeeds.
    tunwarden.ensureSetuidOutcomes = { false, true };
    EXPECT_EQ(authorize(&tunwarden.channel()), AuthorizeCode::success);
    EXPECT_EQ(tunwarden.scripted().count(u"migrate"_s), 1);
    EXPECT_EQ(tunwarden.scripted().count(u"ensureSetuid"_s), 2);
    EXPECT_EQ(logs.count(u"tunwarden ensureSetuid failed: code signature rejected"_s, LogLevel::error), 1);
    EXPECT_EQ(logs.count(u"[TUN-DIAG] tunwarden reactive migrate status=enabled"_s, LogLevel::warning), 1);

    // Makes the core unprivileged again, since the run above succeeded.
    useCoreDir(appDir);
    // The third outcome must stay unused: a second retry would reach the true and turn the error
    // into a success.
    tunwarden.ensureSetuidOutcomes = { false, false, true };
    EXPECT_EQ(authorize(&tunwarden.channel()), AuthorizeCode::error);
    EXPECT_EQ(tunwarden.scripted().count(u"migrate"_s), 2);
    // Two calls from the first run and two from this one.
    EXPECT_EQ(tunwarden.scripted().count(u"ensureSetuid"_s), 4);
    EXPECT_EQ(logs.count(u"tunwarden ensureSetuid retry failed: code signature rejected"_s, LogLevel::error), 1);

    // Migration needs approval again.
    useCoreDir(appDir);
    tunwarden.ensureSetuidOutcomes = { false };
    tunwarden.migrateStatus = u"requiresApproval"_s;
    EXPECT_EQ(authorize(&tunwarden.channel()), AuthorizeCode::error);
    EXPECT_TRUE(
        messages.shown.last().body.startsWith(u"Melvora's background TUN service needs to be authorised again"_s));
    // Only one more call than before: when the migration itself needs approval, there is no retry.
    EXPECT_EQ(tunwarden.scripted().count(u"ensureSetuid"_s), 5);

    // Any other migrate status, and an absent answer.
    tunwarden.migrateStatus = u"unsupported"_s;
    tunwarden.ensureSetuidOutcomes = { false };
    EXPECT_EQ(authorize(&tunwarden.channel()), AuthorizeCode::error);
    // A null answer is treated as a refusal, not as consent.
    tunwarden.scripted().answerOnce(u"ensureSetuid"_s, Json());
    EXPECT_EQ(authorize(&tunwarden.channel()), AuthorizeCode::error);
    EXPECT_EQ(logs.count(u"tunwarden ensureSetuid failed: null"_s, LogLevel::error), 1);
    // Once the helper is in use, its failures never lead to the administrator prompt. That
    // includes unsupported from migrate, although the same word from register does lead there.
    EXPECT_TRUE(tools.callsOf(u"osascript"_s).isEmpty());
}

TEST_F(AuthorizeCoreTest, HelperSuccessIsCheckedAgainstTheFile)
{
    // The helper says ok but the owner did not change.
    tunwarden.scripted().answerOnce(u"ensureSetuid"_s, Json { { "ok", true }, { "msg", "" } });
    // The answer of the helper is not enough; the file is read again and still belongs to the
    // ordinary user.
    EXPECT_EQ(authorize(&tunwarden.channel()), AuthorizeCode::error);
    EXPECT_TRUE(tools.callsOf(u"osascript"_s).isEmpty());
}

TEST_F(AuthorizeCoreTest, PlatformErrorsOfTheChannelEndWithAnError)
{
    // Unlike a call that is not implemented, an error raised by the platform ends the attempt
    // without trying the prompt.
    tunwarden.scripted().answerOnce(
        u"register"_s, tl::unexpected(ChannelError::platform(u"XPC"_s, u"connection invalid"_s)));
    EXPECT_EQ(authorize(&tunwarden.channel()), AuthorizeCode::error);
    EXPECT_EQ(logs.count(u"tunwarden channel error: connection invalid"_s, LogLevel::error), 1);
    EXPECT_TRUE(tools.callsOf(u"osascript"_s).isEmpty());
}

TEST_F(AuthorizeCoreTest, RunningFromTheDiskImageShowsTheHintAndNeverCallsTheHelper)
{
    // The first path is a mounted disk image, the second the kind of temporary place from which
    // macOS may run a downloaded application. Only the executable moves, so it alone decides the
    // outcome.
    for (const QString &path : { u"/Volumes/Melvora/Melvora.app/Contents/MacOS/Melvora"_s,
             u"/private/var/folders/ab/T/AppTranslocation/99/d/Melvora.app/Contents/MacOS/Melvora"_s }) {
        SCOPED_TRACE(path.toStdString());
        executable = path;
        EXPECT_TRUE(system(&tunwarden.channel()).isMacRunningFromInstaller());
        EXPECT_EQ(authorize(&tunwarden.channel()), AuthorizeCode::error);
        EXPECT_EQ(messages.shown.last().confirm, u"Got it"_s);
        EXPECT_TRUE(
            messages.shown.last().body.contains(u"DMG disk image. Drag Melvora into Applications first, then open"_s));
    }
    EXPECT_TRUE(tunwarden.scripted().calls().isEmpty());
    EXPECT_TRUE(tools.callsOf(u"osascript"_s).isEmpty());
    // Back in the Applications folder the same question must give false, so the answer depends on
    // the path and not on earlier runs.
    executable = appDir + u"/Melvora"_s;
    EXPECT_FALSE(system(&tunwarden.channel()).isMacRunningFromInstaller());
}

TEST_F(AuthorizeCoreTest, AStatThatCannotStartReachesTheCaller)
{
    tools.fail(u"stat"_s, {}, u"noStart"_s);
    // Calls System directly, because authorize() treats an error result as a test failure and here
    // the error is expected.
    const auto result = runTask(system(&tunwarden.channel()).authorizeCore());
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().program, u"stat"_s);
}

// The core path reaches the privileged shell command as one word whatever it
// contains, because it is an argument of the script and never script text.
TEST_F(AuthorizeCoreTest, CorePathsWithShellAndScriptCharactersStayOneWord)
{
    LocalMethodChannel empty(ShellChannelNames::tunwarden);
    // Each path carries characters with a meaning to a shell or to AppleScript: quotes, backslash,
    // dollar sign, backticks and separators. The last one has them all together.
    const QStringList dirs { u"/Users/o'brien/Apps/Melvora.app/Contents/MacOS"_s, u"/Users/me/\"quoted\" dir/MacOS"_s,
        u"/Users/me/back\\slash/MacOS"_s, u"/Users/me/$HOME $(id)/MacOS"_s, u"/Users/me/`id` tick/MacOS"_s,
        u"/Users/me/all ' \" \\ $ ` ; && | of them/MacOS"_s };
    for (const QString &dir : dirs) {
        SCOPED_TRACE(dir.toStdString());
        useCoreDir(dir);
        // Emptied for each path, so the comparison at the end sees the commands of this run only.
        tools.state()["rootCommands"] = Json::array();
        tools.clearCalls();
        EXPECT_EQ(authorize(&empty), AuthorizeCode::success);
        EXPECT_TRUE(coreIsRootSetuid());
        EXPECT_FALSE(tools.state().value("shellInjection", false));

        const QStringList osascript = tools.callsOf(u"osascript"_s).first();
        const QStringList script = System::adminPromptScript();
        // The script text is fixed; the path only appears as an argument.
        for (qsizetype i = 0; i < script.size(); ++i) {
            // Flags and script lines alternate. With three lines, for example, the flags sit at 0,
            // 2 and 4, the lines at 1, 3 and 5, and the arguments start at 6, which is twice the
            // number of lines.
            EXPECT_EQ(osascript.at(2 * i), u"-e"_s);
            EXPECT_EQ(osascript.at(2 * i + 1), script.at(i));
        }
        // Exactly two arguments follow the script, in this order: the path and then the signing
        // requirement.
        EXPECT_EQ(osascript.mid(2 * script.size()), (QStringList { corePath, System::signingRequirementArgument() }));

        // What ran as root: the signature check, then owner and mode, on exactly this path.
        const Json expected = Json::array({ Json::array({ "/usr/bin/codesign", "--verify", "--strict",
                                                System::signingRequirementArgument(), corePath }),
            Json::array({ "/usr/sbin/chown", "root:admin", corePath }),
            Json::array({ "/bin/chmod", "+sx", corePath }) });
        // Arrays compare by order and content, so a further command, a different order or a path
        // split into pieces would all fail here.
        EXPECT_EQ(tools.state()["rootCommands"], expected);
    }
}

TEST_F(AuthorizeCoreTest, TheRootCommandChecksTheSignatureBeforeChangingTheFile)
{
    LocalMethodChannel empty(ShellChannelNames::tunwarden);
    // The file is swapped for an unsigned one after the client's own check
    // (which the rule below lets pass once).
    tools.fail(u"codesign"_s, {}, u"exit"_s, 0, {}, 1);
    // With the signature gone, the check made as root is the first to see the changed file.
    tools.state()["signatures"].erase(corePath.toStdString());
    EXPECT_EQ(authorize(&empty), AuthorizeCode::error);
    EXPECT_FALSE(coreIsRootSetuid());
    // The single entry is the signature check; its failure kept chown and chmod from running.
    EXPECT_EQ(tools.state()["rootCommands"].size(), 1u);
}
