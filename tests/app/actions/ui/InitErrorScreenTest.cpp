/*
 * Drives the error screen as a user would: it finds child widgets by object name, clicks the copy
 * button and reads the clipboard. One test fixes the exact copied text, the other the layout under
 * a long trace.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "actions/ui/InitErrorScreen.h"

using namespace Qt::StringLiterals;

TEST(InitErrorScreenTest, ShowsTheErrorAndCopiesItWithWhereItCameFrom)
{
    InitErrorScreen screen(
        u"Local data is damaged. A reset is required to fix this issue."_s, u"exception type: std::runtime_error"_s);
    screen.show();
    const auto *details = screen.findChild<QLabel *>(u"initErrorDetailsLabel"_s);
    ASSERT_NE(details, nullptr);
    EXPECT_EQ(details->text(), u"Local data is damaged. A reset is required to fix this issue."_s);
    ASSERT_NE(screen.findChild<QLabel *>(u"initErrorStackLabel"_s), nullptr);

    auto *copy = screen.findChild<QPushButton *>(u"copyDetailsButton"_s);
    ASSERT_NE(copy, nullptr);
    QTest::mouseClick(copy, Qt::LeftButton);
    EXPECT_EQ(QApplication::clipboard()->text(),
        u"=== ERROR ===\nLocal data is damaged. A reset is required to fix this issue.\n\n=== STACK TRACE ===\n"
        u"exception type: std::runtime_error"_s);
}

TEST(InitErrorScreenTest, TheCopyButtonStaysReachableOverALongTrace)
{
    QStringList frames;
    // The first arg fills both places of %1, the second writes the address in hexadecimal: i = 10
    // gives "#10 0x40000a in frame_10()".
    for (int i = 0; i < 400; ++i)
        frames << u"#%1 0x%2 in frame_%1()"_s.arg(i).arg(0x400000 + i, 0, 16);
    InitErrorScreen screen(u"boom"_s, frames.join(u'\n'));
    // 400 lines cannot fit into a height of 400 pixels, so the trace has to give way to the
    // button.
    screen.resize(600, 400);
    screen.show();
    // The button's geometry is read only after the window is exposed and its layout has been
    // applied.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&screen));
    auto *copy = screen.findChild<QPushButton *>(u"copyDetailsButton"_s);
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->isVisible());
    EXPECT_TRUE(screen.rect().contains(copy->geometry())) << "the button lies outside the window";
    QTest::mouseClick(copy, Qt::LeftButton);
    EXPECT_TRUE(QApplication::clipboard()->text().startsWith(u"=== ERROR ===\nboom\n\n=== STACK TRACE ===\n#0 "_s));
}
