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
