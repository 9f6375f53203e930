/*
 * Reads, writes and inspects small files for tests, reporting failures through plain return
 * values.
 */
#pragma once

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QString>

namespace PlatformTestUtil
{
    // A file that cannot be opened gives an empty array, the same as an empty file.
    inline QByteArray readFile(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Replaces the old content. True needs both a successful open and a full write; write()
    // returns -1 on error, which never equals the size.
    inline bool writeFile(const QString &path, const QByteArray &bytes)
    {
        QFile file(path);
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
    }

    /// The file's permission bits as an octal number such as 0600.
    inline int mode(const QString &path)
    {
        const auto p = QFileInfo(path).permissions();
        int bits = 0;
        // Each permission sets its own bit, so owner read and write give 0400 | 0200 = 0600.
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
