/*
 * Runs NativeIpcLib against the real library, one with a different interface hash, and a path with
 * no file, and checks which error each gives. init() is the gate: before it succeeds, the
 * operations tried here fail with a state error, and afterwards a failure reported by the library
 * comes back as callFailed.
 */
#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "core/NativeIpcLib.h"

using namespace Qt::StringLiterals;

namespace
{
    // Both paths are macros set by the build. They must expand to string literals, because
    // QStringLiteral accepts nothing else.
    const QString realLibrary = QStringLiteral(MELVORA_IPC_LIBRARY);
    const QString otherInterfaceLibrary = QStringLiteral(MELVORA_OTHER_INTERFACE_IPC_LIBRARY);
}

TEST(NativeIpcLibTest, EveryOperationFailsBeforeInit)
{
    // The path is valid, so the errors below come from the skipped init() and not from a missing
    // file.
    NativeIpcLib bindings(realLibrary);
    const IpcError expected { IpcError::Code::state, u"Bad state: the native IPC bridge has not been initialized"_s };
    EXPECT_EQ(bindings.restartServer(u"/tmp/x.sock"_s, {}).error(), expected);
    EXPECT_EQ(bindings.stopServer().error(), expected);
    EXPECT_EQ(bindings.sendMessage("{}").error(), expected);
    EXPECT_EQ(bindings.setCorePid(1).error(), expected);
    EXPECT_FALSE(bindings.isConnected());
}

TEST(NativeIpcLibTest, InitOnceThenOperationsReachTheLibrary)
{
    NativeIpcLib bindings(realLibrary);
    ASSERT_TRUE(bindings.init().has_value());
    EXPECT_TRUE(bindings.isInitialized());
    // A second init() is refused but does not undo the first, since stopServer() still succeeds at
    // the end.
    const auto again = bindings.init();
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error().code, IpcError::Code::state);

    // The library's own refusal comes back as its text.
    const auto sent = bindings.sendMessage("{}");
    ASSERT_FALSE(sent.has_value());
    EXPECT_EQ(sent.error().code, IpcError::Code::callFailed);
    EXPECT_TRUE(sent.error().message.startsWith(u"sendIpcMessage failed: "_s)) << sent.error().message.toStdString();
    EXPECT_TRUE(bindings.stopServer().has_value());
}

TEST(NativeIpcLibTest, OtherInterfaceIsOutOfSync)
{
    NativeIpcLib bindings(otherInterfaceLibrary);
    const auto result = bindings.init();
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().code, IpcError::Code::state);
    EXPECT_TRUE(result.error().message.contains(u"out of sync"_s)) << result.error().message.toStdString();
    EXPECT_FALSE(bindings.isInitialized());
    // After a rejected init() the operations answer as if it had never been called.
    EXPECT_EQ(bindings.stopServer().error().code, IpcError::Code::state);
}

TEST(NativeIpcLibTest, MissingLibraryIsReported)
{
    QTemporaryDir empty;
    NativeIpcLib bindings(empty.filePath(u"melvora-ipc"_s));
    const auto result = bindings.init();
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().code, IpcError::Code::libraryUnavailable);
}

TEST(NativeIpcLibTest, LooksBesideTheExecutableThenInLib)
{
    // applicationDirPath() needs a live QCoreApplication. The second path must already be
    // resolved, with no parent step left in it.
    const QStringList candidates = NativeIpcLib::candidatePaths();
    ASSERT_EQ(candidates.size(), 2);
    EXPECT_EQ(candidates.at(0), QCoreApplication::applicationDirPath() + u"/melvora-ipc"_s);
    EXPECT_TRUE(candidates.at(1).endsWith(u"/lib/melvora-ipc"_s));
    EXPECT_FALSE(candidates.at(1).contains(u".."_s));
}
