#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include "pickers/IFileDialogs.h"

class QFileDialog;

/// The file dialogs on QFileDialog, window-modal to `parent` when given.
/// Object names: "openFileDialog", "saveFileDialog", "pickImageDialog".
class QtFileDialogs final : public IFileDialogs
{
public:
    explicit QtFileDialogs(QWidget *parent = nullptr);

    [[nodiscard]] QCoro::Task<std::optional<QString>> openFile(QString directory) override;
    [[nodiscard]] QCoro::Task<std::optional<QString>> saveFile(QString suggestedName, QString directory) override;
    [[nodiscard]] QCoro::Task<std::optional<QString>> pickImage() override;

private:
    QCoro::Task<std::optional<QString>> run(QFileDialog *dialog);

    QPointer<QWidget> m_parent;
};
