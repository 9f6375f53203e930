/*
 * Drives the added rules page through adding, editing, selecting, deleting, dragging and leaving,
 * then reads the stored rules back. The fixture opens a subscription and waits for the first data
 * before it builds the view. Dialog answers are placed in h.ui before the action that asks for
 * them, because the test has no user to reply. Changes reach the store and the widgets with a
 * delay, so checks that depend on them poll with TestWait::until.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>

#include "ActionHarness.h"
#include "RunTask.h"
#include "Wait.h"
#include "WidgetTestSupport.h"
#include "database/Database.h"
#include "l10n/AppLocalizations.h"
#include "providers/StoredLists.h"
#include "views/advanced/AddedRulesView.h"
#include "views/overwrite/RuleListView.h"
#include "views/overwrite/RuleSelectionHeader.h"

#include "../overwrite/RuleListTestRig.h"

using namespace Qt::StringLiterals;

namespace
{
    /// The global added rules page on a real database.
    class AddedRulesViewTest : public RuleListTestRig
    {
    protected:
        void SetUp() override
        {
            RuleListTestRig::SetUp();
            // The callback is empty because just the open subscription matters; it stays open
            // until TearDown closes it.
            rulesHold = h.container->listen(globalRulesProvider, nullptr, [](const AsyncValue<SharedList<Rule>> &) {});
            // A failed assertion here skips the test body but not TearDown, where deleting the
            // still null view does nothing.
            ASSERT_TRUE(TestWait::until([&] { return h.container->read(globalRulesProvider).hasData(); }));
            AddedRulesViewServices services;
            services.container = h.container.get();
            services.global = &h.global;
            // Counts up before returning, so the first id is 5001, apart from the 77 and 78 the
            // tests give their own rules.
            services.newId = [this] { return ++lastId; };
            // Counts the requests instead of applying rules, which lets the back test check how
            // often leaving asks for it.
            services.reapplyRulesSoon = [this] { ++reapplied; };
            view = new AddedRulesView(services, window.get());
            view->resize(700, 560);
            view->show();
        }

        void TearDown() override
        {
            // The view goes first, while the container its services point to is still there.
            // Deleting a child widget also takes it off its parent's list, so the window won't
            // delete it again.
            delete view;
            rulesHold.close();
            RuleListTestRig::TearDown();
        }

        [[nodiscard]] SharedList<Rule> rules() const { return storedRules(globalRulesProvider); }

        void seed(const QStringList &lines) { seedRuleLines(globalRulesProvider, lines); }

        // Visibility is taken relative to the view, so a hidden parent in between counts as
        // hidden. A missing widget also gives false, so a negative check can't tell hidden from
        // absent.
        [[nodiscard]] bool shows(const QString &name) const
        {
            auto *widget = view->findChild<QWidget *>(name);
            return widget && widget->isVisibleTo(view);
        }

        StateSubscription rulesHold;
        AddedRulesView *view = nullptr;
        qint64 lastId = 5000;
        int reapplied = 0;
    };

    // Select all belongs to the selection state, so it must stay away while nothing can be
    // selected.
    TEST_F(AddedRulesViewTest, EmptyListShowsTheEmptyStateAndOnlyAdd)
    {
        EXPECT_TRUE(shows(u"addedRulesEmpty"_s));
        EXPECT_FALSE(shows(u"globalAddedRulesList"_s));
        EXPECT_TRUE(shows(u"addAddedRuleButton"_s));
        EXPECT_FALSE(shows(u"selectAllAddedRulesButton"_s));
    }

    TEST_F(AddedRulesViewTest, NewRuleGoesOnTopAndAnEditKeepsItsPlace)
    {
        seed({ u"DOMAIN,a.com,DIRECT"_s, u"DOMAIN,b.com,REJECT"_s, u"DOMAIN,c.com,DIRECT"_s });
        ASSERT_TRUE(TestWait::until([&] { return view->list()->rules()->rowCount() == 3; }));

        // Must be set before the click, since the click opens the dialog that takes this answer.
        h.ui.dialogAnswer = QVariant::fromValue(testRule(77, u"DOMAIN-SUFFIX,new.com,DIRECT"_s));
        auto *add = view->findChild<QAbstractButton *>(u"addAddedRuleButton"_s);
        ASSERT_NE(add, nullptr);
        add->click();
        ASSERT_TRUE(TestWait::until([&] { return rules().size() == 4; }));
        EXPECT_EQ(rules()->first().rawValue(), u"DOMAIN-SUFFIX,new.com,DIRECT"_s);

        // The new rule moved the seeded ones down by one, so b.com is now at index 2. The copy
        // keeps the rule's id, which lets saving replace the stored rule instead of adding one.
        Rule edited = rules()->at(2);
        ASSERT_EQ(edited.rawValue(), u"DOMAIN,b.com,REJECT"_s);
        edited.content = u"bb.com"_s;
        h.ui.dialogAnswer = QVariant::fromValue(edited);
        runTask(view->openRuleDialog(rules()->at(2)));
        const QStringList expected { u"DOMAIN-SUFFIX,new.com,DIRECT"_s, u"DOMAIN,a.com,DIRECT"_s,
            u"DOMAIN,bb.com,REJECT"_s, u"DOMAIN,c.com,DIRECT"_s };
        ASSERT_TRUE(TestWait::until([&] { return ruleLines(rules()) == expected; }))
            << ruleLines(rules()).join(u" | "_s).toStdString();
        // Read back from the store after one more write: the edit kept its key.
        h.container->notifier(globalRulesProvider).put(testRule(78, u"DOMAIN,top.com,DIRECT"_s));
        QStringList stored = expected;
        stored.prepend(u"DOMAIN,top.com,DIRECT"_s);
        EXPECT_TRUE(TestWait::until([&] { return ruleLines(rules()) == stored; }))
            << ruleLines(rules()).join(u" | "_s).toStdString();

        // An invalid QVariant stands for a dismissed dialog, and std::nullopt asks for a new rule
        // instead of an edit. The count of 5 is three seeded rules plus the two added above.
        h.ui.dialogAnswer = QVariant();
        runTask(view->openRuleDialog(std::nullopt));
        EXPECT_EQ(rules().size(), 5) << "a dismissed dialog stores nothing";
    }

    TEST_F(AddedRulesViewTest, SelectAllTogglesAndDeleteAsksFirst)
    {
        seed({ u"DOMAIN,a.com,DIRECT"_s, u"DOMAIN,b.com,DIRECT"_s, u"DOMAIN,c.com,DIRECT"_s });
        const RuleId first = rules()->at(0).id;
        // One selected rule is enough to swap the add button for select all and delete.
        view->ruleSelection()->toggleSelected(first);
        ASSERT_TRUE(TestWait::until([&] { return shows(u"selectAllAddedRulesButton"_s); }));
        EXPECT_TRUE(shows(u"deleteSelectedAddedRulesButton"_s));
        EXPECT_FALSE(shows(u"addAddedRuleButton"_s));
        // The same call works both ways: from one of three selected it goes to three, and from
        // three to none.
        view->ruleSelection()->selectAll();
        EXPECT_EQ(view->ruleSelection()->selection().size(), 3) << "some selected: select all";
        view->ruleSelection()->selectAll();
        EXPECT_TRUE(view->ruleSelection()->selection().isEmpty()) << "all selected: select none";

        view->ruleSelection()->toggleSelected(first);
        // The refusal must leave both the rules and the selection as they were, so the same
        // deletion can be confirmed below.
        h.ui.answer = false;
        runTask(view->ruleSelection()->deleteSelected());
        EXPECT_EQ(rules().size(), 3) << "cancelled: nothing deleted";
        EXPECT_EQ(view->ruleSelection()->selection().size(), 1);
        ASSERT_FALSE(h.ui.messages.isEmpty());
        EXPECT_EQ(h.ui.messages.back().message, texts.deleteMultipTip(texts.rule()));

        h.ui.answer = true;
        runTask(view->ruleSelection()->deleteSelected());
        EXPECT_TRUE(TestWait::until([&] {
            return ruleLines(rules()) == QStringList({ u"DOMAIN,b.com,DIRECT"_s, u"DOMAIN,c.com,DIRECT"_s });
        }));
        EXPECT_TRUE(view->ruleSelection()->selection().isEmpty());
        EXPECT_TRUE(TestWait::until([&] { return shows(u"addAddedRuleButton"_s); }));
    }

    TEST_F(AddedRulesViewTest, DragReordersAndEveryLeaveReapplies)
    {
        seed({ u"DOMAIN,a.com,DIRECT"_s, u"DOMAIN,b.com,DIRECT"_s, u"DOMAIN,c.com,DIRECT"_s });
        ASSERT_TRUE(TestWait::until([&] { return view->list()->rules()->rowCount() == 3; }));
        // The target is a gap counted before the row is taken out: 3 is the gap after the last of
        // three rows, so a.com moves from first to last.
        view->list()->dropRow(0, 3);
        EXPECT_TRUE(TestWait::until([&] {
            return ruleLines(rules())
                == QStringList({ u"DOMAIN,b.com,DIRECT"_s, u"DOMAIN,c.com,DIRECT"_s, u"DOMAIN,a.com,DIRECT"_s });
        })) << ruleLines(rules()).join(u" | "_s).toStdString();

        view->ruleSelection()->toggleSelected(rules()->at(0).id);
        // False means the back step was used up inside the page, true that the page may close.
        // Just the second kind asks for the rules to be reapplied, so the counter goes 0, 1, 2.
        EXPECT_FALSE(view->handleBack()) << "the first back clears the selection";
        EXPECT_TRUE(view->ruleSelection()->selection().isEmpty());
        EXPECT_EQ(reapplied, 0);
        EXPECT_TRUE(view->handleBack());
        EXPECT_EQ(reapplied, 1);
        EXPECT_TRUE(view->handleBack()) << "also without any change";
        EXPECT_EQ(reapplied, 2);
    }
}
