#pragma once

#include <QByteArray>
#include <QString>

#include <QCoroTask>
#include <tl/expected.hpp>

#include <optional>

#include "common/FileExt.h"
#include "pickers/IFileDialogs.h"
#include "platform/AppPath.h"

/// A file the user picked.
struct PickedFile
{
    QString path;
    QString name;
    /// The content, when it was asked for.
    std::optional<QByteArray> bytes;

    bool operator==(const PickedFile &) const = default;
};

/// The client's file and image dialogs: what they start with and what is
/// done with the chosen path.
class Picker final
{
public:
    /// Both must outlive this object and its tasks.
    Picker(IFileDialogs &dialogs, AppPath &paths);

    /// Lets the user open one file, starting in the downloads folder; reads
    /// its content when `withData`. Nothing when cancelled.
    [[nodiscard]] QCoro::Task<tl::expected<std::optional<PickedFile>, FileError>> pickerFile(bool withData = true);

    /// Lets the user choose where to save `bytes` under the suggested
    /// `fileName`, starting in the downloads folder, and writes them there
    /// (creating missing folders). The path, or nothing when cancelled.
    [[nodiscard]] QCoro::Task<tl::expected<std::optional<QString>, FileError>> saveFile(
        QString fileName, QByteArray bytes);

    /// The same for the file at `localPath` (created empty when missing),
    /// which is copied to the chosen path and then deleted, also when the user
    /// cancelled.
    [[nodiscard]] QCoro::Task<tl::expected<std::optional<QString>, FileError>> saveFileWithPath(
        QString fileName, QString localPath);

    /// Lets the user pick a picture and reads the first QR code in it.
    /// Nothing when cancelled; the code's text when it is an address; else
    /// the localized "Please upload a valid QR code".
    [[nodiscard]] QCoro::Task<tl::expected<std::optional<QString>, QString>> pickerConfigQRCode();

private:
    IFileDialogs &m_dialogs;
    AppPath &m_paths;
};
