#pragma once

#include <QString>

#include <QCoroTask>

#include <optional>

/// The platform's file dialogs and image picker. Each completes with the
/// chosen path, or nothing when the user cancelled.
class IFileDialogs
{
public:
    virtual ~IFileDialogs() = default;

    /// Open dialog for one existing file of any type, starting in `directory`.
    [[nodiscard]] virtual QCoro::Task<std::optional<QString>> openFile(QString directory) = 0;

    /// Save dialog offering `suggestedName` in `directory`.
    [[nodiscard]] virtual QCoro::Task<std::optional<QString>> saveFile(QString suggestedName, QString directory) = 0;

    /// Lets the user pick one image file.
    [[nodiscard]] virtual QCoro::Task<std::optional<QString>> pickImage() = 0;
};
