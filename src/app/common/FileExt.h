#pragma once

#include <optional>

#include <QByteArray>
#include <QFileDevice>
#include <QString>

#include <tl/expected.hpp>

/// A failed file operation: what the platform reported, for the caller to show or log.
struct FileError
{
    QFileDevice::FileError code = QFileDevice::UnspecifiedError;
    QString message;

    bool operator==(const FileError &) const = default;
};

/// The file helpers every writer of the data directory uses.
namespace FileExt
{
    /// Deletes the file or directory at `path` when it exists (a directory's
    /// content only when `recursive`); a missing path is not an error.
    [[nodiscard]] tl::expected<void, FileError> safeDelete(const QString &path, bool recursive = false);

    /// Replaces the file's content with `text` as UTF-8, creating missing parent
    /// directories. The content goes to a side file renamed over the target, so
    /// a crash never leaves half a file; a new file is readable by its owner only.
    [[nodiscard]] tl::expected<void, FileError> safeWriteAsString(const QString &path, const QString &text);

    /// The same with bytes.
    [[nodiscard]] tl::expected<void, FileError> safeWriteAsBytes(const QString &path, const QByteArray &bytes);

    /// safeWriteAsBytes for files that must end up private (mode 600) even
    /// when the file they replace was not.
    [[nodiscard]] tl::expected<void, FileError> writePrivate(const QString &path, const QByteArray &bytes);

    /// Renames `from` to `to` in one step, replacing a file already at `to`
    /// (QFile::rename refuses one); both on the same volume.
    [[nodiscard]] bool renameOver(const QString &from, const QString &to);

    /// Copies `source` over `newPath` (creating missing parents) and returns
    /// `newPath`. When `source` does not exist, creates it empty instead and
    /// returns nothing.
    [[nodiscard]] tl::expected<std::optional<QString>, FileError> safeCopy(
        const QString &source, const QString &newPath);
}
