// Override scripts from the override page to the core's configuration, the
// global added rules page, and what each application switch does in the
// running client.

#include <QAbstractButton>
#include <QLineEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>

#include "DemoPanel.h"
#include "JourneyClient.h"
#include "MainWindow.h"
#include "l10n/AppLocalizations.h"
#include "manager/appstate/ShellState.h"
#include "models/AppSettingProps.h"
#include "models/Log.h"
#include "models/PatchClashConfig.h"
#include "models/Rule.h"
#include "motion/Motion.h"
#include "providers/RuntimeState.h"
#include "providers/SettingsState.h"
#include "providers/StateContainer.h"
#include "providers/StoredLists.h"
#include "theme/Theme.h"
#include "views/advanced/ScriptsView.h"
#include "views/home/HomePageView.h"
#include "views/overwrite/RuleListView.h"
#include "views/pages/EditorPage.h"
#include "views/proxies/ProxyGridView.h"

using namespace Qt::StringLiterals;

// Named apart: the journeys build as one unit, which shares the anonymous namespace.
namespace scripts_journeys
{
    /// Renames the url-test group and every reference to it.
    const QString renameScript
        = u"const main = (config) => {\n"
          "  for (const group of config[\"proxy-groups\"]) {\n"
          "    if (group.name === \"Auto\") group.name = \"Journey Auto\";\n"
          "    group.proxies = group.proxies.map((p) => (p === \"Auto\" ? \"Journey Auto\" : p));\n"
          "  }\n"
          "  return config;\n"
          "};"_s;

    /// Clicks the shown button whose text is `text` (popup menu entries).
    void scriptsClickText(const JourneyClient &client, const QString &text)
    {
        // Filled from inside the polling lambda. The inner loop does not stop at a hit, so when
        // several buttons carry the text, the last one in the list is taken. The text must match
        // exactly, and hidden or disabled buttons are passed over.
        QAbstractButton *found = nullptr;
        const bool there = TestWait::until([&] {
            for (QAbstractButton *button : client.findAll<QAbstractButton>(QString())) {
                if (button->isVisible() && button->isEnabled() && button->text() == text)
                    found = button;
            }
            return found != nullptr;
        });
        ASSERT_TRUE(there) << "no button " << text.toStdString();
        // QAbstractButton::click triggers the button directly, without a mouse position, so it
        // does not matter where the popup was placed.
        found->click();
    }

    /// Account & settings → manage subscription → the card's menu → More → Override.
    void scriptsOpenOverride(const JourneyClient &client)
    {
        // The menu entries are found by their visible text, so the labels come from the same
        // translations and not from fixed English words.
        const AppLocalizations texts = AppLocalizations::current();
        // The service's own profile offers its card menu in developer mode.
        client.container().notifier(appSettingProvider).update([](AppSettingProps props) {
            props.developerMode = true;
            return props;
        });
        ASSERT_NO_FATAL_FAILURE(client.openPage(PageLabel::tools));
        ASSERT_NO_FATAL_FAILURE(client.click(u"toolsManageSubscriptionButton"_s));
        ASSERT_NE(client.shown(u"manageSubscriptionPage"_s), nullptr);
        // The cards are built anew while the import settles; a menu on a gone card opens nothing.
        for (int attempt = 0; attempt < 3; ++attempt) {
            // A fatal failure in one of these clicks ends the helper at once. Another attempt is
            // made only when the three clicks worked but the page stayed away.
            ASSERT_NO_FATAL_FAILURE(client.click(u"profileMenuButton"_s));
            ASSERT_NO_FATAL_FAILURE(scriptsClickText(client, texts.more()));
            ASSERT_NO_FATAL_FAILURE(scriptsClickText(client, texts.override()));
            // The short limit keeps a lost menu click from using up a full default wait. Three
            // attempts of three seconds give this wait about nine seconds before the helper fails.
            if (TestWait::until([&] { return client.isShown(u"overwriteView"_s); }, std::chrono::seconds(3)))
                return;
        }
        FAIL() << "the override page did not open";
    }

    /// Account & settings → Advanced settings → Advanced configuration → `row`.
    void scriptsOpenAdvancedConfig(const JourneyClient &client, const QString &row)
    {
        // Starting from the tools page lets callers use this from wherever the test stands, as the
        // look test does when it goes from one page straight to the next.
        ASSERT_NO_FATAL_FAILURE(client.openPage(PageLabel::tools));
        ASSERT_NO_FATAL_FAILURE(client.click(u"toolsEntry_advancedSettings"_s));
        ASSERT_NO_FATAL_FAILURE(client.click(u"advancedEntry_advancedConfig"_s));
        ASSERT_NE(client.shown(u"advancedConfigView"_s), nullptr);
        ASSERT_NO_FATAL_FAILURE(client.click(row));
    }

    /// The visible back button of the page named `page`.
    void scriptsBack(const JourneyClient &client, const QString &page)
    {
        QWidget *shown = client.shown(page);
        ASSERT_NE(shown, nullptr);
        QAbstractButton *back = nullptr;
        // The search stays within the named page, because other pages may have back buttons of
        // their own. Matching the end of the object name lets one helper serve pages that name
        // their buttons differently. With several visible matches the last one wins.
        for (auto *candidate : shown->findChildren<QAbstractButton *>()) {
            if (candidate->isVisible() && candidate->objectName().endsWith(u"BackButton"_s))
                back = candidate;
        }
        ASSERT_NE(back, nullptr) << "no back button on " << page.toStdString();
        JourneyClient::click(back);
    }

    // Drives a script from the editor to the core: write and save it, select it for the profile,
    // leave the override page, then look for the new group name in the configuration.
    TEST(ScriptsJourneys, overrideScriptThatRenamesAGroupReachesTheFinalConfiguration)
    {
        JourneySteps steps("override script");
        JourneyMachine machine;
        JourneyClient client(machine);
        ASSERT_NO_FATAL_FAILURE(client.start());
        ASSERT_NO_FATAL_FAILURE(client.signInAndAwaitImport());
        // The script renames the group called Auto, so that name has to be in the configuration
        // first. Otherwise the checks at the end would say nothing about the script.
        ASSERT_TRUE(TestWait::until([&] { return client.configYaml().contains("Auto"); }))
            << client.configYaml().left(1500).toStdString();

        JOURNEY_STEP(steps, "override page → Script");
        ASSERT_NO_FATAL_FAILURE(scriptsOpenOverride(client));
        ASSERT_NO_FATAL_FAILURE(client.click(u"overrideModeCard_script"_s));
        ASSERT_NE(client.shown(u"scriptContent"_s), nullptr);

        JOURNEY_STEP(steps, "go to configure script → Add → write the script → Save");
        ASSERT_NO_FATAL_FAILURE(client.click(u"goToConfigureScriptButton"_s));
        ASSERT_NE(client.shown(u"scriptsView"_s), nullptr);
        ASSERT_NO_FATAL_FAILURE(client.click(u"addScriptButton"_s));
        auto *editor = client.shown<EditorPage>(u"scriptEditorPage"_s);
        ASSERT_NE(editor, nullptr);
        // A new script opens with the template in it. replaceText below then puts the test's
        // script in its place.
        EXPECT_EQ(editor->text(), ScriptsView::scriptTemplate());
        editor->titleField()->setFocus();
        QTest::keyClicks(editor->titleField(), u"Rename Auto"_s);
        editor->replaceText(renameScript);
        // The button has to become enabled first, as a click on a disabled button has no effect.
        ASSERT_TRUE(TestWait::until([&] { return editor->saveButton()->isEnabled(); }));
        ASSERT_NO_FATAL_FAILURE(client.click(u"editorSaveButton"_s));
        // The editor closing and the script turning up in the list are waited for one after the
        // other, since the list may follow later.
        ASSERT_TRUE(TestWait::until([&] { return !client.isShown(u"scriptEditorPage"_s); }));
        SharedList<Script> scripts;
        ASSERT_TRUE(TestWait::until([&] {
            // While the provider has no value yet, the empty list stands in for it: its size is 0,
            // so the poll continues until the saved script is there.
            scripts = client.container().read(scriptsProvider).value().value_or(SharedList<Script>());
            return scripts.size() == 1;
        }));
        // The wait above ended with exactly one entry, so front() is valid and must be the script
        // just saved.
        const Script script = scripts->front();
        EXPECT_EQ(script.label, u"Rename Auto"_s);
        // The id forms the file name: a script with id 5 is expected at scripts/5.js under the
        // home directory.
        EXPECT_TRUE(QFile::exists(client.homeDir() + u"/scripts/"_s + QString::number(script.id.value()) + u".js"_s));

        JOURNEY_STEP(steps, "back to the script mode: choose the new script");
        ASSERT_NO_FATAL_FAILURE(scriptsBack(client, u"scriptsView"_s));
        ASSERT_TRUE(TestWait::until([&] { return !client.isShown(u"scriptsView"_s); }));
        // The card's object name is built from the same id, for example scriptCard_5, so the click
        // cannot land on a different script.
        ASSERT_NO_FATAL_FAILURE(client.click(u"scriptCard_"_s + QString::number(script.id.value())));

        JOURNEY_STEP(steps, "leave the override page: the configuration carries the renamed group");
        ASSERT_NO_FATAL_FAILURE(scriptsBack(client, u"overwriteView"_s));
        EXPECT_TRUE(TestWait::until([&] { return !client.isShown(u"overwriteView"_s); }));
        // The rename is looked for only after the override page has closed, because leaving it is
        // the step that is expected to bring the choice into the configuration.
        EXPECT_TRUE(TestWait::until([&] { return client.configYaml().contains("Journey Auto"); }))
            << client.configYaml().left(2000).toStdString();
        // The opening quote directly before Auto matters: name: "Journey Auto" does not contain
        // this text, while a group left with its old name, written in quotes, would. No wait is
        // needed, as the new configuration has already been seen.
        EXPECT_FALSE(client.configYaml().contains("name: \"Auto\""));
    }

    TEST(ScriptsJourneys, globalAddedRuleReachesTheConfigurationWhenThePageIsLeft)
    {
        JourneySteps steps("global added rules");
        JourneyMachine machine;
        JourneyClient client(machine);
        ASSERT_NO_FATAL_FAILURE(client.start());
        ASSERT_NO_FATAL_FAILURE(client.signInAndAwaitImport());

        JOURNEY_STEP(steps, "advanced configuration → Added rules");
        ASSERT_NO_FATAL_FAILURE(scriptsOpenAdvancedConfig(client, u"advancedConfigEntry_addedRules"_s));
        ASSERT_NE(client.shown(u"addedRulesView"_s), nullptr);
        // The list starts out empty, so the single row counted later can only be the rule added in
        // this test.
        EXPECT_TRUE(client.isShown(u"addedRulesEmpty"_s));

        JOURNEY_STEP(steps, "add a rule");
        ASSERT_NO_FATAL_FAILURE(client.click(u"addAddedRuleButton"_s));
        ASSERT_NE(client.shown(u"addOrEditRuleDialog"_s), nullptr);
        // Only the content is typed. The rule's other choices stay as the dialog opened them,
        // which is why the final check looks for the host name and not for a whole rule line.
        ASSERT_NO_FATAL_FAILURE(client.type(u"ruleContentField"_s, u"journey-global.example"_s));
        ASSERT_NO_FATAL_FAILURE(client.click(u"ruleConfirmButton"_s));
        auto *list = client.shown<RuleListView>(u"globalAddedRulesList"_s);
        ASSERT_NE(list, nullptr);
        // The page is left only once the rule is in the list, so that the apply which follows
        // leaving has a rule to carry.
        ASSERT_TRUE(TestWait::until([&] { return list->rules()->rowCount() == 1; }));

        JOURNEY_STEP(steps, "leave: the current profile is applied again with the rule");
        ASSERT_NO_FATAL_FAILURE(scriptsBack(client, u"addedRulesView"_s));
        EXPECT_TRUE(TestWait::until([&] { return !client.isShown(u"addedRulesView"_s); }));
        // The host name is made up for this test, so finding it in the configuration can only come
        // from the added rule.
        EXPECT_TRUE(TestWait::until([&] { return client.configYaml().contains("journey-global.example"); }))
            << client.configYaml().left(2000).toStdString();
    }

    // Takes pictures for a person to look at. The assertions cover only that the pages open and
    // the window has its size; no pixels are compared. Two themes, two sizes and three pages make
    // twelve pictures.
    TEST(ScriptsJourneys, scriptAndRulePagesLookRightAtBothSizesLightAndDark)
    {
        JourneySteps steps("scripts pages look");
        JourneyMachine machine;
        JourneyClient client(machine);
        ASSERT_NO_FATAL_FAILURE(client.start());
        ASSERT_NO_FATAL_FAILURE(client.signInAndAwaitImport());
        // The scripts are put straight into the provider, which fills the page without a trip
        // through the editor for each. The second label is long on purpose, to show how a card
        // copes with wrapping text.
        for (const auto &[id, label] : { std::pair<qint64, QString>(1, u"Rename groups"_s),
                 std::pair<qint64, QString>(2, u"Drop ads with a rather long script name that wraps"_s) })
            client.container().notifier(scriptsProvider).put(Script::create(ScriptId(id), label));
        // The parse result is dereferenced without a check, so the text must be a well-formed
        // rule: type, value and target, separated by commas.
        client.container()
            .notifier(globalRulesProvider)
            .put(*Rule::parse(u"DOMAIN-SUFFIX,ads.example,REJECT"_s, RuleId(11)));
        client.container()
            .notifier(globalRulesProvider)
            .put(*Rule::parse(u"DOMAIN,intranet.example,DIRECT"_s, RuleId(12)));
        // Taken as a copy, not a reference: setSettings changes the shared theme inside the loop,
        // and both the loop and the end of the test need the starting values.
        const material::ThemeSettings original = material::Theme::instance().settings();
        // With a duration scale of zero, animations take no time, so a picture does not catch a
        // page halfway through its transition.
        material::Motion::setDurationScale(0.0);
        for (const bool dark : { false, true }) {
            // Each round begins from the original settings and changes the brightness alone, so
            // the light and dark pictures differ in nothing else.
            material::ThemeSettings theme = original;
            theme.brightness = dark ? material::Brightness::dark : material::Brightness::light;
            material::Theme::instance().setSettings(theme);
            const QString suffix = dark ? u"-dark"_s : u"-light"_s;
            for (const QSize size : { QSize(900, 660), QSize(1440, 900) }) {
                // The tag tells the pictures apart, for example 900x660-light or 1440x900-dark.
                const QString tag = u"%1x%2"_s.arg(size.width()).arg(size.height()) + suffix;
                client.window()->resize(size);
                // A window system may apply a resize later than it was asked for. Without this
                // wait the picture could show the old size under the new tag.
                ASSERT_TRUE(TestWait::until([&] { return client.window()->size() == size; }));

                JOURNEY_STEP(steps, "scripts page at " + tag.toStdString());
                ASSERT_NO_FATAL_FAILURE(scriptsOpenAdvancedConfig(client, u"advancedConfigEntry_script"_s));
                ASSERT_NE(client.shown(u"scriptsView"_s), nullptr);
                client.saveShot(u"scripts-pages"_s, u"scripts-"_s + tag);

                JOURNEY_STEP(steps, "added rules page at " + tag.toStdString());
                ASSERT_NO_FATAL_FAILURE(scriptsOpenAdvancedConfig(client, u"advancedConfigEntry_addedRules"_s));
                ASSERT_NE(client.shown(u"addedRulesView"_s), nullptr);
                client.saveShot(u"scripts-pages"_s, u"added-rules-"_s + tag);

                JOURNEY_STEP(steps, "script mode at " + tag.toStdString());
                // scriptsOpenOverride walks the whole way from the tools page, so it is skipped
                // when the override page is already up.
                if (!client.isShown(u"overwriteView"_s)) {
                    ASSERT_NO_FATAL_FAILURE(scriptsOpenOverride(client));
                }
                ASSERT_NO_FATAL_FAILURE(client.click(u"overrideModeCard_script"_s));
                ASSERT_NE(client.shown(u"scriptContent"_s), nullptr);
                client.saveShot(u"scripts-pages"_s, u"script-mode-"_s + tag);
                // The override page is closed before the next round, which then starts by opening
                // other pages through the tools page.
                ASSERT_NO_FATAL_FAILURE(scriptsBack(client, u"overwriteView"_s));
                ASSERT_TRUE(TestWait::until([&] { return !client.isShown(u"overwriteView"_s); }));
            }
        }
        material::Theme::instance().setSettings(original);
        material::Motion::setDurationScale(1.0);
    }

    /// Account & settings → Advanced settings → Application.
    void scriptsOpenApplication(const JourneyClient &client)
    {
        ASSERT_NO_FATAL_FAILURE(client.openPage(PageLabel::tools));
        ASSERT_NO_FATAL_FAILURE(client.click(u"toolsEntry_advancedSettings"_s));
        ASSERT_NO_FATAL_FAILURE(client.click(u"advancedEntry_application"_s));
        ASSERT_NE(client.shown(u"applicationSettingView"_s), nullptr);
    }

    /// Whether the preferences file holds `key` set to `on`.
    bool scriptsStoredSwitch(const JourneyClient &client, const char *key, bool on)
    {
        // For autoRun and true the pattern is "autoRun"\s*:\s*true. The quotes keep a longer key
        // that contains the name from matching. The key goes into the pattern unescaped, so it
        // must be plain letters.
        const QRegularExpression stored(
            u"\"%1\"\\s*:\\s*%2"_s.arg(QString::fromLatin1(key), on ? u"true"_s : u"false"_s));
        // A missing preference or a missing key gives false, whichever state was asked for. Off
        // therefore counts as stored only when false is written out.
        return client.storedPreference(u"config"_s).value_or(QString()).contains(stored);
    }

    // Two clients run one after the other on the same machine object. What the first one stores is
    // what the second one starts with, so the second needs no sign-in.
    TEST(ScriptsJourneys, silentLaunchAndAutoRunTakeEffectOnTheNextStart)
    {
        JourneySteps steps("start-up switches");
        JourneyMachine machine;
        {
            JourneyClient client(machine);
            ASSERT_NO_FATAL_FAILURE(client.start());
            ASSERT_NO_FATAL_FAILURE(client.signInAndAwaitImport());
            ASSERT_TRUE(client.window()->isVisible());

            JOURNEY_STEP(steps, "application: silent launch and auto run on");
            ASSERT_NO_FATAL_FAILURE(scriptsOpenApplication(client));
            ASSERT_NO_FATAL_FAILURE(client.click(u"silentLaunchItemSwitch"_s));
            ASSERT_NO_FATAL_FAILURE(client.click(u"autoRunItemSwitch"_s));
            // Both switches must have reached the preferences file, not just the running state,
            // because the next start can only read what was stored before the quit.
            ASSERT_TRUE(TestWait::until([&] {
                return scriptsStoredSwitch(client, "silentLaunch", true)
                    && scriptsStoredSwitch(client, "autoRun", true);
            })) << client.storedPreference(u"config"_s).value_or(QString()).left(600).toStdString();
            EXPECT_TRUE(client.window()->isVisible()) << "the switches act on the next start";
            // Quitting here, and the end of this block, put the first client away before the
            // second one is built on the same machine.
            client.quit();
        }

        JOURNEY_STEP(steps, "the next start connects by itself and keeps the window hidden");
        JourneyClient again(machine);
        ASSERT_NO_FATAL_FAILURE(again.start());
        // The run time counts while connected; the connect button is not drawn in a hidden window.
        EXPECT_TRUE(TestWait::until([&] {
            // The runtime may not have a container yet while it starts, so a null pointer counts
            // as not connected so far and the poll goes on.
            StateContainer *state = ClientRuntimeProbe::container(again.runtime());
            return state && state->read(runTimeProvider).has_value();
        })) << "the client did not connect by itself";
        ASSERT_NE(again.window(), nullptr);
        // Qt reports a minimised window as visible, so isVisible alone cannot tell. Either hidden
        // or minimised is accepted here, and the case without a tray is narrowed down below.
        EXPECT_TRUE(!again.window()->isVisible() || again.window()->isMinimized()) << "the window was shown";
        // Without a tray nothing else brings a hidden window back: it waits
        // in the taskbar.
        if (again.loggedLineContaining(u"tray unavailable"_s)) {
            EXPECT_TRUE(again.window()->isVisible()) << "a silent start without a tray left nothing on screen";
            EXPECT_TRUE(again.window()->isMinimized());
        }
    }

    // The order of the two halves is fixed: the first must leave the client running, because the
    // second goes on with the same window and then ends it.
    TEST(ScriptsJourneys, minimiseOnExitDecidesWhatClosingTheWindowDoes)
    {
        JourneySteps steps("minimise on exit");
        JourneyMachine machine;
        JourneyClient client(machine);
        ASSERT_NO_FATAL_FAILURE(client.start());
        ASSERT_NO_FATAL_FAILURE(client.signInAndAwaitImport());
        MainWindow *window = client.window();
        ASSERT_NE(window, nullptr);

        JOURNEY_STEP(steps, "on: closing the window keeps the client running");
        ASSERT_NO_FATAL_FAILURE(scriptsOpenApplication(client));
        const bool initially = client.container().read(appSettingProvider).minimizeOnExit;
        // A click flips the switch, so it is made only when the setting is off. That way the
        // setting is on here in both cases, and the single click in the second half turns it off.
        if (!initially) {
            ASSERT_NO_FATAL_FAILURE(client.click(u"minimizeItemSwitch"_s));
        }
        ASSERT_TRUE(TestWait::until([&] { return client.container().read(appSettingProvider).minimizeOnExit; }));
        window->close();
        // Hidden and minimised both count as put away. Qt still calls a minimised window visible,
        // hence the second condition.
        EXPECT_TRUE(TestWait::until([&] { return !window->isVisible() || window->isMinimized(); }));
        // The second half waits for this same log text, which shows that it does appear when the
        // client exits. That gives its absence here a meaning.
        EXPECT_FALSE(client.loggedLineContaining(u"] exit"_s)) << "the client ran its exit";

        JOURNEY_STEP(steps, "off: closing the window quits");
        // showNormal brings the window back from being hidden as well as from being minimised. The
        // settings page has to be on screen again before its switch can be clicked.
        window->showNormal();
        ASSERT_TRUE(TestWait::until([&] { return window->isVisible() && !window->isMinimized(); }));
        ASSERT_NO_FATAL_FAILURE(client.click(u"minimizeItemSwitch"_s));
        // The close must come after the new value is in place, or it would still be decided by the
        // old one.
        ASSERT_TRUE(TestWait::until([&] { return !client.container().read(appSettingProvider).minimizeOnExit; }));
        window->close();
        EXPECT_TRUE(TestWait::until([&] { return client.loggedLineContaining(u"] exit"_s); }))
            << "the client did not run its exit";
    }

    // Used to open the tab on the proxies page and to look up its cards, so it has to equal the
    // group's name in the imported profile.
    const QString scriptsLineGroup = u"Melvora"_s;

    /// A tunnel through the core's mixed port to a loopback server.
    struct ScriptsTunnel
    {
        // The server is declared first and therefore destroyed last, after the client socket. The
        // sockets inside cannot be copied, which is why the helpers take the tunnel by reference.
        QTcpServer server;
        QTcpSocket client;
        // The accepted socket belongs to the server, which created it. QPointer turns null when
        // that socket is deleted, so the helpers can test for it without touching a dead object.
        QPointer<QTcpSocket> far;
    };

    /// Opens a CONNECT tunnel through `port` to a fresh loopback server.
    void scriptsOpenTunnel(ScriptsTunnel &tunnel, int port)
    {
        // No port is given, so the system picks a free one, and serverPort tells which. The
        // handler is connected before the client dials, so the incoming connection is not missed.
        ASSERT_TRUE(tunnel.server.listen(QHostAddress::LocalHost));
        QObject::connect(&tunnel.server, &QTcpServer::newConnection, &tunnel.server,
            [&tunnel] { tunnel.far = tunnel.server.nextPendingConnection(); });
        tunnel.client.connectToHost(u"127.0.0.1"_s, static_cast<quint16>(port));
        // This shows no more than that the mixed port accepted the connection. The path to the far
        // server exists only after the CONNECT request has been answered.
        ASSERT_TRUE(TestWait::until([&] { return tunnel.client.state() == QAbstractSocket::ConnectedState; }));
        const QByteArray target = "127.0.0.1:" + QByteArray::number(tunnel.server.serverPort());
        tunnel.client.write("CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n\r\n");
        QByteArray answer;
        // The answer may arrive in pieces, so it is gathered across polls until the blank line
        // that ends an HTTP header.
        ASSERT_TRUE(TestWait::until([&] {
            answer += tunnel.client.readAll();
            return answer.contains("\r\n\r\n");
        })) << answer.toStdString();
        ASSERT_TRUE(answer.startsWith("HTTP/1.1 200")) << answer.toStdString();
        // The 200 can reach the client before this side has handled the incoming connection.
        // scriptsTunnelCarries needs the far socket, so the helper waits for it too.
        ASSERT_TRUE(TestWait::until([&] { return !tunnel.far.isNull(); }));
    }

    /// Whether bytes still cross the tunnel both ways.
    bool scriptsTunnelCarries(ScriptsTunnel &tunnel)
    {
        // A tunnel already known to be gone answers at once, without writing to it or sitting out
        // a wait.
        if (!tunnel.far || tunnel.client.state() != QAbstractSocket::ConnectedState)
            return false;
        tunnel.client.write("ping");
        QByteArray there;
        if (!TestWait::until([&] {
                there += tunnel.far ? tunnel.far->readAll() : QByteArray();
                // The text is collected because it may come in parts, and it must equal ping
                // exactly, so no unread bytes may be left from before. A vanished far socket also
                // ends the wait early.
                return there == "ping" || !tunnel.far;
            }))
            return false;
        // The wait above also ends when the far socket goes away, so the pointer is tested again
        // before it is used.
        if (!tunnel.far)
            return false;
        tunnel.far->write("pong");
        QByteArray back;
        return TestWait::until([&] {
            back += tunnel.client.readAll();
            // The poll stops on success and on a lost connection alike. Comparing the text once
            // more afterwards tells the two apart.
            return back == "pong" || tunnel.client.state() != QAbstractSocket::ConnectedState;
        }) && back == "pong";
    }

    /// Chooses another line of the service's group on the proxies page; waits
    /// until the switch has run its course (the address check is asked for after it).
    void scriptsSwitchLine(JourneyClient &client)
    {
        // Read before the switch, so that the wait at the end reacts to a check asked for by this
        // switch and not to an earlier one.
        const qint64 checksBefore = client.container().read(checkIpNumProvider);
        ASSERT_NO_FATAL_FAILURE(client.openPage(PageLabel::proxies));
        ASSERT_NO_FATAL_FAILURE(client.openProxiesTab(scriptsLineGroup));
        ProxyGridView *lines = client.proxiesTab(scriptsLineGroup);
        ASSERT_NE(lines, nullptr);
        int index = -1;
        // The loop ends at the first fit. With Auto, a selected line A and an unselected line B,
        // index becomes 2. The selected card is skipped because choosing it again would be no
        // switch, and -1 remains when there is nothing else to choose.
        for (int i = 0; i < lines->proxies().size() && index < 0; ++i) {
            const QString name = lines->proxies().at(i).name;
            if (name != u"Auto"_s && !client.proxyCard(scriptsLineGroup, name).selected)
                index = i;
        }
        ASSERT_GE(index, 0) << "no other line";
        // The name is kept from before the click, and the result is looked up by name, so the
        // check does not depend on the line keeping its place in the list.
        const QString line = lines->proxies().at(index).name;
        // The click goes to the grid's viewport at the middle of the card's rectangle, because the
        // grid gives cards as rectangles and not as widgets with names of their own.
        ASSERT_NO_FATAL_FAILURE(client.click(lines->viewport(), lines->cardRect(index).center().toPoint()));
        ASSERT_TRUE(TestWait::until([&] { return client.proxyCard(scriptsLineGroup, line).selected; }))
            << line.toStdString() << " is not shown as chosen";
        // Greater than is enough: several requests for a check during one switch do no harm to the
        // test.
        ASSERT_TRUE(TestWait::until([&] { return client.container().read(checkIpNumProvider) > checksBefore; }));
    }

    TEST(ScriptsJourneys, autoCloseConnectionsEndsLiveConnectionsWhenTheLineIsSwitched)
    {
        JourneySteps steps("auto close connections");
        JourneyMachine machine;
        JourneyClient client(machine);
        ASSERT_NO_FATAL_FAILURE(client.start());
        ASSERT_NO_FATAL_FAILURE(client.signInAndAwaitImport());
        const AppLocalizations texts = AppLocalizations::current();
        ASSERT_NO_FATAL_FAILURE(client.openPage(PageLabel::dashboard));
        ASSERT_NO_FATAL_FAILURE(client.click(u"connectCircle"_s));
        // The tunnels below go through the core's port, so the test waits for the connected title
        // before it reads the port and uses it.
        ASSERT_TRUE(TestWait::until([&] { return client.connectTitle() == texts.mvConnected(); }));
        // The multiline option lets ^ match at the start of each line, so mixed-port: 7890 gives
        // 7890. Without a match the captured text is empty, toInt gives 0, and the check on the
        // port fails.
        const QRegularExpression portLine(u"^mixed-port:\\s*(\\d+)"_s, QRegularExpression::MultilineOption);
        const int port = portLine.match(QString::fromUtf8(client.configYaml())).captured(1).toInt();
        ASSERT_GT(port, 0);
        ASSERT_TRUE(client.container().read(appSettingProvider).closeConnections) << "on by default";

        JOURNEY_STEP(steps, "on: switching the line ends the open connection");
        {
            // The tunnel lives in its own block, so its sockets are gone before the settings steps
            // begin.
            ScriptsTunnel tunnel;
            ASSERT_NO_FATAL_FAILURE(scriptsOpenTunnel(tunnel, port));
            // Proves the tunnel works before the line is switched. Otherwise a connection that was
            // broken from the start would pass as one that the switch had closed.
            ASSERT_TRUE(scriptsTunnelCarries(tunnel));
            ASSERT_NO_FATAL_FAILURE(scriptsSwitchLine(client));
            EXPECT_TRUE(TestWait::until([&] { return tunnel.client.state() != QAbstractSocket::ConnectedState; }))
                << "the connection outlived the switch";
        }

        // Off asks the core to reset the connections instead; the stand-in
        // core treats both alike, so only the switch being stored shows here.
        JOURNEY_STEP(steps, "application: auto close connections off is stored");
        ASSERT_NO_FATAL_FAILURE(scriptsOpenApplication(client));
        ASSERT_NO_FATAL_FAILURE(client.click(u"closeConnectionsItemSwitch"_s));
        EXPECT_TRUE(TestWait::until([&] { return scriptsStoredSwitch(client, "closeConnections", false); }));
    }

    TEST(ScriptsJourneys, onlyStatisticsProxyLeavesDirectTrafficOutOfTheTotals)
    {
        JourneySteps steps("only statistics proxy");
        JourneyMachine machine;
        JourneyClient client(machine);
        ASSERT_NO_FATAL_FAILURE(client.start());
        ASSERT_NO_FATAL_FAILURE(client.signInAndAwaitImport());
        const AppLocalizations texts = AppLocalizations::current();
        ASSERT_NO_FATAL_FAILURE(client.openPage(PageLabel::dashboard));
        ASSERT_NO_FATAL_FAILURE(client.click(u"connectCircle"_s));
        ASSERT_TRUE(TestWait::until([&] { return client.connectTitle() == texts.mvConnected(); }));
        const QRegularExpression portLine(u"^mixed-port:\\s*(\\d+)"_s, QRegularExpression::MultilineOption);
        const int port = portLine.match(QString::fromUtf8(client.configYaml())).captured(1).toInt();
        ASSERT_GT(port, 0);
        // The steps below flip the switch by clicking it, so on, then off, holds only if it starts
        // out off.
        ASSERT_FALSE(client.container().read(appSettingProvider).onlyStatisticsProxy) << "off by default";

        JOURNEY_STEP(steps, "direct mode: a request through the mixed port goes DIRECT");
        // The dashboard offers rule and global only; the tray and hot keys reach direct.
        client.container().notifier(patchClashConfigProvider).update([](PatchClashConfig config) {
            config.mode = Mode::direct;
            return config;
        });
        // The tunnel must not be opened before the core has taken the mode, as the connection
        // might then be routed by the old one.
        ASSERT_TRUE(TestWait::until([&] { return client.loggedLineContaining(u"-> Mode.direct"_s); }))
            << "the core did not take direct mode";
        ScriptsTunnel tunnel;
        ASSERT_NO_FATAL_FAILURE(scriptsOpenTunnel(tunnel, port));
        // 256 * 1024 is 262144 bytes, enough for this one upload to stand out from the small
        // amounts that other connections add to the totals.
        const QByteArray payload(256 * 1024, 'd');
        tunnel.client.write(payload);
        qsizetype arrived = 0;
        // Bytes are counted as they are read at the far end, so the totals are looked at only once
        // the whole payload has crossed. A missing far socket adds nothing.
        ASSERT_TRUE(TestWait::until([&] {
            arrived += tunnel.far ? tunnel.far->readAll().size() : 0;
            return arrived >= payload.size();
        }));
        // A lambda, so that each poll, and the message of a failed check, reads the total afresh.
        const auto uploaded = [&] { return client.container().read(totalTrafficProvider).up; };
        const double sent = static_cast<double>(payload.size());

        JOURNEY_STEP(steps, "off: the traffic totals count the direct bytes");
        // At least, not equal: the request header and other connections may add to the 262144
        // bytes of payload.
        EXPECT_TRUE(TestWait::until([&] { return uploaded() >= sent; })) << uploaded();

        JOURNEY_STEP(steps, "application: only statistics proxy on: the direct bytes drop out");
        ASSERT_NO_FATAL_FAILURE(scriptsOpenApplication(client));
        ASSERT_NO_FATAL_FAILURE(client.click(u"usageItemSwitch"_s));
        // Proxied traffic may still count, so the total need not fall to zero. Falling below
        // 262144 is enough to show that the payload is no longer in it.
        EXPECT_TRUE(TestWait::until([&] { return uploaded() < sent; })) << uploaded();

        JOURNEY_STEP(steps, "off again: they count once more");
        // The application page is still open, so its switch is clicked directly. The total coming
        // back shows that the switch chooses what is counted and does not wipe the direct bytes.
        ASSERT_NO_FATAL_FAILURE(client.click(u"usageItemSwitch"_s));
        EXPECT_TRUE(TestWait::until([&] { return uploaded() >= sent; })) << uploaded();
    }

    TEST(ScriptsJourneys, autoCheckUpdatesDecidesWhetherTheStartLooksForAnUpdate)
    {
        JourneySteps steps("auto check updates");
        DemoPanel &panel = JourneyWorld::panel();
        panel.setOfferedVersion(u"99.0.0"_s);
        // The panel is shared with other tests, so the offer is withdrawn even when an assertion
        // returns early. The guard is declared before the machine and the clients and so runs
        // after they are gone; the offer lasts as long as they do.
        const auto restore = qScopeGuard([&panel] { panel.setOfferedVersion(std::nullopt); });
        JourneyMachine machine;
        {
            // This client does no more than sign in. The starts that are compared below then both
            // begin with an account already stored.
            JourneyClient first(machine);
            ASSERT_NO_FATAL_FAILURE(first.start());
            ASSERT_NO_FATAL_FAILURE(first.signInAndAwaitImport());
            first.quit();
        }
        {
            JOURNEY_STEP(steps, "on (the default): a start finds the offered version by itself");
            JourneyClient client(machine);
            // The delay is set before start, so that the check made by the start already runs
            // without a wait.
            client.updateCheckDelay = std::chrono::milliseconds(0);
            ASSERT_NO_FATAL_FAILURE(client.start());
            ASSERT_TRUE(TestWait::until([&] { return ClientRuntimeProbe::startupDone(client.runtime()); }));
            ASSERT_TRUE(client.container().read(appSettingProvider).autoCheckUpdate);
            // The panel is given 99.0.0 and the client holds it as the tag v99.0.0. Before an
            // offer is found the optional is empty, which is not equal, so the poll goes on.
            EXPECT_TRUE(TestWait::until(
                [&] { return client.container().read(melvoraUpdateVersionProvider) == std::optional(u"v99.0.0"_s); }));

            JOURNEY_STEP(steps, "application: auto check updates off");
            ASSERT_NO_FATAL_FAILURE(scriptsOpenApplication(client));
            ASSERT_NO_FATAL_FAILURE(client.click(u"autoCheckUpdateItemSwitch"_s));
            // The file is what the next start reads, so the test does not quit until the new value
            // is stored there.
            ASSERT_TRUE(TestWait::until([&] { return scriptsStoredSwitch(client, "autoCheckUpdate", false); }));
            client.quit();
        }

        JOURNEY_STEP(steps, "the next start does not look; asking by hand still does");
        JourneyClient again(machine);
        again.updateCheckDelay = std::chrono::milliseconds(0);
        ASSERT_NO_FATAL_FAILURE(again.start());
        StateContainer *state = nullptr;
        ASSERT_TRUE(TestWait::until([&] {
            // The pointer is set by the poll and used for the rest of the test. Until it is
            // non-null and the start-up is done, the state is not looked at.
            state = ClientRuntimeProbe::container(again.runtime());
            return state != nullptr && ClientRuntimeProbe::startupDone(again.runtime());
        }));
        // A check without a wait went out during the start, long before the
        // hand-made one below, and the panel answers in turn.
        bool offeredUnasked = state->read(melvoraUpdateVersionProvider).has_value();
        // Splits offers into those before and those after the request by hand. Once offeredUnasked
        // is true it stays so: a tag that arrives while asked is false sets it, and later tags
        // leave it as it is.
        bool asked = false;
        // The callback holds both flags by reference. It is declared after them, so it is
        // destroyed before them.
        const StateSubscription watching = state->listen(melvoraUpdateVersionProvider, again.window(),
            [&](const std::optional<QString> &tag) { offeredUnasked = offeredUnasked || (tag && !asked); });
        ASSERT_NO_FATAL_FAILURE(again.openPage(PageLabel::dashboard));
        // Set before the click, because the answer to the click must not be counted as an offer
        // nobody asked for.
        asked = true;
        ASSERT_NO_FATAL_FAILURE(again.click(u"updateCheckLink"_s));
        const AppLocalizations texts = AppLocalizations::current();
        // Besides testing the check by hand, this shows that the panel really had a version to
        // offer, so the silence during the start was not for want of one.
        EXPECT_TRUE(TestWait::until([&] { return again.dialogTitle() == texts.discoverNewVersion(); }))
            << again.dialogTitle().toStdString();
        EXPECT_FALSE(offeredUnasked) << "the start looked for an update with the switch off";
    }

    TEST(ScriptsJourneys, tabAnimationDecidesWhetherMobilePagesSlide)
    {
        JourneySteps steps("tab animation");
        JourneyMachine machine;
        JourneyClient client(machine);
        ASSERT_NO_FATAL_FAILURE(client.start());
        ASSERT_NO_FATAL_FAILURE(client.signInAndAwaitImport());
        // The scale is shared by the whole process, so it is set here and not assumed. At zero a
        // slide would be over at once and could not be observed.
        material::Motion::setDurationScale(1.0);

        ASSERT_TRUE(client.container().read(appSettingProvider).isAnimateToPage) << "on by default";

        JOURNEY_STEP(steps, "a narrow view: the bottom navigation bar");
        // The desktop window never gets this narrow; the view is told its width.
        client.container().notifier(viewSizeProvider).setValue(QSizeF(480, 800));
        // The navigation bar shows that the layout has taken the narrow width. Its destinations
        // are what the test clicks next.
        ASSERT_TRUE(TestWait::until([&] { return client.isShown(u"homeNavigationBar"_s); }));
        auto *pages = client.shown<HomePageView>(u"homePageView"_s);
        ASSERT_NE(pages, nullptr);
        // The change of layout may move the pages as well. Waiting for rest means that the slide
        // seen below comes from the click.
        ASSERT_TRUE(TestWait::until([&] { return !pages->isSliding(); }));

        JOURNEY_STEP(steps, "on: the page slides in");
        ASSERT_NO_FATAL_FAILURE(client.click(u"proxiesNavDestination"_s));
        // Looked at straight after the click, with no polling, because a wait could let the slide
        // finish unseen.
        EXPECT_TRUE(pages->isSliding()) << "the page jumped";
        EXPECT_TRUE(TestWait::until([&] { return !pages->isSliding() && client.isShown(u"proxiesSlot"_s); }));

        JOURNEY_STEP(steps, "off: the page is there at once");
        // Changed in the state and not on the settings page, so the test stays in the narrow view
        // with the proxies page in front.
        client.container().notifier(appSettingProvider).update([](AppSettingProps props) {
            props.isAnimateToPage = false;
            return props;
        });
        ASSERT_NO_FATAL_FAILURE(client.click(u"dashboardNavDestination"_s));
        // Again without a wait: the page has to be in place as soon as the click returns. Polling
        // would also accept a slide that had ended in the meantime.
        EXPECT_FALSE(pages->isSliding()) << "the page slid";
        EXPECT_TRUE(client.isShown(u"dashboardSlot"_s));
    }

    /// Whether the client's log list holds a core line naming `port`.
    bool scriptsCoreLogged(const JourneyClient &client, quint16 port)
    {
        // For port 50123 the needle is :50123. The colon ties the digits to the start of a port,
        // so they do not match in the middle of a longer number.
        const QString needle = u":"_s + QString::number(port);
        for (const Log &log : client.container().read(logsProvider).toList()) {
            // Only lines that begin with [TCP] count, so another log entry that happens to mention
            // the port is not taken for the core's connection line.
            if (log.payload.startsWith(u"[TCP]"_s) && log.payload.contains(needle))
                return true;
        }
        return false;
    }

    // Core lines are expected after switching off just as after switching on, since both changes
    // ask for the stream again.
    TEST(ScriptsJourneys, logcatAsksTheCoreForItsLogStreamOnEveryChange)
    {
        JourneySteps steps("logcat");
        JourneyMachine machine;
        JourneyClient client(machine);
        ASSERT_NO_FATAL_FAILURE(client.start());
        ASSERT_NO_FATAL_FAILURE(client.signInAndAwaitImport());
        const AppLocalizations texts = AppLocalizations::current();
        ASSERT_NO_FATAL_FAILURE(client.openPage(PageLabel::dashboard));
        ASSERT_NO_FATAL_FAILURE(client.click(u"connectCircle"_s));
        ASSERT_TRUE(TestWait::until([&] { return client.connectTitle() == texts.mvConnected(); }));
        const QRegularExpression portLine(u"^mixed-port:\\s*(\\d+)"_s, QRegularExpression::MultilineOption);
        const int port = portLine.match(QString::fromUtf8(client.configYaml())).captured(1).toInt();
        ASSERT_GT(port, 0);
        // The loop expects on first and off second while doing nothing but clicking, so the switch
        // has to start in the off state.
        ASSERT_FALSE(client.container().read(appSettingProvider).openLogs) << "off by default";

        // Each change of the switch, whichever way, asks the core for its
        // stream again: a core that restarted streams nothing until asked.
        for (const bool on : { true, false }) {
            JOURNEY_STEP(steps, std::string("application: logcat ") + (on ? "on" : "off") + ": core lines arrive");
            // In the second round the page is still open from the first, so the way through the
            // settings is taken only when needed.
            if (!client.isShown(u"applicationSettingView"_s)) {
                ASSERT_NO_FATAL_FAILURE(scriptsOpenApplication(client));
            }
            ASSERT_NO_FATAL_FAILURE(client.click(u"openLogsItemSwitch"_s));
            // The tunnel is opened only after the change is in the state, so its connection line
            // comes after the switch was flipped.
            ASSERT_TRUE(TestWait::until([&] { return client.container().read(appSettingProvider).openLogs == on; }));
            ScriptsTunnel tunnel;
            ASSERT_NO_FATAL_FAILURE(scriptsOpenTunnel(tunnel, port));
            // Each round looks for the port of its own server, which ties the line to the
            // connection made in that round. The log list also follows the core with some delay,
            // hence the wait.
            EXPECT_TRUE(TestWait::until([&] { return scriptsCoreLogged(client, tunnel.server.serverPort()); }))
                << "no core line for the connection";
        }
    }
}
