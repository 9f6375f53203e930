#pragma once

#include <QString>

#include <QCoroTask>

#include "platform/CommandRunner.h"

/// The data directory ("home") and every standard file and directory in it,
/// plus the downloads and temporary directories and the core executable's
/// location. Other code gets its paths here and never spells these names.
/// The path operations only compute names; they create nothing.
class AppPath
{
public:
    /// The platform directories everything else derives from.
    struct Locations
    {
        QString dataDir; ///< home; empty when the platform offers none
        QString downloadsDir;
        QString tempDir;
        QString executableDir; ///< folder of the shipped core (beside the app's executable)
    };

    /// The data folder (on Linux $HOME/.local/share/com.melvora.app, a clean
    /// path, where the privileged helper expects the core), the user's
    /// downloads, the system temporary directory and the application's own
    /// directory.
    [[nodiscard]] static Locations systemLocations();

    /// Creates home (mode 700) when missing and makes it and the files in it
    /// that hold secrets private to the user.
    explicit AppPath(Locations locations);
    AppPath(const AppPath &) = delete;
    AppPath &operator=(const AppPath &) = delete;

    // Paths in home; all empty when home is unknown.
    [[nodiscard]] QString homeDirPath() const;
    [[nodiscard]] QString databasePath() const;
    [[nodiscard]] QString configFilePath() const;
    [[nodiscard]] QString profilesPath() const;
    [[nodiscard]] QString getProfilePath(qint64 id) const;
    [[nodiscard]] QString getProvidersRootPath() const;
    [[nodiscard]] QString getProvidersDirPath(qint64 profileId) const;
    [[nodiscard]] QString scriptsDirPath() const;
    [[nodiscard]] QString getScriptPath(qint64 id) const;
    [[nodiscard]] QString backupFilePath() const;
    [[nodiscard]] QString restoreDirPath() const;
    /// Where a profile update keeps the previous file until the profile's
    /// record is stored with the new one.
    [[nodiscard]] QString profileUpdatesDirPath() const;
    [[nodiscard]] QString sharedPreferencesPath() const;
    [[nodiscard]] QString lockFilePath() const;
    /// What the system-proxy switch changed, kept until it is restored.
    [[nodiscard]] QString systemProxyJournalPath() const;
    /// What the DNS switch changed, kept until it is restored.
    [[nodiscard]] QString dnsJournalPath() const;

    /// A fresh file name in the temporary directory on every call.
    [[nodiscard]] QString tempFilePath() const;
    [[nodiscard]] QString downloadDirPath() const;

    [[nodiscard]] QString executableDirPath() const;
    [[nodiscard]] static QString executableExtension();
    /// The core shipped with the application.
    [[nodiscard]] QString bundledCorePath() const;
    /// The core to run, authorise and check: the private copy in home, or the
    /// shipped one while home is unknown. Does not check that the file exists.
    [[nodiscard]] QString corePath() const;
    /// The digest of the shipped core the private copy was made from.
    [[nodiscard]] QString coreStampPath() const;

    /// Keeps the private copy of the core identical to the shipped one: copies
    /// it when the copy or its stamp is missing or the shipped core's SHA-256
    /// differs from the stamp, first as a clone with `cp -c` through
    /// `commands`, else with the platform's copy. Never fails; the outcome is
    /// logged.
    QCoro::Task<> provisionExternalCore(CommandRunner &commands = CommandRunner::platform());

private:
    void hardenPermissions() const;

    Locations m_locations;
};
