/*
 * Runs the backup page against a local WebDAV server, a real database and a temporary directory,
 * with file dialogs and prompts answered in advance. A binding written to davSettingProvider makes
 * the page check the server and show its rows; backup and restore then go through BackupAction,
 * and the tests look at files, messages and settings afterwards. Answers must be queued before the
 * call that uses them. The remaining tests cover the binding form, the restore strategy and the
 * rule that one run goes at a time.
 */
#include <gtest/gtest.h>

#include <QDate>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include "AdvancedTestSupport.h"
#include "FakeFileDialogs.h"
#include "RunTask.h"
#include "TestHttpServer.h"
#include "actions/StoreActions.h"
#include "common/Snowflake.h"
#include "controls/TextField.h"
#include "database/Database.h"
#include "pickers/Picker.h"
#include "platform/AppPath.h"
#include "providers/RuntimeState.h"
#include "providers/SettingsState.h"
#include "settings/Preferences.h"
#include "views/advanced/BackupAndRestore.h"

using namespace Qt::StringLiterals;

namespace
{
    // The non-ASCII letters make the login depend on both sides encoding the password the same
    // way; binding() decodes these bytes as UTF-8.
    const QByteArray davPassword = "pässwörd";

    class BackupAndRestoreTest : public AdvancedPageTest
    {
    protected:
        BackupAndRestoreTest()
            : paths(AppPath::Locations { root.filePath(u"home"_s), root.filePath(u"downloads"_s),
                root.filePath(u"tmp"_s), root.filePath(u"bin"_s) })
            , preferences(root.filePath(u"home/shared_preferences.json"_s))
            , database(paths.databasePath())
            , ids(Clock::system())
            , picker(dialogs, paths)
            , action({
                  .global = h.global,
                  .preferences = preferences,
                  .database = database,
                  .paths = paths,
                  .ids = ids,
                  .clock = h.clock,
              })
        {
            // Temporary archives, save targets and profiles need their directories in place;
            // mkpath also creates missing parents and succeeds when the directory already exists.
            QDir().mkpath(root.filePath(u"tmp"_s));
            QDir().mkpath(root.filePath(u"downloads"_s));
            QDir().mkpath(paths.profilesPath());
            // Uses the same user and password as binding(), so a default binding can log in and
            // one with another password can't.
            server.serveWebDav({ "melvora", davPassword, TestDavAccount::Scheme::digest });
        }

        void SetUp() override
        {
            AdvancedPageTest::SetUp();
            page = new BackupAndRestore({ h.container.get(), &h.global, &action, &paths, &picker }, window.get());
            page->resize(600, 700);
            page->show();
        }

        // The default argument gives a working login. The file name is left at the default of
        // DAVProps, and tests that need another one set it themselves.
        DAVProps binding(const QByteArray &password = davPassword) const
        {
            DAVProps props;
            props.uri = server.url(QString()).toString();
            props.user = u"melvora"_s;
            props.password = QString::fromUtf8(password);
            return props;
        }

        // std::nullopt removes the binding.
        void bind(const std::optional<DAVProps> &props) { h.container->notifier(davSettingProvider).setValue(props); }

        // A widget that doesn't exist counts as not shown, which suits rows that are left out
        // while there is no binding.
        [[nodiscard]] bool shows(const QString &name) const
        {
            auto *widget = page->findChild<QWidget *>(name);
            return widget && widget->isVisibleTo(page);
        }

        // Reachability checks show up at the server as OPTIONS requests, so this count tells
        // whether the page checked again. The comparison adds 1 for a match and 0 otherwise.
        [[nodiscard]] int options() const
        {
            int count = 0;
            for (const TestHttpRequest &request : server.requests())
                count += request.method == "OPTIONS";
            return count;
        }

        // Joins title and text with a bar, so one list comparison covers both as well as the
        // number and order of messages.
        [[nodiscard]] QStringList messages() const
        {
            QStringList shown;
            for (const RecordingUiHost::Message &message : h.ui.messages)
                shown << message.title + u'|' + message.message;
            return shown;
        }

        // Searches subfolders too, since an archive left in a nested folder would also be a
        // leftover.
        [[nodiscard]] QStringList tempArchives() const
        {
            QStringList found;
            QDirIterator walk(root.filePath(u"tmp"_s), { u"*.zip"_s }, QDir::Files, QDirIterator::Subdirectories);
            while (walk.hasNext())
                found << walk.next();
            return found;
        }

        // The order matters: members are built from top to bottom, paths needs root, the database
        // needs paths, and picker and action are given objects declared above them.
        QTemporaryDir root;
        AppPath paths;
        Preferences preferences;
        Database database;
        Snowflake ids;
        FakeFileDialogs dialogs;
        Picker picker;
        BackupAction action;
        TestHttpServer server;
        BackupAndRestore *page = nullptr;
    };

    // Local backup and restore work without a server, so their rows stay, and no request may go
    // out while there is no address.
    TEST_F(BackupAndRestoreTest, WithoutBindingOnlyTheNoInfoRowShows)
    {
        EXPECT_TRUE(TestWait::until([&] { return shows(u"davNoInfoItem"_s); }));
        for (const char *row : { "davServerItem", "davFileItem", "davBackupItem", "davRestoreItem" })
            EXPECT_FALSE(shows(QString::fromLatin1(row))) << row;
        EXPECT_TRUE(shows(u"localBackupItem"_s) && shows(u"localRestoreItem"_s) && shows(u"restoreStrategyItem"_s));
        EXPECT_EQ(page->reachability(), BackupAndRestore::Reachability::unreachable);
        EXPECT_EQ(options(), 0);
    }

    TEST_F(BackupAndRestoreTest, FormChecksEveryFieldAndWritesAFreshBinding)
    {
        // An empty binding opens the form for a new one, which is why it has no delete button.
        auto *form = new WebDAVFormDialog(*h.container, &h.ui, std::nullopt, window.get());
        EXPECT_EQ(form->findChild<QWidget *>(u"davDeleteButton"_s), nullptr) << "nothing to delete yet";
        EXPECT_TRUE(form->passwordField()->isPasswordHidden());
        // Saving the blank form must mark all three fields at once, not stop at the first, and
        // must leave the stored binding unset.
        EXPECT_FALSE(form->save());
        EXPECT_EQ(form->addressField()->errorText(), texts.addressTip());
        EXPECT_EQ(form->accountField()->errorText(), texts.emptyTip(texts.account()));
        EXPECT_EQ(form->passwordField()->errorText(), texts.emptyTip(texts.password()));
        EXPECT_EQ(h.container->read(davSettingProvider), std::nullopt);

        // Account and password are filled in, so the address alone can stop the save. The ftp and
        // file addresses are well-formed URLs, so being a valid URL isn't enough.
        for (const QString address : { u"not a url"_s, u"ftp://files.example/dav"_s, u"file:///tmp"_s }) {
            form->addressField()->setText(address);
            form->accountField()->setText(u"me"_s);
            form->passwordField()->setText(u"secret"_s);
            EXPECT_FALSE(form->save()) << address.toStdString();
            EXPECT_EQ(form->addressField()->errorText(), texts.addressTip()) << address.toStdString();
        }

        const struct
        {
            QString address;
            // Plain http gives a notice when it leads to another machine, as with nas.lan; https
            // and the loopback address give none. The save succeeds in all three cases.
            bool warned;
        } cases[] = {
            { u"https://dav.example/remote.php/dav"_s, false },
            { u"http://127.0.0.1:8080/dav"_s, false },
            { u"http://nas.lan/dav"_s, true },
        };
        for (const auto &c : cases) {
            // Each pass starts from an old binding with a custom file name, so backup.zip in the
            // result proves the reset. Clearing the notices keeps the count to one pass.
            bind(DAVProps { u"https://old.example"_s, u"old"_s, u"old"_s, u"custom.zip"_s });
            h.ui.notices.clear();
            auto *edit = new WebDAVFormDialog(*h.container, &h.ui, h.container->read(davSettingProvider), window.get());
            EXPECT_NE(edit->findChild<QWidget *>(u"davDeleteButton"_s), nullptr);
            edit->addressField()->setText(c.address);
            edit->accountField()->setText(u" me "_s);
            edit->passwordField()->setText(u"secret"_s);
            EXPECT_TRUE(edit->save()) << c.address.toStdString();
            // The account keeps its outer spaces, since they may be part of the real name.
            const DAVProps expected { c.address, u" me "_s, u"secret"_s, u"backup.zip"_s };
            EXPECT_EQ(h.container->read(davSettingProvider), std::optional<DAVProps>(expected))
                << c.address.toStdString() << ": as typed, with the file name reset";
            EXPECT_EQ(h.ui.notices.size(), c.warned ? 1 : 0) << c.address.toStdString();
        }

        // Starts from the binding saved by the last pass. The empty message list shows that no
        // confirmation was asked for.
        auto *remove = new WebDAVFormDialog(*h.container, &h.ui, h.container->read(davSettingProvider), window.get());
        remove->remove();
        EXPECT_EQ(h.container->read(davSettingProvider), std::nullopt) << "deleted without asking";
        EXPECT_TRUE(h.ui.messages.isEmpty());
    }

    TEST_F(BackupAndRestoreTest, ServerIsCheckedAgainOnlyWhenTheServerOrAccountChanges)
    {
        bind(binding());
        ASSERT_TRUE(TestWait::until([&] { return page->reachability() == BackupAndRestore::Reachability::reachable; }));
        EXPECT_TRUE(TestWait::until([&] { return shows(u"davReachable"_s) && shows(u"davFileItem"_s); }));
        // Kept as a baseline instead of expecting an exact number, because a digest login can take
        // more than one request per check.
        const int checks = options();

        // Reading through next is valid here because the binding was set at the start of the test.
        h.container->notifier(davSettingProvider).update([](const std::optional<DAVProps> &current) {
            std::optional<DAVProps> next = current;
            next->fileName = u"other.zip"_s;
            return next;
        });
        // Lets queued reactions to the change run before the count is compared.
        QCoreApplication::processEvents();
        EXPECT_EQ(options(), checks) << "a file name change does not check again";

        // Address and user stay the same, so the password alone must cause the new check, which
        // then fails at login.
        bind(binding("wrong"));
        EXPECT_TRUE(
            TestWait::until([&] { return page->reachability() == BackupAndRestore::Reachability::unreachable; }));
        EXPECT_GT(options(), checks);
        EXPECT_TRUE(TestWait::until([&] { return shows(u"davUnreachable"_s); }));

        bind(std::nullopt);
        EXPECT_TRUE(TestWait::until([&] { return shows(u"davNoInfoItem"_s); }));
    }

    TEST_F(BackupAndRestoreTest, BacksUpToTheServerAndRestoresFromIt)
    {
        DAVProps props = binding();
        // A name other than the default shows that the upload takes it from the binding: the file
        // lands as mine.zip in the app's folder on the server.
        props.fileName = u"mine.zip"_s;
        bind(props);
        EXPECT_TRUE(runTask(page->backupToWebDav()));
        EXPECT_TRUE(server.davFile(u"/美沃 melvora/mine.zip"_s).has_value());
        EXPECT_EQ(messages(), QStringList({ texts.backup() + u'|' + texts.backupSuccess() }));
        // The archive is packed in the temporary directory first and must be gone once it is
        // uploaded.
        EXPECT_TRUE(tempArchives().isEmpty()) << tempArchives().join(u", "_s).toStdString();

        // Drops the backup message, so the comparison after the restore sees that step alone.
        h.ui.messages.clear();
        h.ui.dialogAnswer = QVariant();
        EXPECT_FALSE(runTask(page->restoreFromWebDav())) << "no option chosen: nothing happens";
        // The option is asked for before the download, so a dismissed dialog leaves no file
        // behind.
        EXPECT_FALSE(QFile::exists(paths.backupFilePath()));

        h.ui.dialogAnswer = u"onlyProfiles"_s;
        EXPECT_TRUE(runTask(page->restoreFromWebDav()));
        // Unlike the temporary archives, the downloaded file is still there after the restore.
        EXPECT_TRUE(QFile::exists(paths.backupFilePath()));
        EXPECT_EQ(messages(), QStringList({ texts.restore() + u'|' + texts.restoreSuccess() }));
        // Restoring just the profiles must not touch the binding, its custom file name included.
        EXPECT_EQ(h.container->read(davSettingProvider), std::optional<DAVProps>(props));
    }

    TEST_F(BackupAndRestoreTest, LocalBackupProposesTheDatedNameAndCancellingLeavesNothing)
    {
        // An empty answer stands for a cancelled file dialog. The run must end with false, no
        // message and no archive left over.
        dialogs.answerNext(std::nullopt);
        EXPECT_FALSE(runTask(page->backupLocally()));
        EXPECT_TRUE(h.ui.messages.isEmpty()) << "a cancelled save dialog ends silently";
        EXPECT_TRUE(tempArchives().isEmpty()) << tempArchives().join(u", "_s).toStdString();
        ASSERT_EQ(dialogs.calls().size(), 1);
        // The suggested name ends in the current day with month and day padded to two digits, so
        // such names sort by date.
        EXPECT_EQ(dialogs.calls().front().suggestedName,
            u"美沃 melvora_backup_"_s + QDate::currentDate().toString(u"yyyy-MM-dd"_s) + u".zip"_s);

        const QString target = root.filePath(u"downloads/mine.zip"_s);
        dialogs.answerNext(target);
        EXPECT_TRUE(runTask(page->backupLocally()));
        EXPECT_TRUE(QFile::exists(target));
        EXPECT_EQ(messages(), QStringList({ texts.backup() + u'|' + texts.backupSuccess() }));
        EXPECT_TRUE(tempArchives().isEmpty());
    }

    TEST_F(BackupAndRestoreTest, LocalRestoreBringsSettingsBackAndACancelledPickerShowsNoLoading)
    {
        int loadingStarts = 0;
        // Adding the bool counts changes to true and ignores those to false. The counter is
        // declared before the subscription and so outlives it, which the captured reference needs.
        const StateSubscription loading = h.container->listen(loadingProvider(LoadingTag::backup_restore), page,
            [&loadingStarts](const bool &on) { loadingStarts += on; });
        h.ui.dialogAnswer = u"all"_s;
        dialogs.answerNext(std::nullopt);
        EXPECT_FALSE(runTask(page->restoreLocally()));
        // Delivers pending notifications first; otherwise the zero could just mean that none had
        // arrived yet.
        QCoreApplication::processEvents();
        EXPECT_EQ(loadingStarts, 0);
        EXPECT_TRUE(h.ui.messages.isEmpty());

        // A backup with the binding, then other settings, then the restore.
        bind(binding());
        // The same path answers the save dialog and later the open dialog, with one answer queued
        // for each.
        const QString archive = root.filePath(u"downloads/archive.zip"_s);
        dialogs.answerNext(archive);
        ASSERT_TRUE(runTask(page->backupLocally()));
        // Changed after the backup, so finding it false again proves that the value came from the
        // archive.
        h.container->notifier(overrideDnsProvider).setValue(true);
        h.ui.messages.clear();
        dialogs.answerNext(archive);
        EXPECT_TRUE(runTask(page->restoreLocally()));
        EXPECT_FALSE(h.container->read(overrideDnsProvider)) << "the archive's settings are back";
        EXPECT_EQ(h.container->read(davSettingProvider), std::optional<DAVProps>(binding()))
            << "the password of the same server and account is kept";
        EXPECT_EQ(messages(), QStringList({ texts.restore() + u'|' + texts.restoreSuccess() }));
    }

    TEST_F(BackupAndRestoreTest, StrategyIsWrittenAndASecondRunIsIgnored)
    {
        h.ui.dialogAnswer = u"override"_s;
        runTask(page->chooseStrategy());
        EXPECT_EQ(h.container->read(appSettingProvider).restoreStrategy, RestoreStrategy::override);
        // Dismissing the dialog must keep the strategy chosen before, not fall back to a default.
        h.ui.dialogAnswer = QVariant();
        runTask(page->chooseStrategy());
        EXPECT_EQ(h.container->read(appSettingProvider).restoreStrategy, RestoreStrategy::override);

        const QString target = root.filePath(u"downloads/one.zip"_s);
        dialogs.answerNext(target);
        // The probe holds the first run while it is still under way, so the second call meets a
        // busy page and returns false at once.
        TaskProbe<bool> first(page->backupLocally());
        EXPECT_TRUE(page->isRunning());
        EXPECT_FALSE(runTask(page->backupLocally())) << "one run at a time";
        ASSERT_TRUE(TestWait::until([&] { return first.done(); }));
        EXPECT_FALSE(page->isRunning());
        // One dialog call shows that the refused run stopped before asking for a file.
        EXPECT_EQ(dialogs.calls().size(), 1);
    }
}
