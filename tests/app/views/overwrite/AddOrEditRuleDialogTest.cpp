/*
 * Drives the dialog for adding or editing a rule through its fields, buttons and setters, and
 * checks the rule it hands back. A test builds the dialog from no rule or from an existing one,
 * changes it, then submits or dismisses it. The closing callback stores the value in the fixture,
 * so tests wait for `closed` before they read the returned rule. The last test instead opens the
 * dialog in the window and follows the nested type choice.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QMenu>
#include <QPointer>

#include "Wait.h"
#include "WidgetTestSupport.h"
#include "controls/Button.h"
#include "controls/TextField.h"
#include "l10n/AppLocalizations.h"
#include "views/overwrite/AddOrEditRuleDialog.h"
#include "widgets/InputDialogs.h"

using namespace Qt::StringLiterals;

namespace
{
    class AddOrEditRuleDialogTest : public WidgetTestSupport::WindowTest
    {
    protected:
        // Replaces the `current()` default of `texts`, so the expected strings are English
        // whatever was loaded before.
        AddOrEditRuleDialogTest() { texts = AppLocalizations::load(Locale(u"en"_s)); }

        /// A dialog whose closing value lands in `result`.
        AddOrEditRuleDialog *makeDialog(std::optional<Rule> rule)
        {
            // The counter rises before it is returned: starting from 100, the first id drawn in a
            // test is 101, and a counter still at 100 means none was drawn.
            auto *dialog = new AddOrEditRuleDialog(std::move(rule), [this] { return ++lastId; });
            dialog->onClosed(window.get(), [this](const QVariant &value) {
                closed = true;
                result = value;
            });
            return dialog;
        }

        [[nodiscard]] std::optional<Rule> returnedRule() const
        {
            // Before closing, `result` is an invalid QVariant and gives nullopt just as a
            // dismissal does; only `closed` tells the two apart.
            if (!result.canConvert<Rule>())
                return std::nullopt;
            return result.value<Rule>();
        }

        AppLocalizations texts = AppLocalizations::current();
        qint64 lastId = 100;
        bool closed = false;
        QVariant result;
    };

    TEST_F(AddOrEditRuleDialogTest, aNewRuleStartsAsDomainToDirect)
    {
        AddOrEditRuleDialog *dialog = makeDialog(std::nullopt);
        EXPECT_EQ(dialog->title(), texts.addRule());
        EXPECT_EQ(dialog->ruleAction(), RuleAction::DOMAIN);
        EXPECT_EQ(dialog->typeButton()->text(), u"DOMAIN"_s);
        EXPECT_EQ(dialog->contentField()->text(), QString());
        EXPECT_EQ(dialog->targetField()->text(), u"DIRECT"_s);
        EXPECT_FALSE(dialog->noResolve());
        EXPECT_FALSE(dialog->src());
        // isHidden() reads the row's own state, whereas isVisible() would also be false merely
        // because the dialog is not on screen.
        EXPECT_TRUE(dialog->paramsRow()->isHidden()) << "DOMAIN takes no parameters";
        QStringList menu;
        for (QAction *action : dialog->targetMenu()->actions())
            menu.append(action->text());
        EXPECT_EQ(menu, QStringList({ u"DIRECT"_s, u"REJECT"_s, u"MATCH"_s }));
        dialog->dismiss();
        ASSERT_TRUE(TestWait::until([&] { return closed; }));
        EXPECT_EQ(returnedRule(), std::nullopt) << "a dismissal returns nothing";
    }

    TEST_F(AddOrEditRuleDialogTest, emptyFieldsKeepTheDialogOpenWithTheirMessages)
    {
        QPointer<AddOrEditRuleDialog> dialog = makeDialog(std::nullopt);
        // The target starts as DIRECT, so it must be cleared to fail; the content is already
        // empty. One click then has to report both fields, not just the first.
        dialog->targetField()->setText(QString());
        dialog->confirmButton()->click();
        EXPECT_EQ(dialog->contentField()->errorText(), u"Content cannot be empty"_s);
        EXPECT_EQ(dialog->targetField()->errorText(), texts.emptyTip(texts.ruleTarget()));
        // Gives a closing that was queued the chance to arrive, so that the check below can catch
        // it.
        QCoreApplication::processEvents();
        EXPECT_FALSE(closed);
        // The QPointer turns null if the refused confirm destroyed the dialog, which stops the
        // test before the calls below use it.
        ASSERT_TRUE(dialog);
        dialog->contentField()->setText(u"example.com"_s);
        dialog->targetField()->setText(u"Proxies"_s);
        dialog->submit();
        ASSERT_TRUE(TestWait::until([&] { return closed; }));
        const std::optional<Rule> rule = returnedRule();
        ASSERT_TRUE(rule);
        // 101 is the first id of the counter, so the refused confirm above drew none.
        EXPECT_EQ(rule->id, RuleId(101)) << "a new rule gets a fresh id";
        EXPECT_EQ(rule->ruleTarget, u"Proxies"_s) << "an unknown target is kept as typed";
        EXPECT_EQ(rule->order, std::nullopt);
    }

    TEST_F(AddOrEditRuleDialogTest, parameterCardsShowOnlyForTypesWithParameters)
    {
        AddOrEditRuleDialog *dialog = makeDialog(std::nullopt);
        dialog->setRuleAction(RuleAction::IP_CIDR);
        EXPECT_FALSE(dialog->paramsRow()->isHidden());
        EXPECT_EQ(dialog->typeButton()->text(), u"IP-CIDR"_s);
        // Both flags start off and are switched on while their cards show; going back to DOMAIN
        // then hides the cards without resetting them.
        dialog->toggleNoResolve();
        dialog->toggleSrc();
        dialog->setRuleAction(RuleAction::DOMAIN);
        EXPECT_TRUE(dialog->paramsRow()->isHidden());
        dialog->contentField()->setText(u" example.com "_s);
        dialog->submit();
        ASSERT_TRUE(TestWait::until([&] { return closed; }));
        const std::optional<Rule> rule = returnedRule();
        ASSERT_TRUE(rule);
        EXPECT_TRUE(rule->noResolve) << "hidden cards keep their flags";
        EXPECT_TRUE(rule->src);
        EXPECT_EQ(rule->content, u" example.com "_s) << "not trimmed";
    }

    TEST_F(AddOrEditRuleDialogTest, editingKeepsTheIdAndThePlace)
    {
        // The parse result is dereferenced unchecked, so this text must stay a valid rule. Its
        // `no-resolve` part is what turns the flag on in the dialog.
        Rule edited = *Rule::parse(u"IP-CIDR,10.0.0.0/8,REJECT,no-resolve"_s, RuleId(55));
        edited.order = OrderKey(u"a3"_s);
        // Set by hand so the test can see it dropped: the IP-CIDR rule comes back without a
        // sub-rule, while its order key `a3` survives.
        edited.subRule = u"leftover"_s;
        AddOrEditRuleDialog *dialog = makeDialog(edited);
        EXPECT_EQ(dialog->title(), texts.editRule());
        EXPECT_EQ(dialog->ruleAction(), RuleAction::IP_CIDR);
        EXPECT_EQ(dialog->contentField()->text(), u"10.0.0.0/8"_s);
        EXPECT_EQ(dialog->targetField()->text(), u"REJECT"_s);
        EXPECT_TRUE(dialog->noResolve());
        EXPECT_FALSE(dialog->paramsRow()->isHidden());
        dialog->contentField()->setText(u"10.1.0.0/16"_s);
        dialog->submit();
        ASSERT_TRUE(TestWait::until([&] { return closed; }));
        const std::optional<Rule> rule = returnedRule();
        ASSERT_TRUE(rule);
        EXPECT_EQ(rule->id, RuleId(55));
        EXPECT_EQ(rule->order, OrderKey(u"a3"_s)) << "an edited rule stays where it was";
        EXPECT_EQ(rule->subRule, std::nullopt);
        EXPECT_EQ(rule->ruleProvider, std::nullopt);
        EXPECT_EQ(rule->content, u"10.1.0.0/16"_s);
        EXPECT_EQ(lastId, 100) << "no id is drawn for an edit";
    }

    TEST_F(AddOrEditRuleDialogTest, theTypeChoiceListsTheAddedRuleTypes)
    {
        AddOrEditRuleDialog *dialog = makeDialog(std::nullopt);
        // The type choice is looked up among the window's children below, so the dialog has to be
        // open in that window first.
        dialog->open(window.get());
        dialog->contentField()->setText(u"kept"_s);
        dialog->typeButton()->click();
        OptionsDialog *options = nullptr;
        ASSERT_TRUE(TestWait::until([&] {
            options = window->findChild<OptionsDialog *>(u"ruleTypeDialog"_s);
            return options != nullptr;
        }));
        EXPECT_EQ(options->title(), texts.ruleName());
        // A fixed count, to be updated whenever the list of offered types grows or shrinks.
        EXPECT_EQ(options->rows().size(), 30);
        // Closing with a value stands for picking that row; closing without one, as further down,
        // is a plain dismissal.
        options->dismiss(u"GEOIP"_s);
        ASSERT_TRUE(TestWait::until([&] { return dialog->ruleAction() == RuleAction::GEOIP; }));
        EXPECT_EQ(dialog->contentField()->text(), u"kept"_s);
        EXPECT_EQ(dialog->typeButton()->text(), u"GEOIP"_s);
        dialog->typeButton()->click();
        ASSERT_TRUE(TestWait::until([&] {
            options = window->findChild<OptionsDialog *>(u"ruleTypeDialog"_s);
            return options != nullptr;
        }));
        QPointer<OptionsDialog> second(options);
        second->dismiss();
        // A dismissal changes nothing in the rule dialog that could be waited for, so the wait is
        // for the options dialog to be destroyed, which nulls the QPointer. Only then does an
        // unchanged type prove anything.
        ASSERT_TRUE(TestWait::until([&] { return !second; }));
        EXPECT_EQ(dialog->ruleAction(), RuleAction::GEOIP) << "a dismissal keeps the type";
    }
}
