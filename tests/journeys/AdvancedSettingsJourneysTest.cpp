// The advanced settings: the DNS page reaching the core's configuration,
// the application switches taking effect, a local backup restored (a damaged
// one refused), and what a killed client left settled at the next start.

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPixmap>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include "JourneyClient.h"
#include "MainWindow.h"
#include "TestEnvironment.h"
#include "TestFiles.h"
#include "TestPaths.h"
#include "enum/Enums.h"
#include "l10n/AppLocalizations.h"
#include "manager/AutoLaunch.h"
#include "models/Dns.h"
#include "motion/Motion.h"
#include "providers/SettingsState.h"
#include "providers/StateContainer.h"
#include "theme/Theme.h"
#include "views/advanced/BackupAndRestore.h"
#include "json/Json.h"

using namespace Qt::StringLiterals;

namespace
{
    /// Opens Account & settings → Advanced settings → `entry`.
    void openAdvanced(const JourneyClient &client, const QString &entry)
    {
        // A fatal assertion returns from the function it stands in and no further, so every call
        // that may assert is wrapped here, and callers have to wrap this helper the same way or
        // they would carry on from the wrong page.
        ASSERT_NO_FATAL_FAILURE(client.openPage(PageLabel::tools));
        ASSERT_NO_FATAL_FAILURE(client.click(u"toolsEntry_advancedSettings"_s));
        ASSERT_NE(client.shown(u"advancedToolsView"_s), nullptr);
        ASSERT_NO_FATAL_FAILURE(client.click(entry));
    }

    /// Answers the file dialog named `name` with `path`.
    void answerFileDialog(const JourneyClient &client, const QString &name, const QString &path)
    {
        // The dialog is found by its object name, so the save and open dialogs can be told apart.
        // It must already be on its way when this is called.
        auto *dialog = client.shown<QFileDialog>(name);
        ASSERT_NE(dialog, nullptr);
        // Typed into the name field as a user does: selectFile() leaves a
        // focused name field as it is, so the suggested name would win.
        auto *field = dialog->findChild<QLineEdit *>(u"fileNameEdit"_s);
        // The field is looked up by the object name Qt gives it in its own widget dialog. Stopping
        // here keeps a dialog built differently from ending in a null dereference.
        ASSERT_NE(field, nullptr);
        // An absolute path makes the answer independent of the folder the dialog happens to show.
        field->setText(QFileInfo(path).absoluteFilePath());
        // Through QDialog: the file dialog's own accept() is protected.
        static_cast<QDialog *>(dialog)->accept();
    }

    // Watches the pause from outside, by whether the mixed port takes connections, and goes
    // through three states: serving, refused while the Wi-Fi is excluded, serving again. Connect
    // is clicked once, so the later changes have to come from the client itself.
    TEST(AdvancedSettingsJourneys, aWifiExcludedOnDemandPausesTheCoreUntilTheMachineLeavesIt)
    {
        JourneySteps steps("on demand");
        JourneyMachine machine;
        JourneyClient client(machine);
        ASSERT_NO_FATAL_FAILURE(client.start());
        ASSERT_NO_FATAL_FAILURE(client.signInAndAwaitImport());
        const AppLocalizations texts = AppLocalizations::current();

        JOURNEY_STEP(steps, "connected on the café's Wi-Fi: the core serves its mixed port");
        const QString cafe = u"Cafe Lumen"_s;
        // The Wi-Fi is set before connecting, so the network stays the same when the exclusion is
        // added. Adding the entry must then be enough to pause the core.
        client.setWifiName(cafe);
        ASSERT_NO_FATAL_FAILURE(client.click(u"connectCircle"_s));
        ASSERT_TRUE(TestWait::until([&] { return client.connectTitle() == texts.mvConnected(); }))
            << "the connect button reads " << client.connectTitle().toStdString();
        // The title is what the client claims and the port is what the core does, so both are
        // checked. Seeing the port open here also gives the later refusal its meaning: a core that
        // never listened would pass that check too.
        ASSERT_TRUE(TestWait::until([&] { return client.mixedPortAccepts(); })) << "the core never listened";

        JOURNEY_STEP(steps, "advanced configuration → On Demand: exclude the café's Wi-Fi");
        ASSERT_NO_FATAL_FAILURE(openAdvanced(client, u"advancedEntry_advancedConfig"_s));
        ASSERT_NO_FATAL_FAILURE(client.click(u"advancedConfigEntry_onDemand"_s));
        ASSERT_NE(client.shown(u"onDemandView"_s), nullptr);
        ASSERT_NO_FATAL_FAILURE(client.click(u"ssidAddButton"_s));
        ASSERT_NO_FATAL_FAILURE(client.type(u"inputDialogField"_s, cafe));
        ASSERT_NO_FATAL_FAILURE(client.click(u"inputSubmitButton"_s));
        // A missing row is noted without ending the test, so the port check below still tells
        // whether the exclusion took effect.
        EXPECT_TRUE(TestWait::until([&] { return client.isShown(u"ssidRow0"_s); })) << "the list shows no Wi-Fi";
        EXPECT_TRUE(TestWait::until([&] { return !client.mixedPortAccepts(); }))
            << "the core still serves while the machine is on an excluded Wi-Fi";

        JOURNEY_STEP(steps, "on another Wi-Fi the core serves again");
        // The excluded name stays in the list and nothing is clicked; the changed network name
        // alone has to bring the port back.
        client.setWifiName(u"Home"_s);
        EXPECT_TRUE(TestWait::until([&] { return client.mixedPortAccepts(); }))
            << "the core did not listen again after leaving the excluded Wi-Fi";
        ASSERT_NO_FATAL_FAILURE(client.openPage(PageLabel::dashboard));
        EXPECT_TRUE(TestWait::until([&] { return client.connectTitle() == texts.mvConnected(); }))
            << "the connect button reads " << client.connectTitle().toStdString();
    }

    // Follows one nameserver through three places: the settings state after the editor is left,
    // the YAML given to the core after connecting, and the stored preferences.
    TEST(AdvancedSettingsJourneys, dnsNameserverChangeReachesTheCoreConfiguration)
    {
        JourneySteps steps("DNS settings");
        JourneyMachine machine;
        JourneyClient client(machine);
        ASSERT_NO_FATAL_FAILURE(client.start());
        ASSERT_NO_FATAL_FAILURE(client.signInAndAwaitImport());

        JOURNEY_STEP(steps, "advanced configuration → DNS");
        ASSERT_NO_FATAL_FAILURE(openAdvanced(client, u"advancedEntry_advancedConfig"_s));
        ASSERT_NE(client.shown(u"advancedConfigView"_s), nullptr);
        ASSERT_NO_FATAL_FAILURE(client.click(u"advancedConfigEntry_dns"_s));
        ASSERT_NE(client.shown(u"dnsListView"_s), nullptr);

        JOURNEY_STEP(steps, "override the profile's DNS");
        ASSERT_NO_FATAL_FAILURE(client.click(u"overrideDnsItemSwitch"_s));
        // The click returns before the state is known to have changed, so the flag is awaited
        // before the list is edited.
        ASSERT_TRUE(TestWait::until([&] { return client.container().read(overrideDnsProvider); }));

        JOURNEY_STEP(steps, "add a nameserver in the list editor");
        // The .example ending is reserved for documentation, so this name cannot belong to a real
        // server.
        const QString server = u"https://dns.journey.example/dns-query"_s;
        ASSERT_NO_FATAL_FAILURE(client.click(u"nameserverItemOpen"_s));
        ASSERT_NE(client.shown(u"listInputPage"_s), nullptr);
        ASSERT_NO_FATAL_FAILURE(client.click(u"editorAddButton"_s));
        ASSERT_NO_FATAL_FAILURE(client.type(u"addDialogValueField"_s, server));
        ASSERT_NO_FATAL_FAILURE(client.click(u"addConfirmButton"_s));
        // The add dialog has to be gone before the back button of the page beneath it is clicked.
        ASSERT_TRUE(TestWait::until([&] { return !client.isShown(u"addDialog"_s); }));
        auto *page = client.shown(u"listInputPage"_s);
        ASSERT_NE(page, nullptr);
        QAbstractButton *back = nullptr;
        for (auto *candidate : page->findChildren<QAbstractButton *>()) {
            // The back button is matched by the end of its name and by being visible, which passes
            // over hidden ones. If several match, the last one found is used; if none does, the
            // pointer stays null and the assertion below stops the test.
            if (candidate->isVisible() && candidate->objectName().endsWith(u"BackButton"_s))
                back = candidate;
        }
        ASSERT_NE(back, nullptr);
        JourneyClient::click(back);
        // The state is read after the page is left, so this holds whether the editor hands over
        // its list at once or on the way out.
        EXPECT_TRUE(TestWait::until(
            [&] { return client.container().read(patchClashConfigProvider).dns.nameserver.contains(server); }));

        JOURNEY_STEP(steps, "connect: the core's configuration holds the nameserver");
        ASSERT_NO_FATAL_FAILURE(client.openPage(PageLabel::dashboard));
        ASSERT_NO_FATAL_FAILURE(client.click(u"connectCircle"_s));
        // The connection is made after the edit, so the configuration is awaited until it holds
        // the new server. On failure the first 2000 bytes are printed, enough to see what was
        // written instead.
        EXPECT_TRUE(TestWait::until([&] { return QString::fromUtf8(client.configYaml()).contains(server); }))
            << client.configYaml().left(2000).toStdString();
        EXPECT_TRUE(TestWait::until([&] {
            // A preference not stored yet reads as empty text, which counts as "not yet" and keeps
            // the wait going. Searching for the host name alone avoids depending on how the
            // slashes of the address are written.
            return client.storedPreference(u"config"_s).value_or(QString()).contains(u"dns.journey.example"_s);
        })) << "the settings are saved";
    }

    TEST(AdvancedSettingsJourneys, applicationSwitchesTakeEffect)
    {
        JourneySteps steps("application settings");
        JourneyMachine machine;
        JourneyClient client(machine);
        ASSERT_NO_FATAL_FAILURE(client.start());
        ASSERT_NO_FATAL_FAILURE(client.signInAndAwaitImport());
        // The desktop reads login entries from the autostart folder below XDG_CONFIG_HOME. The
        // variable must be set, since an unset one reads as empty and the path would then begin at
        // the root.
        const QString autostart
            = qEnvironmentVariable("XDG_CONFIG_HOME") + u"/autostart/"_s + QString::fromUtf16(DesktopEntries::fileName);
        // An entry left by an earlier run would satisfy the existence check before the switch had
        // done anything. The result is ignored because having nothing to remove is fine.
        QFile::remove(autostart);

        JOURNEY_STEP(steps, "advanced settings → application");
        ASSERT_NO_FATAL_FAILURE(openAdvanced(client, u"advancedEntry_application"_s));
        ASSERT_NE(client.shown(u"applicationSettingView"_s), nullptr);

        JOURNEY_STEP(steps, "launch at login on: the autostart entry is written");
        // The switch toggles, so the test needs to know it starts off; from on, the first click
        // would remove the entry instead of writing it.
        ASSERT_FALSE(client.container().read(appSettingProvider).autoLaunch);
        ASSERT_NO_FATAL_FAILURE(client.click(u"autoLaunchItemSwitch"_s));
        EXPECT_TRUE(TestWait::until([&] { return QFile::exists(autostart); })) << autostart.toStdString();

        JOURNEY_STEP(steps, "launch at login off: the entry goes");
        ASSERT_NO_FATAL_FAILURE(client.click(u"autoLaunchItemSwitch"_s));
        EXPECT_TRUE(TestWait::until([&] { return !QFile::exists(autostart); }));

        JOURNEY_STEP(steps, "every switch is stored on its own");
        // The snapshot is taken once launch at login is off again, so the two clicks below are the
        // only changes expected on top of it.
        const AppSettingProps before = client.container().read(appSettingProvider);
        ASSERT_NO_FATAL_FAILURE(client.click(u"usageItemSwitch"_s));
        ASSERT_NO_FATAL_FAILURE(client.click(u"autoCheckUpdateItemSwitch"_s));
        AppSettingProps expected = before;
        expected.onlyStatisticsProxy = !before.onlyStatisticsProxy;
        expected.autoCheckUpdate = !before.autoCheckUpdate;
        // Comparing the whole structure catches a switch that also changes a neighbouring setting,
        // which checking the two fields alone would miss.
        EXPECT_TRUE(TestWait::until([&] { return client.container().read(appSettingProvider) == expected; }));
        EXPECT_TRUE(TestWait::until([&] {
            // The pattern accepts the pair with or without spaces around the colon. It asks for
            // false, so it relies on update checks being on before the click above.
            return client.storedPreference(u"config"_s)
                .value_or(QString())
                .contains(QRegularExpression(u"\"autoCheckUpdate\"\\s*:\\s*false"_s));
        }));
    }

    // Backs up, changes a setting, then restores twice: from a truncated copy, which must change
    // nothing, and from the intact archive, which must bring the old value back.
    TEST(AdvancedSettingsJourneys, localBackupRestoresAChangedSetting)
    {
        JourneySteps steps("backup and restore");
        JourneyMachine machine;
        JourneyClient client(machine);
        ASSERT_NO_FATAL_FAILURE(client.start());
        ASSERT_NO_FATAL_FAILURE(client.signInAndAwaitImport());
        const AppLocalizations texts = AppLocalizations::current();
        const QString archive = machine.path(u"journey-backup.zip"_s);

        JOURNEY_STEP(steps, "advanced settings → backup and restore");
        ASSERT_NO_FATAL_FAILURE(openAdvanced(client, u"advancedEntry_backupAndRestore"_s));
        ASSERT_NE(client.shown(u"backupAndRestore"_s), nullptr);
        EXPECT_TRUE(client.isShown(u"davNoInfoItem"_s));

        JOURNEY_STEP(steps, "back up locally: the archive waits where only the user reads it");
        ASSERT_NO_FATAL_FAILURE(client.click(u"localBackupItem"_s));
        // The checks up to the answer depend on this dialog staying open: that is when the
        // finished archive sits in its temporary folder, waiting for a destination.
        ASSERT_TRUE(TestWait::until([&] { return client.isShown(u"saveFileDialog"_s); }));
        const QDir sharedTemp(machine.path(u"tmp"_s));
        EXPECT_EQ(sharedTemp.entryList({ u"temp*"_s }, QDir::Files), QStringList {})
            << "nothing of the backup loose in the shared temporary folder";
        const QStringList privateFolders = sharedTemp.entryList({ u"melvora-*"_s }, QDir::Dirs);
        // This has to be fatal, because first() below must not be called on an empty list.
        ASSERT_EQ(privateFolders.size(), 1);
        const QString privateTemp = sharedTemp.filePath(privateFolders.first());
        EXPECT_EQ(QDir(privateTemp).entryList({ u"temp*"_s }, QDir::Files).size(), 1);
        // The mask keeps the read bits for group and others, and both must be clear. A folder with
        // mode 0700 gives an empty set and passes; 0750 leaves the group bit and fails.
        EXPECT_EQ(QFileInfo(privateTemp).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
            QFileDevice::Permissions());
        ASSERT_NO_FATAL_FAILURE(answerFileDialog(client, u"saveFileDialog"_s, archive));
        ASSERT_TRUE(TestWait::until([&] { return client.dialogTitle() == texts.backup(); }))
            << client.dialogTitle().toStdString();
        // The buttons are awaited apart from the title, so the exact comparison below is not made
        // against a list that is still empty.
        ASSERT_TRUE(TestWait::until([&] { return !client.dialogButtons().isEmpty(); }));
        EXPECT_EQ(client.dialogButtons(), QStringList { texts.confirm() }) << "one acknowledgement";
        ASSERT_NO_FATAL_FAILURE(client.answerDialog(texts.confirm()));
        EXPECT_TRUE(TestWait::until([&] { return QFile::exists(archive); })) << archive.toStdString();
        EXPECT_EQ(QDir(privateTemp).entryList({ u"temp*"_s }, QDir::Files), QStringList {});
        ASSERT_TRUE(TestWait::until([&] { return !client.isShown(u"materialDialog"_s); }));
        // The page takes one run at a time; the backup's ends once its message is answered.
        auto *page = client.shown<BackupAndRestore>(u"backupAndRestore"_s);
        ASSERT_NE(page, nullptr);
        ASSERT_TRUE(TestWait::until([&] { return !page->isRunning(); }));

        JOURNEY_STEP(steps, "change a setting");
        const bool overrideDns = client.container().read(overrideDnsProvider);
        // The change comes after the backup, so the archive and the live state now disagree. If
        // the archive holds false, the state holds true, and a restore shows as a return to false.
        client.container().notifier(overrideDnsProvider).setValue(!overrideDns);

        JOURNEY_STEP(steps, "a damaged copy: the restore fails and leaves nothing behind");
        const QString damaged = machine.path(u"damaged-backup.zip"_s);
        ASSERT_TRUE(QFile::copy(archive, damaged));
        // A zip file keeps its central directory at the end, so cutting the file in half removes
        // it. The cut is made on a copy because the intact archive is needed for the second
        // restore.
        ASSERT_TRUE(QFile(damaged).resize(QFileInfo(archive).size() / 2));
        ASSERT_NO_FATAL_FAILURE(client.click(u"localRestoreItem"_s));
        ASSERT_NO_FATAL_FAILURE(client.click(u"restoreAllDataItem"_s));
        ASSERT_NO_FATAL_FAILURE(answerFileDialog(client, u"openFileDialog"_s, damaged));
        ASSERT_TRUE(TestWait::until([&] { return client.dialogTitle() == texts.restore(); }))
            << client.dialogTitle().toStdString();
        // Failure and success share the dialog title, so the text is what tells them apart.
        EXPECT_NE(client.dialogText(), texts.restoreSuccess());
        EXPECT_FALSE(QFileInfo::exists(client.homeDir() + u"/restore"_s)) << "the staging of the failed restore";
        EXPECT_EQ(client.container().read(overrideDnsProvider), !overrideDns);
        ASSERT_NO_FATAL_FAILURE(client.answerDialog(texts.confirm()));
        // The second restore uses the same page, which must have finished this run before it
        // accepts another.
        ASSERT_TRUE(TestWait::until([&] { return !page->isRunning(); }));

        JOURNEY_STEP(steps, "restore all data from the file: the setting is back, on disk before success is shown");
        ASSERT_NO_FATAL_FAILURE(client.click(u"localRestoreItem"_s));
        ASSERT_NO_FATAL_FAILURE(client.click(u"restoreAllDataItem"_s));
        ASSERT_NO_FATAL_FAILURE(answerFileDialog(client, u"openFileDialog"_s, archive));
        ASSERT_TRUE(TestWait::until([&] { return client.dialogTitle() == texts.restore(); }))
            << client.dialogTitle().toStdString();
        EXPECT_EQ(client.dialogText(), texts.restoreSuccess());
        ASSERT_TRUE(TestWait::until([&] { return !client.dialogButtons().isEmpty(); }));
        EXPECT_EQ(client.dialogButtons(), QStringList { texts.confirm() }) << "one acknowledgement";
        // The preferences are read while the success message is still unanswered, which proves the
        // order promised by the step. Parsing without exceptions turns missing or broken text into
        // a value that is not an object, so the next assertion reports it.
        const Json stored
            = Json::parse(client.storedPreference(u"config"_s).value_or(QString()).toStdString(), nullptr, false);
        ASSERT_TRUE(stored.is_object());
        // The fallback is the wrong value on purpose. With false expected, a missing key reads as
        // true and fails instead of passing unnoticed.
        EXPECT_EQ(stored.value("overrideDns", !overrideDns), overrideDns);
        EXPECT_FALSE(QFileInfo::exists(client.homeDir() + u"/restore"_s));
        ASSERT_NO_FATAL_FAILURE(client.answerDialog(texts.confirm()));
        EXPECT_EQ(client.container().read(overrideDnsProvider), overrideDns);
    }

    // Runs two clients one after the other on the same machine. Between them it writes by hand the
    // files an interrupted restore and backup would leave, then checks what the second start makes
    // of them.
    TEST(AdvancedSettingsJourneys, whatAKilledClientLeftIsSettledAtTheNextStart)
    {
        JourneySteps steps("settled at the next start");
        JourneyMachine machine;
        Json settings;
        {
            // The inner scope destroys the first client before the second is built on the same
            // machine; the settings are declared outside because they are needed afterwards.
            JourneyClient client(machine);
            ASSERT_NO_FATAL_FAILURE(client.start());
            ASSERT_NO_FATAL_FAILURE(client.signInAndAwaitImport());
            // The next line dereferences the stored value directly, so it must exist by then.
            ASSERT_TRUE(TestWait::until([&] { return client.storedPreference(u"config"_s).has_value(); }));
            settings = Json::parse(client.storedPreference(u"config"_s)->toStdString(), nullptr, false);
            ASSERT_TRUE(settings.is_object());
            client.quit();
        }

        JOURNEY_STEP(steps, "the client was killed after a restore committed, and mid-backup");
        // The restore's journal is committed: only its settings had not
        // reached the preferences yet.
        Json restored = settings;
        // Flipping the value makes the journal differ from the preferences on disk, so finding it
        // later shows that the journal was applied. A missing key counts as false and becomes
        // true.
        restored["overrideDns"] = !settings.value("overrideDns", false);
        Json journal = Json::object();
        journal["entries"] = Json::array();
        journal["databaseSnapshot"] = "";
        journal["settings"] = restored;
        journal["committed"] = true;
        const QString restoreDir = machine.homeDir() + u"/restore"_s;
        ASSERT_TRUE(TestFiles::writeFile(restoreDir + u"/journal.json"_s, QByteArray::fromStdString(journal.dump())));
        ASSERT_TRUE(TestFiles::writeFile(restoreDir + u"/database.sqlite"_s, "staged"));
        // A backup archive an earlier version left in its folder, hours ago.
        const QString killedTemp = machine.path(u"tmp/melvora-Kil1ed"_s);
        ASSERT_TRUE(TestFiles::writeFile(killedTemp + u"/temp1714560000123456abcdefgh"_s, "archive"));
        // The folder is aged after the file is put into it, because creating an entry sets a
        // directory's modification time to now. Three hours are 10800 seconds.
        const qint64 hoursAgo = QDateTime::currentSecsSinceEpoch() - 3 * 3600;
        // utimensat takes the access time first and the modification time second; both are set to
        // the same moment.
        const timespec times[2] { { hoursAgo, 0 }, { hoursAgo, 0 } };
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(killedTemp).constData(), times, 0), 0);

        JOURNEY_STEP(steps, "the next start finishes the restore and clears up");
        JourneyClient client(machine);
        ASSERT_NO_FATAL_FAILURE(client.start());
        // The checks below look once and do not wait, so start-up has to be finished before they
        // run.
        ASSERT_TRUE(TestWait::until([&] { return ClientRuntimeProbe::startupDone(client.runtime()); }));
        EXPECT_EQ(client.container().read(overrideDnsProvider), restored["overrideDns"].get<bool>());
        EXPECT_FALSE(QFileInfo::exists(restoreDir));
        EXPECT_FALSE(QFileInfo::exists(killedTemp));
        EXPECT_TRUE(client.loggedLineContaining(u"restore: finished a restore that was cut short"_s));
    }
}

namespace
{
    void advancedSaveShot(const JourneyClient &client, const QString &name)
    {
        client.saveShot(u"advanced-pages"_s, name);
    }

    // Takes twenty pictures: five pages at two window sizes in two brightnesses. No image is
    // compared here; the test fails when a page does not open or the window does not reach its
    // size.
    TEST(AdvancedSettingsJourneys, pagesLookRightAtBothSizesLightAndDark)
    {
        JourneySteps steps("advanced pages look");
        JourneyMachine machine;
        JourneyClient client(machine);
        ASSERT_NO_FATAL_FAILURE(client.start());
        ASSERT_NO_FATAL_FAILURE(client.signInAndAwaitImport());
        // Two entries are put in so that the on-demand page is pictured with rows in its list.
        client.container().notifier(excludeSSIDsProvider).setValue(SharedTextList({ u"Home Wi-Fi"_s, u"Office"_s }));
        const material::ThemeSettings original = material::Theme::instance().settings();
        // With durations at zero, a picture does not catch a page halfway through a transition.
        // Theme and motion are shared by the whole process, which is why both are put back at the
        // end.
        material::Motion::setDurationScale(0.0);
        const struct
        {
            const char *name;
            const char *entry;
            // Null when the entry leads straight to the page; otherwise the row to click on the
            // page that the entry opens.
            const char *row;
            const char *shown;
        } pages[] = {
            { "advanced-config", "advancedEntry_advancedConfig", nullptr, "advancedConfigView" },
            { "dns", "advancedEntry_advancedConfig", "advancedConfigEntry_dns", "dnsListView" },
            { "on-demand", "advancedEntry_advancedConfig", "advancedConfigEntry_onDemand", "onDemandView" },
            { "application", "advancedEntry_application", nullptr, "applicationSettingView" },
            { "backup", "advancedEntry_backupAndRestore", nullptr, "backupAndRestore" },
        };
        for (const bool dark : { false, true }) {
            // Starting from the original settings in both rounds keeps brightness the one thing
            // that differs.
            material::ThemeSettings theme = original;
            theme.brightness = dark ? material::Brightness::dark : material::Brightness::light;
            material::Theme::instance().setSettings(theme);
            const QString suffix = dark ? u"-dark"_s : u"-light"_s;
            for (const QSize size : { QSize(900, 660), QSize(1440, 900) }) {
                // Gives names such as "dns-900x660-light", so no two pictures share a name.
                const QString tag = u"%1x%2"_s.arg(size.width()).arg(size.height()) + suffix;
                client.window()->resize(size);
                // A window system may apply a resize later, so the size is awaited before any page
                // is pictured.
                ASSERT_TRUE(TestWait::until([&] { return client.window()->size() == size; }));
                for (const auto &page : pages) {
                    JOURNEY_STEP(steps, std::string(page.name) + " at " + tag.toStdString());
                    // Navigation starts again from the tools page for every picture, so the order
                    // of the table does not matter.
                    ASSERT_NO_FATAL_FAILURE(openAdvanced(client, QString::fromLatin1(page.entry)));
                    if (page.row) {
                        ASSERT_NO_FATAL_FAILURE(client.click(QString::fromLatin1(page.row)));
                    }
                    ASSERT_NE(client.shown(QString::fromLatin1(page.shown)), nullptr);
                    advancedSaveShot(client, QString::fromLatin1(page.name) + u'-' + tag);
                }
            }
        }
        material::Theme::instance().setSettings(original);
        material::Motion::setDurationScale(1.0);
    }
}
