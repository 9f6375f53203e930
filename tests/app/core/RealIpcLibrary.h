#pragma once

// The real IPC library and stand-in core of this build, for integration tests.

#include <QString>

#include <gtest/gtest.h>

#include "TestPaths.h"
#include "core/NativeIpcLib.h"

inline QString standinCorePath()
{
    return QStringLiteral(MELVORA_BINARY_DIR "/bin/TorvaneCore");
}

/// The real library, opened once for the whole test program and never closed
/// while a server may run.
inline NativeIpcLib &realIpcLibrary()
{
    static NativeIpcLib bindings(QStringLiteral(MELVORA_IPC_LIBRARY));
    static const bool initialized = [] {
        const auto result = bindings.init();
        EXPECT_TRUE(result.has_value()) << result.error().message.toStdString();
        return result.has_value();
    }();
    EXPECT_TRUE(initialized);
    return bindings;
}
