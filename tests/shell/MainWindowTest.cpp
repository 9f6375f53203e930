#include <QDir>
#include <QImage>
#include <QLabel>
#include <QWidget>

#include <gtest/gtest.h>

#include "AppEntry.h"
#include "TestPaths.h"

using namespace Qt::StringLiterals;

TEST(MainWindow, OpensWithTitleAndRendersScreenshot)
{
    const std::unique_ptr<QWidget> window = AppEntry::createMainWindow();
    window->show();
    EXPECT_EQ(window->windowTitle(), u"Melvora"_s);
    EXPECT_NE(window->findChild<QLabel *>(u"titleLabel"_s), nullptr);

    const QImage shot = window->grab().toImage();
    ASSERT_FALSE(shot.isNull());
    QDir().mkpath(QStringLiteral(MELVORA_TEST_ARTIFACTS_DIR));
    EXPECT_TRUE(shot.save(QStringLiteral(MELVORA_TEST_ARTIFACTS_DIR "/main-window.png")));
}
