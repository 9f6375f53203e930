/*
 * Keeps lists from the application database in the state containers and writes edits back behind
 * the interface. Data comes in through query watches, whose callbacks turn each result into a
 * value or an error state. Most edits go the other way: they take a snapshot of the current list,
 * show the changed list at once and hand the database task to writeBehind, which logs a failure
 * and puts the snapshot back. The awaitable profile operations differ, as they report success to
 * the caller and re-read the table after a failure instead of restoring a snapshot. Moves in
 * ordered lists store a new key for the moved member, generated between the keys of its new
 * neighbours.
 */
#include "providers/StoredLists.h"

#include <QDebug>
#include <QPointer>

#include <stdexcept>

#include "common/Indexing.h"
#include "common/Iterable.h"
#include "database/IconRecordsDao.h"
#include "database/ProfilesDao.h"
#include "database/ProfilesTable.h"
#include "database/ProxyGroupsDao.h"
#include "database/ProxyGroupsTable.h"
#include "database/RulesDao.h"
#include "database/ScriptsDao.h"
#include "database/ScriptsTable.h"
#include "providers/StateServices.h"

namespace StoredListsDetail
{
    // May be null. The build methods then leave their state at loading, while edits go through
    // storedListsDatabase, which throws.
    Database *database(StateRef &ref)
    {
        return ref.services().database;
    }

    // Follows up a write that its caller has already created. Success needs no action; failure is
    // logged under the text in what, then undone by restore. Passing a null context gives a write
    // that is logged on failure but not rolled back.
    void writeBehind(
        StateRef &ref, QObject *context, QCoro::Task<DbResult<void>> write, std::function<void()> restore, QString what)
    {
        // The restore callbacks capture a bare this, so the guard must be checked before one runs:
        // the container may be destroyed while the write is pending.
        QPointer<QObject> guard(context);
        // Copied out now so that the continuation does not touch ref, which it might outlive.
        auto log = ref.services().log;
        auto chained = write.then([guard, restore = std::move(restore), log = std::move(log), what = std::move(what)](
                                      const DbResult<void> &result) {
            if (result)
                return;
            // The line is logged even when the container is gone, because only the rollback
            // depends on the guard.
            const QString line = what + QStringLiteral(" failed: ") + result.error().message;
            if (log)
                log(line, LogLevel::warning);
            else
                qWarning().noquote() << line;
            if (guard && restore)
                restore();
        });
        // Nobody waits for the chain; its outcome shows only in the log line and in the restored
        // state.
        Q_UNUSED(chained);
    }
}

using StoredListsDetail::asVoid;
using StoredListsDetail::writeBehind;

namespace
{
    // For edits, which cannot go on without a store. Where it is called before the state is set, a
    // missing database throws with the list still unchanged.
    Database &storedListsDatabase(StateRef &ref)
    {
        Database *database = StoredListsDetail::database(ref);
        if (!database)
            throw std::logic_error("the state container has no database");
        return *database;
    }

    // Folds a missing key and an empty key into one case, so that the key generator is not given
    // an empty string as a bound.
    std::optional<QString> storedListsKey(const std::optional<OrderKey> &key)
    {
        // A keyless neighbour is an open end.
        if (!key || key->isEmpty())
            return std::nullopt;
        return key->value();
    }

    /// The new order of a move and the key the moved member gets.
    template <class T> struct StoredListsMove
    {
        QList<T> items;
        T moved;
    };

    // Moves one member in a copy of the list. newIndex is a gap counted before the member is taken
    // out, so it may equal the size, meaning the end; oldIndex must name an existing member.
    // Anything else throws before the caller has changed its state.
    template <class T> StoredListsMove<T> storedListsMoved(const QList<T> &list, qsizetype oldIndex, qsizetype newIndex)
    {
        const qsizetype size = list.size();
        if (oldIndex < 0 || oldIndex >= size || newIndex < 0 || newIndex > size)
            throw std::out_of_range("move outside the list");
        // Taking the member out shifts everything behind it down by one. In [A, B, C], moving 0 to
        // 3 gives target 2 and [B, C, A]; moving 2 to 0 keeps target 0 and gives [C, A, B].
        const qsizetype target = oldIndex < newIndex ? newIndex - 1 : newIndex;
        QList<T> items = list;
        T moved = items.takeAt(oldIndex);
        items.insert(target, moved);
        return { std::move(items), std::move(moved) };
    }

    // Expects the list in its new order and finds the moved member by equality. Only the
    // neighbours' keys count, not the member's own old key: for A in [B, C, A] the lower bound is
    // C's key and the upper end is open. At the front the lower end is open instead.
    template <class T> OrderKey storedListsKeyAt(const QList<T> &items, const T &moved)
    {
        const qsizetype target = items.indexOf(moved);
        const auto lower = target > 0 ? storedListsKey(items[target - 1].order) : std::nullopt;
        const auto upper = target + 1 < items.size() ? storedListsKey(items[target + 1].order) : std::nullopt;
        const auto key = Indexing::generateKeyBetween(lower, upper);
        if (!key)
            throw std::runtime_error(key.error().toStdString());
        return OrderKey(*key);
    }
}

// Starts as loading and is filled by the watch. Without a database no watch is set up and the
// state stays at loading.
AsyncValue<qint64> QueryCountNotifier::build(StateRef &ref)
{
    // A rebuild must drop the earlier subscription first, or its callback could go on reporting
    // into this container.
    m_watch.reset();
    if (Database *database = StoredListsDetail::database(ref)) {
        m_watch = query(*database).watch([this](const DbResult<qint64> &count) {
            // A result can arrive when the container is no longer mounted; it must not set state
            // then.
            if (!mounted())
                return;
            if (count)
                setValue(*count);
            else
                setState(
                    state().failed(std::make_exception_ptr(std::runtime_error(count.error().message.toStdString()))));
        });
    }
    return AsyncValue<qint64>::loading();
}

Query<QList<Profile>> ProfilesStream::query(Database &database) const
{
    return database.profilesDao().query();
}

// Reads the table once through get() instead of watching it, since a resync needs a single
// snapshot.
QCoro::Task<DbResult<QList<Profile>>> StoreAccountDbOps::readAllProfiles()
{
    auto read = m_database.profilesDao().query().get();
    DbResult<QList<Profile>> profiles = co_await std::move(read);
    co_return profiles;
}

QCoro::Task<DbResult<void>> StoreAccountDbOps::putProfile(Profile profile)
{
    auto write = asVoid(m_database.put(ProfilesCompanionExt::toCompanion(profile)));
    DbResult<void> result = co_await std::move(write);
    co_return result;
}

// The id is bound to the placeholder, not pasted into the SQL text.
QCoro::Task<DbResult<void>> StoreAccountDbOps::removeProfile(ProfileId profileId)
{
    auto write = asVoid(m_database.remove(
        QStringLiteral("profiles"), SqlFilter { QStringLiteral("\"id\" = ?"), { profileId.value() } }));
    DbResult<void> result = co_await std::move(write);
    co_return result;
}

// Rebuilt when either the stored profiles or the set of retired ids changes. Retired profiles are
// hidden here only; their rows are left alone.
SharedList<Profile> Profiles::build(StateRef &ref)
{
    // Until the stream has a value the list is empty, so an empty list does not prove that the
    // table is empty.
    const SharedList<Profile> stored = ref.watch(profilesStreamProvider).value().value_or(SharedList<Profile>());
    const Shared<QSet<ProfileId>> retired = ref.watch(retiredProfileIdsProvider);
    // Hands back the stored instance itself. A newly built list would count as a change even with
    // the same members.
    if (retired.isEmpty())
        return stored;
    QList<Profile> kept;
    for (const Profile &profile : stored)
        if (!retired->contains(profile.id))
            kept.append(profile);
    return SharedList<Profile>(std::move(kept));
}

MelvoraAccountDbOps &Profiles::accountOps()
{
    return *ref().read(melvoraAccountDbOpsProvider);
}

// Settles the label against the list as it is now, so call it before the profile is put into that
// list.
Profile Profiles::withUniqueLabel(const Profile &profile) const
{
    return ProfilesExt::optimizeLabel(state().get(), profile);
}

// The state is set before the failure handler is attached. In the other order, a write that had
// already failed would restore previous and then be overwritten by next.
void Profiles::write(
    SharedList<Profile> previous, SharedList<Profile> next, QCoro::Task<DbResult<void>> task, QString what)
{
    setState(std::move(next));
    writeBehind(
        ref(), this, std::move(task), [this, previous] { setState(previous); }, std::move(what));
}

// Adds the profile or replaces the one with the same id. The list and the store both get the copy
// with the settled label, so callers must not assume that the label they passed was kept.
void Profiles::put(const Profile &profile)
{
    const SharedList<Profile> previous = state();
    const Profile unique = withUniqueLabel(profile);
    SharedList<Profile> next(
        ListExt::copyAndPut(previous.get(), unique, [&](const Profile &held) { return held.id == unique.id; }));
    write(previous, std::move(next), accountOps().putProfile(unique), QStringLiteral("storing a profile"));
}

// Applies update to the held profile with this id and stores the result. An unknown id changes and
// writes nothing. Unlike put, it does not settle the label again.
void Profiles::updateProfile(ProfileId profileId, const std::function<Profile(const Profile &)> &update)
{
    const SharedList<Profile> previous = state();
    QList<Profile> items = previous.get();
    for (Profile &held : items) {
        if (held.id != profileId)
            continue;
        held = update(held);
        // Copied out because held refers into items, which is moved from in the next call. The
        // loop must also end there for the same reason.
        const Profile updated = held;
        write(previous, SharedList<Profile>(std::move(items)), accountOps().putProfile(updated),
            QStringLiteral("updating a profile"));
        return;
    }
}

// The delete is issued even when the id is not in the list, so a row the state does not show is
// removed as well.
void Profiles::del(ProfileId profileId)
{
    const SharedList<Profile> previous = state();
    QList<Profile> items = previous.get();
    items.removeIf([&](const Profile &held) { return held.id == profileId; });
    write(previous, SharedList<Profile>(std::move(items)), accountOps().removeProfile(profileId),
        QStringLiteral("deleting a profile"));
}

// The given list replaces the state as a whole, so it has to contain all profiles that should stay
// visible, not only the moved ones.
void Profiles::setAndReorder(const QList<Profile> &profiles)
{
    Database &database = storedListsDatabase(ref());
    write(state(), SharedList<Profile>(profiles), database.profilesDao().setAll(profiles),
        QStringLiteral("reordering the profiles"));
}

// Changes the list without any database write, and so without a rollback. It leaves early for an
// unknown id because setting a newly built list would notify for nothing.
void Profiles::dropFromStateOnly(ProfileId profileId)
{
    const SharedList<Profile> &held = state();
    if (std::none_of(held.begin(), held.end(), [&](const Profile &profile) { return profile.id == profileId; }))
        return;
    QList<Profile> items = held.get();
    items.removeIf([&](const Profile &profile) { return profile.id == profileId; });
    setState(SharedList<Profile>(std::move(items)));
}

// Shows the profile at once, then waits for the store and returns whether the write succeeded.
// After a failure the table is read again, since other edits may have changed the list during the
// wait and an old snapshot would undo them. The result is false even when that resync works.
QCoro::Task<bool> Profiles::putProfileAwaitable(Profile profile, ValidityCheck isValid)
{
    const Profile unique = withUniqueLabel(profile);
    setState(SharedList<Profile>(
        ListExt::copyAndPut(state().get(), unique, [&](const Profile &held) { return held.id == unique.id; })));
    // Taken before the wait and held by shared pointer, so the operations stay alive even if this
    // container is destroyed meanwhile.
    const std::shared_ptr<MelvoraAccountDbOps> ops = ref().read(melvoraAccountDbOpsProvider);
    QPointer<Profiles> self(this);
    auto write = ops->putProfile(unique);
    const DbResult<void> stored = co_await std::move(write);
    if (stored)
        co_return true;
    // After the wait this may be gone, so members are reached only through the guarded pointer.
    if (self) {
        auto resync = self->resyncProfilesFromDatabase(std::move(isValid));
        co_await std::move(resync);
    }
    co_return false;
}

// The counterpart of putProfileAwaitable for deletion. With resyncOnFailure false, a failed delete
// only returns false and leaves the state as it is, so the caller has to deal with the list.
QCoro::Task<bool> Profiles::deleteProfileAwaitable(ProfileId profileId, bool resyncOnFailure)
{
    QList<Profile> items = state().get();
    items.removeIf([&](const Profile &held) { return held.id == profileId; });
    setState(SharedList<Profile>(std::move(items)));
    const std::shared_ptr<MelvoraAccountDbOps> ops = ref().read(melvoraAccountDbOpsProvider);
    QPointer<Profiles> self(this);
    auto write = ops->removeProfile(profileId);
    const DbResult<void> removed = co_await std::move(write);
    if (removed)
        co_return true;
    if (resyncOnFailure && self) {
        auto resync = self->resyncProfilesFromDatabase();
        co_await std::move(resync);
    }
    co_return false;
}

// Replaces the state with what the table holds. The validity check lets a caller cancel a resync
// that has become outdated; an empty check means no such limit.
QCoro::Task<void> Profiles::resyncProfilesFromDatabase(ValidityCheck isValid)
{
    if (isValid && !isValid())
        co_return;
    const std::shared_ptr<MelvoraAccountDbOps> ops = ref().read(melvoraAccountDbOpsProvider);
    QPointer<Profiles> self(this);
    auto read = ops->readAllProfiles();
    const DbResult<QList<Profile>> rows = co_await std::move(read);
    // The check is repeated because things may have changed during the read. A failed read also
    // ends here and keeps the current list instead of emptying it.
    if ((isValid && !isValid()) || !rows || !self || !self->mounted())
        co_return;
    self->setState(SharedList<Profile>(*rows));
}

Query<QList<Script>> Scripts::query(Database &database) const
{
    return database.scriptsDao().query();
}

// A known id is replaced in its place, a new one goes to the end.
void Scripts::put(const Script &script)
{
    const List previous = list();
    QList<Script> items = previous.get();
    const auto found
        = std::find_if(items.begin(), items.end(), [&](const Script &held) { return held.id == script.id; });
    if (found == items.end())
        items.append(script);
    else
        *found = script;
    Database &database = storedListsDatabase(ref());
    setAndWrite(previous, List(std::move(items)), asVoid(database.put(ScriptsCompanion(script))),
        QStringLiteral("storing a script"));
}

// An unknown id returns before anything is written, unlike the deletion of a profile.
void Scripts::del(ScriptId scriptId)
{
    const List previous = list();
    if (std::none_of(previous.begin(), previous.end(), [&](const Script &held) { return held.id == scriptId; }))
        return;
    QList<Script> items = previous.get();
    items.removeIf([&](const Script &held) { return held.id == scriptId; });
    Database &database = storedListsDatabase(ref());
    setAndWrite(previous, List(std::move(items)),
        asVoid(database.remove(
            QStringLiteral("scripts"), SqlFilter { QStringLiteral("\"id\" = ?"), { scriptId.value() } })),
        QStringLiteral("deleting a script"));
}

// Compares the whole label, case included, with the list held in memory; the database is not
// asked.
bool Scripts::isExits(const QString &label) const
{
    const List held = list();
    return std::any_of(held.begin(), held.end(), [&](const Script &script) { return script.label == label; });
}

// Picks the list by scope: no profile means the global rules, a profile with the custom scene its
// custom rules, and any other scene its added rules. put and order repeat this choice and must
// stay in step with it, or edits would go to another list than the one shown.
Query<QList<Rule>> RuleListNotifier::query(Database &database) const
{
    RulesDao &rules = database.rulesDao();
    if (!m_scope.profileId)
        return rules.queryGlobalAddedRules();
    if (m_scope.scene == RuleScene::custom)
        return rules.queryProfileCustomRules(*m_scope.profileId);
    return rules.queryProfileAddedRules(*m_scope.profileId);
}

// Stores a rule in the list of this scope, replacing the one with the same id. A rule that brings
// a key keeps it; one without gets a key from autoOrder. A failure there throws before the state
// changes.
void RuleListNotifier::put(const Rule &rule)
{
    const List previous = list();
    Rule keyed = rule;
    // An empty key counts as none, so that such a rule is given a real one below.
    if (keyed.order && keyed.order->isEmpty())
        keyed.order.reset();
    if (!keyed.order) {
        // Stays empty when the list is empty or its first rule has no usable key.
        std::optional<OrderKey> first;
        if (const auto key = previous.isEmpty() ? std::nullopt : storedListsKey(previous->first().order))
            first = OrderKey(*key);
        const auto ordered = keyed.autoOrder(first);
        if (!ordered)
            throw std::runtime_error(ordered.error().toStdString());
        keyed = *ordered;
    }
    List next(ListExt::copyAndPut(previous.get(), keyed, [&](const Rule &held) { return held.id == keyed.id; }));
    RulesDao &rules = storedListsDatabase(ref()).rulesDao();
    QCoro::Task<DbResult<qint64>> write = !m_scope.profileId ? rules.putGlobalRule(keyed)
        : m_scope.scene == RuleScene::custom                 ? rules.putProfileCustomRule(*m_scope.profileId, keyed)
                                                             : rules.putProfileAddedRule(*m_scope.profileId, keyed);
    setAndWrite(previous, std::move(next), asVoid(std::move(write)), QStringLiteral("storing a rule"));
}

// Shows the new order first, then stores one new key for the moved rule; no keys of other rules
// are passed to the store. newIndex is a gap counted before the removal, as in storedListsMoved.
void RuleListNotifier::order(qsizetype oldIndex, qsizetype newIndex)
{
    const List previous = list();
    auto [items, moved] = storedListsMoved(previous.get(), oldIndex, newIndex);
    // Sets a copy, because items is still needed to find the neighbours' keys. The moved rule in
    // the state still carries its old key; the new one goes only to the store.
    setValue(List(items));
    const OrderKey key = storedListsKeyAt(items, moved);
    RulesDao &rules = storedListsDatabase(ref()).rulesDao();
    QCoro::Task<DbResult<qint64>> write = !m_scope.profileId ? rules.orderGlobalRule(key, moved.id)
        : m_scope.scene == RuleScene::custom ? rules.orderProfileCustomRule(*m_scope.profileId, key, moved.id)
                                             : rules.orderProfileAddedRule(*m_scope.profileId, key, moved.id);
    writeBehind(
        ref(), this, asVoid(std::move(write)), [this, previous] { setValue(previous); },
        QStringLiteral("moving a rule"));
}

// Rules are deleted by id alone, so no choice by scope is needed here. Ids that are not in the
// list are passed to the store too.
void RuleListNotifier::delAll(const QSet<RuleId> &ruleIds)
{
    const List previous = list();
    QList<Rule> items = previous.get();
    items.removeIf([&](const Rule &rule) { return ruleIds.contains(rule.id); });
    RulesDao &rules = storedListsDatabase(ref()).rulesDao();
    setAndWrite(previous, List(std::move(items)), rules.delRules(QList<RuleId>(ruleIds.begin(), ruleIds.end())),
        QStringLiteral("deleting rules"));
}

// Watches the profile's disabled rules but keeps only their ids, in the order the query returns
// them. As with the counts, the state stays at loading without a database.
AsyncValue<SharedList<RuleId>> ProfileDisabledRuleIds::build(StateRef &ref)
{
    m_watch.reset();
    if (Database *database = StoredListsDetail::database(ref)) {
        m_watch = database->rulesDao()
                      .queryProfileDisabledRules(m_profileId)
                      .watch([this](const DbResult<QList<Rule>> &rules) {
                          if (!mounted())
                              return;
                          if (!rules) {
                              setState(state().failed(
                                  std::make_exception_ptr(std::runtime_error(rules.error().message.toStdString()))));
                              return;
                          }
                          QList<RuleId> ids;
                          for (const Rule &rule : *rules)
                              ids.append(rule.id);
                          setValue(SharedList<RuleId>(std::move(ids)));
                      });
    }
    return AsyncValue<SharedList<RuleId>>::loading();
}

// Disables a rule for this profile by storing a link; the rule itself is not changed.
void ProfileDisabledRuleIds::put(RuleId ruleId)
{
    const SharedList<RuleId> previous = list();
    // Prevents a duplicate id in the state. The link is written in either case, so the store is
    // brought in line even if the state already had the id.
    if (!previous->contains(ruleId)) {
        QList<RuleId> ids = previous.get();
        ids.prepend(ruleId);
        setValue(SharedList<RuleId>(std::move(ids)));
    }
    RulesDao &rules = storedListsDatabase(ref()).rulesDao();
    writeBehind(
        ref(), this, asVoid(rules.putDisabledLink(m_profileId, ruleId)), [this, previous] { setValue(previous); },
        QStringLiteral("disabling a rule"));
}

// Enables the rule again by removing the link. An id that is not in the list still issues the
// delete.
void ProfileDisabledRuleIds::del(RuleId ruleId)
{
    const SharedList<RuleId> previous = list();
    QList<RuleId> ids = previous.get();
    ids.removeAll(ruleId);
    setValue(SharedList<RuleId>(std::move(ids)));
    RulesDao &rules = storedListsDatabase(ref()).rulesDao();
    writeBehind(
        ref(), this, asVoid(rules.delDisabledLink(m_profileId, ruleId)), [this, previous] { setValue(previous); },
        QStringLiteral("enabling a rule"));
}

Query<QList<ProxyGroup>> ProxyGroups::query(Database &database) const
{
    return database.proxyGroupsDao().query(m_profileId);
}

// Adds a group or replaces the one with the same id. Returns false, with nothing changed or
// written, when another group has the name: with A and B present, renaming A to B is refused, and
// so is a new group called A. True means that the writes were issued, not that they succeeded.
bool ProxyGroups::put(const ProxyGroup &group)
{
    const List previous = list();
    QList<ProxyGroup> items = previous.get();
    const auto found
        = std::find_if(items.begin(), items.end(), [&](const ProxyGroup &held) { return held.id == group.id; });
    // A name held by another group is refused for a rename too: the core
    // would get two groups of one name, and deleting by name removes both.
    if (std::any_of(items.begin(), items.end(),
            [&](const ProxyGroup &held) { return held.id != group.id && held.name == group.name; }))
        return false;
    Database &database = storedListsDatabase(ref());
    // Rules and other groups refer to a group by its name, so a rename has to reach them as well.
    // This must run before the held group is overwritten below, since the old name is read from
    // it. Both calls take the new name first, then the old one.
    if (found != items.end() && found->name != group.name) {
        // Issued in this order; the store runs them in the order issued.
        writeBehind(ref(), nullptr,
            asVoid(database.rulesDao().renameCustomRuleTarget(m_profileId, group.name, found->name)), {},
            QStringLiteral("renaming rule targets"));
        writeBehind(ref(), nullptr,
            asVoid(database.proxyGroupsDao().renameProxies(m_profileId, group.name, found->name)), {},
            QStringLiteral("renaming group members"));
    }
    // Independent of the group's own write: if it fails, it is logged and the group stays.
    if (group.icon && !group.icon->isEmpty())
        writeBehind(
            ref(), nullptr, database.iconRecordsDao().put(*group.icon), {}, QStringLiteral("recording an icon"));
    if (found == items.end())
        items.append(group); // keyless groups sort last in the store too
    else
        *found = group;
    setAndWrite(previous, List(std::move(items)),
        asVoid(database.put(ProxyGroupsCompanionExt::toCompanion(group, m_profileId))),
        QStringLiteral("storing a proxy group"));
    return true;
}

// Works like the move of a rule, except that the store is given the whole moved group instead of
// its id.
void ProxyGroups::order(qsizetype oldIndex, qsizetype newIndex)
{
    const List previous = list();
    auto [items, moved] = storedListsMoved(previous.get(), oldIndex, newIndex);
    setValue(List(items));
    const OrderKey key = storedListsKeyAt(items, moved);
    Database &database = storedListsDatabase(ref());
    writeBehind(
        ref(), this, asVoid(database.proxyGroupsDao().order(m_profileId, key, moved)),
        [this, previous] { setValue(previous); }, QStringLiteral("moving a proxy group"));
}

// Deletes by name within this profile. The two bound values must keep the order of the
// placeholders; without the profile condition, groups of that name in other profiles would go too.
void ProxyGroups::del(const QString &name)
{
    const List previous = list();
    QList<ProxyGroup> items = previous.get();
    items.removeIf([&](const ProxyGroup &held) { return held.name == name; });
    Database &database = storedListsDatabase(ref());
    setAndWrite(previous, List(std::move(items)),
        asVoid(database.remove(QStringLiteral("proxy_groups"),
            SqlFilter { QStringLiteral("\"profile_id\" = ? AND \"name\" = ?"), { m_profileId.value(), name } })),
        QStringLiteral("deleting a proxy group"));
}

// Counted by the store, so the rules themselves need not be loaded for it.
Query<qint64> CustomRulesCount::query(Database &database) const
{
    return database.rulesDao().profileCustomRulesCount(m_profileId);
}

Query<qint64> ProxyGroupsCount::query(Database &database) const
{
    return database.proxyGroupsDao().count(m_profileId);
}

const NotifierProvider<ProfilesStream> profilesStreamProvider { QStringLiteral("profilesStreamProvider"),
    Lifetime::autoDispose };
const NotifierProvider<RetiredProfileIds> retiredProfileIdsProvider { QStringLiteral("retiredProfileIdsProvider"),
    Lifetime::keepAlive };
const NotifierProvider<Profiles> profilesProvider { QStringLiteral("profilesProvider"), Lifetime::keepAlive };
// Binds the account operations to the real store. Creating them without a database throws, which
// therefore also affects the profile edits that use them.
const DerivedProvider<std::shared_ptr<MelvoraAccountDbOps>> melvoraAccountDbOpsProvider {
    QStringLiteral("melvoraAccountDbOpsProvider"),
    [](StateRef &ref) -> std::shared_ptr<MelvoraAccountDbOps> {
        return std::make_shared<StoreAccountDbOps>(storedListsDatabase(ref));
    },
    Lifetime::keepAlive
};
const NotifierProvider<Scripts> scriptsProvider { QStringLiteral("scriptsProvider"), Lifetime::autoDispose };
// Finds one script in the watched list, so it is evaluated again when that list changes.
const DerivedFamily<AsyncValue<std::optional<Script>>, ScriptId> scriptProvider { QStringLiteral("scriptProvider"),
    [](StateRef &ref, const ScriptId &scriptId) {
        using Result = AsyncValue<std::optional<Script>>;
        const AsyncValue<SharedList<Script>> scripts = ref.watch(scriptsProvider);
        // An error is passed on only while there is no value; if the list has both, the lookup
        // goes on with the value.
        if (!scripts.value())
            return scripts.hasError() ? Result::error(scripts.errorPointer()) : Result::loading();
        for (const Script &script : *scripts.value())
            if (script.id == scriptId)
                return Result::data(script);
        // The list is loaded but has no such script. Callers can tell this from loading, for
        // instance after the script was deleted.
        return Result::data(std::nullopt);
    } };
const NotifierProvider<GlobalRules> globalRulesProvider { QStringLiteral("globalRulesProvider"),
    Lifetime::autoDispose };
const NotifierFamily<ProfileAddedRules, ProfileId> profileAddedRulesProvider {
    QStringLiteral("profileAddedRulesProvider"), Lifetime::autoDispose
};
const NotifierFamily<ProfileCustomRules, ProfileId> profileCustomRulesProvider {
    QStringLiteral("profileCustomRulesProvider"), Lifetime::autoDispose
};
const NotifierFamily<ProfileDisabledRuleIds, ProfileId> profileDisabledRuleIdsProvider {
    QStringLiteral("profileDisabledRuleIdsProvider"), Lifetime::autoDispose
};
const NotifierFamily<ProxyGroups, ProfileId> proxyGroupsProvider { QStringLiteral("proxyGroupsProvider"),
    Lifetime::autoDispose };
const NotifierFamily<CustomRulesCount, ProfileId> customRulesCountProvider { QStringLiteral("customRulesCountProvider"),
    Lifetime::autoDispose };
const NotifierFamily<ProxyGroupsCount, ProfileId> proxyGroupsCountProvider { QStringLiteral("proxyGroupsCountProvider"),
    Lifetime::autoDispose };
