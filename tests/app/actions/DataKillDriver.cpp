// A small driver over the client's real restore and profile-update code, for
// tests and the kill probe (scripts/kill-probe.py) that end it abruptly in
// the middle of one and then check what the next start finds.
//
//   DataKillDriver prepare-restore <root>
//       a data folder under <root> whose backup ("new") differs from its
//       present state ("old") in profile files, records and settings
//   DataKillDriver restore <root> [<step>|returned]
//       restores everything from the backup; prints "start" before and
//       "done" once the settings had time to be saved. With a step the
//       process kills itself there ("returned": as the success is shown)
//   DataKillDriver prepare-update <root>
//       one subscription profile, its file and record of version 1
//   DataKillDriver update <root> [<step>|returned]
//       updates it from a loopback server to version 2, likewise
//   DataKillDriver check-restore|check-update <root>
//       starts as the client starts on that data (settling what was left
//       halfway) and prints one line: "verdict=old|new|mix" and the parts
//
// The steps are the names of RestoreStep and ProfileStoreStep.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <QCoroTask>

#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "ActionFakes.h"
#include "InMemoryCredentialStore.h"
#include "RunTask.h"
#include "TestHttpServer.h"
#include "Wait.h"
#include "actions/GlobalState.h"
#include "actions/ProfilesAction.h"
#include "actions/StoreActions.h"
#include "common/Clock.h"
#include "common/Snowflake.h"
#include "database/Database.h"
#include "database/ProfilesDao.h"
#include "models/AppState.h"
#include "models/Config.h"
#include "network/ProxyChoice.h"
#include "network/Request.h"
#include "platform/AppPath.h"
#include "profile/ProfileFiles.h"
#include "providers/RuntimeState.h"
#include "providers/SettingsState.h"
#include "providers/StateContainer.h"
#include "providers/StateServices.h"
#include "providers/StoredLists.h"
#include "settings/ConfigStore.h"
#include "settings/DavPasswordStore.h"
#include "settings/Preferences.h"

#if __has_include("profile/StartupRecovery.h")
#include "profile/StartupRecovery.h"
// Set only when the recovery header exists. Without it the driver still builds, but the step hooks
// and recover() drop out, and "returned" is the only kill point left.
#define KILL_DRIVER_RECOVERS 1
#endif

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace
{
    // Each command runs in its own process, so these constants are what the writing and checking
    // commands agree on: ids run from firstId to firstId + 39.
    constexpr int profileCount = 40;
    constexpr qint64 firstId = 7'000'000'000'000'000;

    void say(const QString &line)
    {
        std::fprintf(stdout, "%s\n", qPrintable(line));
        // Output to a pipe is buffered, and a process that kills itself never flushes it; without
        // this line "start" could be lost.
        std::fflush(stdout);
    }

    // SIGKILL ends the process with no destructors, exit handlers or flushing, as a sudden end
    // would. The _Exit after it keeps the noreturn promise should raise ever return.
    [[noreturn]] void die()
    {
        std::raise(SIGKILL);
        std::_Exit(9);
    }

    // The first line, "# " and the tag, is what the check commands recognise a file by; the
    // proxies only give it bulk. The last address part stays within 0 to 249, so entry 251 gets
    // 10.0.0.1.
    QByteArray body(const QByteArray &tag, int lines)
    {
        QByteArray text = "# " + tag + "\nproxies:\n";
        for (int i = 0; i < lines; ++i)
            text += "  - {name: " + tag + "-" + QByteArray::number(i) + ", type: ss, server: 10.0.0."
                + QByteArray::number(i % 250) + ", port: 8388, cipher: aes-128-gcm, password: p" + QByteArray::number(i)
                + "}\n";
        return text + "rules:\n  - MATCH,DIRECT\n";
    }

    // A missing or unreadable file gives empty content, which matches neither side's first line
    // and so counts for neither.
    QByteArray readFile(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    /// The client's pieces on one data folder, as the runtime composes them.
    class Client
    {
    public:
        // Every path lies under root, so a later process given the same root finds the same data.
        // The folders are made here because opening a QFile for writing does not create them.
        explicit Client(const QString &root)
            : m_paths(AppPath::Locations { QDir(root).filePath(u"home"_s), QDir(root).filePath(u"downloads"_s),
                QDir(root).filePath(u"tmp"_s), {} })
            , m_preferences(QDir(root).filePath(u"home/shared_preferences.json"_s))
            , m_database(m_paths.databasePath())
            , m_ids(Clock::system())
            , m_passwords(m_keyring)
            , m_global(m_ui, [](const QString &text, LogLevel) { std::fprintf(stderr, "%s\n", qPrintable(text)); })
        {
            QDir().mkpath(QDir(root).filePath(u"tmp"_s));
            QDir().mkpath(m_paths.profilesPath());
        }

        /// The settings and lists, seeded from what is stored, saved 600 ms
        /// after they go quiet.
        void open()
        {
            // Missing settings and settings that cannot be parsed both fall back to a default
            // Config.
            const std::optional<Json> stored = m_preferences.getConfigMap();
            const Config config = stored ? Config::fromJson(*stored).value_or(Config {}) : Config {};
            m_services.clock = &Clock::system();
            m_services.database = &m_database;
            m_services.preferences = &m_preferences;
            std::vector<StateOverride> overrides = buildAppStateOverrides(AppState {});
            // The stored settings are added to the app state's overrides, so the container starts
            // with both from its first read.
            for (StateOverride &seed : buildConfigOverrides(config))
                overrides.push_back(std::move(seed));
            m_container = std::make_unique<StateContainer>(m_services, overrides);
            m_global.setContainer(*m_container);
            m_persistence = std::make_unique<ConfigPersistence>(*m_container, Clock::system(), [this](const Config &c) {
                // The save runs as a coroutine with the container as its context, and its result
                // is dropped. A command that wants the settings on disk has to keep the event loop
                // running long enough.
                QCoro::connect(ConfigStore::save(m_preferences, m_passwords, c), m_container.get(), [](bool) {});
            });
            // The listener does nothing with the profiles; the subscription is held in a member so
            // that they stay followed for the client's life. The wait after it lets a command
            // begin with the loaded list and not with the loading state.
            m_profilesFollower
                = m_container->listen(profilesProvider, m_container.get(), [](const SharedList<Profile> &) {});
            (void)TestWait::until([this] { return !m_container->read(profilesStreamProvider).isLoading(); });
        }

#ifdef KILL_DRIVER_RECOVERS
        // The two signatures let callers without a hook use the same call in both builds, while
        // RestoreStep is named only in the build with recovery.
        BackupAction backupAction(std::function<void(RestoreStep)> stepReached = {})
#else
        BackupAction backupAction(std::function<void()> stepReached = {})
#endif
        {
            BackupAction::Dependencies deps { .global = m_global,
                .preferences = m_preferences,
                .database = m_database,
                .paths = m_paths,
                .ids = m_ids,
                .clock = Clock::system() };
#ifdef KILL_DRIVER_RECOVERS
            deps.stepReached = std::move(stepReached);
#else
            Q_UNUSED(stepReached)
#endif
            return BackupAction(std::move(deps));
        }

        /// Writes the records, files and settings of one side.
        void writeSide(const QByteArray &side, bool overrideDns)
        {
            // Both sides use the same ids and differ in labels, in first lines and in overrideDns.
            // Profile 3 is "old-3" or "new-3" in its record and its file alike, so a mixture of
            // the two sides can be told.
            QList<Profile> profiles;
            for (int i = 0; i < profileCount; ++i) {
                Profile profile
                    = Profile::normal(ProfileId(firstId + i), QString::fromLatin1(side) + u'-' + QString::number(i));
                profiles << profile;
                QFile file(m_paths.getProfilePath(profile.id.value()));
                file.open(QIODevice::WriteOnly);
                // The file closes as it goes out of scope at the end of each turn, which writes
                // its buffered text out.
                file.write(body(side + "-" + QByteArray::number(i), 400));
            }
            (void)runTask(m_database.restore(profiles, {}, {}, {}, {}, true));
            Config config;
            config.overrideDns = overrideDns;
            // Set alike on both sides, so the strategy is no difference between them and
            // overrideDns alone marks the settings.
            config.appSettingProps.restoreStrategy = RestoreStrategy::override;
            (void)runTask(m_preferences.saveConfig(config.toJson()));
            (void)runTask(m_preferences.setVersion());
        }

        // The wait and the query can each fail; either way the list is empty, and checkRestore
        // then sees a wrong number of records.
        QStringList labels()
        {
            QStringList result;
            const auto rows = awaitTask(m_database.profilesDao().query().get());
            if (rows && *rows)
                for (const Profile &profile : **rows)
                    result << profile.label;
            return result;
        }

        // Gives nullopt for a failed query as well as for an unknown id; callers cannot tell the
        // two apart.
        std::optional<Profile> storedProfile(ProfileId id)
        {
            const auto rows = awaitTask(m_database.profilesDao().query().get());
            if (rows && *rows)
                for (const Profile &profile : **rows)
                    if (profile.id == id)
                        return profile;
            return std::nullopt;
        }

        // The check commands call this before they read anything and do not call open(), so no
        // container or settings persistence is at work on the data meanwhile.
        void recover()
        {
#ifdef KILL_DRIVER_RECOVERS
            (void)runTask(StartupRecovery::run(m_paths, m_preferences, m_database, QDateTime::currentDateTime()), 60s);
#endif
        }

        // The order of these members matters. The database needs m_paths, the password store needs
        // m_keyring and the global state needs m_ui. Destruction runs backwards, so the follower
        // and the persistence end before the container, and the container before the services,
        // preferences and database it was given.
        AppPath m_paths;
        Preferences m_preferences;
        Database m_database;
        Snowflake m_ids;
        InMemoryCredentialStore m_keyring;
        DavPasswordStore m_passwords;
        RecordingUiHost m_ui;
        GlobalState m_global;
        StateServices m_services;
        std::unique_ptr<StateContainer> m_container;
        std::unique_ptr<ConfigPersistence> m_persistence;
        StateSubscription m_profilesFollower;
    };

    // One side must hold all the items: 40 old of 40 gives "old", 39 old and 1 new gives "mix".
    // Counts of -1 match no total and give "mix" too.
    QString sideOf(int oldCount, int newCount, int total)
    {
        if (oldCount == total)
            return u"old"_s;
        if (newCount == total)
            return u"new"_s;
        return u"mix"_s;
    }

    // The parts must agree completely: old, old, new is "mix", and so is any list with a "mix" in
    // it.
    QString verdict(const QStringList &parts)
    {
        if (parts.size() == parts.count(u"old"_s))
            return u"old"_s;
        if (parts.size() == parts.count(u"new"_s))
            return u"new"_s;
        return u"mix"_s;
    }

    // The new side is written first only to be backed up. The old side then goes over the same
    // ids, which leaves the backup as the one place that holds the new data.
    int prepareRestore(const QString &root)
    {
        Client client(root);
        client.writeSide("new", true);
        client.open();
        const auto archive = runTask(client.backupAction().backup(), 60s);
        // The archive is moved to the client's own backup path. QFile::rename does not overwrite,
        // so the root must not hold a backup already.
        if (!archive || !QFile::rename(*archive, client.m_paths.backupFilePath())) {
            say(u"backup failed"_s);
            return 1;
        }
        client.writeSide("old", false);
        return 0;
    }

    int restore(const QString &root, const QString &killAt)
    {
        Client client(root);
        client.open();
#ifdef KILL_DRIVER_RECOVERS
        // The hook compares the step's name with the argument and dies inside the restore, at that
        // very step. The argument is captured by value, so the hook does not depend on the
        // caller's string.
        BackupAction action = client.backupAction([killAt](RestoreStep step) {
            if (enumName(step) == killAt)
                die();
        });
#else
        BackupAction action = client.backupAction();
#endif
        say(u"start"_s);
        const auto restored = runTask(action.restore(RestoreOption::all), 60s);
        // Dies before the quiet time below has run, so settings that only the delayed save would
        // write are not on disk yet.
        if (killAt == u"returned"_s)
            die();
        if (!restored) {
            say(u"restore failed: "_s + restored.error());
            return 1;
        }
        // The settings' quiet time, as a client that goes on running.
        (void)TestWait::until([] { return false; }, 800ms);
        say(u"done"_s);
        return 0;
    }

    int checkRestore(const QString &root)
    {
        Client client(root);
        // Comes before any reading, so that the counts describe the settled data and not what the
        // kill left.
        client.recover();
        int oldFiles = 0;
        int newFiles = 0;
        int oldRecords = 0;
        int newRecords = 0;
        const QStringList labels = client.labels();
        for (int i = 0; i < profileCount; ++i) {
            const QByteArray content = readFile(client.m_paths.getProfilePath(firstId + i));
            // The newline closes the tag: without it the prefix for profile 1, "# old-1", would
            // also match the files of profiles 10 to 19.
            oldFiles += content.startsWith(QByteArray("# old-" + QByteArray::number(i) + '\n')) ? 1 : 0;
            newFiles += content.startsWith(QByteArray("# new-" + QByteArray::number(i) + '\n')) ? 1 : 0;
            oldRecords += labels.contains(u"old-"_s + QString::number(i)) ? 1 : 0;
            newRecords += labels.contains(u"new-"_s + QString::number(i)) ? 1 : 0;
        }
        // Surplus or missing records spoil both counts, so 40 right labels among 41 records still
        // give "mix".
        if (labels.size() != profileCount)
            oldRecords = newRecords = -1;
        const std::optional<Json> config = client.m_preferences.getConfigMap();
        // Absent settings, or settings without the key, read as false and so count as "old".
        const bool overrideDns = config && config->value("overrideDns", false);
        const QStringList parts { sideOf(oldFiles, newFiles, profileCount),
            sideOf(oldRecords, newRecords, profileCount), overrideDns ? u"new"_s : u"old"_s };
        // Leftover staging is printed beside the verdict but does not change it; a caller has to
        // look at that word itself.
        say(u"verdict="_s + verdict(parts) + u" files="_s + parts[0] + u" records="_s + parts[1] + u" settings="_s
            + parts[2] + u" staging="_s + (QFileInfo::exists(client.m_paths.restoreDirPath()) ? u"left"_s : u"gone"_s));
        return 0;
    }

    const ProfileId updatedId { firstId };

    int prepareUpdate(const QString &root)
    {
        Client client(root);
        // The address only fills the record; update puts the loopback server's own address in its
        // place once the server is up.
        Profile profile = Profile::normal(updatedId, u"Subscription"_s, u"http://127.0.0.1:1/sub"_s);
        // The third number is the total, and it serves as the record's version: 1 here, 2 after
        // the update.
        profile.subscriptionInfo = SubscriptionInfo { 0, 0, 1, 0 };
        profile.lastUpdateDate = QDateTime::fromSecsSinceEpoch(1'700'000'000);
        (void)runTask(client.m_database.restore({ profile }, {}, {}, {}, {}, true));
        QFile file(client.m_paths.getProfilePath(updatedId.value()));
        file.open(QIODevice::WriteOnly);
        file.write(body("version-1", 20));
        return 0;
    }

    int update(const QString &root, const QString &killAt)
    {
        Client client(root);
        client.open();
        TestHttpServer server;
        server.route(u"/sub"_s,
            TestHttpResponse::ok(body("version-2", 1000))
                .withHeader("subscription-userinfo", "upload=0; download=0; total=2; expire=0"));
        Request::Options options;
        // Both choices are direct, so the request reaches the loopback server whatever proxy the
        // machine has set.
        options.systemProxy = [](const QUrl &) { return QString(ProxyChoice::direct); };
        options.processProxy = [](const QUrl &) { return QString(ProxyChoice::direct); };
        Request request(options);
        ProfilesAction action({ .global = client.m_global,
            .request = request,
            .clock = Clock::system(),
            .paths = client.m_paths,
            .ids = client.m_ids });
#ifdef KILL_DRIVER_RECOVERS
        // The hook is set on the class, not on the action, and is never taken off; that does no
        // harm as the process runs a single command.
        ProfileExtension::setStoreStepHook([killAt](ProfileStoreStep step) {
            if (enumName(step) == killAt)
                die();
        });
#endif
        std::optional<Profile> profile = client.storedProfile(updatedId);
        if (!profile)
            return 1;
        // Changes only the copy handed to updateProfile; nothing is stored by this line.
        profile->url = server.url(u"/sub"_s).toString();
        say(u"start"_s);
        const auto updated = runTask(action.updateProfile(*profile), 60s);
        // The update has returned, but the wait for the stored record has not begun, so this tests
        // what a success already guarantees.
        if (killAt == u"returned"_s)
            die();
        if (!updated) {
            say(u"update failed: "_s + updated.error());
            return 1;
        }
        // Until the record is on disk, as a client that goes on running.
        (void)TestWait::until([&client] {
            // Reads the database each time and not the container, since the new total has to be
            // seen where the next process will look.
            const auto stored = client.storedProfile(updatedId);
            return stored && stored->subscriptionInfo && stored->subscriptionInfo->total == 2;
        });
        say(u"done"_s);
        return 0;
    }

    int checkUpdate(const QString &root)
    {
        Client client(root);
        client.recover();
        const QByteArray content = readFile(client.m_paths.getProfilePath(updatedId.value()));
        // Only the first line is compared, with its newline; a missing or empty file ends up as
        // "mix".
        const QString file = content.startsWith("# version-1\n") ? u"old"_s
            : content.startsWith("# version-2\n")                ? u"new"_s
                                                                 : u"mix"_s;
        const std::optional<Profile> stored = client.storedProfile(updatedId);
        // No record, or one without subscription info, becomes -1, which is neither version and so
        // gives "mix".
        const qint64 total = stored && stored->subscriptionInfo ? stored->subscriptionInfo->total : -1;
        const QString record = total == 1 ? u"old"_s : total == 2 ? u"new"_s : u"mix"_s;
        say(u"verdict="_s + verdict({ file, record }) + u" file="_s + file + u" record="_s + record);
        return 0;
    }
}

// Exit code 2 means too few arguments or an unknown command, 1 a command that failed and 0
// success. A run that kills itself has no exit code but ends by the signal.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3)
        return 2;
    const QString &command = args.at(1);
    const QString &root = args.at(2);
    const QString killAt = args.size() > 3 ? args.at(3) : QString();
    // The lambdas hold references to main's locals, which is fine because the chosen one runs
    // before main returns.
    const std::pair<const char *, std::function<int()>> commands[] {
        { "prepare-restore", [&] { return prepareRestore(root); } },
        { "restore", [&] { return restore(root, killAt); } },
        { "check-restore", [&] { return checkRestore(root); } },
        { "prepare-update", [&] { return prepareUpdate(root); } },
        { "update", [&] { return update(root, killAt); } },
        { "check-update", [&] { return checkUpdate(root); } },
    };
    for (const auto &[name, run] : commands) {
        if (command == QLatin1StringView(name))
            return run();
    }
    return 2;
}
