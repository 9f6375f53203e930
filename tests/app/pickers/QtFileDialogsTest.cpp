/*
 * Drives the real Qt file dialogs without a user. A probe holds the running task while the test
 * finds the open window by its object name, sets or reads its state and then accepts or rejects
 * it. After that the test waits for the probe to finish and checks the path, or its absence.
 */
#include "pickers/ui/QtFileDialogs.h"

#include "RunTask.h"
#include "Wait.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace
{
    // Looks again on each poll, because the dialog may appear after the task has started. Returns
    // null if none became visible in time, so callers check before using it.
    QFileDialog *shownDialog(const QString &name)
    {
        QFileDialog *found = nullptr;
        (void)TestWait::until([&] {
            for (QWidget *widget : QApplication::topLevelWidgets()) {
                auto *dialog = qobject_cast<QFileDialog *>(widget);
                if (dialog && dialog->objectName() == name && dialog->isVisible())
                    found = dialog;
            }
            return found != nullptr;
        });
        return found;
    }

    class QtFileDialogsTest : public testing::Test
    {
    protected:
        QTemporaryDir root;
        QtFileDialogs dialogs;
    };

    TEST_F(QtFileDialogsTest, OpenStartsInTheFolderAndGivesTheChosenFile)
    {
        const QString file = root.filePath(u"profile.yaml"_s);
        // The file must exist before the dialog is accepted, as an open dialog refuses a missing
        // one.
        QFile(file).open(QIODevice::WriteOnly);
        TaskProbe<std::optional<QString>> probe(dialogs.openFile(root.path()));

        QFileDialog *dialog = shownDialog(u"openFileDialog"_s);
        ASSERT_NE(dialog, nullptr);
        // Both sides are made canonical because the temporary folder may be reached through a
        // symbolic link.
        EXPECT_EQ(QDir(dialog->directory()).canonicalPath(), QDir(root.path()).canonicalPath());
        dialog->selectFile(file);
        // QFileDialog declares accept as protected, while QDialog has it public. The call is
        // virtual, so the file dialog's own version still runs.
        static_cast<QDialog *>(dialog)->accept();

        ASSERT_TRUE(TestWait::until([&] { return probe.done(); }));
        ASSERT_TRUE(probe.value().has_value());
        EXPECT_EQ(
            QFileInfo(probe.value()->value_or(QString())).canonicalFilePath(), QFileInfo(file).canonicalFilePath());
    }

    TEST_F(QtFileDialogsTest, CancelledSaveGivesNothing)
    {
        TaskProbe<std::optional<QString>> probe(dialogs.saveFile(u"melvora.log"_s, root.path()));

        QFileDialog *dialog = shownDialog(u"saveFileDialog"_s);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
        EXPECT_EQ(QFileInfo(dialog->selectedFiles().value(0)).fileName(), u"melvora.log"_s);
        // Rejecting ends the task with a success that holds no path.
        dialog->reject();

        ASSERT_TRUE(TestWait::until([&] { return probe.done(); }));
        ASSERT_TRUE(probe.value().has_value());
        EXPECT_EQ(*probe.value(), std::nullopt);
    }
}
