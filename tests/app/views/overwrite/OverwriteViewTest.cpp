/*
 * Exercises the override page of one profile: its mode cards, the standard mode's list of added
 * rules, and the separate page that switches global rules off per profile. Tests seed a real
 * store, open the page with counting callbacks, act through clicks or direct calls, and then poll
 * the store or the widgets until the change has arrived. The two counters carry the subtle part:
 * leaving the page has to apply the profile exactly once, whichever way it is left. Dialogs and
 * questions are answered in advance through the recording host.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QTest>

#include "ActionHarness.h"
#include "RunTask.h"
#include "Wait.h"
#include "WidgetTestSupport.h"
#include "color/ColorScheme.h"
#include "l10n/AppLocalizations.h"
#include "navigation/PageStack.h"
#include "providers/ConnectionState.h"
#include "providers/OverrideEditorState.h"
#include "providers/StoredLists.h"
#include "views/overwrite/AddOrEditRuleDialog.h"
#include "views/overwrite/RuleListView.h"
#include "views/overwrite/RuleSelectionHeader.h"
#include "views/profiles/overwrite/OverwriteView.h"

#include "RuleListTestRig.h"

using namespace Qt::StringLiterals;

namespace
{
    /// The override page of one stored profile, on a real database.
    class OverwriteViewTest : public RuleListTestRig
    {
    protected:
        // The profile starts in script mode with a script chosen. This gives the mode tests a
        // value that a careless switch would lose, and tests that need the rule list change the
        // mode to standard before opening the page.
        void SetUp() override
        {
            RuleListTestRig::SetUp();
            profilesHold = h.container->listen(profilesProvider, nullptr, [](const SharedList<Profile> &) {});
            Profile profile = Profile::normal(profileId, u"Home"_s);
            profile.overwriteType = OverwriteType::script;
            profile.scriptId = ScriptId(42);
            h.container->notifier(profilesProvider).put(profile);
            // Later steps update this profile by its id and dereference storedProfile(), so it
            // must be in the list first.
            ASSERT_TRUE(TestWait::until([&] { return storedProfile().has_value(); }));
            rulesHold = h.container->listen(
                profileAddedRulesProvider(profileId), nullptr, [](const AsyncValue<SharedList<Rule>> &) {});
        }

        // Deleting an open page can still call the callbacks, which use the counters, and it needs
        // the container. The view therefore goes before the subscriptions and the rig. If a test
        // has already deleted it, the QPointer is null and the delete does nothing.
        void TearDown() override
        {
            delete view;
            rulesHold.close();
            profilesHold.close();
            RuleListTestRig::TearDown();
        }

        void openView()
        {
            OverwriteViewServices services;
            services.container = h.container.get();
            services.global = &h.global;
            // Raised before use, so the first id is 501.
            services.newId = [this] { return ++lastId; };
            // The callbacks only count, so a test can tell how often the page asked for each kind
            // of work without a core that would carry it out.
            services.autoApplyProfile = [this] { ++applied; };
            services.reapplyRulesSoon = [this] { ++reapplied; };
            view = new OverwriteView(services, profileId, window.get());
            view->resize(700, 560);
            view->show();
        }

        // Reads the current list anew on every call, which makes it usable inside a polling
        // condition. An empty result means that the profile is not in the list yet.
        [[nodiscard]] std::optional<Profile> storedProfile() const
        {
            for (const Profile &profile : h.container->read(profilesProvider))
                if (profile.id == profileId)
                    return profile;
            return std::nullopt;
        }

        [[nodiscard]] SharedList<Rule> addedRules() const { return storedRules(profileAddedRulesProvider(profileId)); }

        void seedRules(const QStringList &lines) { seedRuleLines(profileAddedRulesProvider(profileId), lines); }

        // Returns the rule list part of the page after waiting for it, since it comes into being
        // only when the page shows standard mode. If the wait runs out the result can be null,
        // which is why callers assert on it before use.
        StandardContent *standard() const
        {
            StandardContent *content = nullptr;
            static_cast<void>(TestWait::until([&] {
                // Fetched again on each poll, because a pointer taken before the mode change would
                // stay null.
                content = view ? view->standardContent() : nullptr;
                return content != nullptr && view->shownMode() == OverwriteType::standard;
            }));
            return content;
        }

        ProfileId profileId { 9001 };
        StateSubscription profilesHold;
        StateSubscription rulesHold;
        QPointer<OverwriteView> view;
        qint64 lastId = 500;
        int applied = 0;
        int reapplied = 0;
    };

    // Goes from script to standard and back, and checks the script id after each step. A mode is
    // only the choice of what is in force; the settings of the other modes have to survive it.
    TEST_F(OverwriteViewTest, modeCardsWriteTheTypeAndKeepTheScriptChoice)
    {
        openView();
        EXPECT_EQ(view->shownMode(), OverwriteType::script);
        EXPECT_EQ(view->standardContent(), nullptr);
        auto *card = view->findChild<QWidget *>(u"overrideModeCard_standard"_s);
        ASSERT_NE(card, nullptr);
        // The click lands on whatever the card draws in its middle, as a user's does.
        QWidget *target = card->childAt(card->rect().center());
        target = target ? target : card;
        QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(card, card->rect().center()));
        ASSERT_TRUE(TestWait::until([&] { return storedProfile()->overwriteType == OverwriteType::standard; }));
        // The stored type changes first and the page follows, so the page needs a wait of its own.
        ASSERT_NE(standard(), nullptr);
        EXPECT_EQ(storedProfile()->scriptId, ScriptId(42));
        view->chooseMode(OverwriteType::script);
        ASSERT_TRUE(TestWait::until([&] { return view->shownMode() == OverwriteType::script; }));
        EXPECT_EQ(storedProfile()->scriptId, ScriptId(42)) << "switching modes keeps the chosen script";
        // Reads the type through the derived provider as well, because other parts get it from
        // there and not from the profile.
        EXPECT_EQ(h.container->read(overwriteTypeProvider(OptionalProfileId(profileId))), OverwriteType::script);
    }

    // The rule dialog is not really shown: the host returns dialogAnswer as if the user had
    // confirmed it. What is tested is what the page does with the answer: a new rule goes in
    // front, a known id is updated in place, and no answer changes nothing.
    TEST_F(OverwriteViewTest, addingPutsTheRuleInFrontAndEditingKeepsItsPlace)
    {
        // The mode is set before the page is opened, so the page starts with the rule list.
        h.container->notifier(profilesProvider).updateProfile(profileId, [](const Profile &profile) {
            Profile next = profile;
            next.overwriteType = OverwriteType::standard;
            return next;
        });
        seedRules({ u"DOMAIN,a.com,DIRECT"_s, u"DOMAIN,b.com,REJECT"_s, u"DOMAIN,c.com,DIRECT"_s });
        openView();
        StandardContent *content = standard();
        ASSERT_NE(content, nullptr);
        // The list has its own model, which is filled after the store. Acting earlier would meet
        // an empty view.
        ASSERT_TRUE(TestWait::until([&] { return content->list()->rules()->rowCount() == 3; }));

        h.ui.dialogAnswer = QVariant::fromValue(testRule(77, u"DOMAIN-SUFFIX,new.com,MATCH"_s));
        auto *add = content->findChild<QAbstractButton *>(u"addRuleButton"_s);
        ASSERT_NE(add, nullptr);
        add->click();
        ASSERT_TRUE(TestWait::until([&] { return addedRules().size() == 4; }));
        EXPECT_EQ(addedRules()->first().rawValue(), u"DOMAIN-SUFFIX,new.com,MATCH"_s);

        // Row 2, not row 1: the new rule in front has moved b down by one. The assertion below
        // makes sure of that before the edit.
        Rule edited = addedRules()->at(2);
        ASSERT_EQ(edited.rawValue(), u"DOMAIN,b.com,REJECT"_s);
        edited.content = u"bb.com"_s;
        // The answer is a copy that keeps b's id and changes only its content, so the page can
        // recognise it as the same rule.
        h.ui.dialogAnswer = QVariant::fromValue(edited);
        runTask(content->openRuleDialog(addedRules()->at(2)));
        ASSERT_TRUE(TestWait::until([&] {
            return ruleLines(addedRules())
                == QStringList({ u"DOMAIN-SUFFIX,new.com,MATCH"_s, u"DOMAIN,a.com,DIRECT"_s, u"DOMAIN,bb.com,REJECT"_s,
                    u"DOMAIN,c.com,DIRECT"_s });
        })) << ruleLines(addedRules()).join(u" | "_s).toStdString();

        // An invalid QVariant stands for a dialog that was closed without a result.
        h.ui.dialogAnswer = QVariant();
        runTask(content->openRuleDialog(std::nullopt));
        EXPECT_EQ(addedRules().size(), 4) << "a dismissed dialog stores nothing";
    }

    // One long run in which each part builds on the rows left by the one before: after the move
    // the order is b, c, a, d, and the confirmed deletion of the first two leaves a and d. Steps
    // added in the middle have to keep those rows valid.
    TEST_F(OverwriteViewTest, selectionDeleteReorderAndLeaving)
    {
        h.container->notifier(profilesProvider).updateProfile(profileId, [](const Profile &profile) {
            Profile next = profile;
            next.overwriteType = OverwriteType::standard;
            return next;
        });
        seedRules({ u"DOMAIN,a.com,DIRECT"_s, u"DOMAIN,b.com,DIRECT"_s, u"DOMAIN,c.com,Proxies"_s,
            u"DOMAIN,d.com,DIRECT"_s });
        openView();
        StandardContent *content = standard();
        ASSERT_NE(content, nullptr);
        RuleListView *list = content->list();
        ASSERT_TRUE(TestWait::until([&] { return list->rules()->rowCount() == 4; }));

        // Reorder: the first rule into the gap before the fourth lands third.
        list->dropRow(0, 3);
        ASSERT_TRUE(TestWait::until([&] {
            return ruleLines(addedRules())
                == QStringList({ u"DOMAIN,b.com,DIRECT"_s, u"DOMAIN,c.com,Proxies"_s, u"DOMAIN,a.com,DIRECT"_s,
                    u"DOMAIN,d.com,DIRECT"_s });
        })) << ruleLines(addedRules()).join(u" | "_s).toStdString();
        // Row 1 now holds c, whose target Proxies is not a known policy in this test. The colours
        // passed in do not matter, since only the flag is read.
        EXPECT_TRUE(list->itemAt(1).checkInvalid(material::ColorScheme()).invalid) << "a group name is marked invalid";

        // The check box selects; the header then offers delete and select all.
        const QRect check = list->partRect(0, RuleListView::Part::checkBox);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, check.center());
        ASSERT_TRUE(TestWait::until([&] { return content->ruleSelection()->selection().size() == 1; }));
        ASSERT_TRUE(TestWait::until([&] {
            return content->findChild<QAbstractButton *>(u"selectAllRulesButton"_s) != nullptr
                && content->findChild<QAbstractButton *>(u"deleteSelectedRulesButton"_s) != nullptr;
        }));
        // In selection mode a tap on the row selects as well.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->partRect(1, RuleListView::Part::body).center());
        ASSERT_TRUE(TestWait::until([&] { return content->ruleSelection()->selection().size() == 2; }));

        // Two of four rows are selected at this point, so the first call completes the selection.
        // Only the second, with everything selected, clears it.
        content->ruleSelection()->selectAll();
        EXPECT_EQ(content->ruleSelection()->selection().size(), 4);
        content->ruleSelection()->selectAll();
        EXPECT_TRUE(content->ruleSelection()->selection().isEmpty()) << "select all twice selects nothing";

        // The ids are read from the stored order, so these are b and c, not the first two rules
        // that were seeded.
        content->ruleSelection()->toggleSelected(addedRules()->at(0).id);
        content->ruleSelection()->toggleSelected(addedRules()->at(1).id);
        h.ui.answer = false;
        runTask(content->ruleSelection()->deleteSelected());
        EXPECT_EQ(addedRules().size(), 4) << "declining keeps the rules";
        EXPECT_EQ(content->ruleSelection()->selection().size(), 2) << "and the selection";
        ASSERT_FALSE(h.ui.messages.isEmpty());
        EXPECT_EQ(h.ui.messages.last().message, u"Are you sure you want to delete the selected Rule?"_s);
        h.ui.answer = true;
        runTask(content->ruleSelection()->deleteSelected());
        ASSERT_TRUE(TestWait::until([&] { return addedRules().size() == 2; }));
        EXPECT_TRUE(content->ruleSelection()->selection().isEmpty());

        // Back with a selection clears it and stays; the next back leaves.
        content->ruleSelection()->toggleSelected(addedRules()->at(0).id);
        // False means that the page has used up the back step itself. The counters must still be
        // 0, because nothing has been left yet.
        EXPECT_FALSE(runTask(view->handleBack()));
        EXPECT_TRUE(content->ruleSelection()->selection().isEmpty());
        EXPECT_EQ(reapplied, 0);
        EXPECT_EQ(applied, 0);
        EXPECT_TRUE(runTask(view->handleBack()));
        // Both callbacks run once, as the page is in standard mode, where the rules have to be
        // applied again too.
        EXPECT_EQ(reapplied, 1);
        EXPECT_EQ(applied, 1);
    }

    // Every way out must apply exactly once. The rounds with back also delete the page afterwards,
    // so a page that applied both on back and on deletion would count 2. Rules are applied again
    // only when the page is left in standard mode.
    TEST_F(OverwriteViewTest, closingWithoutABackGestureAppliesOnceInEveryMode)
    {
        // The side bar or a pop to the first page deletes the page without
        // asking it: what was changed still reaches the core.
        const struct
        {
            OverwriteType mode;
            bool back;
            int reapplied;
        } cases[] = {
            { OverwriteType::standard, false, 1 },
            { OverwriteType::script, false, 0 },
            { OverwriteType::custom, false, 0 },
            { OverwriteType::custom, true, 0 },
            { OverwriteType::standard, true, 1 },
        };
        for (const auto &entry : cases) {
            SCOPED_TRACE(std::string(enumName(entry.mode).toStdString()) + (entry.back ? " back" : " gone"));
            // The same fixture serves all rounds, and the deletion in the round before has already
            // raised the counters.
            applied = 0;
            reapplied = 0;
            openView();
            // The profile keeps the mode of the previous round, so the second one opens in
            // standard and then switches to script. It still expects 0, because the mode at the
            // time of leaving decides.
            view->chooseMode(entry.mode);
            ASSERT_TRUE(TestWait::until([&] { return view->shownMode() == entry.mode; }));
            if (entry.back) {
                EXPECT_TRUE(runTask(view->handleBack()));
            }
            delete view;
            EXPECT_EQ(applied, 1);
            EXPECT_EQ(reapplied, entry.reapplied);
        }
    }

    // Covers a page that is hidden and kept instead of deleted. Hiding the navigator counts as
    // leaving, even with another page on top, but returning must make the page ready to apply once
    // more. The counter therefore goes to 1 on hiding, stays there on return, and reaches 2 on
    // deletion.
    TEST_F(OverwriteViewTest, aNavigatorPutAwayBySideBarLeavesThePageUntilItIsShownAgain)
    {
        // The side bar hides the page's navigator and keeps it.
        auto *navigator = new material::PageStack(window.get());
        navigator->resize(700, 560);
        navigator->show();
        // A plain first page lies at the bottom, so the override page is a pushed page as in real
        // use. The empty handlers ignore the result of each push.
        QCoro::connect(
            navigator->push(new QWidget, material::PageTransition::none), navigator, [](const QVariant &) {});
        // No id source is given, since no rule is created here.
        OverwriteViewServices services;
        services.container = h.container.get();
        services.global = &h.global;
        services.autoApplyProfile = [this] { ++applied; };
        services.reapplyRulesSoon = [this] { ++reapplied; };
        view = new OverwriteView(services, profileId);
        QCoro::connect(navigator->push(view, material::PageTransition::none), navigator, [](const QVariant &) {});
        ASSERT_TRUE(TestWait::until([&] { return view->isVisible(); }));
        // A page pushed over it is no leaving.
        auto *over = new QWidget;
        QCoro::connect(navigator->push(over, material::PageTransition::none), navigator, [](const QVariant &) {});
        ASSERT_TRUE(TestWait::until([&] { return !view->isVisible() && navigator->currentPage() == over; }));
        navigator->hide();
        EXPECT_TRUE(TestWait::until([&] { return applied == 1; }));
        navigator->show();
        // The navigator alone does not bring the page back: the other page still covers it until
        // this call removes it.
        navigator->pop();
        ASSERT_TRUE(TestWait::until([&] { return view->isVisible(); }));
        EXPECT_EQ(applied, 1);
        // Shown again, it applies again when it goes for good.
        delete view;
        EXPECT_EQ(applied, 2);
        delete navigator;
    }

    // With nothing selected, the place of the tap decides. The info region explains the unknown
    // target and must not select the row, while the body opens the editor.
    TEST_F(OverwriteViewTest, outsideSelectionATapEditsAndTheInfoButtonNamesThePolicy)
    {
        h.container->notifier(profilesProvider).updateProfile(profileId, [](const Profile &profile) {
            Profile next = profile;
            next.overwriteType = OverwriteType::standard;
            return next;
        });
        seedRules({ u"DOMAIN,a.com,Proxies"_s });
        openView();
        StandardContent *content = standard();
        ASSERT_NE(content, nullptr);
        RuleListView *list = content->list();
        ASSERT_TRUE(TestWait::until([&] { return list->rules()->rowCount() == 1; }));
        // The region has a valid rectangle because Proxies is not a known policy here.
        const QRect info = list->partRect(0, RuleListView::Part::info);
        ASSERT_TRUE(info.isValid());
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, info.center());
        ASSERT_TRUE(TestWait::until([&] { return !h.ui.messages.isEmpty(); }));
        EXPECT_EQ(h.ui.messages.last().message, u"Proxies is an invalid policy"_s);
        EXPECT_TRUE(content->ruleSelection()->selection().isEmpty());

        // Counted before the tap, so the check looks for exactly one more dialog and does not
        // depend on earlier ones.
        const qsizetype dialogs = h.ui.dialogFilters.size();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
            list->partRect(0, RuleListView::Part::body).topLeft() + QPoint(24, 8));
        ASSERT_TRUE(TestWait::until([&] { return h.ui.dialogFilters.size() == dialogs + 1; }))
            << "a tap opens the rule dialog";
    }

    // A global rule is shared, so switching it off must not alter the rule itself. The store keeps
    // a list of switched-off ids for each profile instead: off adds the id to this profile's list,
    // on removes it again, and the second profile's list stays empty throughout.
    TEST_F(OverwriteViewTest, globalRulesSwitchOffForThisProfileOnly)
    {
        // Opened before any global rule exists, to see the notice for an empty list. A second page
        // is built further down, once a rule is stored.
        EditGlobalAddedRulesView empty(*h.container, profileId, window.get());
        empty.show();
        ASSERT_TRUE(TestWait::until([&] {
            auto *status = empty.findChild<QWidget *>(u"globalRulesEmpty"_s);
            return status && status->isVisible();
        }));

        auto hold = h.container->listen(globalRulesProvider, nullptr, [](const AsyncValue<SharedList<Rule>> &) {});
        h.container->notifier(globalRulesProvider).put(testRule(1, u"DOMAIN,global.com,REJECT"_s));
        ProfileId other { 9002 };
        auto disabledHere = h.container->listen(
            profileDisabledRuleIdsProvider(profileId), nullptr, [](const AsyncValue<SharedList<RuleId>> &) {});
        // The second profile is listened to as well, so that its empty list can be compared after
        // the change.
        auto disabledThere = h.container->listen(
            profileDisabledRuleIdsProvider(other), nullptr, [](const AsyncValue<SharedList<RuleId>> &) {});
        EditGlobalAddedRulesView page(*h.container, profileId, window.get());
        page.resize(500, 400);
        page.show();
        RuleListView *list = page.list();
        ASSERT_TRUE(TestWait::until([&] { return list->rules()->rowCount() == 1 && list->isVisible(); }));
        // True means in use: the state shown is the opposite of being in the stored list.
        EXPECT_TRUE(list->statusItemAt(0).status);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->partRect(0, RuleListView::Part::toggle).center());
        // Treats a list that has not loaded as empty, so it can be polled from the start.
        const auto disabled = [&](ProfileId id) {
            return h.container->read(profileDisabledRuleIdsProvider(id)).value().value_or(SharedList<RuleId>());
        };
        ASSERT_TRUE(TestWait::until([&] { return disabled(profileId).size() == 1; }));
        EXPECT_TRUE(disabled(other).isEmpty()) << "other profiles still use it";
        ASSERT_TRUE(TestWait::until([&] { return !list->statusItemAt(0).status; }));
        // The item is fetched again instead of being kept from before, because its state has
        // changed since. Its own tap is used here, where the first change came from a click on the
        // toggle.
        list->statusItemAt(0).tap();
        ASSERT_TRUE(TestWait::until([&] { return disabled(profileId).isEmpty(); }));
    }
}
