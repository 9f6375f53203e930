#pragma once

#include <QByteArray>
#include <QString>

#include <QCoroTask>

#include <tl/expected.hpp>

#include <functional>
#include <optional>

#include "common/Clock.h"
#include "models/Profile.h"
#include "network/Request.h"

class AppPath;
class ConfigValidator;

/// The life of a profile's YAML file: every new content is written to a
/// private temporary file, checked, and only accepted content replaces the
/// profile's file. The operations that change the file return the updated
/// profile and never store it; errors are texts to show. Files are found
/// through `paths`, which must outlive the operation.
namespace ProfileExtension
{
    /// Answers whether a prepared file is still wanted at commit time.
    using StillWanted = std::function<QCoro::Task<bool>()>;

    /// Plugs in the check of configuration files (the core controller) for
    /// the whole process; nullptr unplugs it. Without a check, or when it
    /// gives no answer, the content is only checked locally for being a YAML
    /// mapping.
    void setValidator(ConfigValidator *validator);
    [[nodiscard]] ConfigValidator *validator();

    /// "profile_" and the id: the mark of a running update of the profile.
    [[nodiscard]] QString updatingKey(const Profile &profile);

    /// The profile's file; created empty (with its directory) when missing.
    [[nodiscard]] tl::expected<QString, QString> file(const AppPath &paths, const Profile &profile);

    /// Checks `content` and, when accepted, makes it the profile's file. On
    /// success the profile comes back with lastUpdateDate = now; a rejected
    /// content fails with the check's message and leaves the file as it was.
    [[nodiscard]] QCoro::Task<tl::expected<Profile, QString>> saveFile(
        const AppPath &paths, Profile profile, QByteArray content, Clock &clock = Clock::system());

    /// Downloads the profile's URL and saves the body, with the label kept
    /// (trimmed), else taken from "content-disposition", else the id, and the
    /// quota from "subscription-userinfo".
    [[nodiscard]] QCoro::Task<tl::expected<Profile, QString>> update(
        const AppPath &paths, Profile profile, Request &request, Clock &clock = Clock::system());

    /// Runs update() when the profile's file has gone and the profile has a
    /// URL; otherwise nothing happens and nothing comes back.
    [[nodiscard]] QCoro::Task<tl::expected<std::optional<Profile>, QString>> checkAndUpdateAndCopy(
        const AppPath &paths, Profile profile, Request &request, Clock &clock = Clock::system());

    /// Writes and checks `content` in a temporary file and returns its path
    /// (the prepared file); a rejected content fails with the check's message.
    [[nodiscard]] QCoro::Task<tl::expected<QString, QString>> prepareFile(const AppPath &paths, QByteArray content);

    /// Asks `stillWanted`; on true the prepared file replaces the profile's
    /// file and the profile comes back with lastUpdateDate = now, otherwise
    /// the prepared file is deleted and nothing comes back. Only paths that
    /// prepareFile() handed out are accepted.
    [[nodiscard]] QCoro::Task<tl::expected<std::optional<Profile>, QString>> commitPreparedFile(const AppPath &paths,
        Profile profile, QString preparedPath, StillWanted stillWanted, Clock &clock = Clock::system());

    /// Deletes a prepared file; never fails.
    void discardPreparedFile(const QString &preparedPath);

    /// Writes `content` to a new owner-only file in this process's private
    /// temporary directory (never the shared one) and returns its path; the
    /// caller deletes it.
    [[nodiscard]] tl::expected<QString, QString> writeTempFile(const AppPath &paths, const QByteArray &content);
}
