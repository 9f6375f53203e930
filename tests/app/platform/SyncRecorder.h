#pragma once

#include <QStringList>

/// Records the fsync, fdatasync and rename calls of this test process while
/// started, as "sync <path>" (the file's canonical path) and
/// "rename <from> <to>" (the paths as given). The calls themselves go through.
namespace SyncRecorder
{
    void start();
    /// Stops recording and returns what was recorded.
    QStringList stop();
}
