#pragma once

#include <functional>

#include "melvora/MelvoraSubscriptionImport.h"

class AppPath;
class Clock;
class ServiceProfileRefresh;
class Snowflake;
class StateContainer;

/// The import's profile operations on the running client: the state
/// container's profile list and current profile, the database behind the
/// list, and the service profiles' deletion as the profiles action does it
/// (which also picks the next profile, or disconnects when none is left).
class ContainerMelvoraProfileStore final : public IMelvoraProfileStore
{
public:
    /// `saveSettingsNow` writes the settings record to disk before it
    /// returns (the client's settings flush); `applyProfile` applies the
    /// current profile (forced, silent), as a refresh does.
    ContainerMelvoraProfileStore(StateContainer &container, ServiceProfileRefresh &profiles, const AppPath &paths,
        Snowflake &ids, Clock &clock, std::function<void()> saveSettingsNow,
        std::function<QCoro::Task<bool>()> applyProfile);

    [[nodiscard]] QList<Profile> profiles() const override;
    [[nodiscard]] QCoro::Task<> profilesLoaded() override;
    [[nodiscard]] std::optional<ProfileId> currentProfileId() const override;
    void setCurrentProfileId(std::optional<ProfileId> id) override;
    [[nodiscard]] Profile newProfile(const QString &label, const QString &url) override;
    [[nodiscard]] QCoro::Task<tl::expected<QString, QString>> prepareFile(QByteArray content) override;
    [[nodiscard]] QCoro::Task<tl::expected<std::optional<Profile>, QString>> commitPreparedFile(
        Profile profile, QString preparedPath, AliveCheck alive) override;
    QCoro::Task<> discardPreparedFile(QString preparedPath) override;
    [[nodiscard]] QCoro::Task<bool> putProfile(Profile profile, AliveCheck alive) override;
    void dropFromStateOnly(ProfileId id) override;
    [[nodiscard]] QCoro::Task<tl::expected<QList<Profile>, QString>> readAllProfiles() override;
    [[nodiscard]] QCoro::Task<bool> deleteAccountProfileAndWaitFiles(ProfileId id, bool resyncOnFailure) override;
    [[nodiscard]] QCoro::Task<bool> discardOwnProfileFiles(ProfileId id) override;
    QCoro::Task<> applyCurrentProfile() override;

private:
    StateContainer &m_container;
    ServiceProfileRefresh &m_profiles;
    const AppPath &m_paths;
    Snowflake &m_ids;
    Clock &m_clock;
    std::function<void()> m_saveSettingsNow;
    std::function<QCoro::Task<bool>()> m_applyProfile;
};
