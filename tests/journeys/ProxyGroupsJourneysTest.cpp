// A custom proxy group made in the custom override mode: its members and
// icon chosen in the group sheet reach the written configuration and the
// proxies page.

#include <QAbstractButton>
#include <QBuffer>
#include <QImage>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include "JourneyClient.h"
#include "MainWindow.h"
#include "TestHttpServer.h"
#include "l10n/AppLocalizations.h"
#include "models/AppSettingProps.h"
#include "motion/Motion.h"
#include "navigation/PageStack.h"
#include "overlays/Overlay.h"
#include "providers/OverrideEditorState.h"
#include "providers/SettingsState.h"
#include "theme/Theme.h"
#include "views/profiles/overwrite/OverwriteView.h"
#include "views/profiles/overwrite/custom/CustomProxyGroupsView.h"
#include "views/profiles/overwrite/custom/GroupMemberViews.h"
#include "views/profiles/overwrite/custom/GroupNameListView.h"
#include "views/profiles/overwrite/custom/IconEditView.h"
#include "views/profiles/overwrite/custom/ProxyGroupEditor.h"
#include "views/shell/ShellPages.h"
#include "widgets/PagedSheet.h"
#include "widgets/TooltipText.h"

using namespace Qt::StringLiterals;

namespace
{
    // The text is searched for until an enabled, visible button carries it. With several matches,
    // the last in findAll's order is clicked.
    void groupsClickText(const JourneyClient &client, const QString &text)
    {
        QAbstractButton *found = nullptr;
        const bool there = TestWait::until([&] {
            for (QAbstractButton *button : client.findAll<QAbstractButton>(QString()))
                if (button->isVisible() && button->isEnabled() && button->text() == text)
                    found = button;
            return found != nullptr;
        });
        ASSERT_TRUE(there) << "no button " << text.toStdString();
        found->click();
    }

    /// A profile card's menu, More, Override (again when the card was rebuilt meanwhile).
    void groupsOpenOverride(const JourneyClient &client)
    {
        const AppLocalizations texts = AppLocalizations::current();
        // Only a page that fails to open is tried again. A failed click or a missing menu entry
        // ends the helper at once through its assertion.
        for (int attempt = 0; attempt < 3; ++attempt) {
            ASSERT_NO_FATAL_FAILURE(client.click(u"profileMenuButton"_s));
            ASSERT_NO_FATAL_FAILURE(groupsClickText(client, texts.more()));
            ASSERT_NO_FATAL_FAILURE(groupsClickText(client, texts.override()));
            // A short wait of its own, so a lost menu costs 3 seconds before the next try. The
            // page being there ends the helper, which leaves FAIL below for the case where all
            // three tries were used up.
            if (TestWait::until([&] { return client.isShown(u"overwriteView"_s); }, std::chrono::seconds(3)))
                return;
        }
        FAIL() << "the override page did not open";
    }

    /// The custom mode of the override page, then its "Proxy group" page.
    void groupsOpenList(const JourneyClient &client)
    {
        auto *overwrite = client.shown<OverwriteView>(u"overwriteView"_s);
        ASSERT_NE(overwrite, nullptr);
        // Sets the mode by a direct call. The wait that follows matters because the button clicked
        // next belongs to the custom mode's content, which is there only once that mode is shown.
        overwrite->chooseMode(OverwriteType::custom);
        ASSERT_TRUE(TestWait::until([&] { return overwrite->shownMode() == OverwriteType::custom; }));
        // The custom override overview's "Proxy group".
        ASSERT_NO_FATAL_FAILURE(client.click(u"customProxyGroupsButton"_s));
        ASSERT_NE(client.shown(u"customProxyGroupsView"_s), nullptr);
    }

    /// Clicks the add button of candidate `name` (of `section`) on the shown add page.
    void groupsAddCandidate(const JourneyClient &client, const QString &name, const QString &section)
    {
        auto *list = client.shown<GroupNameListView>(u"groupCandidateList"_s);
        ASSERT_NE(list, nullptr);
        // Stays negative until the list has the candidate. The predicate assigns the row as it
        // tests it, so the value that ended the wait is the one used below.
        int row = -1;
        ASSERT_TRUE(TestWait::until([&] { return (row = list->rowOf(name, section)) >= 0; })) << name.toStdString();
        // Scrolling comes before the rectangle is asked for: the click needs a position within the
        // viewport, and a row further down would lie outside it.
        list->scrollTo(list->model()->index(row, 0));
        const QPoint at = list->partRect(row, GroupNameListView::Part::button).center();
        // The add button is a part of the row and not a widget of its own, so the mouse event goes
        // to the viewport, where item views take their input.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    }

    /// The header back button of the sheet's top page (pages left behind may
    /// still be fading out).
    void groupsBack(const JourneyClient &client)
    {
        auto *sheet = client.shown<PagedSheet>(u"proxyGroupPagedSheet"_s);
        ASSERT_NE(sheet, nullptr);
        QAbstractButton *back = nullptr;
        ASSERT_TRUE(TestWait::until([&] {
            // Asked for again on each poll, as the top page changes while a transition runs.
            // Several pages can hold a button with this name, and only the one inside the current
            // page is accepted. Otherwise the click could land on a page that is already leaving.
            QWidget *page = sheet->stack()->currentPage();
            for (auto *button : sheet->findChildren<QAbstractButton *>(u"sheetBackButton"_s))
                if (button->isVisible() && page && page->isAncestorOf(button))
                    back = button;
            return back != nullptr;
        }));
        JourneyClient::click(back);
    }

    // Null when the field is not shown, so callers assert before typing.
    QLineEdit *groupsField(const JourneyClient &client, const QString &name)
    {
        return client.shown<QLineEdit>(name);
    }

    // Takes a group the whole way: built in the sheet, saved to the list, written to the
    // configuration and offered as a tab on the proxies page.
    TEST(ProxyGroupsJourneys, aNewGroupWithMembersAndAnIconReachesTheConfigurationAndTheProxiesPage)
    {
        JourneySteps steps("custom proxy group");
        // Declared before the client so that it outlives it and can still serve the icon on the
        // proxies page.
        TestHttpServer icons;
        // The icon is drawn in memory, so the test needs no picture file and no outside address.
        QImage image(32, 32, QImage::Format_ARGB32);
        image.fill(QColor(0x2e, 0x7d, 0x32));
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        // The format has to be named, since a buffer has no file suffix to derive it from.
        image.save(&buffer, "PNG");
        icons.route(u"/media.png"_s, TestHttpResponse::ok(png));
        const QString iconUrl = icons.url(u"/media.png"_s).toString();

        JourneyMachine machine;
        JourneyClient client(machine);
        ASSERT_NO_FATAL_FAILURE(client.start());
        JOURNEY_STEP(steps, "sign in and import");
        ASSERT_NO_FATAL_FAILURE(client.signInAndAwaitImport());
        // The lambda gets the current settings and hands back the changed ones, so the other
        // settings keep their values.
        client.container().notifier(appSettingProvider).update([](AppSettingProps props) {
            props.developerMode = true;
            return props;
        });

        JOURNEY_STEP(steps, "profile card, Override, custom mode, Proxy group");
        ASSERT_NO_FATAL_FAILURE(client.openPage(PageLabel::tools));
        ASSERT_NO_FATAL_FAILURE(client.click(u"toolsManageSubscriptionButton"_s));
        ASSERT_NO_FATAL_FAILURE(groupsOpenOverride(client));
        ASSERT_NO_FATAL_FAILURE(groupsOpenList(client));
        // The override page lies beneath the groups page by now, so it is fetched with findAll
        // instead of waiting for it to be shown. value(0) gives null on an empty list, which the
        // next line catches.
        auto *overwrite = client.findAll<OverwriteView>(u"overwriteView"_s).value(0);
        ASSERT_NE(overwrite, nullptr);
        // Kept as a value, since the providers below are keyed by it.
        const ProfileId profileId = overwrite->profileId();

        JOURNEY_STEP(steps, "add a group and name it");
        ASSERT_NO_FATAL_FAILURE(client.click(u"proxyGroupsAddButton"_s));
        ASSERT_NE(client.shown(u"editProxyGroupView"_s), nullptr);
        QLineEdit *name = groupsField(client, u"groupNameInput"_s);
        ASSERT_NE(name, nullptr);
        // Sent as single key presses, so the field reacts as it does to a user. The name is not
        // saved until Return is pressed at the end.
        QTest::keyClicks(name, u"Journey Media"_s);

        JOURNEY_STEP(steps, "three members from the add page");
        ASSERT_NO_FATAL_FAILURE(client.click(u"groupProxiesRow"_s));
        ASSERT_NE(client.shown(u"editProxiesView"_s), nullptr);
        ASSERT_NO_FATAL_FAILURE(client.click(u"groupMembersAddButton"_s));
        ASSERT_NE(client.shown(u"addProxiesView"_s), nullptr);
        // Lives outside the predicate so that the reading which ended the wait can be used
        // afterwards. At least two proxies are required because at(0) and at(1) are taken from it.
        CustomOverwriteDate data;
        ASSERT_TRUE(TestWait::until([&] {
            data = client.container().read(customOverwriteDateProvider(profileId));
            return data.proxies.size() >= 2;
        })) << "the demo profile has routes: "
            << client.container().read(clashConfigProvider(profileId)).errorText().toStdString() << " status "
            << static_cast<int>(client.container().read(clashConfigProvider(profileId)).status());
        // The order is part of the expectation: the members are added in this order, and both the
        // member page and the saved group are compared with the list as a whole.
        const QStringList members { u"DIRECT"_s, data.proxies.at(0).name, data.proxies.at(1).name };
        // DIRECT stands in another section of the page than the profile's routes, so the section
        // is passed along with the name to find the right row.
        ASSERT_NO_FATAL_FAILURE(groupsAddCandidate(client, members.at(0), u"targets"_s));
        ASSERT_NO_FATAL_FAILURE(groupsAddCandidate(client, members.at(1), u"proxies"_s));
        ASSERT_NO_FATAL_FAILURE(groupsAddCandidate(client, members.at(2), u"proxies"_s));
        ASSERT_NO_FATAL_FAILURE(groupsBack(client));
        auto *memberPage = client.shown<EditGroupMembersView>(u"editProxiesView"_s);
        ASSERT_NE(memberPage, nullptr);
        QStringList shownMembers;
        ASSERT_TRUE(TestWait::until([&] {
            // Emptied on each poll, or the names of earlier rounds would pile up and the
            // comparison could not succeed.
            shownMembers.clear();
            for (const NameListEntry &entry : memberPage->list()->entries())
                shownMembers.append(entry.name);
            return shownMembers == members;
        })) << shownMembers.join(u',').toStdString()
            << " want " << members.join(u',').toStdString();
        // The second step back, from the members to the group's own page. Waiting until the member
        // page is gone makes sure the icon row is clicked on the page that stays.
        ASSERT_NO_FATAL_FAILURE(groupsBack(client));
        ASSERT_TRUE(TestWait::until([&] { return !client.isShown(u"editProxiesView"_s); }));

        JOURNEY_STEP(steps, "an icon from the icon page");
        ASSERT_NO_FATAL_FAILURE(client.click(u"groupIconRow"_s));
        QLineEdit *address = groupsField(client, u"iconUrlField"_s);
        ASSERT_NE(address, nullptr);
        QTest::keyClicks(address, iconUrl);
        auto *iconPage = client.shown<IconEditView>(u"iconEditView"_s);
        ASSERT_NE(iconPage, nullptr);
        // The picture has to arrive from the local server, which takes a moment. A failure is
        // recorded without ending the test, since the address itself is checked separately below.
        EXPECT_TRUE(TestWait::until([&] { return iconPage->preview()->hasPicture(); }));
        ASSERT_NO_FATAL_FAILURE(groupsBack(client));
        ASSERT_TRUE(TestWait::until([&] { return !client.isShown(u"iconEditView"_s); }));

        auto *sheet = client.shown<PagedSheet>(u"proxyGroupPagedSheet"_s);
        ASSERT_NE(sheet, nullptr);
        auto *iconText = client.shown<TooltipText>(u"groupIconText"_s);
        ASSERT_NE(iconText, nullptr);
        // The address typed on the icon page must have come back to the group's page before the
        // save, as the group is stored from there.
        EXPECT_TRUE(TestWait::until([&] { return iconText->text() == iconUrl; })) << iconText->text().toStdString();

        JOURNEY_STEP(steps, "save: the group is listed");
        // Fetched again after the visits to the member and icon pages, in place of the pointer
        // taken before them.
        name = groupsField(client, u"groupNameInput"_s);
        ASSERT_NE(name, nullptr);
        // Return in the name field is what saves the group here, and the sheet closes as a result.
        QTest::keyClick(name, Qt::Key_Return);
        ASSERT_TRUE(TestWait::until([&] { return !client.isShown(u"editProxyGroupView"_s); }));
        auto *list = client.shown<CustomProxyGroupsView>(u"customProxyGroupsView"_s);
        ASSERT_NE(list, nullptr);
        // Exactly one, so this also shows that the profile had no custom groups before.
        ASSERT_TRUE(TestWait::until([&] { return list->groups().size() == 1; }));
        // A copy, so the checks do not depend on a list that changes again when the second group
        // is saved.
        const ProxyGroup saved = list->groups().first();
        EXPECT_EQ(saved.name, u"Journey Media"_s);
        EXPECT_EQ(saved.proxies, members);
        EXPECT_EQ(saved.icon, iconUrl);

        JOURNEY_STEP(steps, "the group the profile's rules name, as a custom group around the new one");
        {
            // Custom groups take the place of the profile's own, and its
            // rules still end with MATCH on its main group.
            const ShellPageContext *context = ClientRuntimeProbe::pageContext(client.runtime());
            ASSERT_NE(context, nullptr);
            // Stands in for what the sheet would be given, built from the running client's own
            // context, so the save goes through the same container as one made by hand.
            CustomGroupServices services;
            services.container = context->container;
            services.global = context->global;
            services.debouncer = context->debouncer;
            // Returns the same number on each call, so these services suit one new group only.
            services.newId = [] { return qint64(9901); };
            ProxyGroup main = CustomProxyGroupsView::newGroupTemplate();
            main.name = u"Melvora"_s;
            // Naming the new group as a member ties it to the group the rules end in.
            main.proxies = QStringList { u"Journey Media"_s, u"DIRECT"_s };
            // The sheet's save is called without opening the sheet. The list must then show two
            // groups, which proves that the open page follows the stored state.
            ProxyGroupSheetScope scope(services, list->profileId(), main);
            ASSERT_TRUE(saveProxyGroup(scope));
            ASSERT_TRUE(TestWait::until([&] { return list->groups().size() == 2; }));
        }

        JOURNEY_STEP(steps, "leave: the group is in config.yaml and on the proxies page");
        // Two pages are left through a button of the same name. Each wait lets the upper page go
        // first, so the second click cannot hit the page that is closing.
        ASSERT_NO_FATAL_FAILURE(client.click(u"scaffoldImpliedBackButton"_s));
        ASSERT_TRUE(TestWait::until([&] { return !client.isShown(u"customProxyGroupsView"_s); }));
        ASSERT_NO_FATAL_FAILURE(client.click(u"scaffoldImpliedBackButton"_s));
        ASSERT_TRUE(TestWait::until([&] { return !client.isShown(u"overwriteView"_s); }));
        // The file is written some time after the change, so it is read again until it holds both
        // the name and the icon's address.
        EXPECT_TRUE(TestWait::until([&] {
            const QByteArray yaml = client.configYaml();
            return yaml.contains("Journey Media") && yaml.contains(iconUrl.toUtf8());
        })) << client.configYaml().left(1200).toStdString();
        ASSERT_NO_FATAL_FAILURE(client.openPage(PageLabel::proxies));
        // The last link: the saved group must be offered by name on the proxies page, not merely
        // stand in the file.
        ASSERT_NO_FATAL_FAILURE(client.openProxiesTab(u"Journey Media"_s));
        EXPECT_NE(client.proxiesTab(u"Journey Media"_s), nullptr);
    }

    // Puts the pictures of this test under one common folder name.
    void groupsShot(const JourneyClient &client, const QString &name)
    {
        client.saveShot(u"proxy-groups"_s, name);
    }

    // Compares no pixels. The assertions cover that each page opens and closes, and five pictures
    // are saved per round, 20 over the four combinations of size and brightness.
    TEST(ProxyGroupsJourneys, pagesLookRightAtBothSizesLightAndDark)
    {
        JourneySteps steps("custom proxy groups look");
        JourneyMachine machine;
        JourneyClient client(machine);
        ASSERT_NO_FATAL_FAILURE(client.start());
        ASSERT_NO_FATAL_FAILURE(client.signInAndAwaitImport());
        client.container().notifier(appSettingProvider).update([](AppSettingProps props) {
            props.developerMode = true;
            return props;
        });
        // The base for each round's theme, so the rounds differ in brightness alone, and the state
        // to go back to at the end.
        const material::ThemeSettings original = material::Theme::instance().settings();
        // With a scale of zero, transitions take no time, so a picture does not catch a page
        // halfway.
        material::Motion::setDurationScale(0.0);
        // The groups stay stored with the profile from round to round, so they are saved in the
        // first round only. Saving them again would break the count of four.
        bool seeded = false;
        for (const bool dark : { false, true }) {
            material::ThemeSettings theme = original;
            theme.brightness = dark ? material::Brightness::dark : material::Brightness::light;
            material::Theme::instance().setSettings(theme);
            const QString suffix = dark ? u"-dark"_s : u"-light"_s;
            for (const QSize size : { QSize(900, 660), QSize(1440, 900) }) {
                // Names the pictures of a round, for example 900x660-light, so no round overwrites
                // another's.
                const QString tag = u"%1x%2"_s.arg(size.width()).arg(size.height()) + suffix;
                JOURNEY_STEP(steps, QString(u"the groups list at "_s + tag).toStdString());
                client.window()->resize(size);
                // The window system may apply a new size later, and a picture taken too early
                // would have the old one.
                ASSERT_TRUE(TestWait::until([&] { return client.window()->size() == size; }));
                // Each round walks in from the tools page and leaves by the same way, so it finds
                // the pages as the first round did.
                ASSERT_NO_FATAL_FAILURE(client.openPage(PageLabel::tools));
                ASSERT_NO_FATAL_FAILURE(client.click(u"toolsManageSubscriptionButton"_s));
                ASSERT_NO_FATAL_FAILURE(groupsOpenOverride(client));
                ASSERT_NO_FATAL_FAILURE(groupsOpenList(client));
                auto *list = client.shown<CustomProxyGroupsView>(u"customProxyGroupsView"_s);
                ASSERT_NE(list, nullptr);
                if (!seeded) {
                    seeded = true;
                    CustomOverwriteDate data;
                    ASSERT_TRUE(TestWait::until([&] {
                        // The routes come from the imported profile and may not be there yet, so
                        // the list is read until it has at least two.
                        data = client.container().read(customOverwriteDateProvider(list->profileId()));
                        return data.proxies.size() >= 2;
                    }));
                    QStringList routes;
                    for (const Proxy &proxy : data.proxies)
                        routes.append(proxy.name);
                    // One group of each of four types, to show them side by side. mid() clips at
                    // the end of the list: with five routes, mid(1, 4) gives the second to the
                    // fifth, and with two it gives just the second. "Gone route" is written by
                    // hand and not taken from the profile.
                    const struct
                    {
                        QString name;
                        GroupType type;
                        QStringList proxies;
                    } groups[] = {
                        { u"Streaming"_s, GroupType::Selector, routes.mid(0, 3) },
                        { u"Auto best"_s, GroupType::URLTest, routes.mid(1, 4) },
                        { u"Backup"_s, GroupType::Fallback, { u"DIRECT"_s, u"Gone route"_s } },
                        { u"Balanced"_s, GroupType::LoadBalance, routes.mid(0, 2) },
                    };
                    // Stored as the group sheet stores them.
                    const ShellPageContext *context = ClientRuntimeProbe::pageContext(client.runtime());
                    ASSERT_NE(context, nullptr);
                    CustomGroupServices services;
                    services.container = context->container;
                    services.global = context->global;
                    services.debouncer = context->debouncer;
                    qint64 id = 9100;
                    for (const auto &entry : groups) {
                        ProxyGroup group;
                        // Counted up before use, so the groups get 9101 to 9104. Distinct ids keep
                        // them apart as four entries.
                        group.id = GroupId(++id);
                        group.name = entry.name;
                        group.type = entry.type;
                        group.proxies = entry.proxies;
                        // One scope per group, saved at once, so the groups are stored in the
                        // order of the table.
                        ProxyGroupSheetScope scope(services, list->profileId(), group);
                        ASSERT_TRUE(saveProxyGroup(scope));
                    }
                }
                // Stands outside the seeding on purpose: later rounds check here that the groups
                // are still stored and that none was added.
                ASSERT_TRUE(TestWait::until([&] { return list->groups().size() == 4; }));
                groupsShot(client, u"groups-list-"_s + tag);

                JOURNEY_STEP(steps, QString(u"the group sheet at "_s + tag).toStdString());
                // Opened by a direct call on the first entry, which saves aiming at a row whose
                // position depends on the window's size.
                list->openEdit(list->groups().first());
                ASSERT_NE(client.shown(u"editProxyGroupView"_s), nullptr);
                groupsShot(client, u"group-editor-"_s + tag);
                ASSERT_NO_FATAL_FAILURE(client.click(u"groupProxiesRow"_s));
                ASSERT_NE(client.shown(u"editProxiesView"_s), nullptr);
                groupsShot(client, u"group-members-"_s + tag);
                ASSERT_NO_FATAL_FAILURE(client.click(u"groupMembersAddButton"_s));
                ASSERT_NE(client.shown(u"addProxiesView"_s), nullptr);
                groupsShot(client, u"group-add-members-"_s + tag);
                ASSERT_NO_FATAL_FAILURE(groupsBack(client));
                // Each page has to be gone before the next step, so that the following click and
                // picture belong to the page beneath it.
                ASSERT_TRUE(TestWait::until([&] { return !client.isShown(u"addProxiesView"_s); }));
                ASSERT_NO_FATAL_FAILURE(groupsBack(client));
                ASSERT_TRUE(TestWait::until([&] { return !client.isShown(u"editProxiesView"_s); }));
                ASSERT_NO_FATAL_FAILURE(client.click(u"groupIconRow"_s));
                ASSERT_NE(client.shown(u"iconEditView"_s), nullptr);
                groupsShot(client, u"group-icon-"_s + tag);
                ASSERT_NO_FATAL_FAILURE(groupsBack(client));
                ASSERT_TRUE(TestWait::until([&] { return !client.isShown(u"iconEditView"_s); }));
                // Closes the sheet without the Return that saves, as the round only looks at the
                // group and must leave the list as it was.
                ASSERT_NO_FATAL_FAILURE(client.click(u"sheetCloseButton"_s));
                ASSERT_TRUE(TestWait::until([&] { return !client.isShown(u"editProxyGroupView"_s); }));
                // Leaves the groups page and then the override page, so the next round can start
                // from the tools page again.
                ASSERT_NO_FATAL_FAILURE(client.click(u"scaffoldImpliedBackButton"_s));
                ASSERT_TRUE(TestWait::until([&] { return !client.isShown(u"customProxyGroupsView"_s); }));
                ASSERT_NO_FATAL_FAILURE(client.click(u"scaffoldImpliedBackButton"_s));
                ASSERT_TRUE(TestWait::until([&] { return !client.isShown(u"overwriteView"_s); }));
            }
        }
        // The theme is one object for the whole process, so the settings found at the start are
        // put back for whatever runs next.
        material::Theme::instance().setSettings(original);
    }
}
