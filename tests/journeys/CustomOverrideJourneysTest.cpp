// The custom override reached from the override page: a quick fill from the
// profile's configuration, a rule edited in the rule editor sheet, and the
// edited rule in the configuration the core gets once the page closes.

#include <QAbstractButton>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include "JourneyClient.h"
#include "MainWindow.h"
#include "l10n/AppLocalizations.h"
#include "models/Rule.h"
#include "motion/Motion.h"
#include "providers/SettingsState.h"
#include "providers/StateContainer.h"
#include "theme/Theme.h"
#include "views/overwrite/RuleListView.h"
#include "views/profiles/overwrite/custom/CustomContent.h"
#include "views/profiles/overwrite/custom/CustomProxyGroupsView.h"
#include "widgets/AdaptiveSheet.h"

using namespace Qt::StringLiterals;

namespace
{
    /// Signs in, imports, and opens the custom mode of the imported profile.
    void customReachOverview(JourneyClient &client)
    {
        // An ASSERT inside a helper only returns from that helper, so each helper call is wrapped
        // in ASSERT_NO_FATAL_FAILURE to stop the caller as well. Without the wrapper a failed
        // sign-in would let the journey run on against a page that never opened.
        ASSERT_NO_FATAL_FAILURE(client.start());
        ASSERT_NO_FATAL_FAILURE(client.signInAndAwaitImport());
        ASSERT_NO_FATAL_FAILURE(client.openOverridePage());
        ASSERT_NO_FATAL_FAILURE(client.click(u"overrideModeCard_custom"_s));
        ASSERT_NE(client.shown(u"customContent"_s), nullptr);
    }

    /// Quick fill from the banner, confirmed; waits for the rules to arrive.
    void customQuickFill(const JourneyClient &client)
    {
        ASSERT_NO_FATAL_FAILURE(client.click(u"quickFillButton"_s));
        ASSERT_NO_FATAL_FAILURE(client.answerDialog(AppLocalizations::current().confirm()));
        auto *badge = client.shown<CountBadge>(u"customRulesCountBadge"_s);
        ASSERT_NE(badge, nullptr);
        // The fill is awaited through the badge on the overview: the rules have arrived once its
        // count rises above zero.
        ASSERT_TRUE(TestWait::until([&] { return badge->count() > 0; })) << badge->count();
        // An EXPECT, so a button that stays visible is reported without ending the journey.
        EXPECT_TRUE(TestWait::until([&] { return !client.isShown(u"quickFillButton"_s); }));
    }

    /// The first listed rule that has a content to edit.
    int customEditableRow(const RuleListView &list)
    {
        // Walks the rows from the top and skips MATCH, RULE_SET and SUB_RULE. With RULE_SET,
        // SUB_RULE and then some other action in the list, the result is row 2.
        for (int row = 0; row < list.rules()->rowCount(); ++row) {
            const RuleAction action = list.rules()->rule(row).ruleAction;
            if (action != RuleAction::MATCH && action != RuleAction::RULE_SET && action != RuleAction::SUB_RULE)
                return row;
        }
        // Reached when the list is empty or holds nothing but the skipped actions. Callers have to
        // handle -1 before using it as a row.
        return -1;
    }

    // Opens a rule by clicking the centre of its body part. The row is scrolled into view before
    // its rectangle is asked for, because the click goes to the viewport at that position and a
    // row outside it could not be hit.
    void customOpenRow(RuleListView *list, int row)
    {
        list->scrollTo(list->model()->index(row, 0));
        const QRect body = list->partRect(row, RuleListView::Part::body);
        JourneyClient::click(list->viewport(), body.center());
    }

    // Follows one rule through the whole path: filled from the profile, changed in the sheet, seen
    // in the list model, and finally found in the core's configuration after both pages are left.
    // The expected rule is a copy of the old one with only its content replaced.
    TEST(CustomOverrideJourneys, aQuickFilledRuleEditedInTheSheetReachesTheConfiguration)
    {
        JourneySteps steps("custom override");
        JourneyMachine machine;
        // The client is built on the machine and declared after it, so it is destroyed first and
        // the machine outlives it.
        JourneyClient client(machine);
        JOURNEY_STEP(steps, "sign in, override page, Custom");
        ASSERT_NO_FATAL_FAILURE(customReachOverview(client));

        JOURNEY_STEP(steps, "quick fill from the profile");
        ASSERT_NO_FATAL_FAILURE(customQuickFill(client));

        JOURNEY_STEP(steps, "the rules list");
        ASSERT_NO_FATAL_FAILURE(client.click(u"customRulesButton"_s));
        auto *list = client.shown<RuleListView>(u"customRulesList"_s);
        ASSERT_NE(list, nullptr);
        // Rows can arrive after the page is shown, and customEditableRow() returns -1 for a list
        // that is still empty.
        ASSERT_TRUE(TestWait::until([&] { return list->rules()->rowCount() > 0; }));
        const int row = customEditableRow(*list);
        ASSERT_GE(row, 0) << "no rule with a content";
        // A copy, since the model's own row changes once the sheet is saved.
        const Rule before = list->rules()->rule(row);

        JOURNEY_STEP(steps, "edit the rule in the sheet and save");
        ASSERT_NO_FATAL_FAILURE(customOpenRow(list, row));
        auto *scaffold = client.shown<AdaptiveSheetScaffold>(u"ruleEditorScaffold"_s);
        ASSERT_NE(scaffold, nullptr);
        // The content is an inline field in its row: select it all and type over it.
        auto *field = client.shown<QLineEdit>(u"ruleContentField"_s);
        ASSERT_NE(field, nullptr);
        JourneyClient::click(field);
        field->selectAll();
        // Backspace removes the selected text before typing starts, and the check on the field's
        // text below proves that nothing of the old content is left.
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, u"journey-custom.example"_s);
        ASSERT_EQ(field->text(), u"journey-custom.example"_s);
        // The button list has to be filled before first() is called, which is not allowed on an
        // empty list.
        ASSERT_TRUE(TestWait::until([&] { return !scaffold->actionButtons().isEmpty(); }));
        JourneyClient::click(scaffold->actionButtons().first());
        EXPECT_TRUE(TestWait::until([&] { return !client.isShown(u"ruleEditorPage"_s); }));
        // Built from the old rule, so the comparison of rawValue() also fails if saving altered
        // another part of the raw rule.
        Rule edited = before;
        edited.content = u"journey-custom.example"_s;
        // The row count is tested first on every poll, so rule(row) is not asked for a row the
        // model does not have at that moment.
        ASSERT_TRUE(TestWait::until([&] {
            return list->rules()->rowCount() > row && list->rules()->rule(row).rawValue() == edited.rawValue();
        }));
        // The same id shows that the rule was edited in place and not replaced by a new one.
        EXPECT_EQ(list->rules()->rule(row).id, before.id);

        JOURNEY_STEP(steps, "leave: the edited rule is in config.yaml");
        ASSERT_NO_FATAL_FAILURE(client.click(u"scaffoldImpliedBackButton"_s));
        // Both pages use the same name for their back button, so the rules page must be gone
        // before the second click, or that click could land on it again.
        ASSERT_TRUE(TestWait::until([&] { return !client.isShown(u"customRulesView"_s); }));
        ASSERT_NO_FATAL_FAILURE(client.click(u"scaffoldImpliedBackButton"_s));
        EXPECT_TRUE(TestWait::until([&] { return !client.isShown(u"overwriteView"_s); }));
        // The file is compared as UTF-8 bytes and polled, since it may be written some time after
        // the page has closed.
        EXPECT_TRUE(TestWait::until([&] { return client.configYaml().contains(edited.rawValue().toUtf8()); }))
            << edited.rawValue().toStdString() << "\n"
            << client.configYaml().left(800).toStdString();
    }

    /// The names the custom proxy groups page lists, in order.
    QStringList customListedGroups(const CustomProxyGroupsView &list)
    {
        // The order matters to the callers: they compare whole lists and pick groups by position.
        QStringList names;
        for (const ProxyGroup &group : list.groups())
            names.append(group.name);
        return names;
    }

    // Checks two rules of the group sheet: a group without members is not added, and Delete acts
    // on the group the sheet was opened on, whatever its name field says at that moment.
    TEST(CustomOverrideJourneys, theGroupSheetRefusesAGroupWithoutMembersAndDeletesTheGroupItWasOpenedOn)
    {
        JourneySteps steps("custom proxy group sheet");
        JourneyMachine machine;
        JourneyClient client(machine);
        const AppLocalizations texts = AppLocalizations::current();
        JOURNEY_STEP(steps, "sign in, override page, Custom, quick fill");
        ASSERT_NO_FATAL_FAILURE(customReachOverview(client));
        ASSERT_NO_FATAL_FAILURE(customQuickFill(client));

        JOURNEY_STEP(steps, "Proxy group: the profile's groups");
        ASSERT_NO_FATAL_FAILURE(client.click(u"customProxyGroupsButton"_s));
        auto *list = client.shown<CustomProxyGroupsView>(u"customProxyGroupsView"_s);
        ASSERT_NE(list, nullptr);
        // Two groups are needed because the second one's name, before.at(1), is typed into the
        // first one's sheet.
        ASSERT_TRUE(TestWait::until([&] { return list->groups().size() >= 2; }))
            << customListedGroups(*list).join(u',').toStdString();
        const QStringList before = customListedGroups(*list);

        JOURNEY_STEP(steps, "a named group without members is refused with the reason");
        ASSERT_NO_FATAL_FAILURE(client.click(u"proxyGroupsAddButton"_s));
        auto *name = client.shown<QLineEdit>(u"groupNameInput"_s);
        ASSERT_NE(name, nullptr);
        QTest::keyClicks(name, u"Journey Empty"_s);
        // Return submits the form while only the name is filled in.
        QTest::keyClick(name, Qt::Key_Return);
        ASSERT_TRUE(TestWait::until([&] { return client.dialogShows(texts.proxyGroupMembersEmpty()); }));
        ASSERT_NO_FATAL_FAILURE(client.answerDialog(texts.confirm()));
        // After the refusal the sheet is still open and the list unchanged, so it has to be closed
        // by hand before the next step.
        EXPECT_TRUE(client.isShown(u"editProxyGroupView"_s));
        EXPECT_EQ(customListedGroups(*list), before);
        ASSERT_NO_FATAL_FAILURE(client.click(u"sheetCloseButton"_s));
        ASSERT_TRUE(TestWait::until([&] { return !client.isShown(u"editProxyGroupView"_s); }));

        JOURNEY_STEP(steps, "the first group renamed to the second's name, then Delete");
        // value(0) gives a null pointer for an empty list, which the next check catches.
        auto *first = list->rows().value(0);
        ASSERT_NE(first, nullptr);
        // The click lands a third of the way across at half height: in a row 600 wide and 60 high
        // that is (200, 30).
        JourneyClient::click(first, QPoint(first->width() / 3, first->height() / 2));
        name = client.shown<QLineEdit>(u"groupNameInput"_s);
        ASSERT_NE(name, nullptr);
        // Proves that the sheet belongs to the first group before its name is overwritten.
        ASSERT_EQ(name->text(), before.at(0));
        name->selectAll();
        QTest::keyClicks(name, before.at(1));
        // The new name is not submitted with Return, so it exists only in the field when Delete is
        // clicked.
        ASSERT_NO_FATAL_FAILURE(client.click(u"groupDeleteRow"_s));
        ASSERT_NO_FATAL_FAILURE(client.answerDialog(texts.confirm()));
        ASSERT_TRUE(TestWait::until([&] { return !client.isShown(u"editProxyGroupView"_s); }));
        // With groups A, B, C the field reads B when A's sheet deletes. The list must become B, C;
        // a delete that went by the typed name would leave A, C.
        EXPECT_TRUE(TestWait::until([&] { return customListedGroups(*list) == before.mid(1); }))
            << customListedGroups(*list).join(u',').toStdString();
    }

    // Takes shots of the overview, the rules list and the editor sheet in four passes: two window
    // sizes in light, then the same two in dark. Each pass returns to the overview, where the next
    // one starts.
    TEST(CustomOverrideJourneys, screensLookRightAtBothSizesLightAndDark)
    {
        JourneySteps steps("custom override look");
        JourneyMachine machine;
        JourneyClient client(machine);
        // The theme is shared by the whole process, so its settings are kept here and put back
        // after the last pass.
        const material::ThemeSettings original = material::Theme::instance().settings();
        material::Motion::setDurationScale(0.0);
        ASSERT_NO_FATAL_FAILURE(customReachOverview(client));
        auto *rulesBadge = client.shown<CountBadge>(u"customRulesCountBadge"_s);
        ASSERT_NE(rulesBadge, nullptr);
        ASSERT_TRUE(TestWait::until([&] { return rulesBadge->count() >= 0 && client.isShown(u"quickFillBanner"_s); }));
        // The quick fill runs in the first pass only, because its button is gone afterwards. The
        // first overview shot therefore shows the banner, and the other three show the filled
        // state.
        bool filled = false;
        for (const bool dark : { false, true }) {
            material::ThemeSettings theme = original;
            theme.brightness = dark ? material::Brightness::dark : material::Brightness::light;
            material::Theme::instance().setSettings(theme);
            const QString suffix = dark ? u"-dark"_s : u"-light"_s;
            for (const QSize size : { QSize(900, 660), QSize(1440, 900) }) {
                // The first pass gives "900x660-light", so shots from different passes get
                // different names.
                const QString tag = u"%1x%2"_s.arg(size.width()).arg(size.height()) + suffix;
                client.window()->resize(size);
                ASSERT_TRUE(TestWait::until([&] { return client.window()->size() == size; }));
                JOURNEY_STEP(steps, QString(u"overview at "_s + tag).toStdString());
                ASSERT_NE(client.shown(u"customContent"_s), nullptr);
                client.saveShot(u"custom-override"_s, u"overview-"_s + tag);
                if (!filled) {
                    filled = true;
                    ASSERT_NO_FATAL_FAILURE(customQuickFill(client));
                }

                JOURNEY_STEP(steps, QString(u"rules list at "_s + tag).toStdString());
                ASSERT_NO_FATAL_FAILURE(client.click(u"customRulesButton"_s));
                auto *list = client.shown<RuleListView>(u"customRulesList"_s);
                ASSERT_NE(list, nullptr);
                ASSERT_TRUE(TestWait::until([&] { return list->rules()->rowCount() > 0; }));
                client.saveShot(u"custom-override"_s, u"rules-"_s + tag);

                JOURNEY_STEP(steps, QString(u"editor sheet at "_s + tag).toStdString());
                // A result of -1 becomes row 0: the shot needs an open editor, not a rule with a
                // content.
                ASSERT_NO_FATAL_FAILURE(customOpenRow(list, std::max(0, customEditableRow(*list))));
                ASSERT_NE(client.shown(u"ruleEditorPage"_s), nullptr);
                client.saveShot(u"custom-override"_s, u"editor-"_s + tag);
                ASSERT_NO_FATAL_FAILURE(client.click(u"sheetCloseButton"_s));
                ASSERT_TRUE(TestWait::until([&] { return !client.isShown(u"ruleEditorPage"_s); }));
                ASSERT_NO_FATAL_FAILURE(client.click(u"scaffoldImpliedBackButton"_s));
                ASSERT_TRUE(TestWait::until([&] { return !client.isShown(u"customRulesView"_s); }));
            }
        }
        material::Theme::instance().setSettings(original);
        material::Motion::setDurationScale(1.0);
    }
}
