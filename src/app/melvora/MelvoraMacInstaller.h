#pragma once

#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <functional>
#include <optional>

#include "common/CancelToken.h"
#include "common/Clock.h"
#include "common/CommandRunner.h"
#include "enum/Enums.h"
#include "melvora/MelvoraUpdateDownload.h"

enum class MacInstallFormat
{
    dmg,
    pkg,
};

enum class MacInstallStage
{
    downloading,
    installing,
    relaunching,
    opening,
    error,
    /// The file is downloaded and verified, but this platform installs no
    /// disk images or packages in place.
    verifiedOnly,
};

struct MacInstallState
{
    MacInstallStage stage = MacInstallStage::downloading;
    MacInstallFormat format = MacInstallFormat::dmg;
    /// 0 to 1 while downloading.
    double progress = 0;
    /// Set for the error and verified-only stages.
    std::optional<QString> message;

    bool operator==(const MacInstallState &) const = default;
};

/// Downloads a vetted update into the data directory's "updates" folder and
/// installs it: a disk image in place (the running bundle is replaced and
/// the client relaunches), a package, or a disk image whose in-place install
/// failed, through the system opener while the client quits.
class MacInstaller final
{
public:
    struct Dependencies
    {
        /// The data directory's "updates" folder.
        QString updatesDir;
        /// The resolved path of the running executable.
        QString executablePath;
        qint64 processId = 0;
        /// Whether this platform installs in place (macOS); elsewhere the
        /// download is verified and the install step says it needs macOS.
        bool installsInPlace = true;
        CommandRunner &commands;
        Clock &clock;
        std::function<QCoro::Task<tl::expected<QString, UpdateDownloadFailure>>(UpdateDownload::Request)> download;
        /// Starts a program that outlives the client; false when it did not start.
        std::function<bool(const QString &program, const QStringList &arguments)> startDetached;
        /// The client's orderly exit.
        std::function<QCoro::Task<>()> handleExit;
        std::function<void(const QString &text)> showNotifier;
        std::function<void(const QString &text, LogLevel level)> log;
    };

    static constexpr qint64 minimumLength = 1024 * 1024;
    static constexpr auto relaunchScript = "i=0; while kill -0 \"$1\" 2>/dev/null && [ \"$i\" -lt 100 ]; do sleep 0.2; "
                                           "i=$((i+1)); done; sleep 0.3; /usr/bin/open \"$0\"";

    explicit MacInstaller(Dependencies dependencies);

    [[nodiscard]] static MacInstallFormat formatForUrl(const QString &url);
    /// The bundle the running executable belongs to, or /Applications/Melvora.app.
    [[nodiscard]] static QString applicationBundle(const QString &executablePath);

    /// Reports every stage through `report`; never throws. Without a usable
    /// SHA-256 nothing is downloaded: the error stage offers the download page.
    QCoro::Task<> downloadInstallAndRelaunch(
        CancelToken cancel, std::function<void(const MacInstallState &)> report, QString sha256, QString url);

    /// Replaces the running bundle with the one on the disk image; the
    /// installed bundle's path, or none when nothing changed for the user.
    QCoro::Task<std::optional<QString>> installInPlace(QString imagePath);

private:
    QCoro::Task<> openAndQuit(
        QString file, MacInstallFormat format, std::function<void(const MacInstallState &)> report);
    QCoro::Task<CommandResult> run(QString program, QStringList arguments);
    void log(const QString &text, LogLevel level = LogLevel::info) const;

    Dependencies m_deps;
};

/// Removes what earlier updates left in the updates folder: every entry
/// (files and folders) last changed more than an hour ago. Never throws.
void cleanupMelvoraUpdateLeftovers(const QString &updatesDir, const QDateTime &now);
