#pragma once

#include "Wait.h"
#include "motion/Motion.h"
#include "theme/Theme.h"

#include <QApplication>
#include <QStringList>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace WidgetTestSupport
{
    /// The tool tip on screen, or nullptr when none is shown.
    inline QWidget *shownToolTip()
    {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (widget->inherits("QTipLabel") && widget->isVisible())
                return widget;
        }
        return nullptr;
    }

    /// Runs the event loop until the geometry and visibility of `root` and
    /// everything in it stay the same for a few turns of the loop, so work
    /// that one turn hands to the next (deferred fits, posted layout
    /// requests) has run its course; whether that happened in time.
    [[nodiscard]] inline bool untilLaidOut(
        const QWidget *root, std::chrono::milliseconds timeout = TestWait::defaultTimeout)
    {
        const auto layout = [root] {
            QStringList parts;
            for (const QWidget *part : root->findChildren<QWidget *>()) {
                const QRect at(part->mapTo(root, QPoint()), part->size());
                parts << QStringLiteral("%1,%2 %3x%4 %5")
                             .arg(at.x())
                             .arg(at.y())
                             .arg(at.width())
                             .arg(at.height())
                             .arg(part->isVisibleTo(root));
            }
            return parts;
        };
        QStringList last;
        int unchanged = 0;
        return TestWait::until(
            [&] {
                QStringList now = layout();
                unchanged = now == last ? unchanged + 1 : 0;
                last = std::move(now);
                return unchanged >= 3;
            },
            timeout);
    }

    /// A shown top-level window with the theme applied and animations off;
    /// tests that need animations turn the scale back up themselves.
    class WindowTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            material::Theme::instance().setSettings({});
            material::Theme::instance().applyToApplication();
            material::Motion::setDurationScale(0.0);
            window = std::make_unique<QWidget>();
            window->resize(800, 600);
            window->show();
            window->activateWindow();
            EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
        }

        void TearDown() override
        {
            window.reset();
            material::Motion::setDurationScale(1.0);
        }

        std::unique_ptr<QWidget> window;
    };
}
