#pragma once

#include "motion/Motion.h"
#include "theme/Theme.h"

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace WidgetTestSupport
{
    /// Collects the value of a task once it completes.
    template <typename T> std::shared_ptr<std::optional<T>> capture(QCoro::Task<T> &&task)
    {
        auto out = std::make_shared<std::optional<T>>();
        QCoro::connect(std::move(task), QCoreApplication::instance(), [out](T value) { *out = std::move(value); });
        return out;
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
