#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <gtest/gtest.h>

namespace TestFiles
{
    /// The file's bytes; empty when it cannot be read.
    inline QByteArray readFile(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    /// Replaces the file's content, creating missing parent folders. A file
    /// that cannot be written fails the test; the result tells whether it was.
    inline bool writeFile(const QString &path, const QByteArray &bytes)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        const bool written = file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
        EXPECT_TRUE(written) << "cannot write " << path.toStdString();
        return written;
    }

    /// The file's permission bits as an octal number such as 0600.
    inline int mode(const QString &path)
    {
        const auto p = QFileInfo(path).permissions();
        int bits = 0;
        bits |= p.testFlag(QFileDevice::ReadOwner) ? 0400 : 0;
        bits |= p.testFlag(QFileDevice::WriteOwner) ? 0200 : 0;
        bits |= p.testFlag(QFileDevice::ExeOwner) ? 0100 : 0;
        bits |= p.testFlag(QFileDevice::ReadGroup) ? 040 : 0;
        bits |= p.testFlag(QFileDevice::WriteGroup) ? 020 : 0;
        bits |= p.testFlag(QFileDevice::ExeGroup) ? 010 : 0;
        bits |= p.testFlag(QFileDevice::ReadOther) ? 04 : 0;
        bits |= p.testFlag(QFileDevice::WriteOther) ? 02 : 0;
        bits |= p.testFlag(QFileDevice::ExeOther) ? 01 : 0;
        return bits;
    }
}
