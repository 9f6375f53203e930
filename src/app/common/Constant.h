#pragma once

#include <QMarginsF>
#include <QString>

#include "common/NumExt.h"

/// Height of the window's title header and top offset of overlays, in logical pixels.
inline constexpr double kWindowHeaderHeight = 28.0;

/// A Gaussian blur of what lies behind a surface, per axis, with the border
/// pixels repeated past the edge (clamped) so the edges do not darken.
struct BlurFilter
{
    double sigmaX = 0;
    double sigmaY = 0;
    bool clampEdges = true;

    bool operator==(const BlurFilter &) const = default;
};

/// Backdrop of common dialogs and sheets.
inline constexpr BlurFilter commonFilter { 5.0, 5.0, true };

/// Inner padding of dashboard cards and info headers: 16·mAp on every side.
[[nodiscard]] QMarginsF baseInfoEdgeInsets(double textScale = NumExt::textScaleFactor());

/// Padding of list section headers: left 16, top 24, right 8, bottom 8, each ·mAp.
[[nodiscard]] QMarginsF listHeaderPadding(double textScale = NumExt::textScaleFactor());

/// The platform's text scale factor, read once on first use; the theme
/// falls back to it when the user sets no scale of their own.
[[nodiscard]] double defaultTextScaleFactor();

/// Height of a dashboard widget spanning `rows` grid rows:
/// max(0, rows × (14·mAp + 160·ap) − 14·mAp).
[[nodiscard]] double getWidgetHeight(int rows, double textScale = NumExt::textScaleFactor());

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
