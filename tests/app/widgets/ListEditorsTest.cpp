/*
 * Exercises the list rows and the editors they open: switch, page, options and input rows, the
 * input and add dialogs, the list and map editor pages, and the row shapes and dragging around
 * them. Most tests put a widget into the window's layout with shown(), act on it, and wait with
 * openDialog() for the dialog that appears, since opening, closing and results arrive through the
 * event loop. EditorListModel is also tested alone, because the editor pages and the drag column
 * rely on its rules for order, selection and reset.
 */
#include "AppWidgetTest.h"

#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include <QCoroCore>

#include "Wait.h"
#include "controls/Switch.h"
#include "controls/TextField.h"
#include "l10n/AppLocalizations.h"
#include "navigation/PageStack.h"
#include "overlays/OverlayHost.h"
#include "theme/Theme.h"
#include "widgets/AdaptiveSheet.h"
#include "widgets/CommonScaffold.h"
#include "widgets/Effects.h"
#include "widgets/InputDialogs.h"
#include "widgets/InputEditorPages.h"
#include "widgets/ListItem.h"

using namespace Qt::StringLiterals;

namespace
{
    // Gives null when the window has no overlay host, when nothing is on top, and when the top
    // overlay is of another type. Callers therefore also use it to wait until a dialog is gone.
    template <class T> T *topOverlayOf(QWidget *window)
    {
        material::OverlayHost *host = material::OverlayHost::of(window);
        return host ? qobject_cast<T *>(host->topOverlay()) : nullptr;
    }

    ListItem::Props titledRow(const QString &title)
    {
        ListItem::Props props;
        props.title = ListItem::titleText(title);
        return props;
    }

    // Without a reset value the dialog's second button is Cancel, and an empty validator means no
    // check is passed in.
    InputDialog::Props inputProps(const QString &value, std::optional<QString> reset, TextValidator validator = {})
    {
        InputDialog::Props props;
        props.title = u"Port"_s;
        props.value = value;
        props.resetValue = std::move(reset);
        props.validator = std::move(validator);
        return props;
    }

    class ListEditorsTest : public AppWidgetTest
    {
    protected:
        void SetUp() override
        {
            AppWidgetTest::SetUp();
            // The tests compare literal button and error texts, so the language must be fixed to
            // English.
            AppLocalizations::load(Locale(u"en"_s));
            layout = new QVBoxLayout(window.get());
            layout->setContentsMargins(0, 0, 0, 0);
        }

        // The window's layout takes the widget over, and widgets from earlier calls stay in it. A
        // timeout only marks the test as failed; the widget is returned all the same.
        template <class W> W *shown(W *widget)
        {
            layout->addWidget(widget);
            EXPECT_TRUE(TestWait::until([widget] { return widget->isVisible(); }));
            return widget;
        }

        /// The dialog on top once it is fully open.
        template <class D> D *openDialog()
        {
            D *dialog = nullptr;
            // The pointer is looked up again on each poll, as the dialog may not exist yet. After
            // a timeout it can be null, which is why callers assert it before use.
            EXPECT_TRUE(TestWait::until([&] {
                dialog = topOverlayOf<D>(window.get());
                return dialog && dialog->state() == material::Overlay::State::open;
            }));
            return dialog;
        }

        QVBoxLayout *layout = nullptr;
    };

    TEST_F(ListEditorsTest, switchRowTogglesOnATapAnywhere)
    {
        std::vector<bool> reported;
        auto delegate = std::make_shared<SwitchDelegate>();
        delegate->value = false;
        delegate->onChanged = [&reported](bool v) { reported.push_back(v); };
        ListItem::Props props;
        props.title = ListItem::titleText(u"Allow LAN"_s);
        props.padding = QMargins(16, 0, 8, 0);
        auto *row = shown(new ListItem(props, delegate));
        // A tap on the title, far from the switch.
        QTest::mouseClick(row->tile(), Qt::LeftButton, {}, QPoint(30, row->tile()->height() / 2));
        ASSERT_EQ(reported, std::vector<bool> { true });
        // The switch itself reports its new state too.
        ASSERT_NE(row->control(), nullptr);
        // The callback never writes the new value back to the delegate, so the switch is still off
        // before this click. It turns on once more and reports true a second time, not false.
        row->control()->click();
        EXPECT_EQ(reported, (std::vector<bool> { true, true }));
    }

    TEST_F(ListEditorsTest, openRowPushesItsPageInBothViewModes)
    {
        auto *stack = shown(new material::PageStack);
        auto *home = new QWidget;
        auto *column = new QVBoxLayout(home);
        stack->push(home, material::PageTransition::none);
        for (const bool mobile : { false, true }) {
            // The presenter asks this function for the view mode, and both answers have to lead to
            // the same result.
            AdaptivePresenter presenter([mobile] { return mobile; });
            QVariant reported;
            auto open = std::make_shared<OpenDelegate>();
            open->widget = [] { return new QLabel(u"page"_s); };
            open->onChanged = [&reported](const QVariant &v) { reported = v; };
            auto *row = new ListItem(titledRow(u"Open"_s), open, { &presenter });
            column->addWidget(row);
            ASSERT_TRUE(TestWait::until([&] { return row->isVisible(); }));
            row->tap();
            // Waits for the end of the transition as well as for the depth, so that the checks see
            // a settled stack.
            ASSERT_TRUE(TestWait::until([&] { return stack->depth() == 2 && !stack->isTransitioning(); })) << mobile;
            // A page of the stack, never a side sheet.
            EXPECT_EQ(material::OverlayHost::of(window.get())->topOverlay(), nullptr);
            // The label is not on the stack itself: it comes wrapped in a provider that tells its
            // content how it is presented.
            const auto *provider = qobject_cast<SheetProvider *>(stack->currentPage());
            ASSERT_NE(provider, nullptr);
            EXPECT_EQ(provider->type(), SheetType::page);
            // The value given to pop() travels through the presenter to the row's onChanged.
            stack->pop(u"picked"_s);
            ASSERT_TRUE(TestWait::until([&] { return reported.isValid(); })) << mobile;
            EXPECT_EQ(reported.toString(), u"picked"_s);
            ASSERT_TRUE(TestWait::until([&] { return stack->depth() == 1 && !stack->isTransitioning(); }));
            // The row points at the presenter, and its callback at the variable for the report.
            // Both are locals of this round, so the row must go before they do.
            delete row;
        }
    }

    TEST_F(ListEditorsTest, dismissedOptionsAndInputDialogsReportNothing)
    {
        std::vector<std::optional<QVariant>> choices;
        auto options = std::make_shared<OptionsDelegate>();
        options->title = u"Mode"_s;
        options->options = { u"rule"_s, u"global"_s, u"direct"_s };
        options->value = u"global"_s;
        options->textBuilder = [](const QVariant &v) { return v.toString().toUpper(); };
        options->onChanged = [&choices](const std::optional<QVariant> &v) { choices.push_back(v); };
        auto *optionsRow = shown(new ListItem(titledRow(u"Mode"_s), options));

        optionsRow->tap();
        auto *dialog = openDialog<OptionsDialog>();
        ASSERT_NE(dialog, nullptr);
        ASSERT_EQ(dialog->rows().size(), 3);
        // Dismissing does call onChanged, once and with an empty optional; no choice is not the
        // same as no call.
        dialog->dismiss();
        ASSERT_TRUE(TestWait::until([&] { return choices.size() == 1; }));
        EXPECT_FALSE(choices[0].has_value());

        optionsRow->tap();
        dialog = openDialog<OptionsDialog>();
        ASSERT_NE(dialog, nullptr);
        // The current option's radio is on; tapping another row chooses it.
        auto *current = qobject_cast<ListItem *>(dialog->rows()[1]);
        ASSERT_NE(current->control(), nullptr);
        EXPECT_TRUE(current->control()->isChecked());
        // The rows follow the order of the options, so row 2 is "direct". The report carries the
        // option itself, not the upper-case text that textBuilder made for display.
        qobject_cast<ListItem *>(dialog->rows()[2])->tile()->click();
        ASSERT_TRUE(TestWait::until([&] { return choices.size() == 2; }));
        EXPECT_EQ(choices[1]->toString(), u"direct"_s);

        std::vector<std::optional<QString>> texts;
        auto input = std::make_shared<InputDelegate>();
        input->title = u"Port"_s;
        input->value = u"7890"_s;
        input->onChanged = [&texts](const std::optional<QString> &t) { texts.push_back(t); };
        auto *inputRow = shown(new ListItem(titledRow(u"Port"_s), input));
        inputRow->tap();
        auto *inputDialog = openDialog<InputDialog>();
        ASSERT_NE(inputDialog, nullptr);
        // Cancelling also calls onChanged with an empty optional, and the 7890 in the field is not
        // handed back.
        inputDialog->secondaryButton()->click(); // Cancel
        ASSERT_TRUE(TestWait::until([&] { return texts.size() == 1; }));
        EXPECT_FALSE(texts[0].has_value());
    }

    TEST_F(ListEditorsTest, inputDialogResetCancelAndValidation)
    {
        struct Case
        {
            QString value;
            std::optional<QString> reset;
            bool expectReset;
        };
        // The second button is Reset only when there is a reset value and it differs from the
        // current one: 1 against 0 gives Reset, while 0 against 0 or no reset value gives Cancel.
        for (const Case &c :
            { Case { u"1"_s, u"0"_s, true }, Case { u"0"_s, u"0"_s, false }, Case { u"1"_s, std::nullopt, false } }) {
            InputDialog dialog(inputProps(c.value, c.reset));
            EXPECT_EQ(dialog.secondaryIsReset(), c.expectReset) << c.value.toStdString();
            EXPECT_EQ(dialog.secondaryButton()->text(), c.expectReset ? u"Reset"_s : u"Cancel"_s);
        }

        // A validator returns the error text, or nothing to accept. "abc" does not parse as a
        // number, so submitting shows the error and leaves the dialog open.
        auto *dialog = new InputDialog(inputProps(u"abc"_s, u"7890"_s, [](const QString &t) -> std::optional<QString> {
            bool ok = false;
            t.toInt(&ok);
            return ok ? std::nullopt : std::optional<QString>(u"Not a number"_s);
        }));
        std::optional<QVariant> result;
        // The dialog's result comes through a task, so it is collected in a callback while the
        // test goes on to press the buttons.
        QCoro::connect(
            showCommonDialog(window.get(), dialog), window.get(), [&result](const QVariant &v) { result = v; });
        ASSERT_TRUE(TestWait::until([&] { return dialog->state() == material::Overlay::State::open; }));
        dialog->submitButton()->click();
        EXPECT_EQ(dialog->field()->errorText(), u"Not a number"_s);
        EXPECT_TRUE(dialog->isOpen());
        // Reset closes the dialog with the reset value, although the field still holds the
        // rejected text.
        dialog->secondaryButton()->click(); // Reset
        ASSERT_TRUE(TestWait::until([&] { return result.has_value(); }));
        EXPECT_EQ(result->toString(), u"7890"_s);
    }

    TEST_F(ListEditorsTest, addDialogNamesEmptyFields)
    {
        AddDialog dialog(u"Add"_s, Field { u"Key"_s, QString(), {} }, Field { u"Value"_s, QString(), {} });
        // One call marks both fields, so validation does not stop at the first empty one. The
        // messages are built from the labels given to the fields.
        EXPECT_FALSE(dialog.validate());
        EXPECT_EQ(dialog.keyInput()->errorText(), u"Key cannot be empty"_s);
        EXPECT_EQ(dialog.valueInput()->errorText(), u"Value cannot be empty"_s);
        dialog.keyInput()->setText(u"a"_s);
        dialog.valueInput()->setText(u"b"_s);
        EXPECT_TRUE(dialog.validate());
    }

    TEST_F(ListEditorsTest, dialogFieldsTakeSeveralLinesAndKeepLineBreaks)
    {
        InputDialog input(inputProps(u"one\ntwo"_s, std::nullopt));
        EXPECT_EQ(input.field()->minLines(), 1);
        EXPECT_EQ(input.field()->maxLines(), 5);
        EXPECT_EQ(input.field()->text(), u"one\ntwo"_s);
        // One line break makes two lines, which lies between the limits of 1 and 5, so the field
        // grows to show both.
        EXPECT_EQ(input.field()->visibleLines(), 2);

        // Closing deletes the dialog later: it lives on the heap.
        auto *add = new AddDialog(u"Add"_s, Field { u"Key"_s, u"k\n1"_s, {} }, Field { u"Value"_s, QString(), {} });
        for (material::TextField *field : { add->keyInput(), add->valueInput() }) {
            EXPECT_EQ(field->minLines(), 1);
            EXPECT_EQ(field->maxLines(), 3);
        }
        add->valueInput()->setText(u"a\nb\nc\nd"_s);
        // Four lines are shown as three, the limit for these fields. Only the height is capped:
        // the result below still holds all four.
        EXPECT_EQ(add->valueInput()->visibleLines(), 3);
        std::optional<QVariant> result;
        QObject::connect(
            add, &material::Overlay::closed, window.get(), [&result](const QVariant &value) { result = value; });
        // The result is asserted right after this call with no wait, so closed must be emitted
        // from within confirm(). The list holds the key first, then the value.
        add->confirm();
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(result->toStringList(), (QStringList { u"k\n1"_s, u"a\nb\nc\nd"_s }));
    }

    TEST_F(ListEditorsTest, listHeaderTitleFollowsTheTheme)
    {
        auto *header = shown(new ListHeader(u"Section"_s));
        auto *title = header->findChild<QLabel *>(u"listHeaderTitleLabel"_s);
        ASSERT_TRUE(title);
        // Reads the scheme on each call, so the expected colour changes with the theme.
        const auto expected = [] {
            QColor c = QColor::fromRgb(material::Theme::instance().scheme().onSurfaceVariant);
            c.setAlphaF(0.8f);
            return c;
        };
        const auto shownColor = [title] { return title->palette().color(QPalette::WindowText); };
        // QColor::rgb() leaves the alpha out, so this compares only the colour. The opacity is
        // checked further down, where it must stay the same across the switch.
        EXPECT_EQ(shownColor().rgb(), expected().rgb());
        const QColor light = shownColor();
        material::Theme::instance().setBrightness(material::Brightness::dark);
        ASSERT_TRUE(TestWait::until([&] { return shownColor().rgb() == expected().rgb(); }));
        // Without this check the test could pass with a dark theme that uses the same colour as
        // the light one.
        EXPECT_NE(shownColor().rgb(), light.rgb());
        EXPECT_EQ(shownColor().alpha(), light.alpha());
        // Going back shows that the title follows in both directions, and leaves the global theme
        // light again.
        material::Theme::instance().setBrightness(material::Brightness::light);
        ASSERT_TRUE(TestWait::until([&] { return shownColor() == light; }));
    }

    // Both indices count the list as it is before the row is taken out, so the target names the
    // gap in front of that row. Moving "a" from 0 to 2 puts it before "c", which is index 1 once
    // "a" has left its old place. A target equal to the length, here 4, means the end.
    struct ReorderCase
    {
        int from;
        int to;
        QStringList expected;
    };

    // Key and value are the same here, as in an editor for a plain list.
    QList<EditorEntry> editorEntries(const QStringList &keys)
    {
        QList<EditorEntry> entries;
        for (const QString &k : keys)
            entries.append({ k, k });
        return entries;
    }

    TEST(EditorListModelTest, reorderAdjustsTheTargetWhenMovingDown)
    {
        const QStringList abcd { u"a"_s, u"b"_s, u"c"_s, u"d"_s };
        const std::vector<ReorderCase> cases {
            { 0, 2, { u"b"_s, u"a"_s, u"c"_s, u"d"_s } }, // down by one
            { 0, 4, { u"b"_s, u"c"_s, u"d"_s, u"a"_s } }, // to the end
            { 3, 0, { u"d"_s, u"a"_s, u"b"_s, u"c"_s } }, // up to the top
            { 2, 1, { u"a"_s, u"c"_s, u"b"_s, u"d"_s } }, // up by one
            { 1, 1, abcd }, // dropped where it was
            { 1, 2, abcd }, // just below itself: the same place
        };
        for (const ReorderCase &c : cases) {
            EditorListModel model(editorEntries(abcd));
            model.reorder(c.from, c.to);
            EXPECT_EQ(model.keys(), c.expected) << c.from << " → " << c.to;
        }
    }

    TEST(EditorListModelTest, selectionDeleteAndResetVisibility)
    {
        EditorListModel model(editorEntries({ u"a"_s, u"b"_s, u"c"_s }));
        // Reset is offered only when the list differs from the one the model was opened with.
        EXPECT_FALSE(model.canReset());
        model.toggleSelection(u"b"_s);
        // Editing means no more than that something is selected; no separate mode is switched on.
        EXPECT_TRUE(model.isEditing());
        model.selectAll();
        EXPECT_EQ(model.selection().size(), 3);
        model.selectAll(); // everything selected: clears
        EXPECT_TRUE(model.selection().isEmpty());
        model.toggleSelection(u"b"_s);
        // Deleting also empties the selection, so editing ends with it.
        model.deleteSelected();
        EXPECT_EQ(model.keys(), (QStringList { u"a"_s, u"c"_s }));
        EXPECT_FALSE(model.isEditing());
        EXPECT_TRUE(model.canReset());
        // Equal to the opening list again: no reset button.
        model.put({ u"b"_s, u"b"_s });
        // The entry put back under a new key lands at the end, giving a, c, b. Moving index 2 to 1
        // restores a, b, c.
        model.reorder(2, 1);
        EXPECT_FALSE(model.canReset());
        // While something is selected the reset button gives way to delete.
        model.reorder(0, 3);
        // The move above left b, c, a, which alone would allow a reset, so it is the selection
        // that withholds it.
        model.toggleSelection(u"a"_s);
        EXPECT_FALSE(model.canReset());
        EXPECT_TRUE(model.canDelete());
    }

    TEST(EditorListModelTest, existsIgnoresTheEditedEntry)
    {
        EditorListModel model(editorEntries({ u"a"_s, u"b"_s }));
        // The second argument names the entry being edited and is empty when a new one is added.
        EXPECT_TRUE(model.exists(u"a"_s, std::nullopt));
        EXPECT_FALSE(model.exists(u"a"_s, u"a"_s)); // its own value, unchanged
        EXPECT_TRUE(model.exists(u"b"_s, u"a"_s));
        // Given the old key, put() replaces that entry where it stands, so "z" takes the first
        // place instead of going to the end.
        model.put({ u"z"_s, u"1"_s }, u"a"_s);
        EXPECT_EQ(model.keys(), (QStringList { u"z"_s, u"b"_s }));
    }

    TEST_F(ListEditorsTest, editorPageResetAsksFirst)
    {
        auto *stack = shown(new material::PageStack);
        stack->push(new QLabel(u"home"_s), material::PageTransition::none);
        auto *page = new ListInputPage(u"Bypass"_s, { u"a"_s, u"b"_s });
        bool answer = false;
        int asked = 0;
        // The question is answered by this coroutine instead of a dialog, so the test can decline
        // first and accept later by changing the captured answer.
        page->setConfirm([&answer, &asked](QWidget *, QString message) -> QCoro::Task<bool> {
            ++asked;
            // EXPECT and not ASSERT, since ASSERT expands to a plain return statement, which a
            // coroutine may not contain.
            EXPECT_EQ(message, u"The current page has changes. Are you sure you want to reset?"_s);
            co_return answer;
        });
        std::optional<QVariant> result;
        QCoro::connect(stack->push(page, material::PageTransition::none), window.get(),
            [&result](const QVariant &v) { result = v; });
        ASSERT_TRUE(TestWait::until([&] { return page->isVisible(); }));
        // actionButton() gives null for a button that is not there. The list is still as opened,
        // so there is nothing to reset.
        EXPECT_EQ(page->actionButton(u"editorResetButton"_s), nullptr);
        EXPECT_NE(page->actionButton(u"editorAddButton"_s), nullptr);

        page->model().reorder(0, 2);
        // The test changes the model directly, past the page's own handlers, so the page has to be
        // told to bring its buttons up to date.
        page->rebuild();
        ASSERT_NE(page->actionButton(u"editorResetButton"_s), nullptr);
        page->requestReset(); // declined
        // Waiting for the count proves that the question was asked; the unchanged order b, a then
        // shows that the refusal was respected.
        ASSERT_TRUE(TestWait::until([&] { return asked == 1; }));
        EXPECT_EQ(page->model().keys(), (QStringList { u"b"_s, u"a"_s }));
        answer = true;
        page->requestReset();
        ASSERT_TRUE(TestWait::until([&] { return page->model().keys() == QStringList { u"a"_s, u"b"_s }; }));
        // This time the test does not call rebuild(): accepting the reset makes the page refresh
        // its own buttons.
        EXPECT_EQ(page->actionButton(u"editorResetButton"_s), nullptr);

        // With a selection the first back only clears it; the next one pops with the list.
        page->model().toggleSelection(u"a"_s);
        page->rebuild();
        EXPECT_NE(page->actionButton(u"editorSelectAllButton"_s), nullptr);
        page->handleBack();
        EXPECT_FALSE(page->model().isEditing());
        EXPECT_EQ(stack->currentPage(), page);
        // Nothing is selected any more, so this back leaves the page, and its list reaches the
        // callback given when the page was pushed.
        page->handleBack();
        ASSERT_TRUE(TestWait::until([&] { return result.has_value(); }));
        EXPECT_EQ(result->toStringList(), (QStringList { u"a"_s, u"b"_s }));
    }

    TEST_F(ListEditorsTest, editorAddDialogRejectsAnExistingValue)
    {
        auto *page = shown(new ListInputPage(u"Bypass"_s, { u"a"_s, u"b"_s }));
        // An empty argument opens the dialog for a new entry; a key opens it for the entry with
        // that key.
        page->openEntryDialog(std::nullopt);
        auto *dialog = openDialog<AddDialog>();
        ASSERT_NE(dialog, nullptr);
        dialog->valueInput()->setText(u"a"_s);
        dialog->confirm();
        // A rejected value leaves the dialog open, so the same dialog can be corrected and
        // confirmed again below.
        EXPECT_EQ(dialog->valueInput()->errorText(), u"Current Value already exists"_s);
        dialog->valueInput()->setText(u"c"_s);
        dialog->confirm();
        ASSERT_TRUE(TestWait::until([&] { return page->model().keys().size() == 3; }));
        EXPECT_EQ(page->model().keys().last(), u"c"_s);

        // Editing an item and confirming it unchanged is accepted.
        page->openEntryDialog(u"a"_s);
        dialog = openDialog<AddDialog>();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->valueInput()->text(), u"a"_s);
        dialog->confirm();
        // A closed dialog is deleted only later, so it can still be read here. The next wait runs
        // the event loop, and the pointer must not be used after it.
        EXPECT_TRUE(dialog->valueInput()->errorText().isEmpty());
        ASSERT_TRUE(TestWait::until([&] { return topOverlayOf<AddDialog>(window.get()) == nullptr; }));
        EXPECT_EQ(page->model().keys(), (QStringList { u"a"_s, u"b"_s, u"c"_s }));
    }

    TEST_F(ListEditorsTest, entryIsInTheResultTheMomentItsDialogCloses)
    {
        // A back gesture right after confirming must hand back the new entry.
        const struct
        {
            const char *name;
            // The key of the entry to edit, or empty to add one.
            std::optional<QString> edited;
            QStringList expected;
        } cases[] = {
            { "added", std::nullopt, { u"a"_s, u"b"_s, u"c"_s } },
            { "edited", u"a"_s, { u"c"_s, u"b"_s } },
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(c.name);
            auto *page = shown(new ListInputPage(u"Bypass"_s, { u"a"_s, u"b"_s }));
            page->openEntryDialog(c.edited);
            auto *dialog = openDialog<AddDialog>();
            ASSERT_NE(dialog, nullptr);
            std::optional<QStringList> atClose;
            // The page's result is read inside the closed signal, not after a wait. If the entry
            // were stored only in a later turn of the event loop, the old list would be seen here.
            QObject::connect(dialog, &material::Overlay::closed, page,
                [&atClose, page](const QVariant &) { atClose = page->result().toStringList(); });
            dialog->valueInput()->setText(u"c"_s);
            dialog->confirm();
            ASSERT_TRUE(TestWait::until([&] { return atClose.has_value(); }));
            EXPECT_EQ(*atClose, c.expected);
            // The next case starts without this page in the window's layout.
            delete page;
        }
    }

    TEST_F(ListEditorsTest, mapEditorReturnsEntriesInListOrder)
    {
        auto *page = shown(new MapInputPage(u"Hosts"_s, { { u"x"_s, u"1"_s }, { u"y"_s, u"2"_s } }));
        page->model().reorder(0, 2);
        // The result is a list of pairs and not a map, so the order chosen in the editor is kept:
        // y comes first after the move.
        const auto entries = page->result().value<StringMapEntries>();
        ASSERT_EQ(entries.size(), 2);
        EXPECT_EQ(entries[0], std::make_pair(u"y"_s, u"2"_s));
        page->openEntryDialog(std::nullopt);
        auto *dialog = openDialog<AddDialog>();
        ASSERT_NE(dialog, nullptr);
        // Only the key clashes here, the value 3 is new, so in a map editor the key decides
        // whether an entry exists.
        dialog->keyInput()->setText(u"x"_s);
        dialog->valueInput()->setText(u"3"_s);
        dialog->confirm();
        EXPECT_EQ(dialog->keyInput()->errorText(), u"Current Key already exists"_s);
        // The rejected dialog is still open, so it is closed before the test ends.
        dialog->dismiss();
    }

    TEST_F(ListEditorsTest, roundedRowsFollowTheirPosition)
    {
        auto makeRow = [](bool error = false) {
            DecorationListItem::Props props;
            props.title = ListItem::titleText(u"row"_s);
            props.isError = error;
            return new DecorationListItem(props);
        };
        auto *single = makeRow();
        // A section with a single row makes that row first and last at once, so all four corners
        // are rounded and no divider follows it.
        auto *section = shown(generateSectionV3({ single }, QString()));
        Q_UNUSED(section)
        EXPECT_EQ(single->cornerRadii(), (std::array<qreal, 4> { 24, 24, 24, 24 }));
        EXPECT_FALSE(single->hasDivider());

        QList<DecorationListItem *> rows { makeRow(), makeRow(), makeRow(true), makeRow() };
        shown(generateSectionV3({ rows[0], rows[1], rows[2], rows[3] }, u"Group"_s));
        // The radii list the two upper corners before the two lower ones, so only the outer edge
        // of the group is rounded.
        EXPECT_EQ(rows[0]->cornerRadii(), (std::array<qreal, 4> { 24, 24, 0, 0 }));
        EXPECT_TRUE(rows[0]->hasDivider());
        EXPECT_EQ(rows[1]->cornerRadii(), (std::array<qreal, 4> { 0, 0, 0, 0 }));
        // This row stands in the middle with another below it, so the missing divider is due to
        // the error and not to the position.
        EXPECT_FALSE(rows[2]->hasDivider()); // in error
        EXPECT_EQ(rows[3]->cornerRadii(), (std::array<qreal, 4> { 0, 0, 24, 24 }));
        EXPECT_FALSE(rows[3]->hasDivider());

        // A dragged row is square and has no divider.
        auto *dragged = makeRow();
        // The inner provider says that the row is the first of several, which would give it round
        // upper corners and a divider. The decorator around it has to override both.
        shown(new ProxyDecoratorProvider(new ItemPositionProvider(ItemPosition::start, dragged)));
        EXPECT_EQ(dragged->cornerRadii(), (std::array<qreal, 4> { 0, 0, 0, 0 }));
        EXPECT_FALSE(dragged->hasDivider());
    }

    TEST_F(ListEditorsTest, sectionBuilders)
    {
        // Without items there is no header either, so an empty section leaves no lone title
        // behind.
        EXPECT_TRUE(generateSection({}, u"Title"_s).isEmpty());
        const auto section = generateSection({ new QLabel(u"a"_s), new QLabel(u"b"_s) }, u"Title"_s);
        ASSERT_EQ(section.size(), 4); // header, a, divider, b
        EXPECT_NE(qobject_cast<ListHeader *>(section[0]), nullptr);
        // No title means no header, and the last argument turns the dividers off, which leaves
        // just the two labels.
        const auto plain = generateSection({ new QLabel(u"a"_s), new QLabel(u"b"_s) }, std::nullopt, false);
        EXPECT_EQ(plain.size(), 2);
        // The builders return loose widgets that never get a parent here, so the test has to
        // delete them.
        for (QWidget *w : section + plain)
            delete w;
        // The arguments are the index and the number of rows. A single row is both start and end,
        // a case of its own beside start, middle and end.
        EXPECT_EQ(itemPositionAt(0, 1), ItemPosition::startAndEnd);
        EXPECT_EQ(itemPositionAt(0, 3), ItemPosition::start);
        EXPECT_EQ(itemPositionAt(1, 3), ItemPosition::middle);
        EXPECT_EQ(itemPositionAt(2, 3), ItemPosition::end);
    }

    TEST_F(ListEditorsTest, longPressDragReordersTheColumn)
    {
        auto *column = shown(new ReorderableColumn);
        for (int i = 0; i < 4; ++i) {
            auto *row = new QLabel(u"row %1"_s.arg(i));
            row->setFixedHeight(40);
            column->addRow(row);
        }
        // Dragging works with the rows' real positions, so the layout must be done first: three
        // rows of 40 put the fourth at 120 or lower.
        ASSERT_TRUE(TestWait::until([&] { return column->rows()[3]->geometry().top() >= 120; }));
        std::vector<std::pair<int, int>> moves;
        QObject::connect(column, &ReorderableColumn::reorderRequested, column,
            [&moves](int from, int to) { moves.emplace_back(from, to); });
        // The drag is driven through the column's own methods, so no long press has to be timed.
        column->beginDrag(0);
        // With rows 40 high and no gaps the middles of rows 1, 2 and 3 lie at 60, 100 and 140, so
        // 110 passes two of them.
        column->dragTo(110); // past the middles of rows 1 and 2
        column->endDrag();
        ASSERT_EQ(moves.size(), 1U);
        EXPECT_EQ(moves[0], std::make_pair(0, 3)); // before-removal index
        EditorListModel model(editorEntries({ u"0"_s, u"1"_s, u"2"_s, u"3"_s }));
        // The pair from the signal goes into the model unchanged, which shows that both count the
        // same way: target 3 becomes index 2 once row 0 is out.
        model.reorder(moves[0].first, moves[0].second);
        EXPECT_EQ(model.keys(), (QStringList { u"1"_s, u"2"_s, u"0"_s, u"3"_s }));
    }
}
