/*
 * Exercises the custom override editors for one profile: the page with the counts and quick fill,
 * the rule list with its selection, and the sheet that edits a single rule. Each fixture test
 * seeds a real store, opens a widget with the fixture's services, drives it by clicks or direct
 * calls, and compares the stored rules as text lines. Stored changes and sheet transitions arrive
 * through the event loop, so most checks poll with TestWait::until instead of reading once.
 * Questions to the user go to a recording host, whose preset answer decides the outcome and whose
 * message list shows what was asked.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLineEdit>
#include <QTest>

#include "ActionHarness.h"
#include "RunTask.h"
#include "Wait.h"
#include "WidgetTestSupport.h"
#include "l10n/AppLocalizations.h"
#include "navigation/PageStack.h"
#include "overlays/Overlay.h"
#include "providers/OverrideEditorState.h"
#include "providers/StoredLists.h"
#include "views/overwrite/RuleListView.h"
#include "views/overwrite/RuleSelectionHeader.h"
#include "views/profiles/overwrite/custom/CustomContent.h"
#include "views/profiles/overwrite/custom/CustomRulesView.h"
#include "views/profiles/overwrite/custom/RuleEditorSheet.h"
#include "widgets/ListItem.h"
#include "widgets/PagedSheet.h"

#include "RuleListTestRig.h"

using namespace Qt::StringLiterals;

namespace
{
    /// The custom override editors of one stored profile, on a real database.
    class CustomOverrideTest : public RuleListTestRig
    {
    protected:
        // The profile is stored before its rules and groups are listened to, and the wait at the
        // end lets both collections finish loading. Without it a test could seed or read while a
        // provider still has no data, and an empty list could not be told from one that is still
        // loading.
        void SetUp() override
        {
            RuleListTestRig::SetUp();
            // The callbacks do nothing because the tests read the providers directly. What counts
            // is that the subscriptions stay open for the whole test, until TearDown closes them.
            profilesHold = h.container->listen(profilesProvider, nullptr, [](const SharedList<Profile> &) {});
            Profile profile = Profile::normal(profileId, u"Home"_s);
            profile.overwriteType = OverwriteType::custom;
            h.container->notifier(profilesProvider).put(profile);
            rulesHold = h.container->listen(
                profileCustomRulesProvider(profileId), nullptr, [](const AsyncValue<SharedList<Rule>> &) {});
            groupsHold = h.container->listen(
                proxyGroupsProvider(profileId), nullptr, [](const AsyncValue<SharedList<ProxyGroup>> &) {});
            ASSERT_TRUE(TestWait::until([&] {
                return h.container->read(profileCustomRulesProvider(profileId)).hasData()
                    && h.container->read(proxyGroupsProvider(profileId)).hasData();
            }));
        }

        // The order matters: the widgets go first, while the container and the host they were
        // given still exist, then the subscriptions, then the rig. Both pointers are QPointers, so
        // a widget that was never opened or is already gone reads as null and the delete does
        // nothing.
        void TearDown() override
        {
            delete rulesView;
            delete content;
            rulesHold.close();
            groupsHold.close();
            profilesHold.close();
            RuleListTestRig::TearDown();
        }

        // Hands out raw pointers into the harness and a lambda that captures the fixture, so a
        // widget built from the result must not outlive the fixture. TearDown deletes the widgets
        // for that reason.
        CustomOverrideServices services()
        {
            CustomOverrideServices result;
            result.container = h.container.get();
            result.global = &h.global;
            result.newId = [this] { return ++lastId; };
            return result;
        }

        [[nodiscard]] SharedList<Rule> customRules() const
        {
            return storedRules(profileCustomRulesProvider(profileId));
        }

        // The tests below count on the seeded rules getting ids from 1000 upwards in line order:
        // with three lines, the first is 1000 and the third 1002.
        void seedRules(const QStringList &lines) { seedRuleLines(profileCustomRulesProvider(profileId), lines); }

        // Waits for the derived list of valid targets and not just for the stored group, because
        // the editors judge a rule's target by that list. A test that went on earlier could see
        // the new group's name marked as unknown.
        void seedGroup(const QString &name)
        {
            ProxyGroup group;
            group.id = GroupId(77);
            group.profileId = profileId;
            group.name = name;
            h.container->notifier(proxyGroupsProvider(profileId)).put(group);
            // An ASSERT inside a helper leaves only the helper; the calling test goes on with the
            // failure recorded.
            ASSERT_TRUE(TestWait::until(
                [&] { return h.container->read(customOverwriteDateProvider(profileId)).ruleTargets.contains(name); }));
        }

        // The window is the parent and would delete the view itself. The QPointer notices either
        // way, so TearDown never deletes it twice.
        CustomRulesView *openRules()
        {
            rulesView = new CustomRulesView(services(), profileId, window.get());
            rulesView->resize(760, 560);
            rulesView->show();
            return rulesView;
        }

        // Opens the rule list first if the test has not done so, since the sheet is opened from
        // there. With no rule given, the editor starts a new one. The sheet is remembered in
        // sheetGuard so that a test can tell when it has been destroyed, even though the editor
        // pointer it holds says nothing about that.
        RuleEditorSheet *openEditor(std::optional<Rule> rule)
        {
            if (!rulesView)
                openRules();
            RuleEditorSheet *editor = rulesView->openEditor(std::move(rule));
            sheetGuard = editor->sheet();
            // EXPECT and not ASSERT, because a fatal assertion can only be used in a function that
            // returns void, and this one returns the editor.
            EXPECT_TRUE(TestWait::until([&] { return editor->page()->isVisible(); }));
            return editor;
        }

        QStringList shownMessages() const
        {
            QStringList shown;
            for (const RecordingUiHost::Message &message : h.ui.messages)
                shown.append(message.message);
            return shown;
        }

        // True as soon as closing has begun, which is earlier than destruction. A test that opens
        // another sheet waits for sheetGuard to become null instead, because openEditor overwrites
        // the guard and the old sheet could no longer be followed.
        bool sheetClosed() const { return sheetGuard.isNull() || sheetGuard->isClosing(); }

        void click(QWidget *widget)
        {
            ASSERT_NE(widget, nullptr);
            QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
        }

        ProfileId profileId { 9101 };
        StateSubscription profilesHold;
        StateSubscription rulesHold;
        StateSubscription groupsHold;
        // Weak pointers: each of these widgets can be deleted by its parent or by closing itself,
        // and then reads as null.
        QPointer<CustomContent> content;
        QPointer<CustomRulesView> rulesView;
        QPointer<PagedSheet> sheetGuard;
        // Raised before use, so the first rule created through the services gets 5001, well away
        // from the seeded ids. After a save it holds the id handed out last.
        qint64 lastId = 5000;
    };

    // One row of the banner table: the stored counts, what the configuration could supply, and the
    // expected result. A count of -1 means that the collection has not loaded yet, which differs
    // from 0, an empty one.
    struct BannerCase
    {
        qint64 groups;
        qint64 rules;
        bool configGroups;
        bool configRules;
        bool shown;
    };

    // The banner needs a matching pair: a stored collection with a count of 0 and a configuration
    // that has entries of that same kind. In the row 3, 0, true, true the rules match, so it
    // shows. In 0, 5, false, true the empty groups find nothing in the configuration and the rules
    // are not empty, so it stays hidden.
    TEST(CustomContentBannerTest, showsOnlyForAnEmptyCollectionTheConfigurationCanFill)
    {
        const std::vector<BannerCase> cases {
            { -1, -1, true, true, false }, // still loading
            { 0, 0, false, false, false }, // nothing in the configuration
            { 3, 0, true, true, true }, // groups kept, rules empty
            { 0, 5, false, true, false }, // configuration without groups, rules kept
            { 0, 0, false, true, true }, // configuration with rules only
            { 2, 4, true, true, false },
        };
        for (const BannerCase &c : cases)
            EXPECT_EQ(CustomContent::bannerShown(c.groups, c.rules, c.configGroups, c.configRules), c.shown)
                << c.groups << " " << c.rules << " " << c.configGroups << " " << c.configRules;
    }

    // The store already holds one group and one rule, yet both counts must begin at -1. They are
    // read straight after construction, before the event loop has run, so the content may not
    // report 0 in between and flash a banner for a collection that is in fact filled.
    TEST_F(CustomOverrideTest, countsStartAtMinusOneAndFollowAQuickFill)
    {
        seedGroup(u"Mine"_s);
        seedRules({ u"DOMAIN,old.example,DIRECT"_s });
        content = new CustomContent(services(), profileId, window.get());
        EXPECT_EQ(content->groupsCount(), -1);
        EXPECT_EQ(content->rulesCount(), -1);
        EXPECT_FALSE(content->isBannerShown());
        ASSERT_TRUE(TestWait::until([&] { return content->groupsCount() == 1 && content->rulesCount() == 1; }));

        // Both collections are replaced: the configuration has no groups.
        ClashConfig config;
        // Builds three rules with the ids 700 to 702. Rule::parse returns an optional, and the
        // dereference relies on these fixed lines being valid.
        for (int i = 0; i < 3; ++i)
            config.rules.append(*Rule::parse(u"DOMAIN-SUFFIX,site%1.example,DIRECT"_s.arg(i), RuleId(700 + i)));
        // The configuration brings three rules and no groups, so the counts must go from 1 and 1
        // to 0 and 3. A fill that merged, or that skipped the empty kind, would leave the group
        // Mine or the old rule behind.
        runTask(content->fill(config));
        ASSERT_TRUE(TestWait::until([&] { return content->groupsCount() == 0 && content->rulesCount() == 3; }));
        EXPECT_EQ(ruleLines(customRules()),
            QStringList({ u"DOMAIN-SUFFIX,site0.example,DIRECT"_s, u"DOMAIN-SUFFIX,site1.example,DIRECT"_s,
                u"DOMAIN-SUFFIX,site2.example,DIRECT"_s }));
        // The badge is checked on its own because it is a separate widget that could lag behind
        // rulesCount().
        auto *badge = content->findChild<CountBadge *>(u"customRulesCountBadge"_s);
        ASSERT_NE(badge, nullptr);
        EXPECT_EQ(badge->count(), 3);
    }

    // The recorded message shows that the question was really asked, so the unchanged rule is the
    // result of the refusal and not of a fill that never started.
    TEST_F(CustomOverrideTest, quickFillDeclinedChangesNothing)
    {
        seedRules({ u"DOMAIN,kept.example,DIRECT"_s });
        content = new CustomContent(services(), profileId, window.get());
        h.ui.answer = false;
        // Runs the whole coroutine to its end, so the rules can be compared at once, without
        // polling.
        runTask(content->quickFill());
        ASSERT_EQ(shownMessages(), QStringList({ texts.confirmOverwriteTip() }));
        EXPECT_EQ(ruleLines(customRules()), QStringList({ u"DOMAIN,kept.example,DIRECT"_s }));
    }

    // A rule in its text form and whether the list should mark it as invalid.
    struct ValidityCase
    {
        const char *line;
        bool invalid;
    };

    // A target is fine if it is a stored group such as Mine or a built-in name such as DIRECT.
    // Elsewhere is neither, and neither is MATCH when it stands in the target's place. A sub-rule
    // has to exist as well, while an unknown rule set is not marked: in the last line REJECT is a
    // known target, and that is enough.
    TEST_F(CustomOverrideTest, rulesListMarksUnknownTargetsAndSubRules)
    {
        seedGroup(u"Mine"_s);
        openRules();
        const std::vector<ValidityCase> cases {
            { "DOMAIN,a.example,Mine", false },
            { "DOMAIN,a.example,DIRECT", false },
            { "DOMAIN,a.example,Elsewhere", true },
            { "MATCH,MATCH", true },
            { "SUB-RULE,(NETWORK,tcp),missing", true },
            { "RULE-SET,unknown-set,REJECT", false },
        };
        for (const ValidityCase &c : cases) {
            // The rule is only parsed and never stored, so its id of 1 has no meaning here.
            // isInvalid works on the rule it is handed.
            const Rule rule = *Rule::parse(QString::fromUtf8(c.line), RuleId(1));
            EXPECT_EQ(rulesView->isInvalid(rule), c.invalid) << c.line;
        }
    }

    // Follows one selection through its life: the first toggle changes the header, select all
    // works as a switch, and deletion asks first. The header is judged by which named buttons
    // exist, since the buttons are created and removed rather than just disabled.
    TEST_F(CustomOverrideTest, selectionSwapsAddForDeleteAndSelectAll)
    {
        seedRules({ u"DOMAIN,a.example,DIRECT"_s, u"DOMAIN,b.example,DIRECT"_s, u"DOMAIN,c.example,DIRECT"_s });
        openRules();
        // Looks for existence, not visibility, so a button that is hidden but not yet deleted
        // still counts as present.
        const auto has = [&](const QString &name) { return rulesView->findChild<QWidget *>(name) != nullptr; };
        EXPECT_TRUE(has(u"addCustomRuleButton"_s));
        rulesView->ruleSelection()->toggleSelected(RuleId(1000));
        ASSERT_TRUE(TestWait::until([&] { return has(u"selectAllCustomRulesButton"_s); }));
        EXPECT_TRUE(has(u"deleteSelectedCustomRulesButton"_s));
        // Waited for separately, because the old button may still exist for a moment after the new
        // ones have appeared.
        ASSERT_TRUE(TestWait::until([&] { return !has(u"addCustomRuleButton"_s); }));

        rulesView->ruleSelection()->selectAll();
        EXPECT_EQ(rulesView->ruleSelection()->selection().size(), 3);
        // With all three rules selected the same call clears the selection instead of filling it.
        rulesView->ruleSelection()->selectAll();
        EXPECT_TRUE(rulesView->ruleSelection()->selection().isEmpty());
        ASSERT_TRUE(TestWait::until([&] { return has(u"addCustomRuleButton"_s); }));

        // Cancelled: nothing goes; confirmed: the selection goes and clears.
        rulesView->ruleSelection()->toggleSelected(RuleId(1000));
        rulesView->ruleSelection()->toggleSelected(RuleId(1002));
        h.ui.answer = false;
        // After a refusal both the rules and the selection must be intact, so the user can try
        // again without choosing anew. The second run below depends on that: it deletes the same
        // two rules without selecting them again.
        runTask(rulesView->ruleSelection()->deleteSelected());
        EXPECT_EQ(customRules()->size(), 3);
        EXPECT_EQ(rulesView->ruleSelection()->selection().size(), 2);
        h.ui.answer = true;
        runTask(rulesView->ruleSelection()->deleteSelected());
        EXPECT_TRUE(rulesView->ruleSelection()->selection().isEmpty());
        ASSERT_TRUE(
            TestWait::until([&] { return ruleLines(customRules()) == QStringList({ u"DOMAIN,b.example,DIRECT"_s }); }));
        EXPECT_EQ(shownMessages().last(), texts.deleteMultipTip(texts.rule()));
    }

    // Compares the sort keys before and after the move. The move should be stored by giving the
    // moved rule a new key, with the other three keeping theirs. Rewriting every key would produce
    // the same visible order, so the lines alone could not tell the two apart.
    TEST_F(CustomOverrideTest, dragFromFirstBelowThirdMovesOnlyThatRule)
    {
        seedRules({ u"DOMAIN,a.example,DIRECT"_s, u"DOMAIN,b.example,DIRECT"_s, u"DOMAIN,c.example,DIRECT"_s,
            u"DOMAIN,d.example,DIRECT"_s });
        // Taken before the move, as the reference for ids and keys.
        const SharedList<Rule> before = customRules();
        openRules();
        // The second number is a gap in the list as it was before the move, not a final row. Gap 3
        // lies before the fourth rule. Once a is taken out of row 0, that place is row 2, which
        // gives b, c, a, d.
        rulesView->ruleSelection()->moveRule(0, 3);
        const QStringList expected { u"DOMAIN,b.example,DIRECT"_s, u"DOMAIN,c.example,DIRECT"_s,
            u"DOMAIN,a.example,DIRECT"_s, u"DOMAIN,d.example,DIRECT"_s };
        // The moved rule's new key arrives with the stored list.
        ASSERT_TRUE(TestWait::until([&] {
            const SharedList<Rule> now = customRules();
            return ruleLines(now) == expected && now->at(2).order != before->at(0).order;
        }));
        const SharedList<Rule> after = customRules();
        // Rules are matched by id, because their rows have changed. The comparison then says two
        // things in one line: for id 1000 the keys must differ, and for the others they must be
        // equal.
        for (const Rule &rule : *after) {
            const auto old
                = std::find_if(before->begin(), before->end(), [&](const Rule &r) { return r.id == rule.id; });
            ASSERT_NE(old, before->end());
            EXPECT_EQ(old->order == rule.order, rule.id != RuleId(1000)) << rule.rawValue().toStdString();
        }
    }

    // Names the rows the editor should show for one rule type. Stored decides whether the rule
    // counts as an existing one, which adds the delete row.
    struct LayoutCase
    {
        RuleAction type;
        bool stored;
        QStringList rows;
    };

    // The check covers the complete set of rows for each type, so a row that should be absent
    // fails the test as surely as one that is missing. RULE_SET swaps the content row for the set
    // row, and SUB_RULE has a sub-rule row where the other types have a target.
    TEST_F(CustomOverrideTest, editorSectionsFollowTheType)
    {
        const std::vector<LayoutCase> cases {
            { RuleAction::DOMAIN, false, { u"ruleTypeRow"_s, u"ruleContentRow"_s, u"ruleTargetRow"_s } },
            { RuleAction::MATCH, true, { u"ruleTypeRow"_s, u"ruleTargetRow"_s, u"ruleDeleteRow"_s } },
            { RuleAction::RULE_SET, false,
                { u"ruleTypeRow"_s, u"ruleSetRow"_s, u"ruleTargetRow"_s, u"ruleNoResolveRow"_s, u"ruleSrcRow"_s } },
            { RuleAction::SUB_RULE, true,
                { u"ruleTypeRow"_s, u"ruleContentRow"_s, u"ruleSubRuleRow"_s, u"ruleDeleteRow"_s } },
            { RuleAction::GEOIP, false,
                { u"ruleTypeRow"_s, u"ruleContentRow"_s, u"ruleTargetRow"_s, u"ruleNoResolveRow"_s, u"ruleSrcRow"_s } },
        };
        const QStringList all { u"ruleTypeRow"_s, u"ruleContentRow"_s, u"ruleSetRow"_s, u"ruleSubRuleRow"_s,
            u"ruleTargetRow"_s, u"ruleNoResolveRow"_s, u"ruleSrcRow"_s, u"ruleDeleteRow"_s };
        for (const LayoutCase &c : cases) {
            Rule rule = Rule::init();
            rule.ruleAction = c.type;
            // Giving the rule an id is enough to make the editor treat it as stored. No rule with
            // id 42 is in the database, and none is needed, since nothing is saved or deleted
            // here.
            if (c.stored)
                rule.id = RuleId(42);
            RuleEditorSheet *editor = openEditor(rule);
            const QString name = enumName(c.type);
            ASSERT_TRUE(TestWait::until([&] { return editor->page()->findChild<QWidget *>(u"ruleTypeRow"_s); }));
            for (const QString &row : all) {
                // A row may be missing or merely hidden, and both count as not shown.
                const QWidget *found = editor->page()->findChild<QWidget *>(row);
                EXPECT_EQ(found != nullptr && !found->isHidden(), c.rows.contains(row))
                    << name.toStdString() << " " << row.toStdString();
            }
            editor->sheet()->close();
            // The next round opens a new sheet and points sheetGuard at it, so this one has to be
            // gone first.
            ASSERT_TRUE(TestWait::until([&] { return sheetGuard.isNull(); }));
        }
    }

    // Drives the selector pages that are pushed inside the sheet. Depth 1 is the editor page and
    // depth 2 a selector on top of it. A choice must pop the selector and end up in the edited
    // rule, while going back must only pop it.
    TEST_F(CustomOverrideTest, selectorsReturnTheirChoiceIntoTheBuffer)
    {
        seedGroup(u"Mine"_s);
        RuleEditorSheet *editor = openEditor(std::nullopt);
        const auto choose = [&](RuleEditorSheet::Selector selector, const QString &pageName, const QString &choice) {
            // select() finishes when the user has chosen, so waiting for it here would block the
            // click that makes the choice. Connecting an empty handler lets it run alongside the
            // test.
            QCoro::connect(editor->select(selector), editor, [] {});
            QWidget *page = nullptr;
            // All conditions must hold together: the right page on top, visible, and no transition
            // running. A click during the transition could land on a page that is still moving.
            ASSERT_TRUE(TestWait::until([&] {
                page = editor->sheet()->stack()->currentPage();
                return page && page->objectName() == pageName && page->isVisible()
                    && !editor->sheet()->stack()->isTransitioning();
            }));
            auto *row = page->findChild<DecorationListItem *>(u"ruleChoice_"_s + choice);
            ASSERT_NE(row, nullptr) << choice.toStdString();
            ASSERT_TRUE(TestWait::until([&] { return row->isVisible(); }));
            // The click goes to the tile inside the row, not to the row item itself.
            click(row->tile());
            ASSERT_TRUE(TestWait::until([&] { return editor->sheet()->depth() == 1; }));
        };
        choose(RuleEditorSheet::Selector::target, u"ruleTargetSelector"_s, u"Mine"_s);
        ASSERT_TRUE(TestWait::until([&] { return editor->rule().ruleTarget == u"Mine"_s; }));
        choose(RuleEditorSheet::Selector::type, u"ruleTypeSelector"_s, u"IP_CIDR"_s);
        ASSERT_TRUE(TestWait::until([&] { return editor->rule().ruleAction == RuleAction::IP_CIDR; }));
        // The target was chosen before the type, so this checks that a change of type keeps a
        // target chosen earlier.
        EXPECT_EQ(editor->rule().ruleTarget, u"Mine"_s);

        // Back without a choice leaves the buffer as it was.
        QCoro::connect(editor->select(RuleEditorSheet::Selector::ruleSet), editor, [] {});
        ASSERT_TRUE(TestWait::until([&] { return editor->sheet()->depth() == 2; }));
        // No rule set exists in this test, so the selector has nothing to offer and shows its
        // empty notice.
        auto *empty = editor->sheet()->stack()->currentPage()->findChild<QWidget *>(u"ruleSelectorEmpty"_s);
        EXPECT_NE(empty, nullptr);
        runTask(editor->sheet()->handleBack());
        ASSERT_TRUE(TestWait::until([&] { return editor->sheet()->depth() == 1; }));
        EXPECT_FALSE(editor->rule().ruleProvider.has_value());
        EXPECT_TRUE(h.ui.messages.isEmpty());
    }

    // Describes an attempt to save and its expected end: either a message and nothing stored, or
    // no message and the given line in the list.
    struct SaveCase
    {
        const char *name;
        RuleAction type;
        std::optional<QString> content;
        std::optional<QString> target;
        QString message; // empty: stored
        QString line;
    };

    // What must be filled in depends on the type: MATCH needs no content, DOMAIN needs a content
    // that is not empty, while RULE_SET and SUB_RULE look past the content x and ask for their set
    // or sub-rule. Saving checks that a target is present, not that it is known, so direct in
    // lower case goes through. The leading space of the content is stored as typed.
    TEST_F(CustomOverrideTest, saveChecksWhatTheTypeNeeds)
    {
        const std::vector<SaveCase> cases {
            { "match without content", RuleAction::MATCH, std::nullopt, u"DIRECT"_s, {}, u"MATCH,DIRECT"_s },
            { "empty content", RuleAction::DOMAIN, u""_s, u"DIRECT"_s, texts.contentNotEmpty(), {} },
            { "no rule set", RuleAction::RULE_SET, u"x"_s, u"DIRECT"_s, texts.proxyProvidersNotEmpty(), {} },
            { "no sub-rule", RuleAction::SUB_RULE, u"x"_s, u"DIRECT"_s, texts.subRuleNotEmpty(), {} },
            { "no target", RuleAction::DOMAIN, u"a.example"_s, std::nullopt, texts.splitStrategyNotEmpty(), {} },
            { "unknown target kept", RuleAction::DOMAIN, u" a.example"_s, u"direct"_s, {},
                u"DOMAIN, a.example,direct"_s },
        };
        for (const SaveCase &c : cases) {
            // Cleared on each round, so that the comparison below sees the messages of this case
            // alone.
            h.ui.messages.clear();
            Rule rule = Rule::init();
            rule.ruleAction = c.type;
            rule.content = c.content;
            rule.ruleTarget = c.target;
            RuleEditorSheet *editor = openEditor(rule);
            const bool stored = editor->saveRule();
            EXPECT_EQ(stored, c.message.isEmpty()) << c.name;
            if (!c.message.isEmpty()) {
                EXPECT_EQ(shownMessages(), QStringList({ c.message })) << c.name;
                // A refusal only informs the user, so it offers no cancel button.
                EXPECT_FALSE(h.ui.messages.first().cancelable) << c.name;
            } else {
                // Checks with contains because the rules stored by earlier cases remain: when the
                // last one is saved, MATCH,DIRECT is already in the list.
                ASSERT_TRUE(TestWait::until([&] { return ruleLines(customRules()).contains(c.line); })) << c.name;
            }
            // saveRule stores the rule but does not close the sheet, so the loop closes it after
            // both outcomes.
            editor->sheet()->close();
            ASSERT_TRUE(TestWait::until([&] { return sheetGuard.isNull(); }));
        }
    }

    // No target is set, so the DIRECT in the expected line comes from Rule::init. The switches are
    // clicked in the order no-resolve, src, while the text puts src first: the order in the line
    // is fixed and does not follow the clicks.
    TEST_F(CustomOverrideTest, switchesFlipTheirFlags)
    {
        Rule rule = Rule::init();
        rule.ruleAction = RuleAction::IP_CIDR;
        rule.content = u"10.0.0.0/8"_s;
        RuleEditorSheet *editor = openEditor(rule);
        for (const QString &name : { u"ruleNoResolveRowSwitch"_s, u"ruleSrcRowSwitch"_s }) {
            auto *toggle = editor->page()->findChild<QAbstractButton *>(name);
            ASSERT_NE(toggle, nullptr);
            toggle->click();
        }
        ASSERT_TRUE(TestWait::until([&] { return editor->rule().noResolve && editor->rule().src; }));
        ASSERT_TRUE(editor->saveRule());
        ASSERT_TRUE(TestWait::until([&] {
            return ruleLines(customRules()) == QStringList({ u"IP-CIDR,10.0.0.0/8,DIRECT,src,no-resolve"_s });
        })) << ruleLines(customRules()).join(u" | "_s).toStdString();
    }

    // The rule is changed before it is deleted, so the sheet has something unsaved. Closing it in
    // the ordinary way would raise the save question. The final comparison lists exactly two
    // messages, both asking about the deletion, which proves that this question never came.
    TEST_F(CustomOverrideTest, deleteAsksThenDeletesAndClosesWithoutTheSaveQuestion)
    {
        seedRules({ u"DOMAIN,a.example,DIRECT"_s, u"DOMAIN,b.example,DIRECT"_s });
        RuleEditorSheet *editor = openEditor(customRules()->at(0));
        // updateRule passes the current rule in and takes the returned one as the new state, so
        // fields that are not touched keep their values.
        editor->updateRule([](Rule next) {
            next.content = u"changed.example"_s;
            return next;
        });
        h.ui.answer = false;
        runTask(editor->deleteRule());
        // After the refusal the sheet has to stay open, because the same editor is used again for
        // the second attempt.
        EXPECT_FALSE(sheetClosed());
        EXPECT_EQ(customRules()->size(), 2);
        h.ui.answer = true;
        runTask(editor->deleteRule());
        ASSERT_TRUE(TestWait::until([&] { return sheetClosed(); }));
        ASSERT_TRUE(
            TestWait::until([&] { return ruleLines(customRules()) == QStringList({ u"DOMAIN,b.example,DIRECT"_s }); }));
        EXPECT_EQ(shownMessages(), QStringList({ texts.deleteTip(texts.rule()), texts.deleteTip(texts.rule()) }));
    }

    // An absent content and an empty one are different values, and the change check sees that
    // difference. Typing x and erasing it turns the first into the second, so the user is asked
    // although the field looks as it did at the start.
    TEST_F(CustomOverrideTest, typingThenErasingCountsAsAChange)
    {
        // Unchanged: a tap outside closes at once.
        RuleEditorSheet *editor = openEditor(std::nullopt);
        // Taps are sent only after the overlay reports that it is open, so the opening movement
        // cannot influence what they do.
        ASSERT_TRUE(
            TestWait::until([&] { return editor->sheet()->overlay()->state() == material::Overlay::State::open; }));
        // The point lies close to the overlay's corner, outside the sheet, and so counts as a tap
        // on the surroundings.
        QTest::mouseClick(editor->sheet()->overlay(), Qt::LeftButton, {}, QPoint(10, 10));
        ASSERT_TRUE(TestWait::until([&] { return sheetGuard.isNull(); }));
        EXPECT_TRUE(h.ui.messages.isEmpty());

        // Typed and erased: the content is now empty rather than absent.
        editor = openEditor(std::nullopt);
        auto *field = editor->page()->findChild<QLineEdit *>(u"ruleContentField"_s);
        ASSERT_NE(field, nullptr);
        field->setFocus();
        QTest::keyClicks(field, u"x"_s);
        QTest::keyClick(field, Qt::Key_Backspace);
        // Compared with an optional that holds an empty string; an optional without a value would
        // not be equal.
        EXPECT_EQ(editor->rule().content, std::optional<QString>(u""_s));
        EXPECT_TRUE(editor->isChanged());
        // Answering no means closing without saving, not staying: the sheet goes away and the list
        // remains empty.
        h.ui.answer = false;
        ASSERT_TRUE(
            TestWait::until([&] { return editor->sheet()->overlay()->state() == material::Overlay::State::open; }));
        QTest::mouseClick(editor->sheet()->overlay(), Qt::LeftButton, {}, QPoint(10, 10));
        ASSERT_TRUE(TestWait::until([&] { return sheetGuard.isNull(); }));
        EXPECT_EQ(shownMessages(), QStringList({ texts.dataChangedSave() }));
        EXPECT_TRUE(customRules()->isEmpty());
    }

    // Positions and ids are checked together. The new rule takes row 0 and the id from the
    // services' counter. The edited one keeps its row and its id 1001, so it is updated and not
    // replaced by a fresh rule.
    TEST_F(CustomOverrideTest, aNewRuleGoesFirstAndAnEditedOneKeepsItsPlace)
    {
        seedRules({ u"DOMAIN,a.example,DIRECT"_s, u"DOMAIN,b.example,DIRECT"_s });
        RuleEditorSheet *editor = openEditor(std::nullopt);
        editor->updateRule([](Rule next) {
            next.content = u"new.example"_s;
            return next;
        });
        editor->saveAndClose();
        ASSERT_TRUE(TestWait::until([&] { return sheetClosed(); }));
        ASSERT_TRUE(TestWait::until([&] { return customRules()->size() == 3; }));
        EXPECT_EQ(customRules()->at(0).rawValue(), u"DOMAIN,new.example,DIRECT"_s);
        EXPECT_EQ(customRules()->at(0).id, RuleId(lastId));
        // The first sheet has only started to close at this point. Waiting for its end keeps it
        // from overlapping with the second one.
        ASSERT_TRUE(TestWait::until([&] { return sheetGuard.isNull(); }));

        // The rule added above moved the seeded ones down by one, so row 2 now holds b, which was
        // seeded in row 1.
        editor = openEditor(customRules()->at(2));
        editor->updateRule([](Rule next) {
            next.content = u"b2.example"_s;
            return next;
        });
        editor->saveAndClose();
        const QStringList expected { u"DOMAIN,new.example,DIRECT"_s, u"DOMAIN,a.example,DIRECT"_s,
            u"DOMAIN,b2.example,DIRECT"_s };
        ASSERT_TRUE(TestWait::until([&] { return ruleLines(customRules()) == expected; }));
        EXPECT_EQ(customRules()->at(2).id, RuleId(1001));
    }

    // The button stands alone here, without a list or an editor around it, and is destroyed at the
    // end of each round. Both answers must lead to the same result, since the message is only
    // there to be read.
    TEST_F(CustomOverrideTest, infoButtonShowsItsMessageAndIgnoresTheAnswer)
    {
        for (const std::optional<bool> answer : { std::optional<bool>(true), std::optional<bool>(false) }) {
            h.ui.messages.clear();
            h.ui.answer = answer;
            InfoMessageButton button(u"Elsewhere is an invalid policy"_s, &h.global);
            button.showMessage();
            ASSERT_TRUE(TestWait::until([&] { return !h.ui.messages.isEmpty(); }));
            EXPECT_EQ(h.ui.messages.first().title, texts.tip());
            EXPECT_EQ(h.ui.messages.first().message, u"Elsewhere is an invalid policy"_s);
            EXPECT_TRUE(h.ui.messages.first().cancelable);
        }
        EXPECT_TRUE(customRules()->isEmpty());
    }

    // The target given to the editor, whether it should be marked, and the text expected behind
    // the info button. That text is compared only when the button exists.
    struct TargetRowCase
    {
        const char *name;
        std::optional<QString> target;
        bool invalid;
        QString info;
    };

    // The target row looks names up exactly, so direct is marked although DIRECT is built in. That
    // only warns the user: the save test above stores the same lower-case name. An absent target
    // is marked too, and its message is built from an empty name.
    TEST_F(CustomOverrideTest, editorTargetRowChecksTheExactName)
    {
        seedGroup(u"Mine"_s);
        const std::vector<TargetRowCase> cases {
            { "known group", u"Mine"_s, false, {} },
            { "built-in", u"DIRECT"_s, false, {} },
            { "letter case counts here", u"direct"_s, true, texts.invalidPolicy(u"direct"_s) },
            { "no target after SUB-RULE", std::nullopt, true, texts.invalidPolicy(QString()) },
        };
        for (const TargetRowCase &c : cases) {
            Rule rule = Rule::init();
            rule.id = RuleId(77);
            rule.content = u"a.example"_s;
            rule.ruleTarget = c.target;
            RuleEditorSheet *editor = openEditor(rule);
            // The button is created only for a target that is not valid, so its existence is the
            // mark being tested.
            auto *info = editor->page()->findChild<InfoMessageButton *>(u"ruleTargetInfoButton"_s);
            EXPECT_EQ(info != nullptr, c.invalid) << c.name;
            if (info) {
                EXPECT_EQ(info->message(), c.info) << c.name;
            }
            EXPECT_EQ(editor->isTargetValid(), !c.invalid) << c.name;
            editor->sheet()->close();
            ASSERT_TRUE(TestWait::until([&] { return sheetGuard.isNull(); }));
        }
    }
}
