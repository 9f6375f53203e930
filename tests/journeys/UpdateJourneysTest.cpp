// Updates and route loading as the user meets them: the side bar's check
// leads to the update sheet and a verified download (a tampered one is
// refused for what it is); a service profile whose
// routes do not load shows the notice with its reload.

#include <QAbstractButton>
#include <QCryptographicHash>
#include <QFile>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "DemoPanel.h"
#include "JourneyClient.h"
#include "controls/TextLabel.h"
#include "l10n/AppLocalizations.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace
{
    // The text of the shown label named `name`, or an empty string without one. The waits can thus
    // poll before the label exists, and the failure messages can use it at any time.
    QString labelText(const JourneyClient &client, const QString &name)
    {
        auto *label = client.findShown<material::TextLabel>(name);
        return label ? label->text() : QString();
    }

    // The panel offers a newer version, and the client is followed from the side bar to the
    // finished file. The journey ends at the message that installing needs macOS, so nothing is
    // installed here.
    TEST(UpdateJourneys, checkForUpdatesOpensTheSheetAndVerifiesTheDownload)
    {
        JourneySteps steps("update");
        DemoPanel &panel = JourneyWorld::panel();
        panel.setOfferedVersion(u"99.0.0"_s);
        // The service moves its download page; the version document says where.
        const Json publishedConfig = panel.appConfig();
        // Only the copy is edited: the other fields stay as published, and `publishedConfig`
        // remains unchanged for putting back later.
        Json movedPage = publishedConfig;
        movedPage["hosts"]["download_page"] = "https://download.melvora.com/desktop/";
        // The moved page is set before the client starts, so the client cannot have read the old
        // address first.
        panel.setAppConfig(movedPage);
        // The panel is shared and outlives this test. The guard also runs when an assertion
        // returns early, and because it is declared before the machine and the client, it runs
        // after both are destroyed.
        const auto restore = qScopeGuard([&panel, publishedConfig] {
            panel.setOfferedVersion(std::nullopt);
            panel.setAppConfig(publishedConfig);
        });
        JourneyMachine machine;
        JourneyClient client(machine);
        ASSERT_NO_FATAL_FAILURE(client.start());
        JOURNEY_STEP(steps, "sign in and wait for the import");
        ASSERT_NO_FATAL_FAILURE(client.signInAndAwaitImport());
        const AppLocalizations texts = AppLocalizations::current();

        JOURNEY_STEP(steps, "side bar: check for updates");
        ASSERT_NO_FATAL_FAILURE(client.click(u"updateCheckLink"_s));
        EXPECT_TRUE(TestWait::until([&] { return client.dialogTitle() == texts.discoverNewVersion(); }))
            << "the dialog shown is " << client.dialogTitle().toStdString();
        ASSERT_NO_FATAL_FAILURE(client.answerDialog(texts.goDownload()));

        JOURNEY_STEP(steps, "the update sheet downloads and verifies");
        ASSERT_TRUE(client.shown(u"macUpdateSheet"_s));
        EXPECT_EQ(labelText(client, u"updateVersionLabel"_s), texts.mvVersionNumber(u"99.0.0"_s));
        // The sheet's title changes as the download goes on, so the test waits for the final one.
        // On failure, the title and message together show where it stopped.
        EXPECT_TRUE(TestWait::until([&] {
            return labelText(client, u"updateTitleLabel"_s) == texts.mvUpdateVerified();
        })) << "the sheet reads "
            << labelText(client, u"updateTitleLabel"_s).toStdString() << ": "
            << labelText(client, u"updateMessageLabel"_s).toStdString();
        EXPECT_TRUE(TestWait::until(
            [&] { return labelText(client, u"updateMessageLabel"_s) == texts.mvUpdateInstallNeedsMacOs(); }));
        JOURNEY_STEP(steps, "the sheet's download page is the one the service published");
        ASSERT_NO_FATAL_FAILURE(client.click(u"updateDownloadPageButton"_s));
        // last() must not be called on an empty list, so this check has to end the test first.
        ASSERT_FALSE(machine.links.opened.isEmpty());
        EXPECT_EQ(machine.links.opened.last(), QUrl(u"https://download.melvora.com/desktop/"_s));

        JOURNEY_STEP(steps, "the verified file lies in the updates folder");
        QFile file(client.homeDir() + u"/updates/melvora-update.dmg"_s);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // The file is hashed here again, so the result does not rest on the client's own verdict.
        // toHex() writes lowercase digits, and the expected sum has to be written the same way.
        EXPECT_EQ(QString::fromLatin1(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex()),
            DemoPanel::updateSha256());
        // The partial file must be gone, so that only the finished name is left after a verified
        // download.
        EXPECT_FALSE(QFile::exists(client.homeDir() + u"/updates/melvora-update.dmg.part"_s));
        // The line is matched with its numbers: an update file of another size, or a download that
        // needed a second attempt, would fail this check.
        EXPECT_TRUE(
            client.loggedLineContaining(u"[update] verified ok: 1572864 bytes, sha256 ok after 1 attempt(s)"_s));
    }

    // The same path as in the verified download, but the panel serves a file that does not match
    // its checksum. The sheet has to give that as the reason, and the file must not appear under
    // its final name.
    TEST(UpdateJourneys, aTamperedUpdateIsRefusedForWhatItIsNotForTheNetwork)
    {
        JourneySteps steps("tampered update");
        DemoPanel &panel = JourneyWorld::panel();
        panel.setOfferedVersion(u"99.0.0"_s);
        panel.setUpdateTampered(true);
        // Both settings are undone together; a tampered update left on the shared panel would
        // spoil the download in another test.
        const auto restore = qScopeGuard([&panel] {
            panel.setOfferedVersion(std::nullopt);
            panel.setUpdateTampered(false);
        });
        JourneyMachine machine;
        JourneyClient client(machine);
        ASSERT_NO_FATAL_FAILURE(client.start());
        ASSERT_NO_FATAL_FAILURE(client.signInAndAwaitImport());
        const AppLocalizations texts = AppLocalizations::current();

        JOURNEY_STEP(steps, "side bar: check for updates, download");
        ASSERT_NO_FATAL_FAILURE(client.click(u"updateCheckLink"_s));
        ASSERT_TRUE(TestWait::until([&] { return client.dialogTitle() == texts.discoverNewVersion(); }));
        ASSERT_NO_FATAL_FAILURE(client.answerDialog(texts.goDownload()));

        JOURNEY_STEP(steps, "the sheet names the checksum, not an unstable network");
        ASSERT_TRUE(client.shown(u"macUpdateSheet"_s));
        // The mismatch can be known only once the whole file has arrived. This wait has its own
        // limit of 60 s instead of the default one.
        EXPECT_TRUE(TestWait::until(
            [&] { return labelText(client, u"updateMessageLabel"_s) == texts.mvUpdateChecksumMismatch(); }, 60s))
            << "the sheet reads " << labelText(client, u"updateTitleLabel"_s).toStdString() << ": "
            << labelText(client, u"updateMessageLabel"_s).toStdString();
        // The sheet's message depends on the language, while the log names the status itself, so
        // this pins down the cause a second way.
        EXPECT_TRUE(client.loggedLineContaining(u"lastFailure: UpdateVerifyStatus.sha256Mismatch"_s));
        // This is the name under which the verified download is expected, so a refused file must
        // not be found there.
        EXPECT_FALSE(QFile::exists(client.homeDir() + u"/updates/melvora-update.dmg"_s));
    }

    // The test follows a profile without routes through three stages: the notice after connecting,
    // a reload that cannot help yet, and an update of the subscription once the panel serves the
    // routes again.
    TEST(UpdateJourneys, routesThatDoNotLoadShowTheNoticeWithReload)
    {
        JourneySteps steps("route load");
        DemoPanel &panel = JourneyWorld::panel();
        // This has to come before sign-in, because the import then already fetches the
        // subscription without its routes.
        panel.setRoutesMissing(true);
        const auto restore = qScopeGuard([&panel] { panel.setRoutesMissing(false); });
        JourneyMachine machine;
        JourneyClient client(machine);
        ASSERT_NO_FATAL_FAILURE(client.start());
        JOURNEY_STEP(steps, "sign in and wait for the import");
        ASSERT_NO_FATAL_FAILURE(client.signInAndAwaitImport());
        const AppLocalizations texts = AppLocalizations::current();

        JOURNEY_STEP(steps, "connect: the core comes up without the profile's routes");
        ASSERT_NO_FATAL_FAILURE(client.click(u"connectCircle"_s));
        // Being connected and having routes are separate matters here: the button must read as
        // connected although the notice follows.
        EXPECT_TRUE(TestWait::until([&] { return client.connectTitle() == texts.mvConnected(); }))
            << "the connect button reads " << client.connectTitle().toStdString();

        JOURNEY_STEP(steps, "after one automatic restart the notice offers a reload");
        EXPECT_TRUE(TestWait::until([&] {
            return labelText(client, u"routeLoadTitleLabel"_s) == texts.mvRouteLoadFailed();
        })) << "the notice reads "
            << labelText(client, u"routeLoadTitleLabel"_s).toStdString();
        EXPECT_TRUE(client.isShown(u"routeReloadButton"_s));
        EXPECT_TRUE(client.isShown(u"routeUploadDiagnosticButton"_s));
        EXPECT_TRUE(
            client.loggedLineContaining(u"[GROUPS-EMPTY] confirm groups: core did not confirm usable routes"_s));

        JOURNEY_STEP(steps, "Reload restarts the core, which still finds no routes");
        // Without the privileged helper the restart said that TUN is not authorised.
        if (TestWait::until([&] { return client.dialogTitle() == texts.mvTunAuthFailedTitle(); }, 2s)) {
            // The dialog depends on the machine, so its absence within 2 s is no failure. When it
            // does come, it is cancelled to clear the way to the notice.
            ASSERT_NO_FATAL_FAILURE(client.answerDialog(texts.cancel()));
        }
        ASSERT_TRUE(TestWait::until([&] { return client.dialogTitle().isEmpty(); }));
        // The log keeps its earlier lines, so finding the text once would prove nothing about a
        // new attempt. Each call counts the matching lines afresh: with 2 before the click, at
        // least 3 are needed after it.
        const auto confirmations = [&client] {
            const QStringList &lines = client.logged();
            return std::count_if(lines.cbegin(), lines.cend(),
                [](const QString &line) { return line.contains(u"[GROUPS-EMPTY] confirm groups:"_s); });
        };
        // The count is taken right before the click, so attempts made during the automatic restart
        // are not credited to Reload.
        const auto before = confirmations();
        ASSERT_NO_FATAL_FAILURE(client.click(u"routeReloadButton"_s));
        EXPECT_TRUE(TestWait::until([&] { return confirmations() > before; }))
            << "no new attempt to load the routes after Reload";
        // The title alone could still be the one from before the click, so the button must be
        // enabled again as well. It is looked up first because it may be absent for a moment, and
        // && then stops before isEnabled().
        EXPECT_TRUE(TestWait::until([&] {
            return labelText(client, u"routeLoadTitleLabel"_s) == texts.mvRouteLoadFailed()
                && client.findShown<QAbstractButton>(u"routeReloadButton"_s)
                && client.findShown<QAbstractButton>(u"routeReloadButton"_s)->isEnabled();
        })) << "the notice reads "
            << labelText(client, u"routeLoadTitleLabel"_s).toStdString();

        JOURNEY_STEP(steps, "Upload diagnostics opens the report sheet");
        ASSERT_NO_FATAL_FAILURE(client.click(u"routeUploadDiagnosticButton"_s));
        ASSERT_NE(client.shown(u"melvoraFeedbackBody"_s), nullptr);
        ASSERT_NO_FATAL_FAILURE(client.click(u"sheetCloseButton"_s));
        // The report sheet has to be gone before the next step clicks on the page behind it.
        ASSERT_TRUE(TestWait::until([&] { return !client.isShown(u"melvoraFeedbackBody"_s); }));

        JOURNEY_STEP(steps, "the service repairs the subscription; reload brings the routes");
        // The panel is repaired before the client updates; the other way round, the client would
        // fetch the subscription without routes again. The guard repeats this call at the end,
        // which changes nothing.
        panel.setRoutesMissing(false);
        ASSERT_NO_FATAL_FAILURE(client.click(u"updateSubscriptionLink"_s));
        EXPECT_TRUE(TestWait::until([&] { return client.statusShown(texts.mvSubscriptionUpdated()); }));
        // The whole card has to go, not just its title, and without another press of Reload:
        // updating the subscription is enough.
        EXPECT_TRUE(TestWait::until([&] { return !client.isShown(u"routeLoadNoticeCard"_s); }))
            << "the notice still reads " << labelText(client, u"routeLoadTitleLabel"_s).toStdString();
    }
}
