// The connect block on Home keeps its whole circle and the connection
// settings button inside its tile, in English and after the language was
// switched on another page, light and dark.

#include <QScopeGuard>

#include <gtest/gtest.h>

#include "JourneyClient.h"
#include "MainWindow.h"
#include "controls/IconButton.h"
#include "motion/Motion.h"
#include "theme/Theme.h"
#include "views/dashboard/ConnectButton.h"
#include "views/shell/Navigation.h"

using namespace Qt::StringLiterals;

namespace
{
    // The limit for the side bar to change its texts after a language switch and for the block to
    // settle after a theme change; the wait for the window size keeps the default limit.
    constexpr std::chrono::seconds blockWait { 30 };

    /// Why the connect block does not hold its circle and button; empty when it does.
    QString connectBlockFault(const JourneyClient &client)
    {
        // A lookup may come back null, for instance while Home is being built again. The check
        // below turns that into a fault text, so a caller can keep polling instead of running into
        // a null pointer.
        auto *tile = client.findShown<QWidget>(u"dashboardTile_connectButton"_s);
        auto *button = client.findShown<ConnectButton>(u"connectButton"_s);
        auto *circle = client.findShown<QWidget>(u"connectCircle"_s);
        if (!tile || !button || !circle)
            return u"the connect block is not shown"_s;
        QWidget *settings = button->quickSettingsButton();
        if (!settings->isVisible())
            return u"the settings button is hidden"_s;
        // The circle and the settings button may sit several widgets deep, so both are mapped into
        // the tile's own coordinates before they are compared with its rectangle. mapTo needs the
        // tile to be an ancestor of both.
        const QRect inTile = tile->rect();
        const QRect circleRect(circle->mapTo(tile, QPoint(0, 0)), circle->size());
        const QRect settingsRect(settings->mapTo(tile, QPoint(0, 0)), settings->size());
        // QRect::bottom() is the last row inside, one less than top plus height. In a tile 200
        // high, a circle 100 high placed at 100 ends at 199 and fits; placed at 101 it ends at 200
        // and is a fault.
        if (!inTile.contains(circleRect) || !inTile.contains(settingsRect))
            return u"the tile is %1 high; the circle ends at %2 and the settings button at %3"_s.arg(inTile.height())
                .arg(circleRect.bottom())
                .arg(settingsRect.bottom());
        // Also catches a layout that squeezes the block below its size hint while the circle and
        // the button still happen to lie inside the tile.
        if (button->height() < button->sizeHint().height())
            return u"the block is %1 high and needs %2"_s.arg(button->height()).arg(button->sizeHint().height());
        return {};
    }

    TEST(ConnectBlockJourneys, theCircleAndItsSettingsButtonStayWholeAfterALanguageSwitch)
    {
        JourneySteps steps("connect block after a language switch");
        JourneyMachine machine;
        JourneyClient client(machine);
        ASSERT_NO_FATAL_FAILURE(client.start());
        ASSERT_NO_FATAL_FAILURE(client.signInAndAwaitImport());
        // With durations scaled to zero, neither the measurements nor the shots catch an animation
        // halfway.
        material::Motion::setDurationScale(0.0);
        const material::ThemeSettings theme = material::Theme::instance().settings();
        ASSERT_NE(ClientRuntimeProbe::container(client.runtime()), nullptr);
        // Theme and motion scale are shared by the whole process and would carry over into later
        // journeys. The guard is declared after the client, so it runs while the client still
        // exists and can take the language change.
        const auto restore = qScopeGuard([&] {
            material::Theme::instance().setSettings(theme);
            material::Motion::setDurationScale(1.0);
            client.setLanguage(std::nullopt);
        });
        client.window()->resize(900, 660);
        ASSERT_TRUE(TestWait::until([&] { return client.window()->size() == QSize(900, 660); }));

        for (const QString &language : { u"en"_s, u"ja"_s, u"ru"_s }) {
            JOURNEY_STEP(steps, language.toStdString());
            // Switched from the settings page, as a user does; Home is built
            // again behind it.
            ASSERT_NO_FATAL_FAILURE(client.openPage(PageLabel::tools));
            // Taken before the switch, since a change in these texts is the sign that the new
            // language has arrived. English is exempt from that wait because the client may
            // already be in English, which would leave nothing to change.
            const QStringList before = client.sideBarItems();
            client.setLanguage(language);
            if (language != u"en"_s) {
                ASSERT_TRUE(TestWait::until([&] { return client.sideBarItems() != before; }, blockWait));
            }
            ASSERT_NO_FATAL_FAILURE(client.openPage(PageLabel::dashboard));
            // The first frame of Home already holds the tip, the circle and its button.
            QCoreApplication::processEvents();
            auto *connect = client.findShown<ConnectButton>(u"connectButton"_s);
            ASSERT_NE(connect, nullptr);
            EXPECT_TRUE(connect->isTipShown());
            // Measured once without waiting, so a block that opens cut and then corrects itself
            // still fails; the polls below would let that pass.
            EXPECT_EQ(connectBlockFault(client), QString()) << language.toStdString() << " as Home opens";
            for (const bool dark : { false, true }) {
                // Starts from the saved settings in both rounds, so brightness is the one thing
                // that differs.
                material::ThemeSettings next = theme;
                next.brightness = dark ? material::Brightness::dark : material::Brightness::light;
                material::Theme::instance().setSettings(next);
                // Lives outside the lambda so that the failure message can show what the last poll
                // found.
                QString fault;
                EXPECT_TRUE(TestWait::until(
                    [&] {
                        fault = connectBlockFault(client);
                        return fault.isEmpty();
                    },
                    blockWait))
                    << language.toStdString() << (dark ? " dark: " : " light: ") << fault.toStdString();
                client.saveShot(
                    u"connect-block"_s, u"home-%1-900x660-%2"_s.arg(language, dark ? u"dark"_s : u"light"_s));
                // Asks again without waiting, so a block that was whole for just one poll does not
                // pass.
                EXPECT_EQ(connectBlockFault(client), QString()) << language.toStdString() << " after the shot";
            }
        }
    }
}
