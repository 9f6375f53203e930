/*
 * Shows QFileDialog windows without blocking and turns their outcome into an awaitable path. The
 * public methods configure a new dialog and hand it to run, which opens it, waits for it and
 * schedules its deletion. A cancelled dialog, an empty selection and a dialog destroyed while open
 * all give an empty result.
 */
#include "pickers/ui/QtFileDialogs.h"

#include "async/Completer.h"

#include <QDir>
#include <QFileDialog>

using namespace Qt::StringLiterals;

QtFileDialogs::QtFileDialogs(QWidget *parent)
    : m_parent(parent)
{
}

QCoro::Task<std::optional<QString>> QtFileDialogs::run(QFileDialog *dialog)
{
    // A completer rather than the signal itself: the dialog may be destroyed
    // (with its parent window) before it finishes.
    Completer<int> finished;
    QObject::connect(dialog, &QFileDialog::finished, dialog, [finished](int code) mutable { finished.complete(code); });
    // Also fires after a normal close, once deleteLater has taken effect; the completer has its
    // code by then.
    QObject::connect(dialog, &QObject::destroyed, [finished]() mutable { finished.complete(int(QDialog::Rejected)); });
    QPointer<QFileDialog> guard(dialog);
    dialog->open();
    const int code = co_await finished;
    // Qt clears a QPointer before it emits destroyed, so a dialog that went away is already null
    // here and its selection is not read.
    if (!guard)
        co_return std::nullopt;
    const QStringList files = guard->selectedFiles();
    // Deferred, since this code may be resumed from within the dialog's own finished signal.
    guard->deleteLater();
    if (code != QDialog::Accepted || files.isEmpty() || files.first().isEmpty())
        co_return std::nullopt;
    co_return std::optional<QString>(files.first());
}

QCoro::Task<std::optional<QString>> QtFileDialogs::openFile(QString directory)
{
    auto *dialog = new QFileDialog(m_parent, QString(), directory);
    dialog->setObjectName(u"openFileDialog"_s);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    auto shown = run(dialog);
    const std::optional<QString> path = co_await std::move(shown);
    co_return path;
}

QCoro::Task<std::optional<QString>> QtFileDialogs::saveFile(QString suggestedName, QString directory)
{
    auto *dialog = new QFileDialog(m_parent, QString(), QDir(directory).filePath(suggestedName));
    dialog->setObjectName(u"saveFileDialog"_s);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->selectFile(suggestedName);
    auto shown = run(dialog);
    const std::optional<QString> path = co_await std::move(shown);
    co_return path;
}

QCoro::Task<std::optional<QString>> QtFileDialogs::pickImage()
{
    auto *dialog = new QFileDialog(m_parent);
    dialog->setObjectName(u"pickImageDialog"_s);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    // Qt shows application/octet-stream as a filter for all files, so the chosen file need not be
    // an image.
    dialog->setMimeTypeFilters({ u"image/png"_s, u"image/jpeg"_s, u"image/bmp"_s, u"image/gif"_s, u"image/webp"_s,
        u"application/octet-stream"_s });
    auto shown = run(dialog);
    const std::optional<QString> path = co_await std::move(shown);
    co_return path;
}
