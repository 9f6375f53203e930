// A profile's file edited in the code editor and checked by the core, and a
// problem report sent to the demo panel from "Account & settings".

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QSysInfo>
#include <QTimeZone>

#include <gtest/gtest.h>

#include "ClientRuntime.h"
#include "DemoPanel.h"
#include "JourneyClient.h"
#include "MainWindow.h"
#include "RunTask.h"
#include "TestFiles.h"
#include "TestHttpServer.h"
#include "TestPaths.h"
#include "actions/GlobalState.h"
#include "enum/Enums.h"
#include "l10n/AppLocalizations.h"
#include "models/AppSettingProps.h"
#include "motion/Motion.h"
#include "providers/SettingsState.h"
#include "providers/StateContainer.h"
#include "theme/Theme.h"
#include "views/advanced/ScriptsView.h"
#include "views/pages/EditorPage.h"
#include "views/profiles/EditProfileView.h"
#include "views/shell/ShellPages.h"

using namespace Qt::StringLiterals;

namespace
{
    /// The profiles page, the card's menu, Edit. The card is built anew
    /// when its profile changes (the import's last touches may still land),
    /// which drops a menu opened on the card before: then it is asked again.
    void editorOpenEditSheet(const JourneyClient &client)
    {
        ASSERT_NO_FATAL_FAILURE(client.openPage(PageLabel::tools));
        ASSERT_NO_FATAL_FAILURE(client.click(u"toolsManageSubscriptionButton"_s));
        ASSERT_NE(client.shown(u"profilesView"_s), nullptr);
        // Up to three attempts of three seconds each. The result of the inner wait is dropped on
        // purpose, because the loop condition looks at the sheet again and the check after the
        // loop decides.
        for (int attempt = 0; attempt < 3 && !client.isShown(u"editProfileView"_s); ++attempt) {
            ASSERT_NO_FATAL_FAILURE(client.click(u"profileMenuButton"_s));
            ASSERT_NE(client.shown(u"commonPopupMenu"_s), nullptr);
            ASSERT_NO_FATAL_FAILURE(client.click(u"popupMenuEntry0Button"_s));
            (void)TestWait::until([&] { return client.isShown(u"editProfileView"_s); }, std::chrono::seconds(3));
        }
        ASSERT_NE(client.shown(u"editProfileView"_s), nullptr);
    }

    // Saving has two stages. The editor's Save has the core check the text and hands it to the
    // sheet as pending content; the sheet's Save writes the profile file, after which the core's
    // configuration follows. The test looks at the file between the two stages to keep them apart.
    TEST(EditorJourneys, profileCardEditOpensTheEditorAndSaveStoresWhatTheCoreAccepted)
    {
        JourneySteps steps("edit a profile in the code editor");
        JourneyMachine machine;
        JourneyClient client(machine);
        ASSERT_NO_FATAL_FAILURE(client.start());
        ASSERT_NO_FATAL_FAILURE(client.signInAndAwaitImport());
        const AppLocalizations texts = AppLocalizations::current();
        // The service's own profile has its menu in developer mode.
        client.container().notifier(appSettingProvider).update([](AppSettingProps props) {
            props.developerMode = true;
            return props;
        });
        // value(0) gives an empty string when there is no profile file, and the next line stops
        // the test then, before a path is built from it.
        const QString id = client.profileFiles().value(0);
        ASSERT_FALSE(id.isEmpty());
        const QString profilePath = client.homeDir() + u"/profiles/"_s + id + u".yaml"_s;

        JOURNEY_STEP(steps, "profile card → Edit");
        ASSERT_NO_FATAL_FAILURE(editorOpenEditSheet(client));

        JOURNEY_STEP(steps, "Edit opens the file in the code editor");
        ASSERT_NO_FATAL_FAILURE(client.click(u"editProfileEditChip"_s));
        ASSERT_NE(client.shown(u"codeEditor"_s), nullptr);
        auto *page = client.shown<EditorPage>(u"editorPage"_s);
        ASSERT_NE(page, nullptr);
        // This rule is the anchor of the later edit. replace() does nothing when the text is
        // missing, so its absence has to fail here and not as a puzzling result further down.
        ASSERT_TRUE(page->text().contains(u"DOMAIN-SUFFIX,local,DIRECT"_s)) << page->text().toStdString();
        // Save stays disabled as long as the text is what was loaded.
        EXPECT_FALSE(page->saveButton()->isEnabled());

        JOURNEY_STEP(steps, "a broken text is refused with the core's message");
        const QString original = page->text();
        // The opened bracket is never closed, so the text is no longer valid YAML and the core has
        // a reason to refuse it.
        page->replaceText(original + u"proxy-groups: [\n"_s);
        ASSERT_TRUE(TestWait::until([&] { return page->saveButton()->isEnabled(); }));
        ASSERT_NO_FATAL_FAILURE(client.click(u"editorSaveButton"_s));
        ASSERT_TRUE(TestWait::until([&] { return client.dialogTitle() == texts.tip(); }))
            << client.dialogTitle().toStdString();
        ASSERT_NO_FATAL_FAILURE(client.answerDialog(texts.confirm()));
        // A refused text must not close the editor, so that it can still be corrected there.
        EXPECT_TRUE(client.isShown(u"codeEditor"_s));

        JOURNEY_STEP(steps, "change a value and Save");
        QString edited = original;
        // The edit starts from the original text and not from the page, which leaves the broken
        // line out.
        edited.replace(u"DOMAIN-SUFFIX,local,DIRECT"_s, u"DOMAIN-SUFFIX,journey-edit.example,DIRECT"_s);
        page->replaceText(edited);
        ASSERT_TRUE(TestWait::until([&] { return page->saveButton()->isEnabled(); }));
        ASSERT_NO_FATAL_FAILURE(client.click(u"editorSaveButton"_s));
        // The editor closes by itself once the text is accepted, so its disappearance is the sign
        // of success.
        ASSERT_TRUE(TestWait::until([&] { return !client.isShown(u"codeEditor"_s); }));
        // The accepted text becomes the sheet's pending content.
        auto *sheet = client.shown<EditProfileView>(u"editProfileView"_s);
        ASSERT_NE(sheet, nullptr);
        ASSERT_TRUE(TestWait::until([&] { return sheet->hasPendingContent(); }));
        // Nothing is stored before the sheet's Save.
        EXPECT_FALSE(TestFiles::readFile(profilePath).contains("journey-edit.example"));

        JOURNEY_STEP(steps, "the sheet's Save writes the file; the profile is applied again");
        ASSERT_NO_FATAL_FAILURE(client.click(u"editProfileSaveButton"_s));
        // With automatic update on, Save first asks whether to turn it off.
        ASSERT_TRUE(TestWait::until(
            [&] { return client.dialogTitle() == texts.tip() || !client.isShown(u"editProfileView"_s); }));
        // The wait above ends on either outcome: the question has appeared or the sheet has
        // already closed. The question is answered only in the first case, and both paths meet at
        // the next wait.
        if (client.dialogTitle() == texts.tip()) {
            ASSERT_NO_FATAL_FAILURE(client.answerDialog(texts.confirm()));
        }
        ASSERT_TRUE(TestWait::until([&] { return !client.isShown(u"editProfileView"_s); }));
        // The file is read once without polling, so it must be written by the time the sheet has
        // closed. The core's configuration comes later and is polled.
        EXPECT_TRUE(TestFiles::readFile(profilePath).contains("journey-edit.example"));
        EXPECT_TRUE(TestWait::until([&] { return client.configYaml().contains("journey-edit.example"); }))
            << client.configYaml().left(2000).toStdString();
    }

    // Imports a script from a local test server and compares the editor with the served bytes. It
    // then checks who made the request and that a single undo takes the import back.
    TEST(EditorJourneys, importFromUrlFillsAScriptWithWhatTheAddressServes)
    {
        JourneySteps steps("import a script from an address");
        const QByteArray served = "// imported\nconst main = (config) => config;\n";
        // The server is declared before the machine and the client, so it is destroyed after them
        // and can answer for as long as the client lives.
        TestHttpServer server;
        server.route(u"/override.js"_s, TestHttpResponse::ok(served));
        JourneyMachine machine;
        JourneyClient client(machine);
        ASSERT_NO_FATAL_FAILURE(client.start());
        ASSERT_NO_FATAL_FAILURE(client.signIn());
        const AppLocalizations texts = AppLocalizations::current();

        JOURNEY_STEP(steps, "advanced configuration → Script → Add");
        ASSERT_NO_FATAL_FAILURE(client.openPage(PageLabel::tools));
        ASSERT_NO_FATAL_FAILURE(client.click(u"toolsEntry_advancedSettings"_s));
        ASSERT_NO_FATAL_FAILURE(client.click(u"advancedEntry_advancedConfig"_s));
        ASSERT_NO_FATAL_FAILURE(client.click(u"advancedConfigEntry_script"_s));
        ASSERT_NO_FATAL_FAILURE(client.click(u"addScriptButton"_s));
        auto *page = client.shown<EditorPage>(u"scriptEditorPage"_s);
        ASSERT_NE(page, nullptr);

        JOURNEY_STEP(steps, "menu → External fetch → Import from URL");
        ASSERT_NO_FATAL_FAILURE(client.click(u"editorMenuButton"_s));
        ASSERT_NO_FATAL_FAILURE(client.clickText(texts.externalFetch()));
        ASSERT_NO_FATAL_FAILURE(client.clickText(texts.importUrl()));
        // The address comes from the running server and is not written out here.
        ASSERT_NO_FATAL_FAILURE(client.type(u"inputDialogField"_s, server.url(u"/override.js"_s).toString()));
        ASSERT_NO_FATAL_FAILURE(client.click(u"inputSubmitButton"_s));

        JOURNEY_STEP(steps, "the editor holds what the address served, as one undoable edit");
        // The whole text is compared, the closing line break included, so the import may neither
        // trim nor add anything.
        EXPECT_TRUE(TestWait::until([&] { return page->text() == QString::fromUtf8(served); }))
            << page->text().left(200).toStdString();
        // Exactly one request shows that the address was not fetched twice, and makes the first()
        // below valid.
        ASSERT_EQ(server.requestCount(u"/override.js"_s), 1);
        // The client's own download, with its user agent.
        const ShellPageContext *context = ClientRuntimeProbe::pageContext(client.runtime());
        ASSERT_NE(context, nullptr);
        EXPECT_EQ(server.requests(u"/override.js"_s).first().header("User-Agent"), context->global->ua().toUtf8());
        // One undo has to lead back to the template a new script starts with. An import made of
        // several edits, such as clearing and then inserting, would stop halfway.
        page->undo();
        EXPECT_EQ(page->text(), ScriptsView::scriptTemplate());
    }

    // Writes a report, reads the preview and sends it. The preview text is kept and later compared
    // with the ticket the panel received, so what was shown must be what was sent.
    TEST(EditorJourneys, toolsReportAnIssuePreviewsAndSendsTheTicketToThePanel)
    {
        JourneySteps steps("report an issue");
        JourneyMachine machine;
        JourneyClient client(machine);
        ASSERT_NO_FATAL_FAILURE(client.start());
        ASSERT_NO_FATAL_FAILURE(client.signInAndAwaitImport());
        // The panel is reached through a static call and may already hold tickets, so the test
        // looks for growth and not for a fixed number.
        const qsizetype before = JourneyWorld::panel().tickets().size();

        JOURNEY_STEP(steps, "tools → Report an issue");
        ASSERT_NO_FATAL_FAILURE(client.openPage(PageLabel::tools));
        ASSERT_NO_FATAL_FAILURE(client.click(u"toolsEntry_reportIssue"_s));
        auto *description = client.shown<QPlainTextEdit>(u"feedbackDescriptionTextEdit"_s);
        ASSERT_NE(description, nullptr);
        // The description carries a password on purpose, to see whether the preview leaves its
        // value out.
        description->setPlainText(u"pages won't load, password=hunter2"_s);

        JOURNEY_STEP(steps, "Send shows the preview");
        ASSERT_NO_FATAL_FAILURE(client.click(u"feedbackSendButton"_s));
        auto *preview = client.shown<QWidget>(u"feedbackPreviewLabel"_s);
        ASSERT_NE(preview, nullptr);
        // The text is read through the property system, so the widget's class does not matter. A
        // widget without such a property would give an empty string and fail the first check.
        const QString shown = preview->property("text").toString();
        EXPECT_TRUE(shown.startsWith(u"pages won't load"_s)) << shown.left(200).toStdString();
        // The value of the password must be gone while the beginning of the description is kept.
        EXPECT_FALSE(shown.contains(u"hunter2"_s));
        EXPECT_TRUE(shown.contains(u"【摘要】"_s));
        // The system the client runs on, its network kinds and time zone by name.
        EXPECT_TRUE(shown.contains(u"\n系统: "_s + QSysInfo::kernelType() + u' ')) << shown.left(600).toStdString();
#if !defined(Q_OS_MACOS)
        // Guards against a fixed system name in the report. On macOS itself the name may rightly
        // appear, so the check is left out there.
        EXPECT_FALSE(shown.contains(u"macOS"_s)) << shown.left(600).toStdString();
#endif
        EXPECT_TRUE(shown.contains(u"\n网络类型: "_s));
        // The zone's id is followed by its UTC offset: on a machine set to Europe/Berlin the line
        // starts with "时区: Europe/Berlin (UTC".
        EXPECT_TRUE(shown.contains(u"\n时区: "_s + QString::fromUtf8(QTimeZone::systemTimeZoneId()) + u" (UTC"_s))
            << shown.left(600).toStdString();
        // The portals by name; the panel asked on its first host answers.
        EXPECT_TRUE(shown.contains(u": 百度 "_s) && shown.contains(u" · QQ "_s));
        EXPECT_TRUE(shown.contains(u"美沃面板(未连接,直连): 收到响应 "_s)) << shown.toStdString();
        EXPECT_TRUE(shown.contains(u"ms · HTTP 200\n"_s));

        JOURNEY_STEP(steps, "Confirm sends it to the panel");
        ASSERT_NO_FATAL_FAILURE(client.click(u"feedbackPreviewConfirmButton"_s));
        ASSERT_TRUE(TestWait::until([&] { return JourneyWorld::panel().tickets().size() > before; }));
        // Takes the first ticket as the one just sent, which relies on the panel listing the
        // newest first.
        const DemoPanel::Ticket ticket = JourneyWorld::panel().tickets().first();
        ASSERT_FALSE(ticket.messages.isEmpty());
        // The message must equal the preview to the character, so nothing can be added or unmasked
        // after the user has confirmed.
        EXPECT_EQ(ticket.messages.first().first, shown);
        // The subject names the system in the same way as the report, by the kernel type and a
        // space.
        EXPECT_TRUE(ticket.subject.startsWith(u"App 日志 · "_s + QSysInfo::kernelType() + u' '))
            << ticket.subject.toStdString();
        EXPECT_TRUE(TestWait::until([&] { return !client.isShown(u"melvoraFeedbackBody"_s); }));
    }

    // Puts the shots of these pages under one common group name.
    void editorSaveShot(const JourneyClient &client, const QString &name)
    {
        client.saveShot(u"editor-pages"_s, name);
    }

    // Takes shots of the edit sheet, the code editor and the report sheet for every pairing of
    // light or dark with the two window sizes. Whatever a pass opens it also closes, so the next
    // one can start from the tools page again.
    TEST(EditorJourneys, editorPagesLookRightAtBothSizesLightAndDark)
    {
        JourneySteps steps("editor pages look");
        JourneyMachine machine;
        JourneyClient client(machine);
        ASSERT_NO_FATAL_FAILURE(client.start());
        ASSERT_NO_FATAL_FAILURE(client.signInAndAwaitImport());
        // The profile's menu needs developer mode here too, as the edit sheet is opened from it.
        client.container().notifier(appSettingProvider).update([](AppSettingProps props) {
            props.developerMode = true;
            return props;
        });
        // Theme and motion scale are shared by the whole process, so both are put back at the end
        // for the tests that follow.
        const material::ThemeSettings original = material::Theme::instance().settings();
        // With no animation time, a shot does not depend on how far a transition has run.
        material::Motion::setDurationScale(0.0);
        for (const bool dark : { false, true }) {
            material::ThemeSettings theme = original;
            theme.brightness = dark ? material::Brightness::dark : material::Brightness::light;
            material::Theme::instance().setSettings(theme);
            const QString suffix = dark ? u"-dark"_s : u"-light"_s;
            for (const QSize size : { QSize(900, 660), QSize(1440, 900) }) {
                // The tag joins size and brightness, as in "1440x900-dark", and keeps the four
                // passes' shots apart.
                const QString tag = u"%1x%2"_s.arg(size.width()).arg(size.height()) + suffix;
                client.window()->resize(size);
                // A window system may apply a new size later, so the shot has to wait for it.
                ASSERT_TRUE(TestWait::until([&] { return client.window()->size() == size; }));

                JOURNEY_STEP(steps, QString(u"edit sheet and editor at "_s + tag).toStdString());
                ASSERT_NO_FATAL_FAILURE(editorOpenEditSheet(client));
                editorSaveShot(client, u"edit-profile-"_s + tag);
                ASSERT_NO_FATAL_FAILURE(client.click(u"editProfileEditChip"_s));
                auto *page = client.shown<EditorPage>(u"editorPage"_s);
                ASSERT_NE(page, nullptr);
                page->findController().open();
                page->findPanel()->queryField()->setText(u"name"_s);
                // Counts the matches right away, so the shot shows the result for the query just
                // set.
                page->findController().recount();
                editorSaveShot(client, u"code-editor-"_s + tag);
                // Leaving is a task that may take a while, so it is awaited. The text was not
                // changed in this pass; searching does not edit it.
                TaskProbe<bool> leaving(page->requestLeave());
                ASSERT_TRUE(leaving.wait());
                ASSERT_TRUE(TestWait::until([&] { return !client.isShown(u"editorPage"_s); }));
                ASSERT_NO_FATAL_FAILURE(client.click(u"sheetCloseButton"_s));
                // The report sheet below uses the same name for its close button, so this sheet
                // must be gone before that one is opened and closed.
                ASSERT_TRUE(TestWait::until([&] { return !client.isShown(u"editProfileView"_s); }));

                JOURNEY_STEP(steps, QString(u"report sheet at "_s + tag).toStdString());
                ASSERT_NO_FATAL_FAILURE(client.openPage(PageLabel::tools));
                ASSERT_NO_FATAL_FAILURE(client.click(u"toolsEntry_reportIssue"_s));
                ASSERT_NE(client.shown(u"melvoraFeedbackBody"_s), nullptr);
                editorSaveShot(client, u"report-issue-"_s + tag);
                ASSERT_NO_FATAL_FAILURE(client.click(u"sheetCloseButton"_s));
                // Waits for the sheet to go, so that it does not show in the next pass's first
                // shot.
                ASSERT_TRUE(TestWait::until([&] { return !client.isShown(u"melvoraFeedbackBody"_s); }));
            }
        }
        material::Theme::instance().setSettings(original);
        material::Motion::setDurationScale(1.0);
    }
}
