/*
 * Checks the English texts returned by the app's localization layer against en.json and against
 * texts written out in the tests. Tests that look up a text first call loadLanguage, which resets
 * the shared Messages state and loads one language, and then ask an AppLocalizations accessor or
 * Messages::lookupComputed. Loading "en" exercises the catalog, while "fr" has none and exercises
 * the English built into the accessors, so one expected text holds both sources to the same
 * wording. A table of sample calls covers the messages with parameters, and its keys are compared
 * with en.json so that a new message cannot be forgotten.
 */
#include "l10n/AppLocalizations.h"
#include "l10n/Messages.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <QString>

#include <fstream>
#include <functional>
#include <set>

using namespace Qt::StringLiterals;

namespace
{

    // Gives the raw file content as the reference to compare the loaded catalog with. It returns a
    // fresh value on each call, so a caller has to keep it in a named variable before looping over
    // items(), which refers to the object it was called on.
    nlohmann::ordered_json englishCatalogJson()
    {
        // Binary mode keeps the bytes as they are in the file. If the file cannot be opened, parse
        // meets empty input and throws, so the test fails instead of looping over nothing.
        std::ifstream in(std::string(MELVORA_L10N_CATALOGS_DIR) + "/en.json", std::ios::binary);
        return nlohmann::ordered_json::parse(in);
    }

    // Puts the process-wide Messages state into a known condition for one language. Some tests
    // ignore the returned object and need just that side effect, because Messages::lookupComputed
    // and Messages::registeredCatalog take no AppLocalizations.
    AppLocalizations loadLanguage(const QString &language)
    {
        // The reset has to come before the load. Tests for "en" and "fr" run in the same process,
        // and the "fr" cases expect that no catalog answers, which a catalog left over from an
        // earlier "en" test could spoil.
        Messages::resetForTesting();
        return AppLocalizations::load(Locale(language));
    }

    // One row of the table below: a message, a way to call its accessor with fixed sample
    // arguments, and the full text expected. Rows are copied into the test generator, so the
    // members must stay copyable.
    struct MessageCase
    {
        // Must be spelled exactly as in en.json, because it is compared with the keys there. It
        // also becomes part of a test name, which GoogleTest limits to letters, digits and
        // underscores.
        const char *key;
        // The accessors differ in the number and types of their arguments, so each row wraps its
        // call in a function with one common signature. The localizations come in as an argument
        // instead of being captured, which lets the same row run against more than one language.
        std::function<QString(const AppLocalizations &)> call;
        // Holds for "en" and "fr" alike, so a change of wording in en.json also needs the same
        // change in the accessor's built-in text and in this row.
        QString expected;
    };

    // GoogleTest finds this overload through the argument's namespace, so it has to stay in the
    // same namespace as MessageCase. Without it a failure report would show the struct as raw
    // bytes instead of the message key.
    void PrintTo(const MessageCase &c, std::ostream *os)
    {
        *os << c.key;
    }

    // Every message with parameters, with sample arguments and its English text.
    const MessageCase kParameterMessages[] = {
        { "mvVersionTapToCheck", [](const AppLocalizations &l) { return l.mvVersionTapToCheck(u"1.2.3"_s); },
            u"v1.2.3 · tap to check for updates"_s },
        { "mvLastUpdatedTodayWith", [](const AppLocalizations &l) { return l.mvLastUpdatedTodayWith(u"08:05"_s); },
            u"Last updated · today 08:05"_s },
        { "mvLastUpdatedWith",
            [](const AppLocalizations &l) { return l.mvLastUpdatedWith(u"2025-01-31"_s, u"08:05"_s); },
            u"Last updated · 2025-01-31 08:05"_s },
        { "mvSubmitNotSentBody", [](const AppLocalizations &l) { return l.mvSubmitNotSentBody(u"timeout"_s); },
            u"timeout\n\nThe network was unstable and we retried a few times. Your message is still here — please wait a moment and tap \"Send to support\" again."_s },
        { "mvSubmitRetrying", [](const AppLocalizations &l) { return l.mvSubmitRetrying(2, 3); },
            u"Network unstable, retrying (2/3)…"_s },
        { "mvVersionBuildWith", [](const AppLocalizations &l) { return l.mvVersionBuildWith(u"1.2.3"_s, u"45"_s); },
            u"Version: 1.2.3+45"_s },
        { "emptyTip", [](const AppLocalizations &l) { return l.emptyTip(u"Profile"_s); },
            u"Profile cannot be empty"_s },
        { "numberTip", [](const AppLocalizations &l) { return l.numberTip(u"Profile"_s); },
            u"Profile must be a number"_s },
        { "portTip", [](const AppLocalizations &l) { return l.portTip(u"Profile"_s); },
            u"Profile must be between 1024 and 49151"_s },
        { "locationPermissionGuide",
            [](const AppLocalizations &l) { return l.locationPermissionGuide(u"美沃 melvora"_s); },
            u"1. Open System Settings > Privacy & Security\n2. Choose Location Services\n3. Find and check 美沃 melvora in the right list\n\nAfter completing the setup, return to the app and use it normally. Thank you for your cooperation."_s },
        { "deleteTip", [](const AppLocalizations &l) { return l.deleteTip(u"Profile"_s); },
            u"Are you sure you want to delete the current Profile?"_s },
        { "existsTip", [](const AppLocalizations &l) { return l.existsTip(u"Profile"_s); },
            u"Current Profile already exists"_s },
        { "mvCurrentNodeWith", [](const AppLocalizations &l) { return l.mvCurrentNodeWith(u"US-LA-01"_s); },
            u"Now: US-LA-01"_s },
        { "mvBuyNowWith", [](const AppLocalizations &l) { return l.mvBuyNowWith(u"¥9.90"_s); }, u"Buy now ¥9.90"_s },
        { "mvDurationWith", [](const AppLocalizations &l) { return l.mvDurationWith(u"1 month"_s); },
            u"Duration 1 month"_s },
        { "mvLoadFailedWith", [](const AppLocalizations &l) { return l.mvLoadFailedWith(u"timeout"_s); },
            u"Loading failed: timeout"_s },
        { "mvNBillingCycles", [](const AppLocalizations &l) { return l.mvNBillingCycles(2); },
            u"2 billing cycles available"_s },
        { "mvPendingOrderBody", [](const AppLocalizations &l) { return l.mvPendingOrderBody(u"Pro"_s, u"¥12.00"_s); },
            u"\"Pro\" (¥12.00) hasn't been paid yet. You can pay it now, or cancel it and place a new order."_s },
        { "mvSpeedLimitNMbps", [](const AppLocalizations &l) { return l.mvSpeedLimitNMbps(300); },
            u"Speed limit 300 Mbps"_s },
        { "mvTrafficNGb", [](const AppLocalizations &l) { return l.mvTrafficNGb(100); }, u"Data 100 GB"_s },
        { "mvCheckoutAvailable", [](const AppLocalizations &l) { return l.mvCheckoutAvailable(u"100 GB"_s); },
            u"Estimated data after activation 100 GB"_s },
        { "mvCheckoutBalanceApplied", [](const AppLocalizations &l) { return l.mvCheckoutBalanceApplied(u"¥12.00"_s); },
            u"Balance applied ¥12.00"_s },
        { "mvCheckoutExpiry", [](const AppLocalizations &l) { return l.mvCheckoutExpiry(u"2025-01-31"_s); },
            u"Estimated expiry after activation 2025-01-31"_s },
        { "mvCurrentBalanceWith", [](const AppLocalizations &l) { return l.mvCurrentBalanceWith(u"¥12.00"_s); },
            u"Current balance: ¥12.00"_s },
        { "mvV1ChannelTotal", [](const AppLocalizations &l) { return l.mvV1ChannelTotal(u"200 GB"_s, u"¥0.30"_s); },
            u"Total 200 GB, including fee ¥0.30"_s },
        { "mvCurrentPlanWith", [](const AppLocalizations &l) { return l.mvCurrentPlanWith(u"Pro Plus"_s); },
            u"Current plan: Pro Plus"_s },
        { "mvCancelOrderConfirm", [](const AppLocalizations &l) { return l.mvCancelOrderConfirm(u"Pro"_s); },
            u"Cancel the order \"Pro\"?"_s },
        { "mvOrderNoWith", [](const AppLocalizations &l) { return l.mvOrderNoWith(u"2025013112345"_s); },
            u"Order no.: 2025013112345"_s },
        { "mvAvailableCommissionWith",
            [](const AppLocalizations &l) { return l.mvAvailableCommissionWith(u"¥12.00"_s); },
            u"Available commission: ¥12.00"_s },
        { "mvBelowMinWithdrawWith", [](const AppLocalizations &l) { return l.mvBelowMinWithdrawWith(u"¥12.00"_s); },
            u"Available commission is below ¥12.00; withdrawal is not available yet"_s },
        { "mvCommissionRateWith", [](const AppLocalizations &l) { return l.mvCommissionRateWith(20); },
            u"Commission = 20% of what your friend pays for their first regular plan."_s },
        { "mvCopiedSuffix", [](const AppLocalizations &l) { return l.mvCopiedSuffix(u"Profile"_s); },
            u"Profile copied"_s },
        { "mvMinWithdrawWith", [](const AppLocalizations &l) { return l.mvMinWithdrawWith(u"¥12.00"_s); },
            u"Withdrawals are available from ¥12.00."_s },
        { "mvNPeople", [](const AppLocalizations &l) { return l.mvNPeople(2); }, u"2 people"_s },
        { "mvPendingCommissionWith", [](const AppLocalizations &l) { return l.mvPendingCommissionWith(u"¥12.00"_s); },
            u"¥12.00 pending (available after settlement)"_s },
        { "mvWithdrawSettleWith", [](const AppLocalizations &l) { return l.mvWithdrawSettleWith(20); },
            u"Transfers to balance keep the full amount; withdrawals are settled at 20% of the order amount."_s },
        { "mvTicketNumber", [](const AppLocalizations &l) { return l.mvTicketNumber(1234); }, u"Ticket #1234"_s },
        { "mvDaysLeftWith", [](const AppLocalizations &l) { return l.mvDaysLeftWith(12); }, u"12 days left"_s },
        { "mvOnlineDevicesNoLimitWith", [](const AppLocalizations &l) { return l.mvOnlineDevicesNoLimitWith(2); },
            u"Devices online: 2"_s },
        { "mvOnlineDevicesWith", [](const AppLocalizations &l) { return l.mvOnlineDevicesWith(2, 5); },
            u"Devices online: 2 / 5"_s },
        { "mvUsedOfWith", [](const AppLocalizations &l) { return l.mvUsedOfWith(u"1.5 GB"_s, u"200 GB"_s); },
            u"1.5 GB used of 200 GB"_s },
        { "mvNetworkErrorWith", [](const AppLocalizations &l) { return l.mvNetworkErrorWith(u"timeout"_s); },
            u"Network error: timeout"_s },
        { "mvActivateFailedWith", [](const AppLocalizations &l) { return l.mvActivateFailedWith(u"timeout"_s); },
            u"Activation failed: timeout"_s },
        { "mvOrderFailedWith", [](const AppLocalizations &l) { return l.mvOrderFailedWith(u"timeout"_s); },
            u"Could not place the order: timeout"_s },
        { "mvPaymentStartFailedWith",
            [](const AppLocalizations &l) { return l.mvPaymentStartFailedWith(u"timeout"_s); },
            u"Could not start the payment: timeout"_s },
        { "mvSendFailedWith", [](const AppLocalizations &l) { return l.mvSendFailedWith(u"timeout"_s); },
            u"Sending failed: timeout"_s },
        { "mvSubmitFailedWith", [](const AppLocalizations &l) { return l.mvSubmitFailedWith(u"timeout"_s); },
            u"Submission failed: timeout"_s },
        { "mvFromPrice", [](const AppLocalizations &l) { return l.mvFromPrice(u"¥9.90"_s); }, u"From ¥9.90"_s },
        { "mvNDays", [](const AppLocalizations &l) { return l.mvNDays(2); }, u"2 days"_s },
        { "mvNMonths", [](const AppLocalizations &l) { return l.mvNMonths(2); }, u"2 months"_s },
        { "mvNYears", [](const AppLocalizations &l) { return l.mvNYears(2); }, u"2 years"_s },
        { "mvTrialLowBanner", [](const AppLocalizations &l) { return l.mvTrialLowBanner(u"120 MB"_s); },
            u"Your trial is almost used up (120 MB left). Upgrade now to avoid interruption."_s },
        { "mvVersionNumber", [](const AppLocalizations &l) { return l.mvVersionNumber(u"1.2.3"_s); },
            u"Version: 1.2.3"_s },
        { "mvLocalEnvOkInControl",
            [](const AppLocalizations &l) { return l.mvLocalEnvOkInControl(u"the virtual NIC"_s); },
            u"Local environment is healthy; Melvora is in control via the virtual NIC."_s },
        { "mvLocalPortHeldSuggestChange",
            [](const AppLocalizations &l) { return l.mvLocalPortHeldSuggestChange(u"ClashX"_s); },
            u"The local port is held by ClashX, so the Melvora core may fail to bind — consider switching to another port."_s },
        { "mvTunTakenByOtherVpn", [](const AppLocalizations &l) { return l.mvTunTakenByOtherVpn(u"utun5"_s); },
            u"Melvora is on, but public traffic is going through utun5, not Melvora’s virtual NIC — your nodes and rules are not actually in effect. Quit that app completely, or turn off its network takeover, then reconnect in Melvora."_s },
        { "mvPublicTrafficOnOtherTun",
            [](const AppLocalizations &l) { return l.mvPublicTrafficOnOtherTun(u"utun5"_s); },
            u"Public traffic is going through utun5, which is not Melvora's virtual NIC — "_s },
        { "mvMelvoraInControlWith", [](const AppLocalizations &l) { return l.mvMelvoraInControlWith(u"TUN"_s); },
            u"Melvora in control · TUN"_s },
        { "mvPointsToMelvoraWith",
            [](const AppLocalizations &l) { return l.mvPointsToMelvoraWith(u"127.0.0.1:7890"_s); },
            u"Points to Melvora · 127.0.0.1:7890"_s },
        { "mvSystemProxyPartialWith",
            [](const AppLocalizations &l) { return l.mvSystemProxyPartialWith(u"127.0.0.1:7890"_s); },
            u"Only partially taken over · 127.0.0.1:7890"_s },
        { "mvSystemProxySingleSlot",
            [](const AppLocalizations &l) { return l.mvSystemProxySingleSlot(u"127.0.0.1:7890"_s, 7890); },
            u"A machine has only one system proxy setting and the last writer wins — right now it points to 127.0.0.1:7890, not Melvora's 7890."_s },
        { "mvTakenByOtherAppWith",
            [](const AppLocalizations &l) { return l.mvTakenByOtherAppWith(u"127.0.0.1:7890"_s); },
            u"Taken by another app · 127.0.0.1:7890"_s },
        { "mvLocalPortNum", [](const AppLocalizations &l) { return l.mvLocalPortNum(7890); }, u"Local port 7890"_s },
        { "mvMixedPortInUse", [](const AppLocalizations &l) { return l.mvMixedPortInUse(7890); },
            u"Could not connect: local port 7890 is already in use by another program. Quit that program, or pick an "
            u"unused port under Settings \u2192 Network, then connect again."_s },
        { "mvPortHeldByOther", [](const AppLocalizations &l) { return l.mvPortHeldByOther(u"ClashX"_s, 7890); },
            u"ClashX is holding 7890, so the Melvora core cannot bind — this is exactly the \"shows connected but no internet\""_s },
        { "mvTakenByOtherProcessWith",
            [](const AppLocalizations &l) { return l.mvTakenByOtherProcessWith(u"ClashX"_s); },
            u"Occupied by another process · ClashX"_s },
        { "mvFeedbackBodyWith",
            [](const AppLocalizations &l) { return l.mvFeedbackBodyWith(u"It fails"_s, u"os=macOS"_s); },
            u"It fails\n\n=== Diagnostics (attached automatically) ===\nos=macOS"_s },
        { "mvCustomNodesAdded", [](const AppLocalizations &l) { return l.mvCustomNodesAdded(2); },
            u"Added 2 node(s). Pick them in \"全局线路·总开关\", \"AI·金融·住宅\" or \"全部节点·手动\""_s },
        { "mvCustomNodesFailed", [](const AppLocalizations &l) { return l.mvCustomNodesFailed(2); },
            u"2 line(s) not recognized; check the link is complete"_s },
        { "mvCustomNodesTooDeep", [](const AppLocalizations &l) { return l.mvCustomNodesTooDeep(16); },
            u"A node nests more than 16 levels deep"_s },
        { "mvCustomNodesTooLarge", [](const AppLocalizations &l) { return l.mvCustomNodesTooLarge(64); },
            u"A node is larger than 64 KB"_s },
        { "mvCustomNodesBadPort", [](const AppLocalizations &l) { return l.mvCustomNodesBadPort(u"99999"_s); },
            u"Port \"99999\" is not a number from 1 to 65535"_s },
        { "mvCustomNodesSsPlugin", [](const AppLocalizations &l) { return l.mvCustomNodesSsPlugin(u"obfs-local"_s); },
            u"Shadowsocks plugin \"obfs-local\" is not supported"_s },
        { "mvTourStepOf", [](const AppLocalizations &l) { return l.mvTourStepOf(4, 3); }, u"Step 4 of 3"_s },
        { "mvTapToDisconnectWith", [](const AppLocalizations &l) { return l.mvTapToDisconnectWith(u"1.2 MB/s"_s); },
            u"Tap to disconnect  ·  1.2 MB/s"_s },
        { "mvGlobalBannerRate", [](const AppLocalizations &l) { return l.mvGlobalBannerRate(3); },
            u"Current route is 3x, so domestic sites are also billed at 3x."_s },
        { "mvSystemProxyCompat", [](const AppLocalizations &l) { return l.mvSystemProxyCompat(u"Profile"_s); },
            u"Profile"_s },
        { "mvTunDeviceWide", [](const AppLocalizations &l) { return l.mvTunDeviceWide(u"Profile"_s); },
            u"Enhanced mode (Profile)"_s },
        { "nullTip", [](const AppLocalizations &l) { return l.nullTip(u"Profile"_s); }, u"No Profile yet"_s },
        { "details", [](const AppLocalizations &l) { return l.details(u"Profile"_s); }, u"Profile details"_s },
        { "mvCopiedLogsToClipboard", [](const AppLocalizations &l) { return l.mvCopiedLogsToClipboard(2); },
            u"Copied 2 log lines to clipboard"_s },
        { "urlTip", [](const AppLocalizations &l) { return l.urlTip(u"Profile"_s); }, u"Profile must be a url"_s },
        { "deleteMultipTip", [](const AppLocalizations &l) { return l.deleteMultipTip(u"Profile"_s); },
            u"Are you sure you want to delete the selected Profile?"_s },
        { "invalidPolicy", [](const AppLocalizations &l) { return l.invalidPolicy(u"HK-01"_s); },
            u"HK-01 is an invalid policy"_s },
        { "invalidSubRule", [](const AppLocalizations &l) { return l.invalidSubRule(u"HK-01"_s); },
            u"HK-01 is an invalid SUB_RULE"_s },
        { "invalidProxy", [](const AppLocalizations &l) { return l.invalidProxy(u"HK-01"_s); },
            u"HK-01 is an invalid proxy"_s },
        { "invalidProxyProvider", [](const AppLocalizations &l) { return l.invalidProxyProvider(u"HK-01"_s); },
            u"HK-01 is an invalid proxy provider"_s },
        { "mvCurrentVersionWith", [](const AppLocalizations &l) { return l.mvCurrentVersionWith(u"1.2.3"_s); },
            u"Version 1.2.3"_s },
        { "mvNewVersionAvailable", [](const AppLocalizations &l) { return l.mvNewVersionAvailable(u"1.2.3"_s); },
            u"Version 1.2.3 available"_s },
        { "daysAgo", [](const AppLocalizations &l) { return l.daysAgo(2); }, u"2 days ago"_s },
        { "hoursAgo", [](const AppLocalizations &l) { return l.hoursAgo(2); }, u"2 hours ago"_s },
        { "restoreSkippedItems", [](const AppLocalizations &l) { return l.restoreSkippedItems(2); },
            u"2 items in the backup were skipped; see the log for details"_s },
        { "minutesAgo", [](const AppLocalizations &l) { return l.minutesAgo(2); }, u"2 minutes ago"_s },
        { "monthsAgo", [](const AppLocalizations &l) { return l.monthsAgo(2); }, u"2 months ago"_s },
        { "nSeconds", [](const AppLocalizations &l) { return l.nSeconds(30); }, u"30 Seconds"_s },
        { "yearsAgo", [](const AppLocalizations &l) { return l.yearsAgo(2); }, u"2 years ago"_s },
        { "mvKeptSystemProxyCarrying",
            [](const AppLocalizations &l) { return l.mvKeptSystemProxyCarrying(u"timeout"_s); },
            u"timeout; traffic is still carried by System proxy."_s },
        { "mvOtherProxyBlocksBody",
            [](const AppLocalizations &l) { return l.mvOtherProxyBlocksBody(u"Shadowrocket"_s); },
            u"Shadowrocket is using the network. Two proxy apps running at the same time fight over the network, so Melvora may fail to connect or keep dropping.\nQuit Shadowrocket completely: find its icon in the system tray at the bottom-right (the menu bar on Mac), right-click it and choose Quit. Closing the window is not enough. If you can't find it, open Shadowrocket again, then quit it this way. Then tap Connect again."_s },
        { "mvOtherProxyBlocksTitle",
            [](const AppLocalizations &l) { return l.mvOtherProxyBlocksTitle(u"Shadowrocket"_s); },
            u"Please quit Shadowrocket first"_s },
        { "mvOtherProxyRunningCloseFirst",
            [](const AppLocalizations &l) { return l.mvOtherProxyRunningCloseFirst(u"Shadowrocket"_s); },
            u"Another proxy is running (Shadowrocket). Close it before connecting Melvora."_s },
        { "mvOtherProxyRunningSkipTun",
            [](const AppLocalizations &l) { return l.mvOtherProxyRunningSkipTun(u"Shadowrocket"_s); },
            u"Another proxy is running (Shadowrocket). Melvora's TUN will stay off this time."_s },
        { "mvOtherVpnBlocksBody", [](const AppLocalizations &l) { return l.mvOtherVpnBlocksBody(u"Shadowrocket"_s); },
            u"Shadowrocket's VPN is using the network. Two proxy apps running at the same time fight over the network, so Melvora may fail to connect or keep dropping.\nOpen Shadowrocket and switch its VPN off. Quitting the app does not turn the VPN off. You can also disconnect it in System Settings → VPN. Then tap Connect again."_s },
        { "mvOtherVpnBlocksTitle", [](const AppLocalizations &l) { return l.mvOtherVpnBlocksTitle(u"Shadowrocket"_s); },
            u"Please turn off Shadowrocket's VPN first"_s },
        { "mvOtherVpnWhileConnected",
            [](const AppLocalizations &l) { return l.mvOtherVpnWhileConnected(u"Shadowrocket"_s); },
            u"\"Shadowrocket\" VPN is also on. Your traffic may be going through it instead of Melvora. Open Shadowrocket and turn its VPN switch off (quitting the app is not enough)."_s },
        { "mvTempEnabledSystemProxy",
            [](const AppLocalizations &l) { return l.mvTempEnabledSystemProxy(u"timeout"_s); },
            u"timeout; System proxy has been turned on temporarily to keep you online."_s },
        { "mvWebLoginAlready", [](const AppLocalizations &l) { return l.mvWebLoginAlready(u"a@b.c"_s); },
            u"The app is already signed in as a@b.c"_s },
        { "mvWebLoginConfirm", [](const AppLocalizations &l) { return l.mvWebLoginConfirm(u"a@b.c"_s); },
            u"The website account a@b.c wants to sign in to the Melvora app.\nContinue only if you just tapped “Sign in to app” on the website."_s },
        { "mvWebLoginConfirmSwitch", [](const AppLocalizations &l) { return l.mvWebLoginConfirmSwitch(u"a@b.c"_s); },
            u"The website account a@b.c wants to sign in to the Melvora app. The account currently signed in will be signed out.\nContinue only if you just tapped “Sign in to app” on the website."_s },
        { "mvWebLoginDone", [](const AppLocalizations &l) { return l.mvWebLoginDone(u"a@b.c"_s); },
            u"Signed in as a@b.c"_s },

    };

} // namespace

// Compares the loaded catalog with en.json in both directions. Equal sizes together with a
// successful find for each key in the file leave no room for an extra entry in the catalog.
// Messages with parameters are checked for presence alone, since their texts need arguments and
// are covered by ParameterMessage.
TEST(EnglishCatalog, EverySimpleTextComesThroughAsStored)
{
    // Called for its effect on Messages; the returned accessors are not needed.
    loadLanguage(u"en"_s);
    const MessageLookup *english = Messages::registeredCatalog(u"en"_s);
    // Has to be an ASSERT, because the pointer is dereferenced right after it.
    ASSERT_NE(english, nullptr);
    // The named copy keeps the JSON alive during the loop. Calling items() on the temporary inside
    // the for statement would leave the loop with a dangling reference under the rules before
    // C++23.
    const auto data = englishCatalogJson();
    // A mismatch does not end the test, so the loop can still name the first key that is missing.
    EXPECT_EQ(english->size(), qsizetype(data.size()));
    for (const auto &[key, value] : data.items()) {
        const QString name = QString::fromStdString(key);
        ASSERT_NE(english->find(name), nullptr) << key;
        if (value.is_string()) {
            // The stored text is decoded from UTF-8 and compared whole, so a lost trailing space
            // or a changed quotation mark counts as a difference.
            EXPECT_EQ(Messages::lookupComputed(name), QString::fromStdString(value.get<std::string>())) << key;
        }
    }
}

// Keeps kParameterMessages complete. The comparison works both ways: a message with parameters
// added to en.json fails until it has a row, and a row whose message was removed or turned into
// plain text fails as well.
TEST(EnglishCatalog, TheTableCoversEveryMessageWithParameters)
{
    std::set<std::string> withParams;
    const auto data = englishCatalogJson();
    for (const auto &[key, value] : data.items()) {
        // An object value marks a message with parameters; a plain string is a message without
        // them. Plural messages are objects too, so they also need a row.
        if (value.is_object())
            withParams.insert(key);
    }
    // Storing std::string makes the comparison go by the text of the keys, not by the addresses
    // held in the rows. A repeated key would collapse into one element and go unnoticed in this
    // set, but it would collide in the test names generated further down.
    std::set<std::string> covered;
    for (const auto &c : kParameterMessages)
        covered.insert(c.key);
    EXPECT_EQ(covered, withParams);
}

// "en" evaluates the catalog's own functions; "fr" has no catalog, so the
// accessors' built-in English texts answer.
class ParameterMessage : public testing::TestWithParam<std::tuple<MessageCase, const char *>>
{
};

// Runs one row against one language. As both languages share the expected text, a failure under
// "en" alone points to the catalog, and a failure under "fr" alone points to the text built into
// the accessor.
TEST_P(ParameterMessage, GivesTheExactEnglishText)
{
    // The names refer into the tuple held by GoogleTest, so the row is not copied again for the
    // test body.
    const auto &[message, language] = GetParam();
    const AppLocalizations l10n = loadLanguage(QString::fromLatin1(language));
    EXPECT_EQ(message.call(l10n), message.expected);
}

// Combine pairs every row with both languages, so a new row in the table brings two tests without
// further changes.
INSTANTIATE_TEST_SUITE_P(All, ParameterMessage,
    testing::Combine(testing::ValuesIn(kParameterMessages), testing::Values("en", "fr")), [](const auto &testCase) {
        // Builds names such as "deleteTip_en" and "deleteTip_fr". GoogleTest requires the names
        // within a suite to be unique and stops the run on a duplicate, so a key may have only one
        // row in the table. The language suffix is what keeps the two runs of a row apart.
        return std::string(std::get<0>(testCase.param).key) + "_" + std::get<1>(testCase.param);
    });

// The parameter is the language tag handed to loadLanguage.
class PluralMessage : public testing::TestWithParam<const char *>
{
};

// The singular text applies to a count of exactly 1, and everything else takes the plural text
// with the number put in. Seven messages are tried, as many as the data test counts with a
// "plural" entry. The table above samples them with counts other than 1, so the singular wording
// is pinned in this test.
TEST_P(PluralMessage, OneHasNoNumberEveryOtherCountIsPlaced)
{
    const AppLocalizations l = loadLanguage(QString::fromLatin1(GetParam()));
    EXPECT_EQ(l.minutesAgo(1), u"1 minute ago"_s);
    // Zero takes the plural form in English, and the number is still shown.
    EXPECT_EQ(l.minutesAgo(0), u"0 minutes ago"_s);
    EXPECT_EQ(l.minutesAgo(2), u"2 minutes ago"_s);
    EXPECT_EQ(l.hoursAgo(1), u"1 hour ago"_s);
    // 21 ends in 1 but is not singular in English. Some languages, Russian among them, group 21
    // with 1, so this catches a plural rule borrowed from such a language.
    EXPECT_EQ(l.hoursAgo(21), u"21 hours ago"_s);
    EXPECT_EQ(l.daysAgo(1), u"1 day ago"_s);
    // 11 is the other count ending in 1 that must keep the plural.
    EXPECT_EQ(l.daysAgo(11), u"11 days ago"_s);
    // The singular changes the verb as well as the noun, "was" against "were", so the two forms
    // are separate sentences and not one sentence with an optional "s".
    EXPECT_EQ(l.restoreSkippedItems(1), u"1 item in the backup was skipped; see the log for details"_s);
    EXPECT_EQ(l.monthsAgo(1), u"1 month ago"_s);
    EXPECT_EQ(l.monthsAgo(3), u"3 months ago"_s);
    EXPECT_EQ(l.yearsAgo(1), u"1 year ago"_s);
    // A count of four digits also shows that no thousands separator is inserted in a plural text.
    EXPECT_EQ(l.yearsAgo(1000), u"1000 years ago"_s);
    // The capital letter belongs to the stored text and differs from the lower-case units above.
    EXPECT_EQ(l.nSeconds(1), u"1 Second"_s);
    EXPECT_EQ(l.nSeconds(0), u"0 Seconds"_s);
}

// No name generator is given, so GoogleTest numbers the cases: a name ending in /0 is "en" and one
// ending in /1 is "fr".
INSTANTIATE_TEST_SUITE_P(Languages, PluralMessage, testing::Values("en", "fr"));

// Argument text must be inserted literally, even when it looks like a placeholder. Profile names,
// error messages and feedback can contain such sequences, and a second pass over text that is
// already filled in would replace parts of them. Both placeholder styles are tried, since the
// catalog and the built-in texts are separate sources.
TEST(EnglishCatalog, ArgumentsArePlacedInOnePass)
{
    for (const char *language : { "en", "fr" }) {
        // Both languages run in one test body, so the trace adds the language to a failure
        // message.
        SCOPED_TRACE(language);
        const AppLocalizations l = loadLanguage(QString::fromLatin1(language));
        // Chained QString::arg calls would fail this case. With the pattern "%1 used of %2", the
        // first call gives "%2 used of %2", and the second then replaces both marks and gives "{0}
        // used of {0}".
        EXPECT_EQ(l.mvUsedOfWith(u"%2"_s, u"{0}"_s), u"%2 used of {0}"_s);
        // The first argument looks like a reference to the second one, and the second like a
        // reference to the first, so substitution in either order is caught if it scans inserted
        // text again.
        EXPECT_EQ(l.mvLastUpdatedWith(u"{1}"_s, u"%1"_s), u"Last updated · {1} %1"_s);
        // Named placeholders follow the same rule: an argument that spells one is shown as it
        // stands.
        EXPECT_EQ(l.deleteTip(u"{label}"_s), u"Are you sure you want to delete the current {label}?"_s);
        // The first argument contains two placeholder look-alikes and lands ahead of the fixed
        // heading, while the second is shaped like a named placeholder and lands after it.
        EXPECT_EQ(l.mvFeedbackBodyWith(u"%1 {1}"_s, u"{message}"_s),
            u"%1 {1}\n\n=== Diagnostics (attached automatically) ===\n{message}"_s);
        // The English text of this message is nothing but its argument, so what goes in has to
        // come out unchanged.
        EXPECT_EQ(l.mvSystemProxyCompat(u"%1"_s), u"%1"_s);
        // A null string is placed as empty text. The space after the colon belongs to the message
        // and stays.
        EXPECT_EQ(l.mvNetworkErrorWith(QString()), u"Network error: "_s);
    }
}

// Integers appear as plain digits with an optional minus sign, whatever the language. Ports,
// ticket numbers and counts would be misread or fail to match elsewhere if a locale put separators
// into them.
TEST(EnglishCatalog, WholeNumbersHaveNoGrouping)
{
    for (const char *language : { "en", "fr" }) {
        SCOPED_TRACE(language);
        const AppLocalizations l = loadLanguage(QString::fromLatin1(language));
        // Locale-aware formatting would give "1,234,567" in English and use another separator in
        // French.
        EXPECT_EQ(l.mvCopiedLogsToClipboard(1234567), u"Copied 1234567 log lines to clipboard"_s);
        // There is no range check on the way: a value that is no valid port is still printed as
        // given.
        EXPECT_EQ(l.mvLocalPortNum(-1), u"Local port -1"_s);
        // The value is 2^53 + 1, the first whole number a double cannot hold; going through one
        // would print 9007199254740992. It also exceeds 32 bits, so the argument has to stay a
        // 64-bit integer from the call to the text.
        EXPECT_EQ(l.mvTicketNumber(9007199254740993), u"Ticket #9007199254740993"_s);
        // A negative count takes the plural form, since just 1 is singular.
        EXPECT_EQ(l.minutesAgo(-2), u"-2 minutes ago"_s);
    }
}

// These keys are among those the Japanese and Russian catalogs lack.
TEST(EnglishCatalog, AKeyMissingFromALanguageFallsBackToEnglish)
{
    // Two routes to English are covered. "ja" and "ru" have catalogs that lack these keys, while
    // "fr" has no catalog at all. Once one of these messages is translated into Japanese or
    // Russian, its assertion fails for that language and needs another key that is still
    // untranslated.
    for (const char *language : { "ja", "ru", "fr" }) {
        SCOPED_TRACE(language);
        const AppLocalizations l = loadLanguage(QString::fromLatin1(language));
        // The arguments have to reach the fallback text too, in the right order: 2 is the attempt
        // and 3 the total.
        EXPECT_EQ(l.mvSubmitRetrying(2, 3), u"Network unstable, retrying (2/3)…"_s);
        EXPECT_EQ(l.mvTourStepOf(1, 5), u"Step 1 of 5"_s);
        EXPECT_EQ(l.mvSubmitNotSentBody(u"Timed out"_s),
            u"Timed out\n\nThe network was unstable and we retried a few times. Your message is still here — "
            u"please wait a moment and tap \"Send to support\" again."_s);
        // A message without parameters falls back in the same way, so the fallback is not limited
        // to texts that take arguments.
        EXPECT_EQ(l.mvNavHome(), u"Home"_s);
    }
}

// A key that the app puts together at run time, paired with its English text. With no accessor
// call to check, such a key is looked up by its string, and a misspelling would show up on screen
// instead of failing to compile.
struct ComputedKey
{
    // Doubles as the test name, so it may hold just letters, digits and underscores.
    const char *key;
    // UTF-16 matches QString's own encoding. The pointer must lead to a terminated string, because
    // fromUtf16 is called without a length; the literals used below fulfil that.
    const char16_t *text;
};

// The two tests on this fixture run the same keys with and without a catalog.
class ComputedKeyFamily : public testing::TestWithParam<ComputedKey>
{
};

// The key must exist in the English catalog under exactly this spelling and give this text, so
// renaming it in en.json fails the matching case.
TEST_P(ComputedKeyFamily, ResolvesInEnglish)
{
    // The lookup takes no localizations object and depends on the state that loading leaves in
    // Messages.
    loadLanguage(u"en"_s);
    const auto &[key, text] = GetParam();
    EXPECT_EQ(Messages::lookupComputed(QString::fromLatin1(key)), QString::fromUtf16(text));
}

// A lookup by string has no built-in English to fall back on, unlike the accessors, which answer
// in English under "fr". The key itself comes back, so the result is never an empty label.
TEST_P(ComputedKeyFamily, ShowsTheKeyWithoutACatalog)
{
    loadLanguage(u"fr"_s);
    const QString key = QString::fromLatin1(GetParam().key);
    EXPECT_EQ(Messages::lookupComputed(key), key);
}

// Every row feeds both tests above, and its key alone is the test name. Listing a key a second
// time, even under another group, would therefore produce a duplicate name, which GoogleTest
// rejects.
INSTANTIATE_TEST_SUITE_P(Families, ComputedKeyFamily,
    testing::Values(
        // hot-key actions
        ComputedKey { "action_start", u"Start/Stop" }, ComputedKey { "action_view", u"Show/Hide" },
        ComputedKey { "action_mode", u"Switch mode" }, ComputedKey { "action_proxy", u"System proxy" },
        ComputedKey { "action_tun", u"TUN" },
        // restore strategies
        ComputedKey { "restoreStrategy_compatible", u"Compatible" },
        ComputedKey { "restoreStrategy_override", u"Override" },
        // theme variants
        ComputedKey { "tonalSpotScheme", u"TonalSpot" }, ComputedKey { "fidelityScheme", u"Fidelity" },
        ComputedKey { "monochromeScheme", u"Monochrome" }, ComputedKey { "neutralScheme", u"Neutral" },
        ComputedKey { "vibrantScheme", u"Vibrant" }, ComputedKey { "expressiveScheme", u"Expressive" },
        ComputedKey { "contentScheme", u"Content" }, ComputedKey { "rainbowScheme", u"Rainbow" },
        ComputedKey { "fruitSaladScheme", u"FruitSalad" },
        // outbound modes
        ComputedKey { "rule", u"Rule" }, ComputedKey { "global", u"All via proxy" },
        ComputedKey { "direct", u"Direct" },
        // page labels and descriptions
        ComputedKey { "dashboard", u"Home" }, ComputedKey { "shop", u"Buy Plan" },
        ComputedKey { "detection", u"Network check" }, ComputedKey { "proxies", u"Routes" },
        ComputedKey { "support", u"Live chat" }, ComputedKey { "profiles", u"My subscription" },
        ComputedKey { "tools", u"Account & settings" }, ComputedKey { "logs", u"Logs" },
        ComputedKey { "requests", u"Requests" }, ComputedKey { "resources", u"Resources" },
        ComputedKey { "connections", u"Connections" }, ComputedKey { "requestsDesc", u"View recently request records" },
        ComputedKey { "connectionsDesc", u"View current connections data" },
        ComputedKey { "resourcesDesc", u"External resource related info" },
        ComputedKey { "logsDesc", u"Log capture records" },
        // proxy card sizes and layouts
        ComputedKey { "expand", u"Standard" }, ComputedKey { "shrink", u"Shrink" }, ComputedKey { "min", u"Min" },
        ComputedKey { "tab", u"Tab" }, ComputedKey { "list", u"List" }),
    [](const auto &testCase) { return std::string(testCase.param.key); });

// Separates a missing key from a missing catalog. English is loaded, and still the lookup returns
// its input for keys the catalog does not hold, including ones with a familiar shape but an
// unknown ending, such as "action_unknown".
TEST(EnglishCatalog, ABuiltKeyTheCatalogLacksShowsItself)
{
    loadLanguage(u"en"_s);
    // Language names have no key: the language setting shows the tag.
    for (const QString &key : { u"zh_CN"_s, u"zh_Hant"_s, u"ja"_s, u"action_unknown"_s, u"mysteryScheme"_s })
        EXPECT_EQ(Messages::lookupComputed(key), key);
    // A built key naming a message with parameters gives the key, not a failure.
    EXPECT_EQ(Messages::lookupComputed(u"deleteTip"_s), u"deleteTip"_s);
}

// Pins texts whose edges or special characters are easily lost when a catalog is edited or
// converted: spaces at either end, line breaks, quotation marks, emoji and full-width punctuation.
// Several of them are fragments that stop in mid-sentence, where a trimmed space would run two
// words together.
TEST(EnglishCatalog, TextsKeepTheirSpacingAndCharacters)
{
    const AppLocalizations l = loadLanguage(u"en"_s);
    // The space in front is part of the message, as it is in the next text with its middle dot.
    EXPECT_EQ(l.entries(), u" entries"_s);
    EXPECT_EQ(l.mvOnlineDevicesFullShort(), u" · full"_s);
    // The text breaks off after "banking / ", and the space at its end has to survive.
    EXPECT_EQ(l.mvGlobalModeDialog1(),
        u"In global mode all traffic uses the single route you picked under \"Routes\", instead of splitting "
        u"by AI / banking / "_s);
    // Checking the ending is enough to catch trimming, and it leaves the rest of these long texts
    // free to change without touching the test.
    EXPECT_TRUE(l.mvGlobalModeDialog2().endsWith(u"multiplier.\n\n"_s));
    EXPECT_TRUE(l.mvGlobalModeDialog3().endsWith(u"For a US residential IP, "_s));
    // There are two spaces on each side of the dot, which any collapsing of repeated spaces would
    // reduce to one.
    EXPECT_EQ(l.mvTapToDisconnectWith(u"3 KB/s"_s), u"Tap to disconnect  ·  3 KB/s"_s);
    EXPECT_TRUE(l.mvPublicTrafficOnOtherTun(u"utun4"_s).endsWith(u"— "_s));
    // The closing quotation mark is the last character, so the check also shows that escaped
    // quotes in the JSON come out as plain ones.
    EXPECT_TRUE(l.mvPortHeldByOther(u"x"_s, 1).endsWith(u"\"shows connected but no internet\""_s));
    // The curly quotes are written as escapes so that they are not mistaken for the straight ones
    // used elsewhere in this test.
    EXPECT_EQ(l.mvWebLoginExpired(),
        u"This sign-in link has expired (valid for 60 seconds). Go back to the website and tap "
        u"\u201cSign in to app\u201d again."_s);
    // The emoji lies outside the 16-bit range and takes two QChar units, so this also covers the
    // conversion of surrogate pairs.
    EXPECT_EQ(l.mvCustomNodesNote(),
        u"Only active while advanced features are on. Names get a \"🧪 自定义·\" prefix and never join any "
        u"auto-selected route."_s);
    EXPECT_EQ(l.mvAboutTagline(),
        u"Melvora · US residential IP proxy\nStable access to ChatGPT, Claude, OKX and other global services"_s);
    EXPECT_EQ(
        l.mvNoTicketsHint(), u"No tickets yet\nHaving a problem? Submit it under \"Report an issue / upload logs\""_s);
    EXPECT_EQ(
        l.mvDirectModeSummary(), u"⚠️ Direct · not accelerated, traffic does not use any node (not private)"_s);
    // The colon is the full-width character, not the ASCII one, and no space follows it.
    EXPECT_EQ(l.connectivity(), u"Connectivity："_s);
    // Two separate messages share one wording. Comparing them with each other and then one with
    // the literal pins both.
    EXPECT_EQ(l.mvSignIn(), l.mvGoSignIn());
    EXPECT_EQ(l.mvSignIn(), u"Sign in"_s);
    // The two messages have to stay equal, but their wording is not fixed by this line, so they
    // can be reworded together.
    EXPECT_EQ(l.mvSendFailedRetry(), l.mvSendFailedRetryComma());
    // The argument mixes Chinese and Latin characters and sits in the middle of a text with
    // several line breaks, all of which must be kept.
    EXPECT_EQ(l.locationPermissionGuide(u"美沃 melvora"_s),
        u"1. Open System Settings > Privacy & Security\n2. Choose Location Services\n3. Find and check "
        u"美沃 melvora in the right list\n\nAfter completing the setup, return to the app and use it normally. "
        u"Thank you for your cooperation."_s);
}
