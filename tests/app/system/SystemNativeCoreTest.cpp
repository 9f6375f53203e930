// The client's own checks of the core off macOS: stat(2) with the helper's
// grant rule, and the core's signature trailer. Owners change, so these run
// as root.

#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

#include <gtest/gtest.h>

#include "EmbeddedKey.h"
#include "FakeMacTools.h"
#include "FakeTunwarden.h"
#include "LogCapture.h"
#include "RunTask.h"
#include "TunWardenTestSupport.h"
#include "platform/AppPath.h"
#include "system/DeviceInfo.h"
#include "system/System.h"

using namespace Qt::StringLiterals;

namespace
{
    // SetUp works out where the core belongs, placeCore puts a file there with a chosen owner,
    // group and mode, and system() builds the object that judges it. Logs and tool calls belong to
    // the fixture, so they add up over every System a test builds.
    class NativeCoreCheckTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // Giving a file to another uid needs root, so without the skip the chown in placeCore
            // would fail. A skip in SetUp also keeps the test body from running, so the unset
            // appPath is not touched.
            if (::geteuid() != 0)
                GTEST_SKIP() << "the grant check needs files owned by root";
            dataDir = prefix.dataFolder("alice");
            appPath = std::make_unique<AppPath>(
                AppPath::Locations { QFile::decodeName(dataDir.c_str()), {}, {}, u"/nonexistent"_s });
            // Taken from AppPath rather than spelled out, so the file the tests place is the one
            // System looks at. The POSIX calls need it as encoded bytes.
            core = QFile::encodeName(appPath->corePath()).toStdString();
        }

        System &system(MethodChannel *channel = nullptr)
        {
            // Each call replaces the previous System, so a reference from an earlier call dangles.
            // The key is the test key, which lets cores signed with trustedKey() pass.
            m_system = std::make_unique<System>(System::Dependencies {
                .commands = tools,
                .appPath = *appPath,
                .print = logs.print(),
                .clock = Clock::system(),
                .deviceInfo = device,
                .tunwarden = channel,
                .nativeCoreKey = TunWardenTest::trustedPublicKey(),
            });
            return *m_system;
        }

        // An ASSERT here leaves only this helper; the calling test goes on, with the failure
        // recorded.
        void placeCore(const std::string &content, uid_t uid, gid_t gid, mode_t mode)
        {
            ::unlink(core.c_str());
            TunWardenTest::writeFile(core, content);
            // The owner is set before the mode because chown on Linux clears the set-user-id bit
            // of an executable, even for root. The other way round, 04755 would end up as 0755.
            ASSERT_EQ(::chown(core.c_str(), uid, gid), 0);
            ASSERT_EQ(::chmod(core.c_str(), mode), 0);
        }

        TunWardenTest::TempPrefix prefix;
        std::string dataDir;
        std::string core;
        std::unique_ptr<AppPath> appPath;
        FakeMacTools tools;
        LogCapture logs;
        StandInDeviceInfo device;

    private:
        // Declared last, so it is destroyed before the tools, logs and device it was given.
        std::unique_ptr<System> m_system;
    };

    TEST_F(NativeCoreCheckTest, CheckIsAdminReadsTheFileWithTheGrantRule)
    {
        const gid_t admin = TunWardenTest::expectedAdminGid();
        // Any group but the expected one will do: 1 when the admin gid is 0, otherwise 0.
        const gid_t other = admin == 0 ? 1 : 0;
        struct Case
        {
            const char *name;
            uid_t uid;
            gid_t gid;
            mode_t mode;
            bool granted;
        };
        // The refused rows each spoil one part of the rule. For example, 04644 has the set-user-id
        // bit, but 04644 & 0100 is 0, so the owner may not execute it.
        const Case cases[] = {
            { "granted", 0, admin, 04755, true },
            { "granted without the others' bits", 0, admin, 04700, true },
            { "no set-user-id bit", 0, admin, 0755, false },
            { "set-user-id without owner execute", 0, admin, 04644, false },
            { "another group", 0, other, 04755, false },
            { "a user's file", 1000, admin, 04755, false },
        };
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name);
            placeCore("core", c.uid, c.gid, c.mode);
            // The file holds just "core", with no signature, and may still be granted: this check
            // goes by the file's metadata, not its content.
            EXPECT_EQ(runTask(system().checkIsAdmin()), c.granted);
        }
        // Only the first row can write this line; the second is granted too, but with mode 4700.
        // The mode is logged in octal without the leading zero.
        EXPECT_EQ(logs.count(u"[TUN-DIAG] checkIsAdmin linux corePath="_s + appPath->corePath() + u" stat=\"0:"_s
                          + QString::number(admin) + u" 4755\" isAdmin=true"_s,
                      LogLevel::info),
            1);

        // Missing, or a directory where the core belongs: not granted, and no error.
        ::unlink(core.c_str());
        EXPECT_EQ(runTask(system().checkIsAdmin()), false);
        // When stat(2) fails, the system's error text takes the place of the owner, group and
        // mode.
        EXPECT_EQ(logs.count(u"stat=\"No such file or directory\" isAdmin=false"_s), 1);
        ASSERT_EQ(::mkdir(core.c_str(), 04755), 0);
        ASSERT_EQ(::chown(core.c_str(), 0, admin), 0);
        EXPECT_EQ(runTask(system().checkIsAdmin()), false);
        // The Mac's stat tool is never asked.
        EXPECT_TRUE(tools.callsOf(u"stat"_s).isEmpty());
    }

    // The client refuses to ask for the grant when the core's signature does
    // not hold, before it reaches the helper.
    TEST_F(NativeCoreCheckTest, TheSignatureIsCheckedBeforeTheHelperIsAsked)
    {
        struct Case
        {
            const char *name;
            std::string content;
            const char *logLine;
        };
        std::string tampered = TunWardenTest::signedCore(TunWardenTest::trustedKey());
        // Flipping one bit always changes the byte and keeps the length, so the trailer stays
        // where it was. The expected result is therefore status 4, a mismatch, and not status 2,
        // no signature.
        tampered[100] ^= 0x01;
        const Case cases[] = {
            { "unsigned", TunWardenTest::coreContent(), "status=2 ok=false detail=\"no signature\"" },
            { "another key", TunWardenTest::signedCore(TunWardenTest::otherKey()),
                "status=3 ok=false detail=\"signed with another key\"" },
            { "tampered", tampered, "status=4 ok=false detail=\"signature does not match the core\"" },
        };
        // One fake serves all three cases, so the empty call list after the loop speaks for each
        // of them.
        FakeTunwarden tunwarden(tools);
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name);
            placeCore(c.content, 1000, 1000, 0755);
            const auto code = runTask(system(&tunwarden.channel()).authorizeCore());
            // A missing value would mean the task itself failed. It must be ruled out before *code
            // is read, and it differs from the value AuthorizeCode::error.
            ASSERT_TRUE(code.has_value());
            EXPECT_EQ(*code, AuthorizeCode::error);
            EXPECT_EQ(logs.count(u"[TUN-DIAG] 核心验签 "_s + QString::fromUtf8(c.logLine), LogLevel::error), 1);
        }
        EXPECT_TRUE(tunwarden.scripted().calls().isEmpty());
        EXPECT_TRUE(tools.callsOf(u"codesign"_s).isEmpty());
        EXPECT_TRUE(tools.callsOf(u"osascript"_s).isEmpty());
        EXPECT_EQ(
            logs.count(u"[TUN-DIAG] authorizeCore linux enter isAdmin=false corePath="_s + appPath->corePath()), 3);

        // A signed core goes on to the helper.
        placeCore(TunWardenTest::signedCore(TunWardenTest::trustedKey()), 1000, 1000, 0755);
        // With approval still outstanding the result is error again, as for the bad cores. What
        // shows that the signature passed is the one register call and the status=0 line.
        tunwarden.registerStatus = u"requiresApproval"_s;
        EXPECT_EQ(runTask(system(&tunwarden.channel()).authorizeCore()), AuthorizeCode::error);
        EXPECT_EQ(tunwarden.scripted().count(u"register"_s), 1);
        EXPECT_EQ(logs.count(u"[TUN-DIAG] 核心验签 status=0 ok=true detail=\"valid\""_s, LogLevel::info), 1);
    }

    // Off macOS the client checks the core itself by default, with the key
    // the helper is built with.
    TEST_F(NativeCoreCheckTest, NativeChecksAreTheDefaultOffMacOs)
    {
        EXPECT_EQ(platformCoreSigningKey(), std::optional(embeddedCorePublicKey()));
        placeCore("core", 0, TunWardenTest::expectedAdminGid(), 04755);
        // No key is given here, so the default applies. The empty stat list below shows that the
        // file was read natively.
        System defaults(System::Dependencies {
            .commands = tools,
            .appPath = *appPath,
            .print = logs.print(),
            .clock = Clock::system(),
            .deviceInfo = device,
        });
        EXPECT_EQ(runTask(defaults.checkIsAdmin()), true);
        EXPECT_TRUE(tools.callsOf(u"stat"_s).isEmpty());
    }
}
