#include "platform/SingleInstanceLock.h"

#include <QFileInfo>
#include <QLockFile>

SingleInstanceLock::SingleInstanceLock(QString lockFilePath)
    : m_lockFilePath(std::move(lockFilePath))
{
}

SingleInstanceLock::~SingleInstanceLock() = default;

bool SingleInstanceLock::acquire()
{
    if (isHeld())
        return true;
    if (m_lockFilePath.isEmpty() || !QFileInfo(QFileInfo(m_lockFilePath).absolutePath()).isDir())
        return false;
    auto lock = std::make_unique<QLockFile>(m_lockFilePath);
    // Only a live holder counts. A live holder keeps a system lock on the file,
    // which stops anyone from removing it however old it is; any other file
    // older than a moment (from a dead process, or unreadable) is taken over.
    // The moment covers a holder that has created the file but not locked it yet.
    lock->setStaleLockTime(std::chrono::seconds(1));
    if (!lock->tryLock(std::chrono::milliseconds::zero()))
        return false;
    m_lock = std::move(lock);
    return true;
}

bool SingleInstanceLock::isHeld() const
{
    return m_lock && m_lock->isLocked();
}
