#pragma once

// The lists kept in the database: profiles, scripts, rules per scope and a
// profile's custom proxy groups. Memory first, store behind: an operation
// changes the held list at once and writes without waiting; a failed write
// logs the error and puts the list back; every committed write re-emits the
// stored rows, which replace the held list.

#include <QObject>
#include <QSet>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

#include "database/Database.h"
#include "database/DatabaseError.h"
#include "enum/Enums.h"
#include "models/Profile.h"
#include "models/ProxyGroup.h"
#include "models/Rule.h"
#include "models/Script.h"
#include "models/Shared.h"
#include "providers/StateContainer.h"

using ValidityCheck = std::function<bool()>;

namespace StoredListsDetail
{
    /// Runs `write` without the caller waiting; on failure logs it and calls
    /// `restore` (unless `context` is gone by then).
    void writeBehind(StateRef &ref, QObject *context, QCoro::Task<DbResult<void>> write, std::function<void()> restore,
        QString what);

    template <class R> QCoro::Task<DbResult<void>> asVoid(QCoro::Task<DbResult<R>> task)
    {
        const DbResult<R> result = co_await std::move(task);
        if (!result)
            co_return tl::make_unexpected(result.error());
        co_return DbResult<void>();
    }

    [[nodiscard]] Database *database(StateRef &ref);
}

/// A list fed by a watched query: loading until the first emission, then the
/// stored rows; a failed query keeps the last list and notifies nobody.
template <class T> class QueryListNotifier : public AsyncNotifierMixin<SharedList<T>>
{
public:
    using List = SharedList<T>;

    AsyncValue<List> build(StateRef &ref) override
    {
        m_watch.reset();
        if (Database *database = StoredListsDetail::database(ref)) {
            m_watch = query(*database).watch([this](const DbResult<QList<T>> &rows) {
                if (!this->mounted())
                    return;
                if (rows)
                    this->setValue(List(*rows));
                else
                    this->setState(this->state().failed(
                        std::make_exception_ptr(std::runtime_error(rows.error().message.toStdString()))));
            });
        }
        return AsyncValue<List>::loading();
    }

    [[nodiscard]] bool updateShouldNotify(const AsyncValue<List> &previous, const AsyncValue<List> &next) const override
    {
        return !(previous.value() == next.value());
    }

    /// The held list, or an empty one while none is held.
    [[nodiscard]] List list() const { return this->state().value().value_or(List()); }

protected:
    [[nodiscard]] virtual Query<QList<T>> query(Database &database) const = 0;
    [[nodiscard]] Database *store() { return StoredListsDetail::database(this->ref()); }

    /// Sets `next` and writes behind it; a failure puts `previous` back.
    void setAndWrite(List previous, List next, QCoro::Task<DbResult<void>> write, QString what)
    {
        this->setValue(std::move(next));
        StoredListsDetail::writeBehind(
            this->ref(), this, std::move(write), [this, previous] { this->setValue(previous); }, std::move(what));
    }

private:
    std::unique_ptr<QObject> m_watch;
};

/// A value fed by a watched query (the counts).
class QueryCountNotifier : public AsyncNotifierMixin<qint64>
{
public:
    AsyncValue<qint64> build(StateRef &ref) override;

protected:
    [[nodiscard]] virtual Query<qint64> query(Database &database) const = 0;

private:
    std::unique_ptr<QObject> m_watch;
};

/// All stored profiles in the store's order, as emitted.
class ProfilesStream final : public QueryListNotifier<Profile>
{
protected:
    [[nodiscard]] Query<QList<Profile>> query(Database &database) const override;
};

/// Profile ids that the service's subscription code retired; hidden from the
/// profile list until they are gone from the store.
class RetiredProfileIds final : public AutoDisposeNotifierMixin<Shared<QSet<ProfileId>>>
{
public:
    Shared<QSet<ProfileId>> build(StateRef &) override { return {}; }
};

/// The store operations the service's subscription code relies on.
class MelvoraAccountDbOps
{
public:
    virtual ~MelvoraAccountDbOps() = default;
    virtual QCoro::Task<DbResult<QList<Profile>>> readAllProfiles() = 0;
    virtual QCoro::Task<DbResult<void>> putProfile(Profile profile) = 0;
    virtual QCoro::Task<DbResult<void>> removeProfile(ProfileId profileId) = 0;
};

/// MelvoraAccountDbOps on the database.
class StoreAccountDbOps final : public MelvoraAccountDbOps
{
public:
    explicit StoreAccountDbOps(Database &database)
        : m_database(database)
    {
    }
    QCoro::Task<DbResult<QList<Profile>>> readAllProfiles() override;
    QCoro::Task<DbResult<void>> putProfile(Profile profile) override;
    QCoro::Task<DbResult<void>> removeProfile(ProfileId profileId) override;

private:
    Database &m_database;
};

/// The profile list: the stored profiles without the retired ones.
class Profiles final : public Notifier<SharedList<Profile>>
{
public:
    SharedList<Profile> build(StateRef &ref) override;
    /// Element by element, so an emission of the same rows notifies nobody.
    [[nodiscard]] bool updateShouldNotify(
        const SharedList<Profile> &previous, const SharedList<Profile> &next) const override
    {
        return !(previous == next);
    }

    [[nodiscard]] const SharedList<Profile> &value() const { return state(); }

    void put(const Profile &profile);
    void updateProfile(ProfileId profileId, const std::function<Profile(const Profile &)> &update);
    void del(ProfileId profileId);
    void setAndReorder(const QList<Profile> &profiles);
    void dropFromStateOnly(ProfileId profileId);
    /// True once stored; false (after reloading the list) when the store failed.
    QCoro::Task<bool> putProfileAwaitable(Profile profile, ValidityCheck isValid = {});
    QCoro::Task<bool> deleteProfileAwaitable(ProfileId profileId, bool resyncOnFailure);
    QCoro::Task<void> resyncProfilesFromDatabase(ValidityCheck isValid = {});

private:
    void write(SharedList<Profile> previous, SharedList<Profile> next, QCoro::Task<DbResult<void>> task, QString what);
    [[nodiscard]] Profile withUniqueLabel(const Profile &profile) const;
    [[nodiscard]] MelvoraAccountDbOps &accountOps();
};

class Scripts final : public QueryListNotifier<Script>
{
public:
    void put(const Script &script);
    void del(ScriptId scriptId);
    [[nodiscard]] bool isExits(const QString &label) const;

protected:
    [[nodiscard]] Query<QList<Script>> query(Database &database) const override;
};

/// Where a rule list lives: no profile (global), or a profile and a scene.
struct RuleScope
{
    std::optional<ProfileId> profileId;
    std::optional<RuleScene> scene;
};

/// The rules of one scope, in the order of their links' keys.
class RuleListNotifier : public QueryListNotifier<Rule>
{
public:
    explicit RuleListNotifier(RuleScope scope)
        : m_scope(scope)
    {
    }

    /// Stores a rule: a rule without a key goes before the first one.
    void put(const Rule &rule);
    /// Moves a member from `oldIndex` into the gap at `newIndex` (counted
    /// before the removal). Throws std::out_of_range for indices outside the
    /// list and std::runtime_error when no key fits between the neighbours.
    void order(qsizetype oldIndex, qsizetype newIndex);
    /// Deletes the rule rows (from every list they are in).
    void delAll(const QSet<RuleId> &ruleIds);

protected:
    [[nodiscard]] Query<QList<Rule>> query(Database &database) const override;

private:
    RuleScope m_scope;
};

class GlobalRules final : public RuleListNotifier
{
public:
    GlobalRules()
        : RuleListNotifier({})
    {
    }
};

class ProfileAddedRules final : public RuleListNotifier
{
public:
    explicit ProfileAddedRules(ProfileId profileId)
        : RuleListNotifier({ profileId, RuleScene::added })
    {
    }
};

class ProfileCustomRules final : public RuleListNotifier
{
public:
    explicit ProfileCustomRules(ProfileId profileId)
        : RuleListNotifier({ profileId, RuleScene::custom })
    {
    }
};

/// Ids of the global rules switched off for a profile.
class ProfileDisabledRuleIds final : public AsyncNotifierMixin<SharedList<RuleId>>
{
public:
    explicit ProfileDisabledRuleIds(ProfileId profileId)
        : m_profileId(profileId)
    {
    }
    AsyncValue<SharedList<RuleId>> build(StateRef &ref) override;
    [[nodiscard]] bool updateShouldNotify(
        const AsyncValue<SharedList<RuleId>> &previous, const AsyncValue<SharedList<RuleId>> &next) const override
    {
        return !(previous.value() == next.value());
    }
    [[nodiscard]] SharedList<RuleId> list() const { return state().value().value_or(SharedList<RuleId>()); }

    void put(RuleId ruleId);
    void del(RuleId ruleId);

private:
    ProfileId m_profileId;
    std::unique_ptr<QObject> m_watch;
};

/// A profile's custom proxy groups.
class ProxyGroups final : public QueryListNotifier<ProxyGroup>
{
public:
    explicit ProxyGroups(ProfileId profileId)
        : m_profileId(profileId)
    {
    }
    /// False, changing nothing, for a group named like another held one.
    bool put(const ProxyGroup &group);
    void order(qsizetype oldIndex, qsizetype newIndex);
    void del(const QString &name);

protected:
    [[nodiscard]] Query<QList<ProxyGroup>> query(Database &database) const override;

private:
    ProfileId m_profileId;
};

class CustomRulesCount final : public QueryCountNotifier
{
public:
    explicit CustomRulesCount(ProfileId profileId)
        : m_profileId(profileId)
    {
    }

protected:
    [[nodiscard]] Query<qint64> query(Database &database) const override;

private:
    ProfileId m_profileId;
};

class ProxyGroupsCount final : public QueryCountNotifier
{
public:
    explicit ProxyGroupsCount(ProfileId profileId)
        : m_profileId(profileId)
    {
    }

protected:
    [[nodiscard]] Query<qint64> query(Database &database) const override;

private:
    ProfileId m_profileId;
};

extern const NotifierProvider<ProfilesStream> profilesStreamProvider;
extern const NotifierProvider<RetiredProfileIds> retiredProfileIdsProvider;
extern const NotifierProvider<Profiles> profilesProvider;
extern const DerivedProvider<std::shared_ptr<MelvoraAccountDbOps>> melvoraAccountDbOpsProvider;
extern const NotifierProvider<Scripts> scriptsProvider;
extern const DerivedFamily<AsyncValue<std::optional<Script>>, ScriptId> scriptProvider;
extern const NotifierProvider<GlobalRules> globalRulesProvider;
extern const NotifierFamily<ProfileAddedRules, ProfileId> profileAddedRulesProvider;
extern const NotifierFamily<ProfileCustomRules, ProfileId> profileCustomRulesProvider;
extern const NotifierFamily<ProfileDisabledRuleIds, ProfileId> profileDisabledRuleIdsProvider;
extern const NotifierFamily<ProxyGroups, ProfileId> proxyGroupsProvider;
extern const NotifierFamily<CustomRulesCount, ProfileId> customRulesCountProvider;
extern const NotifierFamily<ProxyGroupsCount, ProfileId> proxyGroupsCountProvider;
