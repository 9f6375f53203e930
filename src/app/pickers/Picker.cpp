/*
 * Runs the platform dialogs and does the file work around the chosen path: reading, writing,
 * copying with cleanup, or scanning a picture for a QR code. The methods await a dialog from
 * m_dialogs and only then act on its path. An empty optional inside a successful result stands for
 * a cancelled dialog, which keeps it apart from an error.
 */
#include "pickers/Picker.h"

#include "common/StringExt.h"
#include "l10n/AppLocalizations.h"
#include "pickers/QrCodeReader.h"

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtConcurrent>

using namespace Qt::StringLiterals;

namespace
{
    tl::expected<void, FileError> ensureFile(const QString &path)
    {
        if (QFileInfo::exists(path))
            return {};
        // The result is not tested, because a folder that could not be made shows up as the open
        // error below.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return tl::unexpected(FileError { file.error(), file.errorString() });
        return {};
    }

    // Runs on a worker thread for pickerConfigQRCode. A file that QImage cannot load gives a null
    // image and so an empty list.
    QStringList decodeFile(const QString &path)
    {
        return QrCodeReader::decode(QImage(path));
    }

    /// A dialog given a folder that does not exist opens in the folder the
    /// client was started from: the user's home instead.
    QString startFolder(const QString &downloads)
    {
        return !downloads.isEmpty() && QFileInfo(downloads).isDir() ? downloads : QDir::homePath();
    }
}

Picker::Picker(IFileDialogs &dialogs, AppPath &paths)
    : m_dialogs(dialogs)
    , m_paths(paths)
{
}

QCoro::Task<tl::expected<std::optional<PickedFile>, FileError>> Picker::pickerFile(bool withData)
{
    auto dialog = m_dialogs.openFile(startFolder(m_paths.downloadDirPath()));
    const std::optional<QString> path = co_await std::move(dialog);
    if (!path)
        co_return std::optional<PickedFile>();
    PickedFile picked { *path, QFileInfo(*path).fileName(), std::nullopt };
    if (withData) {
        QFile file(*path);
        if (!file.open(QIODevice::ReadOnly))
            co_return tl::unexpected(FileError { file.error(), file.errorString() });
        // An empty file gives an empty array here, distinct from the nullopt left when the content
        // was not asked for.
        picked.bytes = file.readAll();
    }
    co_return std::optional<PickedFile>(std::move(picked));
}

QCoro::Task<tl::expected<std::optional<QString>, FileError>> Picker::saveFile(QString fileName, QByteArray bytes)
{
    auto dialog = m_dialogs.saveFile(fileName, startFolder(m_paths.downloadDirPath()));
    const std::optional<QString> path = co_await std::move(dialog);
    if (!path)
        co_return std::optional<QString>();
    const auto written = FileExt::safeWriteAsBytes(*path, bytes);
    if (!written)
        co_return tl::unexpected(written.error());
    co_return path;
}

QCoro::Task<tl::expected<std::optional<QString>, FileError>> Picker::saveFileWithPath(
    QString fileName, QString localPath)
{
    // Comes before the dialog, so the user is not asked for a target when the source cannot be
    // created.
    const auto created = ensureFile(localPath);
    if (!created)
        co_return tl::unexpected(created.error());
    auto dialog = m_dialogs.saveFile(fileName, startFolder(m_paths.downloadDirPath()));
    const std::optional<QString> path = co_await std::move(dialog);
    // Starts as the dialog's answer and is replaced by the first failure. There is no early return
    // on a failed copy, so the delete below still runs.
    tl::expected<std::optional<QString>, FileError> result = path;
    if (path) {
        const auto copied = FileExt::safeCopy(localPath, *path);
        if (!copied)
            result = tl::unexpected(copied.error());
    }
    const auto deleted = FileExt::safeDelete(localPath);
    // A copy error takes precedence. A failed delete is reported even when the copy succeeded or
    // the user cancelled.
    if (result && !deleted)
        result = tl::unexpected(deleted.error());
    co_return result;
}

QCoro::Task<tl::expected<std::optional<QString>, QString>> Picker::pickerConfigQRCode()
{
    auto dialog = m_dialogs.pickImage();
    const std::optional<QString> path = co_await std::move(dialog);
    if (!path)
        co_return std::optional<QString>();
    // Decoding a large photo takes a while; keep the UI thread free.
    QFuture<QStringList> scan = QtConcurrent::run(decodeFile, *path);
    const QStringList codes = co_await std::move(scan);
    // Only the first code counts: a picture whose first code is plain text is refused even if a
    // later one holds an address.
    if (codes.isEmpty() || !StringExtension::isUrl(codes.first()))
        co_return tl::unexpected(AppLocalizations::current().pleaseUploadValidQrcode());
    co_return std::optional<QString>(codes.first());
}
