/*
 * Keeps an ordered list of the process's syncs and renames between start() and stop(), so a test
 * can check which came first. The wrappers look at the flag first and build an event only while
 * recording. The list is changed under one mutex, which gives calls from several threads a single
 * order.
 */
#include "SyncRecorder.h"

#include <QString>

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <mutex>
#include <utility>

// The process's fsync, fdatasync and rename are replaced by these; each
// records the call and then runs the C library's own.

namespace
{
    std::mutex &lock()
    {
        static std::mutex mutex;
        return mutex;
    }

    // Atomic because the wrappers read it without taking the mutex.
    std::atomic<bool> g_recording { false };
    QStringList g_events;

    void record(const QString &event)
    {
        const std::lock_guard guard(lock());
        // Asked again under the mutex: stop() may have run since the wrapper looked, and a late
        // event would otherwise land in the emptied list.
        if (g_recording)
            g_events.append(event);
    }

    // Asks the kernel which path the descriptor stands for. readlink adds no terminating zero, so
    // the length is passed on; if it fails, descriptor 7 is written as "fd 7".
    QString pathOf(int fd)
    {
        char buffer[PATH_MAX];
        const QByteArray link = "/proc/self/fd/" + QByteArray::number(fd);
        const ssize_t length = ::readlink(link.constData(), buffer, sizeof buffer - 1);
        return length < 0 ? QStringLiteral("fd ") + QString::number(fd)
                          : QString::fromLocal8Bit(buffer, static_cast<qsizetype>(length));
    }

    // RTLD_NEXT skips this program's own definition. Calling fsync by name from its wrapper would
    // call the wrapper again without end.
    template <class F> F next(const char *name)
    {
        return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
    }
}

extern "C" int fsync(int fd)
{
    static const auto real = next<int (*)(int)>("fsync");
    // Recorded before the real call, so the list also holds calls that then fail.
    if (g_recording)
        record(QStringLiteral("sync ") + pathOf(fd));
    return real(fd);
}

extern "C" int fdatasync(int fd)
{
    static const auto real = next<int (*)(int)>("fdatasync");
    if (g_recording)
        record(QStringLiteral("sync ") + pathOf(fd));
    return real(fd);
}

extern "C" int rename(const char *from, const char *to) noexcept
{
    static const auto real = next<int (*)(const char *, const char *)>("rename");
    if (g_recording)
        record(QStringLiteral("rename ") + QString::fromLocal8Bit(from) + u' ' + QString::fromLocal8Bit(to));
    return real(from, to);
}

void SyncRecorder::start()
{
    const std::lock_guard guard(lock());
    g_events.clear();
    g_recording = true;
}

QStringList SyncRecorder::stop()
{
    const std::lock_guard guard(lock());
    g_recording = false;
    // Hands the list over and leaves an empty one behind.
    return std::exchange(g_events, {});
}
