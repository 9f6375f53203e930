/*
 * Runs CoreSetuid::applySetuid on real files and checks what it grants, what it refuses and with
 * which message. The tests put a core in place, mostly through placeCore, and compare its
 * FileState with the granted state or with the one taken before a refusal. The afterOpen hook lets
 * a test step in while the call is under way, to rename files or open a rival writer. The fixture
 * needs root, because the files change owner.
 */
#include "CoreSetuid.h"
#include "CoreGrant.h"
#include "TunWardenTestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <future>
#include <thread>

using namespace TunWardenTest;

namespace
{
    // Plain numbers are enough, since chown accepts ids that have no account behind them.
    constexpr uid_t userUid = 4242;
    constexpr gid_t userGid = 4242;

    class CoreSetuidTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // A skip in SetUp also keeps the test body from running, so no test sees an empty core
            // path.
            if (::geteuid() != 0)
                GTEST_SKIP() << "changing a file's owner to root needs root";
            core = prefix.corePath("alice");
        }

        // A failed ASSERT leaves only this helper; the calling test goes on.
        void placeCore(const std::string &content, uid_t uid = userUid, gid_t gid = userGid, mode_t mode = 0755)
        {
            writeFile(core, content, mode);
            ASSERT_EQ(::chown(core.c_str(), uid, gid), 0);
            // Comes after chown, which may clear special mode bits, and sets the exact mode
            // whatever the umask is.
            ASSERT_EQ(::chmod(core.c_str(), mode), 0);
        }

        // Cores signed with trustedKey() pass under these options. requiredOwner stays at its
        // default; tests about the caller's ownership set it themselves.
        [[nodiscard]] CoreSetuid::Options options() const
        {
            CoreSetuid::Options result;
            result.publicKey = trustedPublicKey();
            return result;
        }

        // A granted core belongs to root and the admin group, has mode 04755 (the setuid bit 04000
        // plus 0755) and keeps its bytes.
        [[nodiscard]] static FileState granted(const std::string &content)
        {
            return { 0, expectedAdminGid(), 04755, content };
        }

        // The status tells the failures apart: the tests expect 2 for an unsigned core, 3 for
        // another key and 4 for changed content.
        [[nodiscard]] static std::string signatureMessage(int status)
        {
            return "core signature check failed (not key " + CoreSignature::keyIdHex(trustedPublicKey())
                + "?): " + std::to_string(status);
        }

        TempPrefix prefix;
        std::string core;
    };
}

TEST_F(CoreSetuidTest, GrantsASignedCoreAndGrantsItAgain)
{
    const std::string content = signedCore(trustedKey(), 64 * 1024);
    placeCore(content);
    EXPECT_EQ(CoreSetuid::applySetuid(core, options()), std::nullopt);
    EXPECT_EQ(fileState(core), granted(content));

    // The file now belongs to root and has the setuid bit, and a repeated call has to accept that
    // and leave the same state.
    EXPECT_EQ(CoreSetuid::applySetuid(core, options()), std::nullopt);
    EXPECT_EQ(fileState(core), granted(content));

    struct stat info
    {
    };
    ASSERT_EQ(::stat(core.c_str(), &info), 0);
    EXPECT_TRUE(CoreGrant::isGranted(info));
    EXPECT_EQ(CoreGrant::adminGroupId(), expectedAdminGid());
}

TEST_F(CoreSetuidTest, RefusesABadSignatureAndLeavesTheFileAlone)
{
    std::string tampered = signedCore(trustedKey());
    // Flips a single bit and keeps the length, so the signature is still found and the expected
    // status is 4, not 2.
    tampered[10] ^= 0x20;
    const std::vector<std::tuple<std::string, std::string, int>> cases = {
        { "unsigned", coreContent(), 2 },
        { "other key", signedCore(otherKey()), 3 },
        { "tampered", tampered, 4 },
    };
    for (const auto &[label, content, status] : cases) {
        SCOPED_TRACE(label);
        placeCore(content);
        const FileState before = fileState(core);
        EXPECT_EQ(CoreSetuid::applySetuid(core, options()).value_or("<granted>"), signatureMessage(status));
        EXPECT_EQ(fileState(core), before);
    }
}

TEST_F(CoreSetuidTest, RefusesWhatIsNotARegularFileReachedWithoutLinks)
{
    const std::string data = prefix.dataFolder("alice");
    const std::string signedContent = signedCore(trustedKey());
    const std::string real = prefix.path() + "/real-core";
    writeFile(real, signedContent);

    // A link as the last component.
    ::symlink(real.c_str(), core.c_str());
    EXPECT_EQ(CoreSetuid::applySetuid(core, options()).value_or(""),
        "open(O_NOFOLLOW) failed: Too many levels of symbolic links");
    ::unlink(core.c_str());

    // A link in the middle of the path.
    makeDirs(prefix.path() + "/other-share/com.melvora.app");
    writeFile(prefix.path() + "/other-share/com.melvora.app/TorvaneCore", signedContent);
    const std::string share = prefix.homesRoot() + "mallory/.local/share";
    makeDirs(prefix.homesRoot() + "mallory/.local");
    ::symlink((prefix.path() + "/other-share").c_str(), share.c_str());
    // O_NOFOLLOW on a plain open covers only the last component, so this case demands that links
    // in the folders above are refused too.
    EXPECT_EQ(CoreSetuid::applySetuid(share + "/com.melvora.app/TorvaneCore", options()).value_or(""),
        "open(O_NOFOLLOW) failed: Too many levels of symbolic links");

    // This second name was never written here, so the open itself fails.
    EXPECT_EQ(CoreSetuid::applySetuid(data + "/MelvoraCore", options()).value_or(""),
        "open(O_NOFOLLOW) failed: No such file or directory");
    // A directory can be opened for reading, so it has to be the type check that turns it down.
    EXPECT_EQ(CoreSetuid::applySetuid(data, options()).value_or(""), "not a regular file");
    // The link's target must be untouched. The test process wrote it as root, hence owner and
    // group 0.
    EXPECT_EQ(fileState(real), (FileState { 0, 0, 0755, signedContent }));
}

TEST_F(CoreSetuidTest, RefusesAFifoWithoutWaitingForAWriter)
{
    ASSERT_EQ(::mkfifo(core.c_str(), 0644), 0);
    // Runs on another thread so that the test can put a time limit on the call.
    auto outcome = std::async(std::launch::async, [this] { return CoreSetuid::applySetuid(core, options()); });
    // A blocking open would wait here for a writer that never comes.
    ASSERT_EQ(outcome.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(outcome.get().value_or(""), "not a regular file");
}

TEST_F(CoreSetuidTest, ChecksTheOpenedFileWhateverThePathShowsMeanwhile)
{
    // The filler 'b' differs from the 'a' of the other core, so comparing file states also shows
    // which file is which.
    const std::string signedB = signedCore(trustedKey(), 4096, 'b');
    const std::string aside = prefix.path() + "/aside";
    const std::string staging = core + ".b";

    struct Swap
    {
        std::string label;
        std::string contentA;
        bool swapBack; // A→B→A instead of A→B
        std::string message;
    };
    // In the first row both the signature and the path are wrong, and the signature message must
    // win. In the second the path names A again at the end, so comparing inodes alone would notice
    // nothing; only the content of the opened file gives it away.
    const std::vector<Swap> cases = {
        // The path shows a signed B while the unsigned A is checked.
        { "unsigned A, swapped for B", coreContent(4096, 'a'), false, signatureMessage(2) },
        { "unsigned A, swapped for B and back", coreContent(4096, 'a'), true, signatureMessage(2) },
        // A passes, but the path no longer names it.
        { "signed A, swapped for B", signedCore(trustedKey(), 4096, 'a'), false,
            "path inode changed between check and use" },
    };
    for (const Swap &swap : cases) {
        SCOPED_TRACE(swap.label);
        placeCore(swap.contentA);
        const FileState beforeA = fileState(core);
        writeFile(staging, signedB);
        ::chown(staging.c_str(), userUid, userGid);
        const FileState beforeB = fileState(staging);

        CoreSetuid::Options withHook = options();
        // The open file A moves to aside and B takes over the core path. With swapBack, B returns
        // to staging and A to its old name, so the path looks as it did before.
        withHook.afterOpen = [&] {
            ASSERT_EQ(::rename(core.c_str(), aside.c_str()), 0);
            ASSERT_EQ(::rename(staging.c_str(), core.c_str()), 0);
            if (swap.swapBack) {
                ASSERT_EQ(::rename(core.c_str(), staging.c_str()), 0);
                ASSERT_EQ(::rename(aside.c_str(), core.c_str()), 0);
            }
        };
        EXPECT_EQ(CoreSetuid::applySetuid(core, withHook).value_or("<granted>"), swap.message);
        // Follows each file to the name it ended up with, since neither A nor B may have changed.
        const std::string nowA = swap.swapBack ? core : aside;
        const std::string nowB = swap.swapBack ? staging : core;
        EXPECT_EQ(fileState(nowA), beforeA);
        EXPECT_EQ(fileState(nowB), beforeB);
        ::unlink(aside.c_str());
        ::unlink(staging.c_str());
        ::unlink(core.c_str());
    }
}

TEST_F(CoreSetuidTest, NobodyCanWriteTheCoreWhileItIsChecked)
{
    const std::string content = signedCore(trustedKey());
    placeCore(content);

    // A writer that is already there could change the bytes after the check.
    const int writer = ::open(core.c_str(), O_WRONLY);
    ASSERT_GE(writer, 0);
    const FileState before = fileState(core);
    EXPECT_EQ(CoreSetuid::applySetuid(core, options()).value_or(""), "core file is open for writing");
    EXPECT_EQ(fileState(core), before);
    ::close(writer);

    // A new writer is held off until the grant is done.
    int openResult = 0;
    int openErrno = 0;
    CoreSetuid::Options withHook = options();
    withHook.afterOpen = [&] {
        // O_NONBLOCK makes an open that conflicts with a file lease fail with EWOULDBLOCK. Without
        // it the hook would wait for the very call that is running it.
        openResult = ::open(core.c_str(), O_WRONLY | O_NONBLOCK);
        // Saved at once, because later system calls may overwrite errno.
        openErrno = errno;
    };
    EXPECT_EQ(CoreSetuid::applySetuid(core, withHook), std::nullopt);
    EXPECT_EQ(openResult, -1);
    EXPECT_EQ(openErrno, EWOULDBLOCK);
    EXPECT_EQ(fileState(core), granted(content));
}

TEST_F(CoreSetuidTest, AWriterWaitingForTheCheckUndoesTheGrant)
{
    const std::string content = signedCore(trustedKey());
    placeCore(content);
    const FileState before = fileState(core);
    struct stat info
    {
    };
    ASSERT_EQ(::stat(core.c_str(), &info), 0);
    // The inode ends the device field in /proc/locks. With the colon and the space, inode 123
    // gives ":123 ", which does not match ":1234 ".
    const std::string inode = ":" + std::to_string(info.st_ino) + " ";

    // This writer passed the permission check while the user still owned the
    // file; it gets its descriptor once the helper lets go.
    std::thread writer;
    int writerFd = -1;
    bool writerWaiting = false;
    CoreSetuid::Options withHook = options();
    withHook.afterOpen = [&] {
        // This open blocks, so it needs its own thread; otherwise the hook could not return.
        writer = std::thread([&] { writerFd = ::open(core.c_str(), O_WRONLY); });
        // Holds the hook until the kernel lists the lease on this inode as BREAKING, so the writer
        // is known to be waiting before the grant goes on.
        writerWaiting = pollUntil([&] {
            std::ifstream locks("/proc/locks");
            for (std::string line; std::getline(locks, line);) {
                if (line.find("BREAKING") != std::string::npos && line.find(inode) != std::string::npos)
                    return true;
            }
            return false;
        });
    };
    EXPECT_EQ(CoreSetuid::applySetuid(core, withHook).value_or("<granted>"), "core file is open for writing");
    // Join first: writerFd is set by the other thread and may be read only once that thread has
    // ended.
    writer.join();
    EXPECT_TRUE(writerWaiting);
    EXPECT_GE(writerFd, 0);
    ::close(writerFd);
    // Owner, group and mode must be back to what they were, not just the call refused.
    EXPECT_EQ(fileState(core), before);
}

TEST_F(CoreSetuidTest, AUserGetsOnlyItsOwnCoreGranted)
{
    const std::string content = signedCore(trustedKey());
    CoreSetuid::Options asUser = options();
    asUser.requiredOwner = userUid;

    placeCore(content, userUid + 1, userGid);
    FileState before = fileState(core);
    EXPECT_EQ(CoreSetuid::applySetuid(core, asUser).value_or(""), "core file not owned by the caller");
    EXPECT_EQ(fileState(core), before);

    // Ownership by root alone is not enough: this file has mode 0755 and group 0, so it does not
    // count as already granted, unlike the repeated call at the end.
    placeCore(content, 0, 0, 0755);
    before = fileState(core);
    EXPECT_EQ(CoreSetuid::applySetuid(core, asUser).value_or(""), "core file not owned by the caller");
    EXPECT_EQ(fileState(core), before);

    placeCore(content, userUid, userGid);
    EXPECT_EQ(CoreSetuid::applySetuid(core, asUser), std::nullopt);
    EXPECT_EQ(fileState(core), granted(content));
    // Asking again once granted changes nothing and succeeds.
    EXPECT_EQ(CoreSetuid::applySetuid(core, asUser), std::nullopt);
    EXPECT_EQ(fileState(core), granted(content));
}

TEST_F(CoreSetuidTest, WithoutRootTheOwnerChangeFailsWithTheSystemError)
{
    const std::string content = signedCore(trustedKey());
    placeCore(content, nobody, nobody);
    const FileState before = fileState(core);
    const std::string message = runAsUser(nobody, nobody, [this] {
        CoreSetuid::Options asNobody = options();
        // The owner matches the caller and the signature is valid, so the call gets as far as
        // fchown, which the kernel denies to an ordinary user.
        asNobody.requiredOwner = nobody;
        return CoreSetuid::applySetuid(core, asNobody).value_or("<granted>");
    });
    EXPECT_EQ(message, "fchown failed: Operation not permitted");
    EXPECT_EQ(fileState(core), before);
}
