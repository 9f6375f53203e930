/*
 * Tests the list notifiers that keep profiles, rules, groups and scripts in a database. An edit
 * shows in the held list at once, is then written to the database, and the stored rows come back
 * through watched queries that settle the final order. Checks right after a call therefore see the
 * provisional list, while those inside TestWait::until see the stored outcome. When a write is
 * refused, the list falls back to the stored rows. The fixture opens the database before it
 * creates the container and drops the container before it closes the database.
 */
#include <gtest/gtest.h>

#include "DatabaseFixture.h"
#include "FreshIds.h"
#include "Wait.h"
#include "providers/StateServices.h"
#include "providers/StoredLists.h"

namespace
{
    // The freshly drawn id serves only to construct the profile and is replaced by the fixed one,
    // so tests can name rows by id.
    Profile storedTestProfile(qint64 id, const QString &label)
    {
        Profile profile = Profile::normal(ProfileId(freshId()), label);
        profile.id = ProfileId(id);
        return profile;
    }

    // The id also goes into the domain, which keeps rules distinct: id 2 with REJECT parses from
    // "DOMAIN,example2.com,REJECT". The parse result is dereferenced unchecked, so the target must
    // yield a valid rule. Without an order the key stays unset and the notifier has to choose one.
    Rule storedTestRule(qint64 id, const QString &target, std::optional<QString> order = std::nullopt)
    {
        Rule rule = *Rule::parse(QStringLiteral("DOMAIN,example%1.com,%2").arg(id).arg(target), RuleId(id));
        if (order)
            rule.order = OrderKey(std::move(*order));
        return rule;
    }

    ProxyGroup storedTestGroup(qint64 id, const QString &name, QStringList proxies = {})
    {
        ProxyGroup group;
        group.id = GroupId(id);
        group.name = name;
        group.proxies = std::move(proxies);
        return group;
    }

    // Turns "A,B" into the list A, B, so expected orders read as one string. An entry can't
    // contain a comma, and an empty text gives one empty entry, not an empty list.
    QStringList storedTestTexts(const char *commaSeparated)
    {
        return QString::fromLatin1(commaSeparated).split(QLatin1Char(','));
    }

    QStringList storedTestLabels(const SharedList<Profile> &profiles)
    {
        QStringList labels;
        for (const Profile &profile : profiles)
            labels.append(profile.label);
        return labels;
    }

    // Reduces items to their ids in list order, so an expectation checks order and membership in
    // one comparison.
    template <class T> QList<qint64> storedTestIds(const SharedList<T> &items)
    {
        QList<qint64> ids;
        for (const T &item : items)
            ids.append(item.id.value());
        return ids;
    }

    class StoredListsTest : public DatabaseFixture
    {
    protected:
        void SetUp() override
        {
            // The base class must run first, because db() is handed to the services on the next
            // line.
            DatabaseFixture::SetUp();
            services.database = &db();
            services.log = [this](const QString &line, LogLevel) { logged.append(line); };
            // Created last, once the database and the log function are filled in.
            state = std::make_unique<StateContainer>(services);
        }

        void TearDown() override
        {
            // The container works on the database, so it has to be gone before the base class
            // tears that down.
            state.reset();
            DatabaseFixture::TearDown();
        }

        /// Stored profiles A (0), B (1), loaded into the container.
        void seedProfiles()
        {
            // Held in a member, so the profiles provider keeps a listener after this helper
            // returns and until the test is over.
            profilesSub = state->listen(profilesProvider, nullptr, [](const SharedList<Profile> &) {});
            state->notifier(profilesProvider)
                .setAndReorder(
                    { storedTestProfile(1, QStringLiteral("A")), storedTestProfile(2, QStringLiteral("B")) });
            // The stored rows come back through the watched query.
            ASSERT_TRUE(TestWait::until([&] {
                // The stream has no value until the query first answers, hence the check before
                // size(). Waiting for two rows means later steps start from stored data and not
                // from the provisional list.
                const auto stream = state->read(profilesStreamProvider).value();
                return stream && stream->size() == 2;
            }));
        }

        // Makes SQLite abort inserts and updates on one table with the text "refused", while
        // deletes and reads still work. Call it after the rows a test needs are stored, and once
        // per table, since a second trigger of the same name is rejected.
        void refuseWrites(const QString &table)
        {
            rawExec(QStringLiteral("CREATE TRIGGER refuse_insert_%1 BEFORE INSERT ON %1 "
                                   "BEGIN SELECT RAISE(ABORT, 'refused'); END")
                        .arg(table));
            rawExec(QStringLiteral("CREATE TRIGGER refuse_update_%1 BEFORE UPDATE ON %1 "
                                   "BEGIN SELECT RAISE(ABORT, 'refused'); END")
                        .arg(table));
        }

        StateServices services;
        std::unique_ptr<StateContainer> state;
        StateSubscription profilesSub;
        QStringList logged;
    };

    // A new profile is shown first until the store answers, then moves to its stored place at the
    // end: "A(1),A,B" becomes "A,B,A(1)". The (1) comes from the clash with the label of profile
    // 1.
    TEST_F(StoredListsTest, NewProfileStandsFirstThenWhereTheStoreOrdersIt)
    {
        seedProfiles();
        auto profiles = [&] { return storedTestLabels(state->read(profilesProvider)); };
        ASSERT_TRUE(TestWait::until([&] { return profiles() == storedTestTexts("A,B"); }));

        Profile fresh = storedTestProfile(3, QStringLiteral("A")); // label taken by another id
        state->notifier(profilesProvider).put(fresh);
        // Checked without waiting, so this is the provisional order, before the written row has
        // come back.
        EXPECT_EQ(profiles(), storedTestTexts("A(1),A,B"));
        EXPECT_TRUE(TestWait::until([&] { return profiles() == storedTestTexts("A,B,A(1)"); }));

        // The same profile put again keeps its own label.
        fresh.label = QStringLiteral("A(1)");
        state->notifier(profilesProvider).put(fresh);
        EXPECT_EQ(rawValue(QStringLiteral("SELECT label FROM profiles WHERE id = 3")), QStringLiteral("A(1)"));
        EXPECT_TRUE(TestWait::until([&] {
            return rawValue(QStringLiteral("SELECT label FROM profiles WHERE id = 3")) == QStringLiteral("A(1)");
        }));

        state->notifier(profilesProvider).updateProfile(ProfileId(99), [](Profile p) {
            return p;
        }); // not held: nothing
        // Marking an id as retired is enough to hide its profile from the list at once; here A,
        // with id 1, drops out and the others keep their order.
        state->notifier(retiredProfileIdsProvider).setValue(Shared<QSet<ProfileId>>(QSet<ProfileId> { ProfileId(1) }));
        EXPECT_EQ(profiles(), storedTestTexts("B,A(1)"));
    }

    TEST_F(StoredListsTest, FailingStoreRestoresTheListAndLogs)
    {
        seedProfiles();
        ASSERT_TRUE(TestWait::until([&] { return state->read(profilesProvider).size() == 2; }));
        // Installed after seeding, as the triggers would refuse the seed rows too.
        refuseWrites(QStringLiteral("profiles"));

        state->notifier(profilesProvider).put(storedTestProfile(3, QStringLiteral("C")));
        // The refused profile is visible at first, giving three entries; the wait that follows
        // sees it vanish when the write fails.
        EXPECT_EQ(state->read(profilesProvider).size(), 3);
        EXPECT_TRUE(TestWait::until([&] { return state->read(profilesProvider).size() == 2; }));
        EXPECT_TRUE(TestWait::until([&] { return !logged.isEmpty(); }));
        // The text raised by the trigger must reach the log, so that a failure can be traced to
        // its cause.
        EXPECT_TRUE(logged.first().contains(QStringLiteral("refused"))) << logged.first().toStdString();

        // The awaitable put answers false and reloads the stored rows.
        std::optional<bool> stored;
        auto task = state->notifier(profilesProvider).putProfileAwaitable(storedTestProfile(4, QStringLiteral("D")));
        auto chained = task.then([&](bool ok) { stored = ok; });
        ASSERT_TRUE(TestWait::until([&] { return stored.has_value(); }));
        EXPECT_FALSE(*stored);
        // Checked without another wait: by the time the answer false is delivered, the list must
        // already hold just the two stored profiles.
        EXPECT_EQ(storedTestIds(state->read(profilesProvider)), QList<qint64>({ 1, 2 }));
    }

    // Follows the order keys through inserts, moves and deletes. Keys compare so that a rule can
    // be placed before, between or after others by giving it one new key, without renumbering its
    // neighbours.
    TEST_F(StoredListsTest, RulesKeepTheirKeyedOrder)
    {
        auto sub = state->listen(globalRulesProvider, nullptr, [](const AsyncValue<SharedList<Rule>> &) {});
        auto &rules = state->notifier(globalRulesProvider);
        // Fetches the list anew on each call, so a wait sees updates and not a copy from its
        // start.
        auto held = [&] { return rules.list(); };
        ASSERT_TRUE(TestWait::until([&] { return state->read(globalRulesProvider).hasData(); }));

        rules.put(storedTestRule(1, QStringLiteral("DIRECT"))); // empty list: "a0"
        EXPECT_EQ(held()->first().order, OrderKey(QStringLiteral("a0")));
        ASSERT_TRUE(TestWait::until(
            [&] { return held().size() == 1 && held()->first().order == OrderKey(QStringLiteral("a0")); }));

        // A moved one-element list writes "a0" again.
        rules.order(0, 1);
        EXPECT_TRUE(TestWait::until([&] {
            return rawValue(QStringLiteral("SELECT \"order\" FROM profile_rule_mapping WHERE rule_id = 1"))
                == QStringLiteral("a0");
        }));

        rules.put(storedTestRule(2, QStringLiteral("REJECT")));
        ASSERT_TRUE(TestWait::until([&] { return storedTestIds(held()) == QList<qint64>({ 2, 1 }); }));
        // A rule put without a key goes in front of the list, so its generated key has to sort
        // below the "a0" of rule 1.
        EXPECT_LT(*held()->first().order, OrderKey(QStringLiteral("a0")));
        // An explicit key is kept as given: "a5" sorts after "a0", which places the new rule last
        // although unkeyed ones go first.
        rules.put(storedTestRule(3, QStringLiteral("DIRECT"), QStringLiteral("a5")));
        ASSERT_TRUE(TestWait::until([&] { return storedTestIds(held()) == QList<qint64>({ 2, 1, 3 }); }));

        // The first of three to the end: a key after the last one.
        rules.order(0, 3);
        // The target index counts positions in the list before the move, so 3 means behind the
        // last of three: 2, 1, 3 becomes 1, 3, 2.
        EXPECT_EQ(storedTestIds(held()), QList<qint64>({ 1, 3, 2 }));
        ASSERT_TRUE(TestWait::until([&] {
            const auto list = held();
            return list.size() == 3 && list->last().id == RuleId(2)
                && *list->last().order > OrderKey(QStringLiteral("a5"));
        }));

        // A held rule put again without a key is re-keyed before the first.
        rules.put(storedTestRule(3, QStringLiteral("REJECT")));
        // Rule 3 held "a5" until now. The new copy has no key, so the rule is treated like a new
        // one and goes ahead of rule 1.
        EXPECT_TRUE(TestWait::until([&] { return storedTestIds(held()) == QList<qint64>({ 3, 1, 2 }); }));

        // With three rules the source index may be 0 to 2 and the target 0 to 3, one past the end.
        // Each of these two calls oversteps one of the limits by one.
        EXPECT_THROW(rules.order(3, 0), std::out_of_range);
        EXPECT_THROW(rules.order(0, 4), std::out_of_range);

        rules.delAll({ RuleId(1), RuleId(3) });
        EXPECT_EQ(storedTestIds(held()), QList<qint64>({ 2 }));
        EXPECT_TRUE(TestWait::until([&] { return rawValue(QStringLiteral("SELECT COUNT(*) FROM rules")) == 1; }));
    }

    // Renaming a group has to carry along what refers to it by name: the targets of the profile's
    // custom rules and the member lists of its other groups. The profile's added rules are left as
    // they were.
    TEST_F(StoredListsTest, GroupRenameReachesRuleTargetsAndMembers)
    {
        seedProfiles();
        const ProfileId profileId(1);
        auto rulesSub = state->listen(
            profileCustomRulesProvider(profileId), nullptr, [](const AsyncValue<SharedList<Rule>> &) {});
        auto groupsSub
            = state->listen(proxyGroupsProvider(profileId), nullptr, [](const AsyncValue<SharedList<ProxyGroup>> &) {});
        auto &groups = state->notifier(proxyGroupsProvider(profileId));
        ASSERT_TRUE(TestWait::until([&] { return state->read(proxyGroupsProvider(profileId)).hasData(); }));

        EXPECT_TRUE(groups.put(storedTestGroup(10, QStringLiteral("G"))));
        // The member GG starts with the old name G; it must survive the rename, which shows that
        // whole names are replaced and not pieces of text.
        EXPECT_TRUE(groups.put(storedTestGroup(11, QStringLiteral("Outer"), storedTestTexts("G,GG"))));
        EXPECT_FALSE(groups.put(storedTestGroup(12, QStringLiteral("G")))); // a new group named like a held one
        // Renaming onto another group's name is refused the same way.
        EXPECT_FALSE(groups.put(storedTestGroup(11, QStringLiteral("G"), storedTestTexts("G,GG"))));
        // A refused put must leave the held group untouched, not just answer false.
        EXPECT_EQ(groups.list()->at(1).name, QStringLiteral("Outer"));
        state->notifier(profileCustomRulesProvider(profileId)).put(storedTestRule(1, QStringLiteral("G")));
        state->notifier(profileAddedRulesProvider(profileId)).put(storedTestRule(2, QStringLiteral("G")));
        // Both rules have to be stored before the rename, because the checks after it look at what
        // happens to existing rows.
        ASSERT_TRUE(TestWait::until([&] { return rawValue(QStringLiteral("SELECT COUNT(*) FROM rules")) == 2; }));
        ASSERT_TRUE(TestWait::until([&] { return groups.list().size() == 2; }));

        // The same id with another name is what makes this a rename and not a new group.
        EXPECT_TRUE(groups.put(storedTestGroup(10, QStringLiteral("H"))));
        EXPECT_TRUE(TestWait::until([&] {
            return rawValue(QStringLiteral("SELECT rule_target FROM rules WHERE id = 1")) == QStringLiteral("H");
        }));
        // Looked at only after the custom rule has changed, so the rename has demonstrably reached
        // the rules table by then.
        EXPECT_EQ(rawValue(QStringLiteral("SELECT rule_target FROM rules WHERE id = 2")), QStringLiteral("G"));
        EXPECT_TRUE(TestWait::until([&] {
            const auto list = groups.list();
            return list.size() == 2 && list->at(1).proxies == storedTestTexts("H,GG");
        }));

        // A failing group write restores the list.
        refuseWrites(QStringLiteral("proxy_groups"));
        // The answer is still true, since it reports the name check and not the write. The write
        // fails later, and the list goes from three groups back to two.
        EXPECT_TRUE(groups.put(storedTestGroup(13, QStringLiteral("New"))));
        EXPECT_EQ(groups.list().size(), 3);
        EXPECT_TRUE(TestWait::until([&] { return groups.list().size() == 2; }));
    }

    TEST_F(StoredListsTest, ScriptsAndDisabledRules)
    {
        auto sub = state->listen(scriptsProvider, nullptr, [](const AsyncValue<SharedList<Script>> &) {});
        EXPECT_TRUE(state->read(scriptsProvider).isLoading());
        ASSERT_TRUE(TestWait::until([&] { return state->read(scriptsProvider).hasData(); }));
        auto &scripts = state->notifier(scriptsProvider);
        Script first = Script::create(ScriptId(freshId()), QStringLiteral("Main"));
        Script second = Script::create(ScriptId(freshId()), QStringLiteral("Other"));
        scripts.put(first);
        scripts.put(second);
        // Scripts are appended in the order they were put, unlike new profiles, which are shown
        // first.
        EXPECT_EQ(storedTestIds(scripts.list()), QList<qint64>({ first.id.value(), second.id.value() }));
        EXPECT_TRUE(scripts.isExits(QStringLiteral("Main")));
        EXPECT_FALSE(scripts.isExits(QStringLiteral("main")));
        const auto before = scripts.list();
        scripts.del(ScriptId(12345));
        // Deleting an unknown id must leave the very same instance in place, not an equal copy,
        // because a new instance would count as a change.
        EXPECT_TRUE(scripts.list().isSameAs(before));
        EXPECT_TRUE(TestWait::until([&] {
            const auto found = state->read(scriptProvider(second.id));
            // Two layers have to be passed: the query must have answered, and its answer, an
            // optional, must contain the script.
            return found.hasData() && found.value()->has_value();
        }));

        seedProfiles();
        auto disabledSub = state->listen(
            profileDisabledRuleIdsProvider(ProfileId(1)), nullptr, [](const AsyncValue<SharedList<RuleId>> &) {});
        auto globalSub = state->listen(globalRulesProvider, nullptr, [](const AsyncValue<SharedList<Rule>> &) {});
        state->notifier(globalRulesProvider).put(storedTestRule(5, QStringLiteral("DIRECT")));
        // The rule's row is stored before the rule is disabled for the profile.
        ASSERT_TRUE(TestWait::until([&] { return rawValue(QStringLiteral("SELECT COUNT(*) FROM rules")) == 1; }));
        auto &disabled = state->notifier(profileDisabledRuleIdsProvider(ProfileId(1)));
        disabled.put(RuleId(5));
        // Repeated on purpose: an id that is already disabled must not be listed twice.
        disabled.put(RuleId(5));
        EXPECT_EQ(disabled.list().get(), QList<RuleId>({ RuleId(5) }));
        EXPECT_TRUE(TestWait::until([&] {
            // Compares contents, not instances, since the right-hand list is built on the spot and
            // could never be the same instance.
            return state->read(profileDisabledRuleIdsProvider(ProfileId(1))).value()
                == SharedList<RuleId>({ RuleId(5) });
        }));
        disabled.del(RuleId(5));
        EXPECT_TRUE(disabled.list().isEmpty());
    }
}
