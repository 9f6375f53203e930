#pragma once

#include <QApplication>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

#include "motion/Motion.h"
#include "theme/Theme.h"

/// A shown top-level window with the theme applied and animations off;
/// tests that watch an animation turn the scale back up themselves.
class AppWidgetTest : public ::testing::Test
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
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    void TearDown() override
    {
        window.reset();
        material::Motion::setDurationScale(1.0);
    }

    std::unique_ptr<QWidget> window;
};
