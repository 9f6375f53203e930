#pragma once

#include "motion/Motion.h"
#include "theme/Theme.h"

#include <QApplication>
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
