// Notices over what is open: a message raised from a sheet is read over the
// sheet, not behind it.

#include <gtest/gtest.h>

#include <QAbstractButton>

#include "JourneyClient.h"
#include "l10n/AppLocalizations.h"

using namespace Qt::StringLiterals;

namespace
{
    // Brings the sheet to the state where only one way of carrying traffic is left, tries to
    // switch that one off too, and checks where the refusal is drawn.
    TEST(NoticesJourneys, theConnectionSettingsSheetsRefusalIsReadOverTheSheet)
    {
        JourneySteps steps("notice over a sheet");
        JourneyMachine machine;
        JourneyClient client(machine);
        ASSERT_NO_FATAL_FAILURE(client.start());
        ASSERT_NO_FATAL_FAILURE(client.signInAndAwaitImport());

        JOURNEY_STEP(steps, "open the connection settings beside the connect button");
        ASSERT_NO_FATAL_FAILURE(client.click(u"quickSettingsButton"_s));
        auto *enhanced = client.shown<QAbstractButton>(u"enhancedModeTileSwitch"_s);
        auto *proxy = client.shown<QAbstractButton>(u"systemProxyTileSwitch"_s);
        ASSERT_TRUE(enhanced && proxy);

        JOURNEY_STEP(steps, "switch off the one way traffic is carried");
        // One of the two stays on; with both on, the system proxy goes first.
        if (enhanced->isChecked() && proxy->isChecked()) {
            ASSERT_NO_FATAL_FAILURE(client.click(u"systemProxyTileSwitch"_s));
            // The switch is looked up again at each poll, so the wait does not depend on the
            // pointer taken earlier.
            ASSERT_TRUE(TestWait::until(
                [&] { return !client.shown<QAbstractButton>(u"systemProxyTileSwitch"_s)->isChecked(); }));
        }
        // Read after the step above. If both were on, the proxy is now off and the enhanced mode
        // switch is clicked; if only the proxy was on, the proxy switch is clicked. Either click
        // asks for none.
        const bool enhancedOn = client.shown<QAbstractButton>(u"enhancedModeTileSwitch"_s)->isChecked();
        ASSERT_NO_FATAL_FAILURE(client.click(enhancedOn ? u"enhancedModeTileSwitch"_s : u"systemProxyTileSwitch"_s));
        const QString refusal = AppLocalizations::current().mvConnModeNeedOne();
        EXPECT_TRUE(TestWait::until([&] { return client.statusShown(refusal); })) << "no word that one must stay on";
        // Checked apart from the text being shown, so a failure tells a missing message from a
        // hidden one.
        EXPECT_TRUE(TestWait::until([&] { return client.statusOnTop(refusal); }))
            << "the message is drawn behind the sheet";
        EXPECT_TRUE(client.isShown(u"enhancedModeTileSwitch"_s)) << "the sheet closed";
        client.saveShot(u"notices"_s, u"over-connection-settings"_s);
    }
}
