/*
 * Creates one temporary folder and points HOME and the XDG variables at subfolders of it that only
 * the owner can enter.
 */
#include "TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>
#include <memory>

namespace
{
    // Global, so that the folder outlives isolate().
    std::unique_ptr<QTemporaryDir> g_root;

    void setDir(const char *variable, const QString &path)
    {
        QDir().mkpath(path);
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv(variable, QFile::encodeName(path));
    }
}

void TestEnvironment::isolate()
{
    g_root = std::make_unique<QTemporaryDir>();
    const QString root = g_root->path();
    setDir("HOME", root + QStringLiteral("/home"));
    setDir("XDG_DATA_HOME", root + QStringLiteral("/data"));
    setDir("XDG_CONFIG_HOME", root + QStringLiteral("/config"));
    setDir("XDG_CACHE_HOME", root + QStringLiteral("/cache"));
    setDir("XDG_RUNTIME_DIR", root + QStringLiteral("/runtime"));
    // Destroying the QTemporaryDir deletes the folder with its content when the process exits
    // normally.
    std::atexit([] { g_root.reset(); });
}

QString TestEnvironment::root()
{
    // Empty before isolate() has run.
    return g_root ? g_root->path() : QString();
}
