/*
 * Tests the scripts page end to end: records go through a database file and script texts through
 * files, both in a temporary directory. The fixture passes the view its services, including a
 * fixed id source and the harness's clock and dialogs. Tests usually seed scripts, open an editor,
 * call save or requestLeave on it, and then check the record list, the file and whether the
 * editor's task has ended. The record list follows the database with a delay, so tests wait for a
 * new state before they rely on it.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "ActionHarness.h"
#include "RunTask.h"
#include "Wait.h"
#include "WidgetTestSupport.h"
#include "database/Database.h"
#include "l10n/AppLocalizations.h"
#include "platform/AppPath.h"
#include "providers/StoredLists.h"
#include "views/advanced/ScriptsView.h"
#include "views/pages/EditorPage.h"

using namespace Qt::StringLiterals;

namespace
{
    /// The scripts page on a real database and data directory.
    class ScriptsViewTest : public WidgetTestSupport::WindowTest
    {
    protected:
        // Members are initialised in the order they are declared, not in the order written here:
        // root comes first because paths and database are derived from it, and h takes the address
        // of database. Keep that order when adding members.
        ScriptsViewTest()
            : paths(AppPath::Locations { root.filePath(u"home"_s), root.filePath(u"downloads"_s),
                root.filePath(u"tmp"_s), root.filePath(u"bin"_s) })
            , database(root.filePath(u"database.sqlite"_s))
            , h(&database)
        {
            // Replaces the value from current() with English, so the expected messages do not
            // depend on the locale of the machine.
            texts = AppLocalizations::load(Locale(u"en"_s));
        }

        void SetUp() override
        {
            WidgetTestSupport::WindowTest::SetUp();
            // The callback is empty because the subscription itself matters: it keeps
            // scriptsProvider in use for the whole test, and scripts() reads the list from there.
            scriptsHold = h.container->listen(scriptsProvider, nullptr, [](const AsyncValue<SharedList<Script>> &) {});
            // Waits for the first load, so the view starts on a loaded list and an empty result
            // means that there are no scripts.
            ASSERT_TRUE(TestWait::until([&] { return h.container->read(scriptsProvider).hasData(); }));
            ScriptsViewServices services;
            services.container = h.container.get();
            services.ui = &h.ui;
            services.paths = &paths;
            services.clock = &h.clock;
            // Counts up from 5000, so the first new script gets 5001 and cannot collide with the
            // small ids that the tests seed.
            services.newId = [this] { return ++lastId; };
            services.pushEditor = [](QWidget *over, EditorPage *page) { return pushEditorPage(over, page); };
            view = new ScriptsView(services, window.get());
            view->resize(700, 560);
            view->show();
        }

        void TearDown() override
        {
            // The view goes first, while the subscription and the window still exist. Deleting it
            // also takes it out of its parent, so the window will not delete it a second time.
            delete view;
            scriptsHold.close();
            WidgetTestSupport::WindowTest::TearDown();
        }

        // While the provider has no data, this returns an empty list instead of failing, so a test
        // that expects scripts has to wait for them.
        [[nodiscard]] QList<Script> scripts() const
        {
            return h.container->read(scriptsProvider).value().value_or(SharedList<Script>()).get();
        }

        // A file that cannot be opened reads as an empty string, just like an empty file; tests
        // that care whether the file exists use QFile::exists or scriptFiles().
        [[nodiscard]] QString fileOf(qint64 id) const
        {
            QFile file(paths.getScriptPath(id));
            return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
        }

        /// Stores a script with its file, as a save does, and waits for it.
        Script seed(qint64 id, const QString &label, const QString &text)
        {
            const Script script = Script::create(ScriptId(id), label, h.clock);
            // The file is written before the record is put into the list, so a listed script
            // already has its text on disk.
            const auto saved = runTask(script.save(text, paths, h.clock));
            EXPECT_TRUE(saved.has_value());
            h.container->notifier(scriptsProvider).put(script);
            // put() may return before the list shows the record, so the helper waits until the id
            // can be found.
            EXPECT_TRUE(TestWait::until([&] { return ScriptsExt::get(scripts(), script.id).has_value(); }));
            return script;
        }

        /// Opens the editor on `id` (a new script when absent) and waits for it.
        EditorPage *openEditor(std::optional<ScriptId> id)
        {
            // The probe holds the task that runs as long as the editor is open. Opening another
            // editor replaces the probe, so the tests wait for the earlier one to close first.
            editorRun = TaskProbe<void>(view->openEditor(id));
            EditorPage *page = nullptr;
            EXPECT_TRUE(TestWait::until([&] {
                page = view->editor();
                // The editor may exist before it is on screen, so both are required. After a
                // timeout the page can still be null, which is why callers check it.
                return page && page->isVisible();
            }));
            return page;
        }

        // Polls until the editor's task ends and returns false if that does not happen in time. To
        // check that an editor is still open, tests ask editorRun.done() directly, which does not
        // wait.
        [[nodiscard]] bool editorClosed() const
        {
            return TestWait::until([&] { return editorRun.done(); });
        }

        // Gives an empty list also when the scripts directory does not exist yet, so it works
        // before the first save.
        [[nodiscard]] QStringList scriptFiles() const
        {
            return QDir(paths.homeDirPath() + u"/scripts"_s).entryList(QDir::Files);
        }

        // Declared first and therefore destroyed last, so the directory outlives the database that
        // has its file in it.
        QTemporaryDir root;
        AppPath paths;
        Database database;
        ActionHarness h;
        AppLocalizations texts = AppLocalizations::current();
        StateSubscription scriptsHold;
        ScriptsView *view = nullptr;
        TaskProbe<void> editorRun;
        qint64 lastId = 5000;
    };

    TEST_F(ScriptsViewTest, EmptyListShowsTheEmptyStateAndOnlyAdd)
    {
        // Looks for existence and not for visibility: without a selection the edit and delete
        // buttons must not be in the widget tree at all.
        EXPECT_NE(view->findChild<QWidget *>(u"scriptsEmpty"_s), nullptr);
        EXPECT_NE(view->findChild<QWidget *>(u"addScriptButton"_s), nullptr);
        EXPECT_EQ(view->findChild<QWidget *>(u"editScriptButton"_s), nullptr);
        EXPECT_EQ(view->findChild<QWidget *>(u"deleteScriptButton"_s), nullptr);
    }

    TEST_F(ScriptsViewTest, SelectionIsSingleAndNeedsTwoBacksToLeave)
    {
        const Script a = seed(1, u"a"_s, u"1"_s);
        const Script b = seed(2, u"b"_s, u"2"_s);
        view->toggle(a.id);
        EXPECT_EQ(view->selected(), a.id);
        // The toolbar is updated after the selection changes, so the button is awaited rather than
        // expected at once.
        ASSERT_TRUE(TestWait::until([&] { return view->findChild<QWidget *>(u"editScriptButton"_s) != nullptr; }));
        view->toggle(b.id);
        EXPECT_EQ(view->selected(), b.id) << "selecting one row deselects the other";
        view->toggle(b.id);
        EXPECT_EQ(view->selected(), std::nullopt);
        view->toggle(a.id);
        // false means that the page stays open and has used up the back step; true lets the page
        // be left.
        EXPECT_FALSE(view->handleBack()) << "the first back only clears the selection";
        EXPECT_EQ(view->selected(), std::nullopt);
        EXPECT_TRUE(view->handleBack());
    }

    TEST_F(ScriptsViewTest, NewScriptOpensOnTheTemplateAndAnEmptyTitleAsksForAName)
    {
        EditorPage *page = openEditor(std::nullopt);
        ASSERT_NE(page, nullptr);
        // The template is written out here, so a change to its text fails this test, while the
        // last test compares with scriptTemplate() itself.
        EXPECT_EQ(page->text(), u"const main = (config) => {\n  return config;\n}"_s);
        EXPECT_TRUE(page->titleText().isEmpty());

        // Cancelling the name dialog stores nothing and writes nothing.
        h.ui.dialogAnswer = QVariant();
        // An empty title makes save() ask for a name, and the dismissed dialog makes it return
        // false.
        EXPECT_FALSE(runTask(view->save(page, QString(), u"const main = (c) => c;"_s)));
        EXPECT_TRUE(scripts().isEmpty());
        EXPECT_TRUE(scriptFiles().isEmpty()) << scriptFiles().join(u", "_s).toStdString();
        EXPECT_FALSE(editorRun.done()) << "the editor stays open";

        h.ui.dialogAnswer = u"Rename"_s;
        EXPECT_TRUE(runTask(view->save(page, QString(), u"const main = (c) => c;"_s)));
        // The held list follows the store's answers; wait for the one after this write.
        ASSERT_TRUE(TestWait::until([&] { return scripts().size() == 1 && scripts().front().label == u"Rename"_s; }));
        // The id comes from the stored record, since the page chose it through newId during the
        // save.
        EXPECT_EQ(fileOf(scripts().front().id.value()), u"const main = (c) => c;"_s);
        EXPECT_TRUE(editorClosed());
    }

    // nameError is called with a plain list, so the naming rule is checked without a view, an
    // editor or stored files.
    TEST_F(ScriptsViewTest, NameCheckRefusesEmptyAndTakenNamesButKeepsTheOpenedOne)
    {
        const QList<Script> stored { Script::create(ScriptId(1), u"a"_s, h.clock),
            Script::create(ScriptId(2), u"b"_s, h.clock) };
        const struct
        {
            // The name the editor was opened with, empty for a new script. It is exempt from the
            // check for taken names, so a script can keep its own.
            const char *opened;
            const char *name;
            std::optional<QString> error;
        } cases[] = {
            { "", "", texts.emptyTip(texts.name()) },
            { "", "a", texts.existsTip(texts.name()) },
            { "", "c", std::nullopt },
            { "a", "a", std::nullopt },
            { "a", "b", texts.existsTip(texts.name()) },
            { "a", "a ", std::nullopt },
        };
        for (const auto &c : cases) {
            // Names the pair in a failure report; for the fifth case it reads "a -> b".
            SCOPED_TRACE(std::string(c.opened) + " -> " + c.name);
            EXPECT_EQ(ScriptsView::nameError(stored, QString::fromUtf8(c.opened), QString::fromUtf8(c.name)), c.error);
        }
    }

    // Guards the order inside save(): the name has to be checked before the file is written, or a
    // refused save would leave a file without a record or overwrite a stored text.
    TEST_F(ScriptsViewTest, TakenNameIsRefusedBeforeAnyFileIsWritten)
    {
        const Script used = seed(1, u"used"_s, u"const main = (c) => c; // runs"_s);
        const Script other = seed(2, u"other"_s, u"other text"_s);

        // A new script under a taken name: message, no record, no orphan file.
        EditorPage *page = openEditor(std::nullopt);
        ASSERT_NE(page, nullptr);
        EXPECT_FALSE(runTask(view->save(page, u"used"_s, u"new text"_s)));
        ASSERT_FALSE(h.ui.messages.isEmpty());
        EXPECT_EQ(h.ui.messages.back().message, texts.existsTip(texts.name()));
        EXPECT_EQ(scripts().size(), 2);
        // Two seeded scripts, two files: a third one would belong to the refused save.
        EXPECT_EQ(scriptFiles().size(), 2) << scriptFiles().join(u", "_s).toStdString();
        EXPECT_FALSE(editorRun.done());
        // The refused save left the same editor usable, so a second try with a free name goes
        // through it and then closes it.
        EXPECT_TRUE(runTask(view->save(page, u"fresh"_s, u"new text"_s)));
        ASSERT_TRUE(editorClosed());
        ASSERT_TRUE(TestWait::until([&] { return scripts().size() == 3; }));
        EXPECT_NE(scripts().back().id, used.id);

        // Renaming a stored script to another's name leaves the running file alone.
        h.ui.messages.clear();
        page = openEditor(other.id);
        ASSERT_NE(page, nullptr);
        // The new text is passed to save() directly and never typed into the page, which is why
        // leaving further down raises no question.
        EXPECT_FALSE(runTask(view->save(page, u"used"_s, u"changed other"_s)));
        EXPECT_EQ(h.ui.messages.size(), 1);
        EXPECT_EQ(fileOf(other.id.value()), u"other text"_s);
        EXPECT_EQ(fileOf(used.id.value()), u"const main = (c) => c; // runs"_s);
        EXPECT_TRUE(runTask(page->requestLeave())) << "the editor's own text is unchanged";
        EXPECT_TRUE(editorClosed());
    }

    TEST_F(ScriptsViewTest, EditKeepsTheIdAndStampsTheTimeWithoutAskingForTheName)
    {
        const Script script = seed(7, u"groups"_s, u"old"_s);
        // Moves the clock between seeding and saving, so the new time stamp differs from the
        // stored one and can be recognised.
        h.clock.advance(std::chrono::minutes(5));
        EditorPage *page = openEditor(script.id);
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->text(), u"old"_s);
        EXPECT_EQ(page->titleText(), u"groups"_s);
        // Cleared so that any input dialog opened by the save would leave an entry here.
        h.ui.dialogFilters.clear();
        EXPECT_TRUE(runTask(view->save(page, u"groups"_s, u"new"_s)));
        EXPECT_TRUE(h.ui.dialogFilters.isEmpty()) << "no name question";
        EXPECT_TRUE(h.ui.messages.isEmpty()) << "no uniqueness message";
        // One script is listed before and after the save, so the size says nothing; the time stamp
        // shows that the updated record has arrived.
        ASSERT_TRUE(TestWait::until(
            [&] { return scripts().size() == 1 && scripts().front().lastUpdateTime == h.clock.now(); }));
        EXPECT_EQ(scripts().front().id, script.id);
        EXPECT_EQ(fileOf(script.id.value()), u"new"_s);
        EXPECT_TRUE(editorClosed());
    }

    TEST_F(ScriptsViewTest, LeavingDropsATitleOnlyChangeAndAsksAboutChangedText)
    {
        const Script script = seed(7, u"groups"_s, u"old"_s);
        EditorPage *page = openEditor(script.id);
        ASSERT_NE(page, nullptr);
        page->titleField()->setText(u"renamed"_s);
        // requestLeave() returns true when the page may close as it is, here without asking.
        EXPECT_TRUE(runTask(page->requestLeave()));
        EXPECT_TRUE(h.ui.messages.isEmpty()) << "no question for a title alone";
        ASSERT_TRUE(editorClosed());
        EXPECT_EQ(scripts().front().label, u"groups"_s);

        // Changed text, answered "no": closed, nothing stored.
        page = openEditor(script.id);
        ASSERT_NE(page, nullptr);
        page->replaceText(u"changed"_s);
        // Refusing to save still lets the page close, so the call below returns true and the old
        // text stays in the file.
        h.ui.answer = false;
        EXPECT_TRUE(runTask(page->requestLeave()));
        ASSERT_EQ(h.ui.messages.size(), 1);
        EXPECT_EQ(h.ui.messages.front().message, texts.saveChanges());
        ASSERT_TRUE(editorClosed());
        EXPECT_EQ(fileOf(script.id.value()), u"old"_s);

        // Changed text, answered "yes": saved, and the save closes the editor.
        page = openEditor(script.id);
        ASSERT_NE(page, nullptr);
        page->replaceText(u"changed"_s);
        h.ui.answer = true;
        // With "yes" the result is false: the save has closed the editor already, so there is
        // nothing left for the leave request to close.
        EXPECT_FALSE(runTask(page->requestLeave()));
        ASSERT_TRUE(editorClosed());
        EXPECT_EQ(fileOf(script.id.value()), u"changed"_s);
    }

    TEST_F(ScriptsViewTest, DeleteAsksThenRemovesRecordAndFileAndKeepsTheProfileChoice)
    {
        // Keeps the profile list in use during the test, so the stored profile can be read back at
        // the end.
        StateSubscription profilesHold
            = h.container->listen(profilesProvider, nullptr, [](const SharedList<Profile> &) {});
        const Script script = seed(7, u"groups"_s, u"text"_s);
        Profile profile = Profile::normal(ProfileId(11), u"Home"_s);
        // Ties the profile to the script, to see what becomes of that link when the script is
        // deleted.
        profile.scriptId = script.id;
        h.container->notifier(profilesProvider).put(profile);
        // deleteSelected() takes no argument and works on the current selection, so the row has to
        // be selected first.
        view->toggle(script.id);

        h.ui.answer = false;
        runTask(view->deleteSelected());
        EXPECT_EQ(scripts().size(), 1) << "a refused question deletes nothing";
        EXPECT_TRUE(QFile::exists(paths.getScriptPath(7)));

        h.ui.answer = true;
        runTask(view->deleteSelected());
        EXPECT_EQ(h.ui.messages.back().message, texts.deleteTip(texts.script()));
        EXPECT_TRUE(TestWait::until([&] { return scripts().isEmpty(); }));
        // Record and file are removed together; a file left behind would no longer belong to a
        // listed script.
        EXPECT_FALSE(QFile::exists(paths.getScriptPath(7)));
        EXPECT_EQ(view->selected(), std::nullopt);
        // The profile list must hold its entry before front() is used on it.
        ASSERT_TRUE(TestWait::until([&] { return !h.container->read(profilesProvider).isEmpty(); }));
        // The profile still carries id 7 although that script is gone, so code that reads scriptId
        // has to cope with an id that no longer leads to a script.
        EXPECT_EQ(h.container->read(profilesProvider)->front().scriptId, std::optional<ScriptId>(script.id));
    }

    TEST_F(ScriptsViewTest, MissingFileOpensTheTemplate)
    {
        const Script script = seed(7, u"groups"_s, u"text"_s);
        // Removes the file behind the page's back, so the record stays in the list without a text.
        QFile::remove(paths.getScriptPath(7));
        EditorPage *page = openEditor(script.id);
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->text(), ScriptsView::scriptTemplate());
        // The untouched template can be left directly, and the editor's task then ends.
        EXPECT_TRUE(runTask(page->requestLeave()));
        EXPECT_TRUE(editorClosed());
    }
}
