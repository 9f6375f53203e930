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
#include "models/AppSettingProps.h"
#include "models/Rule.h"
#include "motion/Motion.h"
#include "providers/SettingsState.h"
#include "providers/StateContainer.h"
#include "theme/Theme.h"
#include "views/overwrite/RuleListView.h"
#include "views/profiles/overwrite/custom/CustomContent.h"
#include "widgets/AdaptiveSheet.h"

using namespace Qt::StringLiterals;

namespace
{
    /// Clicks the shown button whose text is `text` (popup menu entries).
    void customClickText(const JourneyClient &client, const QString &text)
    {
        QAbstractButton *found = nullptr;
        const bool there = TestWait::until([&] {
            for (QAbstractButton *button : client.findAll<QAbstractButton>(QString())) {
                if (button->isVisible() && button->isEnabled() && button->text() == text)
                    found = button;
            }
            return found != nullptr;
        });
        ASSERT_TRUE(there) << "no button " << text.toStdString();
        found->click();
    }

    /// The profile card's menu, More, Override; again when the card was
    /// rebuilt under the menu.
    void customOpenOverride(const JourneyClient &client)
    {
        const AppLocalizations texts = AppLocalizations::current();
        ASSERT_NO_FATAL_FAILURE(client.openPage(PageLabel::tools));
        ASSERT_NO_FATAL_FAILURE(client.click(u"toolsManageSubscriptionButton"_s));
        for (int attempt = 0; attempt < 3; ++attempt) {
            ASSERT_NO_FATAL_FAILURE(client.click(u"profileMenuButton"_s));
            ASSERT_NO_FATAL_FAILURE(customClickText(client, texts.more()));
            ASSERT_NO_FATAL_FAILURE(customClickText(client, texts.override()));
            if (TestWait::until([&] { return client.isShown(u"overwriteView"_s); }, std::chrono::seconds(3)))
                return;
        }
        FAIL() << "the override page did not open";
    }

    /// Signs in, imports, and opens the custom mode of the imported profile.
    void customReachOverview(JourneyClient &client)
    {
        ASSERT_NO_FATAL_FAILURE(client.start());
        ASSERT_NO_FATAL_FAILURE(client.signInAndAwaitImport());
        // The service's own profile offers its card menu in developer mode.
        client.container().notifier(appSettingProvider).update([](AppSettingProps props) {
            props.developerMode = true;
            return props;
        });
        ASSERT_NO_FATAL_FAILURE(customOpenOverride(client));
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
        ASSERT_TRUE(TestWait::until([&] { return badge->count() > 0; })) << badge->count();
        EXPECT_TRUE(TestWait::until([&] { return !client.isShown(u"quickFillButton"_s); }));
    }

    /// The first listed rule that has a content to edit.
    int customEditableRow(const RuleListView &list)
    {
        for (int row = 0; row < list.rules()->rowCount(); ++row) {
            const RuleAction action = list.rules()->rule(row).ruleAction;
            if (action != RuleAction::MATCH && action != RuleAction::RULE_SET && action != RuleAction::SUB_RULE)
                return row;
        }
        return -1;
    }

    void customOpenRow(RuleListView *list, int row)
    {
        list->scrollTo(list->model()->index(row, 0));
        const QRect body = list->partRect(row, RuleListView::Part::body);
        JourneyClient::click(list->viewport(), body.center());
    }

    TEST(CustomOverrideJourneys, aQuickFilledRuleEditedInTheSheetReachesTheConfiguration)
    {
        JourneySteps steps("custom override");
        JourneyMachine machine;
        JourneyClient client(machine);
        JOURNEY_STEP(steps, "sign in, override page, Custom");
        ASSERT_NO_FATAL_FAILURE(customReachOverview(client));

        JOURNEY_STEP(steps, "quick fill from the profile");
        ASSERT_NO_FATAL_FAILURE(customQuickFill(client));

        JOURNEY_STEP(steps, "the rules list");
        ASSERT_NO_FATAL_FAILURE(client.click(u"customRulesButton"_s));
        auto *list = client.shown<RuleListView>(u"customRulesList"_s);
        ASSERT_NE(list, nullptr);
        ASSERT_TRUE(TestWait::until([&] { return list->rules()->rowCount() > 0; }));
        const int row = customEditableRow(*list);
        ASSERT_GE(row, 0) << "no rule with a content";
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
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, u"journey-custom.example"_s);
        ASSERT_EQ(field->text(), u"journey-custom.example"_s);
        ASSERT_TRUE(TestWait::until([&] { return !scaffold->actionButtons().isEmpty(); }));
        JourneyClient::click(scaffold->actionButtons().first());
        EXPECT_TRUE(TestWait::until([&] { return !client.isShown(u"ruleEditorPage"_s); }));
        Rule edited = before;
        edited.content = u"journey-custom.example"_s;
        ASSERT_TRUE(TestWait::until([&] {
            return list->rules()->rowCount() > row && list->rules()->rule(row).rawValue() == edited.rawValue();
        }));
        EXPECT_EQ(list->rules()->rule(row).id, before.id);

        JOURNEY_STEP(steps, "leave: the edited rule is in config.yaml");
        ASSERT_NO_FATAL_FAILURE(client.click(u"scaffoldImpliedBackButton"_s));
        ASSERT_TRUE(TestWait::until([&] { return !client.isShown(u"customRulesView"_s); }));
        ASSERT_NO_FATAL_FAILURE(client.click(u"scaffoldImpliedBackButton"_s));
        EXPECT_TRUE(TestWait::until([&] { return !client.isShown(u"overwriteView"_s); }));
        EXPECT_TRUE(TestWait::until([&] { return client.configYaml().contains(edited.rawValue().toUtf8()); }))
            << edited.rawValue().toStdString() << "\n"
            << client.configYaml().left(800).toStdString();
    }

    TEST(CustomOverrideJourneys, screensLookRightAtBothSizesLightAndDark)
    {
        JourneySteps steps("custom override look");
        JourneyMachine machine;
        JourneyClient client(machine);
        const material::ThemeSettings original = material::Theme::instance().settings();
        material::Motion::setDurationScale(0.0);
        ASSERT_NO_FATAL_FAILURE(customReachOverview(client));
        auto *rulesBadge = client.shown<CountBadge>(u"customRulesCountBadge"_s);
        ASSERT_NE(rulesBadge, nullptr);
        ASSERT_TRUE(TestWait::until([&] { return rulesBadge->count() >= 0 && client.isShown(u"quickFillBanner"_s); }));
        bool filled = false;
        for (const bool dark : { false, true }) {
            material::ThemeSettings theme = original;
            theme.brightness = dark ? material::Brightness::dark : material::Brightness::light;
            material::Theme::instance().setSettings(theme);
            const QString suffix = dark ? u"-dark"_s : u"-light"_s;
            for (const QSize size : { QSize(900, 660), QSize(1440, 900) }) {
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
