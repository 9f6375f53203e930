/*
 * Drives the text editor page through its public methods, its widgets and simulated keys:
 * read-only mode, saving, the title, find, both imports, the selection menu, the theme and
 * leaving. The fixture builds a page from properties and services; a test replaces only the
 * services it needs, such as a fetcher, a file picker or a global state with a container. Saves
 * are recorded as "title|text" so that one comparison covers both. Several effects arrive after
 * the event loop has run, so those are awaited, while others are forced by calling the refresh or
 * recount method directly. The theme and the text scale are shared by the whole process, so the
 * test that changes them puts them back.
 */
#include <gtest/gtest.h>

#include <Qsci/qscilexer.h>
#include <Qsci/qsciscintilla.h>

#include <QAbstractButton>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QTest>

#include "ActionFakes.h"
#include "RunTask.h"
#include "TestHttpServer.h"
#include "Wait.h"
#include "WidgetTestSupport.h"
#include "actions/GlobalState.h"
#include "common/NumExt.h"
#include "controls/TextField.h"
#include "l10n/AppLocalizations.h"
#include "models/AppState.h"
#include "models/PopupMenuItemData.h"
#include "network/HttpClient.h"
#include "providers/RuntimeState.h"
#include "providers/StateContainer.h"
#include "providers/StateServices.h"
#include "theme/Theme.h"
#include "views/pages/EditorPage.h"
#include "widgets/InputDialogs.h"

using namespace Qt::StringLiterals;

namespace
{
    // The usual starting text. Tests compare against it in full, so the final line break counts
    // too.
    const QString yaml = u"mixed-port: 7890\nproxies:\n  - name: a\n    type: http\n"_s;

    // Keeps the order of the menu, so comparing the lists also checks the order of the entries.
    QStringList labels(const QList<PopupMenuItemData> &items)
    {
        QStringList out;
        for (const PopupMenuItemData &item : items)
            out.append(item.label);
        return out;
    }

    class EditorPageTest : public WidgetTestSupport::WindowTest
    {
    protected:
        EditorPageTest() { texts = AppLocalizations::load(Locale(u"en"_s)); }

        void TearDown() override
        {
            // The page is a child of the window and is also owned by the unique_ptr. It has to go
            // first; a window that deleted it would leave the pointer to delete it a second time.
            page.reset();
            WidgetTestSupport::WindowTest::TearDown();
        }

        // May be called twice in one test. The new page is built before the old one is deleted, so
        // for a moment both are children of the window.
        void open(EditorPage::Props props, EditorPage::Services services = {})
        {
            // A test that brings its own global state keeps it; all others share the fixture's.
            if (!services.global)
                services.global = &global;
            page.reset(new EditorPage(std::move(props), std::move(services), window.get()));
            page->resize(700, 500);
            page->show();
        }

        // Gives an editable YAML page whose title is fixed unless the test allows editing it.
        // Passing nullopt as content opens the page in its loading state.
        EditorPage::Props editable(std::optional<QString> content = yaml)
        {
            EditorPage::Props props;
            props.title = u"profile"_s;
            props.content = std::move(content);
            props.languages = { EditorLanguage::yaml };
            props.onSave
                = [this](QWidget *, const QString &title, const QString &text) { saves.append(title + u'|' + text); };
            return props;
        }

        AppLocalizations texts;
        RecordingUiHost ui;
        // Declared after the host it is built on and before the page that points to it, so it
        // outlives the page. Log lines are dropped.
        GlobalState global { ui, [](const QString &, LogLevel) {} };
        std::unique_ptr<EditorPage> page;
        QStringList saves;
    };

    TEST_F(EditorPageTest, ReadOnlyPageOffersNoSaveNoImportAndOnlyCopyAndSelectAll)
    {
        open({ u"final"_s, yaml, { EditorLanguage::yaml }, true, false, {}, {} });
        EXPECT_TRUE(page->isReadOnly());
        // A read-only page has no save button at all, not a disabled one.
        EXPECT_EQ(page->saveButton(), nullptr);
        // The exact list also proves that no import entry is there.
        EXPECT_EQ(labels(page->menuItems()), (QStringList { texts.search(), texts.undo(), texts.redo() }));
        EXPECT_TRUE(page->editor()->isReadOnly());
        // Selects the first five characters, "mixed". As this is only part of the text, "select
        // all" is still offered.
        page->editor()->setSelection(0, 0, 0, 5);
        EXPECT_EQ(page->currentSelectionActions(),
            (QList<SelectionAction> { SelectionAction::copy, SelectionAction::selectAll }));
        // Typing changes nothing.
        page->editor()->setFocus();
        QTest::keyClicks(page->editor(), u"zzz"_s);
        EXPECT_EQ(page->text(), yaml);
        // The read-only constructor the other pages use.
        EditorPage viewer(u"preview"_s, yaml, EditorLanguage::json);
        // This constructor takes neither services nor a parent, so the page must manage without
        // both.
        EXPECT_TRUE(viewer.isReadOnly());
        EXPECT_EQ(viewer.text(), yaml);
    }

    // The flags are, in order: something is selected, everything is selected, the text is
    // read-only. Copy and cut need a selection, paste and cut need an editable text, and "select
    // all" disappears once everything is selected. For (true, true, true) only copy is left.
    TEST(EditorSelectionActions, FollowSelectionAndReadOnly)
    {
        using A = SelectionAction;
        EXPECT_EQ(selectionActions(false, false, false), QList<A> { A::paste });
        EXPECT_EQ(selectionActions(true, false, false), (QList<A> { A::copy, A::paste, A::cut, A::selectAll }));
        EXPECT_EQ(selectionActions(true, true, false), (QList<A> { A::copy, A::paste, A::cut }));
        EXPECT_EQ(selectionActions(true, true, true), QList<A> { A::copy });
        EXPECT_TRUE(selectionActions(false, false, true).isEmpty());
    }

    TEST_F(EditorPageTest, SaveIsEnabledOnlyByARealDifference)
    {
        open(editable());
        EXPECT_FALSE(page->saveButton()->isEnabled());
        page->editor()->setCursorPosition(0, 0);
        page->editor()->setFocus();
        QTest::keyClicks(page->editor(), u"# x"_s);
        // The comparison with the starting text does not have to run on each key press, so the
        // button is awaited.
        EXPECT_TRUE(TestWait::until([&] { return page->saveButton()->isEnabled(); }));
        // Undoing back to the text it started with disables it again.
        while (page->canUndo())
            page->undo();
        EXPECT_EQ(page->text(), yaml);
        // The text is compared by value: getting back to the old text is enough, whatever was
        // typed in between.
        EXPECT_TRUE(TestWait::until([&] { return !page->saveButton()->isEnabled(); }));
        // A changed title counts too (editable or not, the comparison is the same).
        page->titleField()->setText(u"other"_s);
        // Runs the comparison at once, so the button can be checked without waiting.
        page->refreshSaveEnabled();
        EXPECT_TRUE(page->saveButton()->isEnabled());
        page->saveButton()->click();
        // Exactly one save, carrying the new title and the unchanged text.
        EXPECT_EQ(saves, QStringList { u"other|"_s + yaml });
    }

    TEST_F(EditorPageTest, TitleTakesAtMostTwentyCharacters)
    {
        EditorPage::Props props = editable();
        props.titleEditable = true;
        open(std::move(props));
        page->titleField()->clear();
        page->titleField()->setFocus();
        // Of the 26 letters typed, the first 20 are kept, a to t.
        QTest::keyClicks(page->titleField(), u"abcdefghijklmnopqrstuvwxyz"_s);
        EXPECT_EQ(page->titleText(), u"abcdefghijklmnopqrst"_s);
        EXPECT_EQ(page->titleField()->placeholderText(), texts.unnamed());
        // The default properties do not allow editing the title, so the same field is disabled
        // here.
        open(editable());
        EXPECT_FALSE(page->titleField()->isEnabled());
    }

    TEST_F(EditorPageTest, FindCountsStepsAndHonoursCaseAndRegex)
    {
        // Twelve lines, numbered 0 to 11. Numbers divisible by 3 (0, 3, 6, 9) get "Key", the other
        // eight get "key", so the two spellings have different counts.
        QString text;
        for (int i = 0; i < 12; ++i)
            text += (i % 3 == 0 ? u"Key%1: v\n"_s : u"key%1: v\n"_s).arg(i);
        open(editable(text));
        EditorFindController &find = page->findController();
        EXPECT_FALSE(page->findPanel()->isVisibleTo(page.get()));
        find.open();
        EXPECT_TRUE(page->findPanel()->isVisibleTo(page.get()));
        page->findPanel()->queryField()->setText(u"nothing"_s);
        // Counts right away instead of waiting for the panel to react to the new query.
        find.recount();
        EXPECT_EQ(page->findPanel()->resultText(), texts.none());
        page->findPanel()->queryField()->setText(u"key"_s);
        find.recount();
        // The result reads "current/total". Case is ignored at first, so all twelve lines match.
        EXPECT_EQ(page->findPanel()->resultText(), u"1/12"_s);
        // Return in the query field steps to the next match, and previous() steps back.
        QTest::keyClick(page->findPanel()->queryField(), Qt::Key_Return);
        EXPECT_EQ(page->findPanel()->resultText(), u"2/12"_s);
        find.previous();
        EXPECT_EQ(page->findPanel()->resultText(), u"1/12"_s);

        struct Case
        {
            bool matchCase;
            bool regex;
            QString query;
            QString expected;
        };
        // Expected counts follow from the twelve lines: 8 for "key" and 4 for "Key" with case on.
        // The pattern key1[01] finds key10 and key11, hence 2. The last pattern is not a valid
        // expression and must show "none" instead of failing.
        const QList<Case> cases {
            { true, false, u"key"_s, u"1/8"_s },
            { true, false, u"Key"_s, u"1/4"_s },
            { false, true, u"key1[01]"_s, u"1/2"_s },
            { true, true, u"Key\\d+:"_s, u"1/4"_s },
            { false, true, u"(["_s, texts.none() },
        };
        for (const Case &c : cases) {
            // Each case starts at the top of the text, so the cursor left by the case before
            // cannot affect the expected first number.
            page->editor()->setCursorPosition(0, 0);
            find.setCaseSensitive(c.matchCase);
            find.setRegex(c.regex);
            page->findPanel()->queryField()->setText(c.query);
            find.recount();
            EXPECT_EQ(page->findPanel()->resultText(), c.expected) << c.query.toStdString();
        }
        find.close();
        EXPECT_FALSE(page->findPanel()->isVisibleTo(page.get()));
        // The index counts from 0 and is shown from 1. A total above 99999 is cut off, so 100000
        // shows as "99999+".
        EXPECT_EQ(EditorFind::resultText(std::pair(0, 100000)), u"1/99999+"_s);
    }

    TEST_F(EditorPageTest, ImportFromALoopbackUrlIsOneUndoStep)
    {
        TestHttpServer server;
        // The file is served by a server inside the test, so the import makes a real request
        // without leaving the machine.
        server.route(u"/profile.yaml"_s, TestHttpResponse::ok("imported: true\n"));
        HttpClient client;
        EditorPage::Props props = editable();
        props.allowImport = true;
        EditorPage::Services services;
        // The address is taken by value: a coroutine keeps its parameters in its own frame, so the
        // address stays valid while the request is pending.
        services.fetchText = [&client](QUrl url) -> QCoro::Task<tl::expected<QString, QString>> {
            auto getting = client.get(url);
            const HttpResult result = co_await std::move(getting);
            // A failed request is passed on as its message, without a text to import.
            if (!result)
                co_return tl::make_unexpected(result.error().message);
            co_return QString::fromUtf8(result->body);
        };
        open(std::move(props), services);
        const QStringList entries = labels(page->menuItems());
        EXPECT_TRUE(entries.contains(texts.externalFetch()));

        // The import cannot finish before the dialog is answered, so it is held as a pending task
        // while the test works the dialog.
        TaskProbe<void> importing(page->importFromUrl());
        InputDialog *dialog = nullptr;
        // The condition also stores the dialog it finds, which appears only after the import has
        // started.
        ASSERT_TRUE(TestWait::until([&] { return (dialog = window->findChild<InputDialog *>()) != nullptr; }));
        // A text without a scheme is refused under the field.
        dialog->field()->setText(u"example.com"_s);
        dialog->submit();
        // The refused text leaves the dialog open, so the same field takes the full address next.
        EXPECT_EQ(dialog->field()->errorText(), texts.urlTip(texts.value()));
        dialog->field()->setText(u"http://127.0.0.1:%1/profile.yaml"_s.arg(server.port()));
        dialog->submit();
        ASSERT_TRUE(importing.wait());
        EXPECT_EQ(page->text(), u"imported: true\n"_s);
        page->undo();
        EXPECT_EQ(page->text(), yaml);
        // One undo brought the old text back and nothing is left to undo. Had the import removed
        // the old text and inserted the new one as separate steps, one would remain.
        EXPECT_FALSE(page->canUndo());
    }

    TEST_F(EditorPageTest, ImportFromFileIsOneUndoStepAndBadUtf8ChangesNothing)
    {
        // Captured by reference below, so changing it later makes the second import return other
        // bytes through the same service.
        QByteArray picked = "from: file\n";
        EditorPage::Props props = editable();
        props.allowImport = true;
        EditorPage::Services services;
        services.pickFile = [&picked]() -> QCoro::Task<tl::expected<std::optional<QByteArray>, QString>> {
            co_return std::optional<QByteArray>(picked);
        };
        open(std::move(props), services);
        // Runs the import to its end, so the text can be checked right after it.
        runTask(page->importFromFile());
        EXPECT_EQ(page->text(), u"from: file\n"_s);
        page->undo();
        EXPECT_EQ(page->text(), yaml);

        // The bytes 0xFF and 0xFE never occur in valid UTF-8, so decoding has to fail.
        picked = QByteArray("bad: \xff\xfe\n");
        runTask(page->importFromFile());
        // The bad file must leave the text as it was and report the problem through a notice.
        EXPECT_EQ(page->text(), yaml);
        EXPECT_FALSE(ui.notices.isEmpty());
    }

    TEST_F(EditorPageTest, NewContentReplacesTheTextAndClearsUndo)
    {
        open(editable(std::nullopt));
        // Missing content means that the text is still being loaded, which is not the same as an
        // empty text.
        EXPECT_TRUE(page->isLoading());
        page->setContent(yaml);
        EXPECT_FALSE(page->isLoading());
        EXPECT_EQ(page->text(), yaml);
        // Without clearing the history, an undo would take the user back to the empty page from
        // before the text arrived.
        EXPECT_FALSE(page->canUndo());
        // The new content also becomes the text that saving compares against.
        EXPECT_FALSE(page->saveButton()->isEnabled());
    }

    /// The visible selection menu's entries, by name; empty while none is shown.
    QStringList editorMenuEntries(const EditorPage &page)
    {
        QStringList names;
        for (auto *menu : page.findChildren<QWidget *>(u"editorSelectionMenu"_s)) {
            // A menu that has closed may still exist as a hidden child, so only visible ones
            // count.
            if (!menu->isVisible())
                continue;
            for (auto *entry : menu->findChildren<QAbstractButton *>())
                names.append(entry->objectName());
        }
        return names;
    }

    // Returns the first visible menu, or null when none is shown. The tests call it again each
    // time instead of keeping the pointer, because the menu may close or be replaced.
    QWidget *editorShownMenu(const EditorPage &page)
    {
        for (auto *menu : page.findChildren<QWidget *>(u"editorSelectionMenu"_s))
            if (menu->isVisible())
                return menu;
        return nullptr;
    }

    TEST_F(EditorPageTest, SelectionMenuFollowsTheSelectionUntilItIsEmpty)
    {
        QString text;
        // Thirty lines leave room above and below the selections, so the menu can visibly move.
        for (int i = 0; i < 30; ++i)
            text += u"line%1: value\n"_s.arg(i);
        open(editable(text));
        QsciScintilla *editor = page->editor();
        editor->setSelection(12, 0, 12, 6);
        // Sending the signal directly asks for the menu without a real right click.
        Q_EMIT editor->customContextMenuRequested(QPoint(10, 10));
        ASSERT_TRUE(TestWait::until([&] { return editorShownMenu(*page) != nullptr; }));
        EXPECT_EQ(editorMenuEntries(*page),
            (QStringList { u"selectionMenu_copy"_s, u"selectionMenu_paste"_s, u"selectionMenu_cut"_s,
                u"selectionMenu_selectAll"_s }));
        // Beside the selected line, never over it.
        const auto lineRect = [&](int line) {
            // Scintilla gives the height of a line's top edge relative to the viewport. It is
            // mapped to the page so that it can be compared with the menu's geometry. The message
            // takes the position as its second argument; the first is unused and stays 0.
            const long position = editor->positionFromLineIndex(line, 0);
            const int top
                = static_cast<int>(editor->SendScintilla(QsciScintillaBase::SCI_POINTYFROMPOSITION, 0ul, position));
            const int height = static_cast<int>(editor->SendScintilla(QsciScintillaBase::SCI_TEXTHEIGHT, line));
            return QRect(editor->viewport()->mapTo(page.get(), QPoint(0, top)), QSize(editor->width(), height));
        };
        EXPECT_FALSE(editorShownMenu(*page)->geometry().intersects(lineRect(12)));
        // Another selection: the menu moves with it and stays open.
        const int before = editorShownMenu(*page)->y();
        editor->setSelection(4, 0, 4, 6);
        EXPECT_TRUE(TestWait::until([&] {
            QWidget *menu = editorShownMenu(*page);
            return menu && menu->y() < before;
        }));
        // Everything selected: no "Select all" any more.
        editor->selectAll();
        EXPECT_TRUE(TestWait::until([&] {
            return editorMenuEntries(*page)
                == (QStringList { u"selectionMenu_copy"_s, u"selectionMenu_paste"_s, u"selectionMenu_cut"_s });
        })) << editorMenuEntries(*page).join(u',').toStdString();
        // Nothing selected: it closes.
        editor->setCursorPosition(2, 0);
        EXPECT_TRUE(TestWait::until([&] { return editorShownMenu(*page) == nullptr; }));

        // An entry runs its action and closes the menu.
        editor->setSelection(0, 0, 0, 5);
        Q_EMIT editor->customContextMenuRequested(QPoint(10, 10));
        ASSERT_TRUE(TestWait::until([&] { return editorShownMenu(*page) != nullptr; }));
        auto *cut = editorShownMenu(*page)->findChild<QAbstractButton *>(u"selectionMenu_cut"_s);
        ASSERT_NE(cut, nullptr);
        cut->click();
        EXPECT_TRUE(page->text().startsWith(u": value\nline1"_s)) << page->text().left(20).toStdString();
        EXPECT_TRUE(TestWait::until([&] { return editorShownMenu(*page) == nullptr; }));
    }

    TEST_F(EditorPageTest, FindPanelTakesTheNarrowLayoutInTheMobileView)
    {
        StateServices stateServices;
        StateContainer container(stateServices, buildAppStateOverrides(AppState {}));
        GlobalState withState { ui, [](const QString &, LogLevel) {} };
        // This state carries a container, so the page can read the view size from it; the test
        // changes that size instead of resizing the window.
        withState.setContainer(container);
        container.notifier(viewSizeProvider).setValue(QSizeF(1200, 800));
        EditorPage::Services services;
        services.global = &withState;
        open(editable(), services);
        page->findController().open();
        FindPanel *panel = page->findPanel();
        auto *resultLabel = panel->findChild<QLabel *>(u"findResultLabel"_s);
        ASSERT_NE(resultLabel, nullptr);
        // Two widgets share a row when their vertical ranges overlap. With the query at 10 to 40
        // and the result at 20 to 30, each one starts before the other ends, so the answer is
        // true. A result at 50 to 60 would start too late.
        const auto sameRow = [&] {
            // Applies a pending layout first; otherwise the positions could still be those from
            // before the size change.
            panel->layout()->activate();
            const QRect query(panel->queryField()->mapTo(panel, QPoint(0, 0)), panel->queryField()->size());
            const QRect result(resultLabel->mapTo(panel, QPoint(0, 0)), resultLabel->size());
            return query.top() < result.bottom() && result.top() < query.bottom();
        };
        ASSERT_TRUE(TestWait::until([&] { return panel->isVisible(); }));
        EXPECT_TRUE(sameRow());
        // Narrow: the result and the buttons on top, the query below them.
        container.notifier(viewSizeProvider).setValue(QSizeF(480, 800));
        // In the narrow layout the result must end at or above the top of the query field, which
        // is stricter than merely not sharing a row.
        EXPECT_TRUE(TestWait::until([&] {
            panel->layout()->activate();
            return resultLabel->mapTo(panel, QPoint(0, 0)).y() + resultLabel->height()
                <= panel->queryField()->mapTo(panel, QPoint(0, 0)).y();
        }));
        // Going wide again shows that the layout changes in both directions, not only once.
        container.notifier(viewSizeProvider).setValue(QSizeF(1000, 800));
        EXPECT_TRUE(TestWait::until([&] { return sameRow(); }));
        // The page uses the container and the state declared in this test. Both are destroyed when
        // the body ends, before TearDown runs, so the page has to go here.
        page.reset();
    }

    TEST_F(EditorPageTest, EditorIsDarkInDarkModeAndItsFontFollowsTheTextScale)
    {
        // The scale belongs to the whole process and is put back at the end, so that later tests
        // see the old value.
        const double scale = NumExt::textScaleFactor();
        // Set before the page opens, which gives 16 * 1.25 = 20 pixels. The check converts points
        // to pixels: at 96 dots per inch, 15 points are 15 * 96 / 72 = 20.
        NumExt::setTextScaleFactor(1.25);
        open(editable());
        QsciLexer *lexer = page->editor()->lexer();
        ASSERT_NE(lexer, nullptr);
        // The large body size (16 pixels) at the text scale.
        EXPECT_NEAR(lexer->font(0).pointSizeF() * page->editor()->logicalDpiY() / 72.0, 20.0, 0.01);
        EXPECT_EQ(lexer->font(0).family(), u"JetBrains Mono"_s);
        EXPECT_GT(lexer->paper(0).lightness(), 200);

        // Copies the present settings and changes the brightness alone, so a change of colour can
        // only come from dark mode.
        material::ThemeSettings dark = material::Theme::instance().settings();
        dark.brightness = material::Brightness::dark;
        material::Theme::instance().setSettings(dark);
        // Lightness runs from 0 to 255. The open page must recolour itself, without being built
        // again.
        EXPECT_TRUE(TestWait::until([&] { return lexer->paper(0).lightness() < 80; }))
            << lexer->paper(0).name().toStdString();
        EXPECT_GT(lexer->color(0).lightness(), 128);
        // The line number margin has a style of its own, outside the lexer's, and is checked
        // separately. Qt's helpers expect red in the high byte, but Scintilla puts it in the low
        // one, so qBlue reads the red part: for 0x332211 it returns 0x11.
        const auto gutter = static_cast<QRgb>(
            page->editor()->SendScintilla(QsciScintillaBase::SCI_STYLEGETBACK, QsciScintillaBase::STYLE_LINENUMBER));
        // Scintilla answers 0xBBGGRR.
        EXPECT_LT(QColor(qBlue(gutter), qGreen(gutter), qRed(gutter)).lightness(), 80);
        // Returns to the default theme and checks that the open editor turns light again.
        material::Theme::instance().setSettings({});
        EXPECT_TRUE(TestWait::until([&] { return lexer->paper(0).lightness() > 200; }));
        NumExt::setTextScaleFactor(scale);
    }

    TEST_F(EditorPageTest, LeavingFollowsOnPop)
    {
        // The callback reads this when it runs, so one page can be refused first and allowed
        // later.
        bool answer = false;
        QStringList asked;
        EditorPage::Props props = editable();
        props.onPop = [&](QWidget *, QString title, QString text) -> QCoro::Task<bool> {
            asked.append(title + u'|' + text);
            co_return answer;
        };
        open(std::move(props));
        // The callback alone decides whether the page may close; false keeps it open with its text
        // untouched.
        EXPECT_FALSE(runTask(page->requestLeave()));
        EXPECT_EQ(page->text(), yaml);
        answer = true;
        EXPECT_TRUE(runTask(page->requestLeave()));
        // It was asked both times although nothing had been edited, so the question does not
        // depend on unsaved changes.
        EXPECT_EQ(asked.size(), 2);
        EXPECT_EQ(asked.first(), u"profile|"_s + yaml);
    }
}
