/*
 * Checks the application settings page in both directions: a click on a switch must change one
 * field of the stored settings, and a change made in the store must reach the switch. Switches are
 * reached through their watched rows, whose items can be replaced after a change, so a control is
 * looked up again when needed rather than kept.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>

#include "AdvancedTestSupport.h"
#include "models/AppSettingProps.h"
#include "views/advanced/AdvancedConfigView.h"
#include "views/advanced/ApplicationSettingView.h"
#include "widgets/CommonScaffold.h"

using namespace Qt::StringLiterals;

namespace
{
    class ApplicationSettingViewTest : public AdvancedPageTest
    {
    protected:
        void SetUp() override
        {
            AdvancedPageTest::SetUp();
            // The page gets no parent, so this pointer alone owns it.
            page.reset(makeApplicationSettingPage(*h.container));
            page->resize(600, 900);
            page->show();
        }

        std::unique_ptr<QWidget> page;
    };

    TEST_F(ApplicationSettingViewTest, TheNineSwitchesAreIndependent)
    {
        const struct
        {
            const char *row;
            // A pointer to member lets the table name a field: before.*c.field reads it from
            // whichever settings value is at hand.
            bool AppSettingProps::*field;
        } cases[] = {
            { "minimizeItem", &AppSettingProps::minimizeOnExit },
            { "autoLaunchItem", &AppSettingProps::autoLaunch },
            { "silentLaunchItem", &AppSettingProps::silentLaunch },
            { "autoRunItem", &AppSettingProps::autoRun },
            { "animateTabItem", &AppSettingProps::isAnimateToPage },
            { "openLogsItem", &AppSettingProps::openLogs },
            { "closeConnectionsItem", &AppSettingProps::closeConnections },
            { "usageItem", &AppSettingProps::onlyStatisticsProxy },
            { "autoCheckUpdateItem", &AppSettingProps::autoCheckUpdate },
        };
        auto *scaffold = qobject_cast<CommonScaffold *>(page.get());
        ASSERT_NE(scaffold, nullptr);
        EXPECT_EQ(scaffold->title(), texts.application());
        // Fails when a row is added to the page without an entry in the table above.
        EXPECT_EQ(page->findChildren<WatchedRow *>().size(), 9);
        for (const auto &c : cases) {
            // Read afresh in each pass, because earlier flips stay in place. Comparing the whole
            // struct below then shows that the click changed this field and left the others alone.
            const AppSettingProps before = h.container->read(appSettingProvider);
            QAbstractButton *control = switchOf(page.get(), QString::fromLatin1(c.row));
            ASSERT_NE(control, nullptr) << c.row;
            EXPECT_EQ(control->isChecked(), before.*c.field) << c.row;
            control->click();
            AppSettingProps expected = before;
            expected.*c.field = !(before.*c.field);
            EXPECT_EQ(h.container->read(appSettingProvider), expected) << c.row;
            // Clears away replaced items so that the next lookup meets the current rows.
            settle();
        }
    }

    TEST_F(ApplicationSettingViewTest, ShowsValuesChangedElsewhere)
    {
        // The new value is the opposite of the current one, so the test doesn't depend on the
        // default.
        const bool before = h.container->read(appSettingProvider).autoLaunch;
        h.container->notifier(appSettingProvider).update([before](const AppSettingProps &current) {
            AppSettingProps next = current;
            next.autoLaunch = !before;
            return next;
        });
        EXPECT_TRUE(TestWait::until([&] {
            QAbstractButton *control = switchOf(page.get(), u"autoLaunchItem"_s);
            return control && control->isChecked() == !before;
        }));
    }
}
