#pragma once

#include <QString>

/// Height of the window's title header and top offset of overlays, in logical pixels.
inline constexpr double kHeaderHeight = 28.0;

/// Path of the core's IPC socket, fixed for the life of the process:
/// <runtime>/mvra-core-<nonce>.sock, where <runtime> is $XDG_RUNTIME_DIR when
/// it names a directory (else the system temporary directory) and <nonce> a
/// secure random number below 2^30 in base 36.
[[nodiscard]] const QString &unixSocketPath();

/// The socket path for a given environment value, temporary directory and nonce.
[[nodiscard]] QString buildUnixSocketPath(const QString &runtimeDir, const QString &tempDir, quint32 nonce);

/// Base address of the service's invitation page; the update manifest may
/// replace it for the rest of the process. Use from the UI thread.
[[nodiscard]] QString melvoraInviteBase();
void setMelvoraInviteBase(const QString &base);
