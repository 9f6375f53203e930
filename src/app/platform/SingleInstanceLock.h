#pragma once

#include <memory>

#include <QString>

class QLockFile;

/// Keeps a second copy of the client from running for the same user: an
/// exclusive lock on a file in the data directory, held until the process ends
/// (the system drops it when the process dies, also after a crash).
class SingleInstanceLock
{
public:
    /// Locks `lockFilePath`; the directory must exist.
    explicit SingleInstanceLock(QString lockFilePath);
    ~SingleInstanceLock();
    SingleInstanceLock(const SingleInstanceLock &) = delete;
    SingleInstanceLock &operator=(const SingleInstanceLock &) = delete;

    /// True when this process holds the lock now. Never waits: false at once
    /// when another process holds it, and on any other failure.
    [[nodiscard]] bool acquire();

    [[nodiscard]] bool isHeld() const;

private:
    QString m_lockFilePath;
    std::unique_ptr<QLockFile> m_lock;
};
