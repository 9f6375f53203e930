/*
 * Builds the application's main window over a temporary data folder, checks its title and title
 * label, and saves a picture of it among the test artifacts.
 */
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include "AppEntry.h"
#include "AppRoot.h"
#include "TestPaths.h"

using namespace Qt::StringLiterals;

TEST(MainWindow, OpensWithTitleAndRendersScreenshot)
{
    const QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    // The folders and the socket path lie in the temporary folder, which is declared first and so
    // removed last, after the window and `root` are gone.
    AppRoot root({ .locations = { data.filePath(u"home"_s), data.filePath(u"downloads"_s), data.filePath(u"tmp"_s),
                       data.filePath(u"bundle"_s) },
        .coreSocketPath = data.filePath(u"core.sock"_s),
        .ipcLibraryPath = {} });
    const std::unique_ptr<QWidget> window = AppEntry::createMainWindow(root);
    window->show();
    EXPECT_EQ(window->windowTitle(), u"Melvora"_s);
    EXPECT_NE(window->findChild<QLabel *>(u"titleLabel"_s), nullptr);

    const QImage shot = window->grab().toImage();
    ASSERT_FALSE(shot.isNull());
    QDir().mkpath(QStringLiteral(MELVORA_TEST_ARTIFACTS_DIR));
    EXPECT_TRUE(shot.save(QStringLiteral(MELVORA_TEST_ARTIFACTS_DIR "/main-window.png")));
}
