#pragma once

#include <QString>

#include <QCoroTask>
#include <tl/expected.hpp>

#include <functional>
#include <optional>

#include "models/Ids.h"
#include "models/Profile.h"
#include "pickers/Picker.h"

class AppPath;
class Clock;
class GlobalState;
class Request;
class Snowflake;

/// How screens, the tray, links and timers change the list of profiles.
class ProfilesAction final
{
public:
    /// What others do for the action; an empty one does nothing (an empty
    /// picker picks nothing).
    struct Hooks
    {
        /// Closes every pushed page.
        std::function<void()> popToFirstRoute {};
        std::function<QCoro::Task<tl::expected<std::optional<PickedFile>, QString>>()> pickFile {};
        /// The address in a QR code the user picks; nothing when cancelled.
        std::function<QCoro::Task<tl::expected<std::optional<QString>, QString>>()> pickQrCode {};
        std::function<void()> applyProfileDebounce {};
        /// Ends the session (the setup action's stop).
        std::function<QCoro::Task<>()> disconnect {};
        /// Refreshes a profile of the service's own subscription.
        std::function<QCoro::Task<tl::expected<void, QString>>(Profile)> refreshServiceProfile {};
        /// Whether a URL's host is one of the service's own.
        std::function<bool(const QString &url)> isServiceUrl {};
        /// The core's deletion of a path; "" on success, else its message.
        std::function<QCoro::Task<QString>(QString)> coreDeleteFile {};
    };

    struct Dependencies
    {
        GlobalState &global;
        Request &request;
        Clock &clock;
        const AppPath &paths;
        Snowflake &ids;
        Hooks hooks {};
    };

    explicit ProfilesAction(Dependencies dependencies);
    /// What it was given, for the composition's check of its hooks.
    [[nodiscard]] const Dependencies &dependencies() const { return m_deps; }

    QCoro::Task<> addProfileFormURL(QString url);
    QCoro::Task<> addProfileFormFile();
    QCoro::Task<> addProfileFormQrCode();
    /// Stores the profile; it becomes current when none is.
    void putProfile(const Profile &profile);
    /// Downloads the profile again; a failure reaches the caller.
    QCoro::Task<tl::expected<void, QString>> updateProfile(Profile profile, bool showLoading = false);
    /// One pass over the due profiles, one at a time; never fails.
    QCoro::Task<> autoUpdateProfiles();
    /// Whether the automatic pass would update `profile` at `now`.
    [[nodiscard]] static bool isDue(const Profile &profile, const QDateTime &now);
    /// Ends before the profile's files are gone.
    QCoro::Task<> deleteProfile(ProfileId profileId);
    /// Deletes the profile's file and has the core delete its providers.
    QCoro::Task<tl::expected<void, QString>> clearEffect(ProfileId profileId);
    void updateCurrentSelectedMap(const QString &groupName, const QString &proxyName);

private:
    void showProfilesPage();
    /// Stores the profile `make` gives, made under the add-profile loading state.
    QCoro::Task<> addMadeProfile(std::function<QCoro::Task<tl::expected<Profile, QString>>()> make);

    Dependencies m_deps;
};
