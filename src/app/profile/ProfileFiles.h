#pragma once

#include <QByteArray>
#include <QString>

#include <QCoroTask>

#include <tl/expected.hpp>

#include <functional>
#include <optional>

#include "common/Clock.h"
#include "enum/EnumTraits.h"
#include "models/Profile.h"
#include "network/Request.h"

/// The steps of storing a profile's new file together with its record, in
/// order; the points a test may stop the process at.
MELVORA_ENUM(ProfileStoreStep, previousKept, journalWritten, fileReplaced, recordStored, settled)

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

    /// Stores the profile's record (the caller's list and database); true
    /// once the record is stored.
    using StoreRecord = std::function<QCoro::Task<bool>(Profile)>;

    /// What the database holds for a profile: nothing when there is no such
    /// profile, an error when it cannot be read.
    using StoredRecord = std::function<QCoro::Task<tl::expected<std::optional<Profile>, QString>>(ProfileId)>;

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
    ///
    /// With `storeRecord` the updated record is stored as one step with the
    /// file: the previous file waits in the profile-updates folder until the
    /// record is stored, so that a client killed in between comes back with
    /// the previous file and the previous record (settleInterruptedUpdates).
    /// A record that is not stored puts the previous file back and fails the
    /// save.
    [[nodiscard]] QCoro::Task<tl::expected<Profile, QString>> saveFile(const AppPath &paths, Profile profile,
        QByteArray content, Clock &clock = Clock::system(), StoreRecord storeRecord = {});

    /// Downloads the profile's URL and saves the body, with the label kept
    /// (trimmed), else taken from "content-disposition", else the id, and the
    /// quota from "subscription-userinfo". `storeRecord` as for saveFile().
    [[nodiscard]] QCoro::Task<tl::expected<Profile, QString>> update(const AppPath &paths, Profile profile,
        Request &request, Clock &clock = Clock::system(), StoreRecord storeRecord = {});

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
    /// prepareFile() handed out are accepted. With `storeRecord` file and
    /// record are stored as one step (see saveFile); a record that is not
    /// stored puts the previous file back, and nothing comes back.
    [[nodiscard]] QCoro::Task<tl::expected<std::optional<Profile>, QString>> commitPreparedFile(const AppPath &paths,
        Profile profile, QString preparedPath, StillWanted stillWanted, Clock &clock = Clock::system(),
        StoreRecord storeRecord = {});

    /// Deletes a prepared file; never fails.
    void discardPreparedFile(const QString &preparedPath);

    /// Writes `content` to a new owner-only file in the client's private
    /// temporary folder (never the shared one) and returns its path; the
    /// caller deletes it.
    [[nodiscard]] tl::expected<QString, QString> writeTempFile(const AppPath &paths, const QByteArray &content);

    /// At start, before the profiles are used: settles the stores a killed
    /// client left between file and record. Where `stored` holds the new
    /// record the previous file goes; otherwise the previous file is put
    /// back. An update whose record cannot be read stays for the next start.
    /// What it did is logged.
    [[nodiscard]] QCoro::Task<> settleInterruptedUpdates(const AppPath &paths, StoredRecord stored);

    /// Called at every step of a store of file and record, in order (a test
    /// stops the process there); nullptr unplugs it.
    void setStoreStepHook(std::function<void(ProfileStoreStep)> hook);
}
