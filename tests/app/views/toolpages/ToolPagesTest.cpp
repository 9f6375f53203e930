/*
 * Tests the theme, hot key, resources, about and developer pages, both their plain logic functions
 * and the real widgets. The widget tests share one fixture that holds a state container, a
 * GlobalState and a scripted UI host. A test shows a page, scripts the host's answers, runs one of
 * the page's tasks or clicks a child, and then reads the result back from the container, the
 * host's records or the widgets. Where a page catches up with the state later, the test polls with
 * TestWait::until; elsewhere it checks at once.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QKeyEvent>
#include <QLabel>
#include <QTest>

#include "FakeClock.h"
#include "RunTask.h"
#include "Wait.h"
#include "WidgetTestSupport.h"
#include "actions/GlobalState.h"
#include "actions/UiHost.h"
#include "async/Completer.h"
#include "controls/TextField.h"
#include "l10n/AppLocalizations.h"
#include "models/AppState.h"
#include "providers/ConnectionState.h"
#include "providers/RuntimeState.h"
#include "providers/SettingsState.h"
#include "providers/StateServices.h"
#include "views/toolpages/AboutView.h"
#include "views/toolpages/DeveloperView.h"
#include "views/toolpages/HotKeyView.h"
#include "views/toolpages/ResourcesView.h"
#include "views/toolpages/ThemeView.h"
#include "widgets/CommonCard.h"
#include "widgets/Effects.h"
#include "widgets/Palette.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace
{
    // Key numbers as HotKeyLogic::usageFor returns them. Left and right Control have separate
    // values, which the recording tests rely on.
    constexpr qint64 ctrlLeft = 0x700E0;
    constexpr qint64 ctrlRight = 0x700E4;
    constexpr qint64 shiftLeft = 0x700E1;
    constexpr qint64 keyA = 0x70004;
    constexpr qint64 keyK = 0x7000E;

    /// A click on whatever is drawn in the middle of `widget`.
    void clickOn(QWidget *widget)
    {
        // A failed ASSERT leaves only this helper, not the test that called it. A caller that must
        // stop as well wraps the call in ASSERT_NO_FATAL_FAILURE.
        ASSERT_NE(widget, nullptr);
        QPoint point = widget->rect().center();
        QWidget *target = widget;
        // QTest hands the event straight to the widget it is given, without looking for what lies
        // on top. So the child under the centre is found here and the point is moved into its
        // coordinates; a click the child ignores still travels up to its parents.
        if (QWidget *child = widget->childAt(point)) {
            point = child->mapFrom(widget, point);
            target = child;
        }
        QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, point);
    }

    // Returns the first child of that name that is really on screen, or null. A plain findChild
    // would also return a hidden one, and isVisible is false as well when an ancestor is hidden.
    QWidget *shownChild(QWidget *parent, const QString &name)
    {
        for (QWidget *child : parent->findChildren<QWidget *>(name)) {
            if (child->isVisible())
                return child;
        }
        return nullptr;
    }

    /// Shows dialogs for real over the window and lets the test answer them.
    class ScriptedUiHost final : public UiHost
    {
    public:
        // Records the question and gives the scripted answer without waiting for anybody. An
        // `answer` of nullopt stands for a question closed without a yes or no.
        QCoro::Task<std::optional<bool>> showMessage(QString title, QString message, QString, bool) override
        {
            messages.append({ title, message });
            std::optional<bool> copy = answer;
            co_return copy;
        }
        void showNotifier(const QString &text) override { notices.append(text); }
        // Builds the caller's real dialog over the window, lets `dialogAnswer` work on it, and
        // deletes it before the result is handed back. The callback must therefore take all it
        // needs from the dialog while it runs. With no callback the result is an invalid QVariant,
        // the same as a dismissed dialog.
        QCoro::Task<QVariant> showCommonDialog(std::function<QWidget *(QWidget *)> build, bool) override
        {
            QWidget *dialog = build(window);
            QVariant result = dialogAnswer ? dialogAnswer(dialog) : QVariant();
            delete dialog;
            co_return result;
        }
        QCoro::Task<> showUpdatingMessages(QString, QList<UpdatingMessage>, QString) override { co_return; }

        // Not owned; it has to be set before the first dialog is built, because it becomes the
        // dialog's parent.
        QWidget *window = nullptr;
        // Yes by default, so a test that does not touch it confirms every question.
        std::optional<bool> answer = true;
        QList<std::pair<QString, QString>> messages;
        QStringList notices;
        std::function<QVariant(QWidget *)> dialogAnswer;
    };

    class ToolPagesTest : public WidgetTestSupport::WindowTest
    {
    protected:
        // The order matters: the base class makes the window that the host needs, and the
        // container must exist before GlobalState is given it. The texts are loaded in English
        // because the tests compare whole messages.
        void SetUp() override
        {
            WidgetTestSupport::WindowTest::SetUp();
            texts = AppLocalizations::load(Locale(u"en"_s));
            ui.window = window.get();
            container = std::make_unique<StateContainer>(stateServices, buildAppStateOverrides(AppState {}));
            global = std::make_unique<GlobalState>(ui, [this](const QString &text, LogLevel) { logs.append(text); });
            global->setContainer(*container);
            global->setPackageInfo({ u"Melvora"_s, u"1.4.0"_s, u"140"_s });
        }
        void TearDown() override
        {
            // The page is a child of the window as well as owned by `page`. It has to go first,
            // since a window deletes its children and the pointer would then delete the page a
            // second time.
            page.reset();
            WidgetTestSupport::WindowTest::TearDown();
        }
        // Takes ownership of the widget and deletes the page shown before it. setParent hides a
        // widget, so show() has to come after it, and the fixed size gives the children real
        // geometry for clickOn.
        template <class W> W *show(W *widget)
        {
            page.reset(widget);
            widget->setParent(window.get());
            widget->resize(800, 600);
            widget->show();
            return widget;
        }
        ThemeProps theme() const { return container->read(themeSettingProvider); }
        // Turns a change made in place into the update function the notifier expects: it gets a
        // copy of the props, changes it and returns it as the new value.
        void setTheme(const std::function<void(ThemeProps &)> &change)
        {
            container->notifier(themeSettingProvider).update([change](ThemeProps props) {
                change(props);
                return props;
            });
        }

        AppLocalizations texts = AppLocalizations::current();
        // Time moves only when a test advances it.
        FakeClock clock;
        StateServices stateServices;
        ScriptedUiHost ui;
        QStringList logs;
        // Members are destroyed from last to first, so the page goes before GlobalState and the
        // container it uses, and the container before the services it was built on. Keep this
        // order when adding members.
        std::unique_ptr<StateContainer> container;
        std::unique_ptr<GlobalState> global;
        std::unique_ptr<QWidget> page;
    };

    // --- Theme ------------------------------------------------------------

    TEST(ThemeLogicTest, ColumnsPercentagesAndPaletteStart)
    {
        // Three columns is the least, even at 100 pixels. 288 is the last width that gets three;
        // one pixel more makes it four.
        EXPECT_EQ(ThemeLogic::columnsFor(100), 3);
        EXPECT_EQ(ThemeLogic::columnsFor(288), 3);
        EXPECT_EQ(ThemeLogic::columnsFor(289), 4);
        // 85.33 is 256 / 3, so 32 of the 288 pixels are left for the space between the tiles.
        EXPECT_DOUBLE_EQ(ThemeLogic::tileSide(288, 3), 85.33333333333333);
        EXPECT_EQ(ThemeLogic::percentLabel(0.8), u"80%"_s);
        EXPECT_EQ(ThemeLogic::percentLabel(1.4), u"140%"_s);
        // 1.125 is 112.5 percent, which must round up to 113; cutting off the fraction would give
        // 112.
        EXPECT_EQ(ThemeLogic::percentLabel(1.125), u"113%"_s);
        EXPECT_EQ(ThemeLogic::percentLabel(1.0), u"100%"_s);
        // The palette starts from the current colour, opaque.
        EXPECT_EQ(ThemeLogic::paletteStart(0x0012ABCD), 0xFF12ABCDu);
        // With no colour chosen the palette opens on the default seed, the same value the deletion
        // test below expects as its fallback.
        EXPECT_EQ(ThemeLogic::paletteStart(std::nullopt), 0xFF7C5CF6u);
        EXPECT_EQ(ThemeLogic::variantLabel(SchemeVariant::content), u"Content"_s);
        EXPECT_EQ(ThemeLogic::variantLabel(SchemeVariant::fruitSalad), u"FruitSalad"_s);
    }

    // Each row deletes one colour from a list. Deleting the selected 0xFF795548 selects the
    // default seed 0xFF7C5CF6 if the list still has it; from a list of only 0xFF795548 and
    // 0xFF03A9F4 nothing stays selected. Deleting a colour that is not selected leaves the
    // selection alone, and deleting the default seed while it is selected cannot fall back on
    // itself.
    TEST(ThemeLogicTest, DeletingFallsBackToTheDefaultSeedWhileItIsOffered)
    {
        const QList<qint64> defaults = *ThemeProps::defaultPrimaryColors();
        const struct
        {
            const char *name;
            std::optional<qint64> current;
            QList<qint64> colors;
            qint64 deleted;
            std::optional<qint64> expected;
        } cases[] = {
            { "current, default offered", 0xFF795548, defaults, 0xFF795548, 0xFF7C5CF6 },
            { "current, default gone", 0xFF795548, { 0xFF795548, 0xFF03A9F4 }, 0xFF795548, std::nullopt },
            { "not the current one", 0xFF03A9F4, defaults, 0xFF795548, 0xFF03A9F4 },
            { "the default itself", 0xFF7C5CF6, defaults, 0xFF7C5CF6, std::nullopt },
        };
        for (const auto &c : cases) {
            ThemeProps props;
            props.primaryColor = c.current;
            props.primaryColors = SharedList<qint64>(c.colors);
            const ThemeProps after = ThemeLogic::withColorDeleted(props, c.deleted);
            EXPECT_EQ(after.primaryColor, c.expected) << c.name;
            EXPECT_FALSE(after.primaryColors->contains(c.deleted)) << c.name;
            // This holds only if the row's list has the deleted colour exactly once, so new rows
            // must keep to that.
            EXPECT_EQ(after.primaryColors->size(), c.colors.size() - 1) << c.name;
        }
    }

    // Clicks each mode card in turn and checks both ends: the stored theme mode, and the card that
    // then shows as selected.
    TEST_F(ToolPagesTest, ThemeModeCardsWriteTheMode)
    {
        auto *view = show(new ThemeView({ container.get(), global.get() }));
        for (const ThemeMode mode : { ThemeMode::light, ThemeMode::system, ThemeMode::dark }) {
            auto *card = qobject_cast<SettingInfoCard *>(shownChild(view, u"themeModeCard_"_s + enumName(mode)));
            ASSERT_NE(card, nullptr);
            ASSERT_NO_FATAL_FAILURE(clickOn(card));
            EXPECT_TRUE(TestWait::until([&] { return theme().themeMode == mode; })) << enumName(mode).toStdString();
            // The card is looked up again on each poll, so a view that rebuilds its cards after
            // the change does not leave the test holding a deleted one.
            EXPECT_TRUE(TestWait::until([&] {
                auto *shown = qobject_cast<SettingInfoCard *>(shownChild(view, u"themeModeCard_"_s + enumName(mode)));
                return shown && shown->card()->isSelected();
            }));
        }
    }

    TEST_F(ToolPagesTest, ThemeResetShowsOnlyAwayFromTheDefaults)
    {
        auto *view = show(new ThemeView({ container.get(), global.get() }));
        // isHidden asks about the button itself and not about its ancestors, so the answer does
        // not depend on whether the page around it is on screen.
        const auto resetShown = [&] {
            auto *reset = view->findChild<QWidget *>(u"themeResetButton"_s);
            return reset != nullptr && !reset->isHidden();
        };
        EXPECT_FALSE(resetShown());
        // The same colours in another order: the reset button must appear for a changed order too,
        // not just for a changed set.
        QList<qint64> reordered = *ThemeProps::defaultPrimaryColors();
        std::reverse(reordered.begin(), reordered.end());
        const std::function<void(ThemeProps &)> changes[] = {
            [](ThemeProps &props) { props.primaryColor = 0xFF795548; },
            [reordered](ThemeProps &props) { props.primaryColors = SharedList<qint64>(reordered); },
            [](ThemeProps &props) { props.schemeVariant = SchemeVariant::vibrant; },
        };
        // Every round starts from the defaults again, so each of the three changes has to bring
        // the button up by itself.
        for (const auto &change : changes) {
            setTheme([](ThemeProps &props) { props = ThemeLogic::withColorsReset(props); });
            EXPECT_TRUE(TestWait::until([&] { return !resetShown(); }));
            setTheme(change);
            EXPECT_TRUE(TestWait::until(resetShown));
        }
        // A confirmed reset puts colour, list and variant back, nothing else.
        setTheme([](ThemeProps &props) { props.pureBlack = true; });
        // The host answers yes by default, so the question is confirmed and the task runs through
        // to the reset.
        runTask(view->resetColors());
        EXPECT_TRUE(ThemeLogic::isDefaultColors(theme()));
        EXPECT_TRUE(theme().pureBlack);
        EXPECT_EQ(ui.messages.last().second, texts.resetTip());
    }

    // Walks one page through adding, deleting and choosing a variant. The steps build on each
    // other: the colour appended in the second step is the one deleted in the third, so they
    // cannot be reordered.
    TEST_F(ToolPagesTest, ThemeAddDeleteAndVariant)
    {
        auto *view = show(new ThemeView({ container.get(), global.get() }));
        // The palette opens on the current colour, opaque; a duplicate is refused.
        setTheme([](ThemeProps &props) { props.primaryColor = 0x00795548; });
        // Stays empty if no dialog was built, which the ASSERT below tells apart from a dialog
        // with the wrong colour.
        std::optional<QColor> started;
        ui.dialogAnswer = [&](QWidget *dialog) {
            auto *palette = qobject_cast<ThemePaletteDialog *>(dialog);
            // A dialog of another type gives a default QColor, so the comparison below fails
            // instead of the test crashing on a null pointer.
            started = palette ? palette->color()->value() : QColor();
            // This colour is already in the default list, so the page must answer with the notice
            // and leave the list as it was.
            return QVariant::fromValue(qint64(0xFF03A9F4));
        };
        runTask(view->addColor());
        ASSERT_TRUE(started);
        EXPECT_EQ(started->rgba(), 0xFF795548u);
        EXPECT_EQ(ui.notices, QStringList { texts.existsTip(texts.colorSchemes()) });
        EXPECT_EQ(*theme().primaryColors, *ThemeProps::defaultPrimaryColors());
        // A new colour is appended, not selected.
        ui.dialogAnswer = [](QWidget *) { return QVariant::fromValue(qint64(0xFF112233)); };
        runTask(view->addColor());
        EXPECT_EQ(theme().primaryColors->last(), 0xFF112233);
        // The selection keeps its stored value, zero alpha included; only the palette was shown an
        // opaque version of it.
        EXPECT_EQ(theme().primaryColor, 0x00795548);

        // Delete mode hides the add tile; a declined question keeps everything.
        view->setDeleteMode(0xFF112233);
        ASSERT_TRUE(TestWait::until([&] { return shownChild(view, u"themeColorDeleteButton"_s) != nullptr; }));
        EXPECT_EQ(shownChild(view, u"themeColorAddTile"_s), nullptr);
        // After a no, the colour stays and so does delete mode, which lets the second
        // deleteColor() below work on the same colour. After a yes both are gone.
        ui.answer = false;
        runTask(view->deleteColor());
        EXPECT_TRUE(theme().primaryColors->contains(0xFF112233));
        EXPECT_EQ(view->deleteMode(), 0xFF112233);
        ui.answer = true;
        runTask(view->deleteColor());
        EXPECT_FALSE(theme().primaryColors->contains(0xFF112233));
        EXPECT_EQ(view->deleteMode(), std::nullopt);
        EXPECT_EQ(ui.messages.last().second, texts.deleteTip(texts.colorSchemes()));

        // The variant dialog writes the choice; dismissing changes nothing.
        ui.dialogAnswer = [](QWidget *) { return QVariant(u"fruitSalad"_s); };
        runTask(view->chooseVariant());
        EXPECT_EQ(theme().schemeVariant, SchemeVariant::fruitSalad);
        ui.dialogAnswer = [](QWidget *) { return QVariant(); };
        runTask(view->chooseVariant());
        EXPECT_EQ(theme().schemeVariant, SchemeVariant::fruitSalad);
    }

    // Follows the text scale both ways: from the state to the mask, switch and label, and from the
    // slider back to the state.
    TEST_F(ToolPagesTest, ThemeTextScaleSliderFollowsTheSwitch)
    {
        auto *view = show(new ThemeView({ container.get(), global.get() }));
        auto *mask = view->findChild<DisabledMask *>(u"themeTextScaleMask"_s);
        auto *active = view->findChild<ActivateBox *>(u"themeTextScaleActivate"_s);
        auto *slider = view->findChild<TextScaleSlider *>(u"themeTextScaleSlider"_s);
        auto *percent = view->findChild<QLabel *>(u"themeTextScalePercent"_s);
        ASSERT_TRUE(mask && active && slider && percent);
        EXPECT_TRUE(mask->isMasked());
        EXPECT_FALSE(active->isActive());
        // There is no wait after this: the widgets must have followed by the time the update
        // returns. 1.125 shows as 113%, rounded as in percentLabel.
        setTheme([](ThemeProps &props) { props.textScale = TextScale { true, 1.125 }; });
        EXPECT_FALSE(mask->isMasked());
        EXPECT_TRUE(active->isActive());
        EXPECT_EQ(percent->text(), u"113%"_s);
        // A move that is no drag writes at once; switching off keeps the value.
        slider->setScale(1.4);
        EXPECT_DOUBLE_EQ(theme().textScale.scale, 1.4);
        EXPECT_EQ(percent->text(), u"140%"_s);
        // Only the flag changes here. The scale of 1.4 must survive, so that switching on again
        // brings the user's value back.
        setTheme([](ThemeProps &props) { props.textScale.enable = false; });
        EXPECT_TRUE(mask->isMasked());
        EXPECT_DOUBLE_EQ(theme().textScale.scale, 1.4);
    }

    // --- Hot keys -----------------------------------------------------------

    TEST(HotKeyLogicTest, RecordingTakesTheHeldModifiers)
    {
        HotKeyAction binding;
        binding.action = HotAction::mode;
        // The held set contains the pressed key too. Only modifiers are taken from it, so A
        // becomes the key while Control and Shift become the modifiers.
        const HotKeyAction ctrlShiftA = HotKeyLogic::recorded(binding, keyA, { ctrlLeft, shiftLeft, keyA });
        EXPECT_EQ(ctrlShiftA.key, keyA);
        EXPECT_EQ(ctrlShiftA.modifiers, (KeyboardModifierSet { KeyboardModifier::control, KeyboardModifier::shift }));
        // Left and right Control are one modifier; as the key they differ.
        EXPECT_EQ(HotKeyLogic::recorded(binding, keyA, { ctrlRight, keyA }).modifiers,
            HotKeyLogic::recorded(binding, keyA, { ctrlLeft, keyA }).modifiers);
        // When a modifier is itself the key, it must not be counted as its own modifier as well.
        // That leaves the set empty, which confirm() treats as incomplete.
        const HotKeyAction controlAlone = HotKeyLogic::recorded(binding, ctrlLeft, { ctrlLeft });
        EXPECT_EQ(controlAlone.key, ctrlLeft);
        EXPECT_TRUE(controlAlone.modifiers.isEmpty());
        EXPECT_NE(HotKeyLogic::recorded(binding, ctrlRight, { ctrlRight }).key, controlAlone.key);
        EXPECT_EQ(HotKeyLogic::bindingText(ctrlShiftA), u"CTRL SHIFT+A"_s);
        EXPECT_EQ(HotKeyLogic::bindingText(binding), u"No HotKey"_s);
        EXPECT_EQ(HotKeyLogic::actionMessage(HotAction::mode), u"Switch mode"_s);
        // X11 key codes are the kernel's plus 8.
        EXPECT_EQ(HotKeyLogic::usageFor(37, 0), ctrlLeft);
        EXPECT_EQ(HotKeyLogic::usageFor(105, 0), ctrlRight);
        EXPECT_EQ(HotKeyLogic::usageFor(45, 0), keyK);
        // With no native code the Qt key is used instead.
        EXPECT_EQ(HotKeyLogic::usageFor(0, Qt::Key_A), keyA);
    }

    // confirm() gives one of three outcomes: incomplete, conflict, or the new list to store. It
    // does not change the list it is given, so all the cases here start from the same single
    // binding, Control+A for start.
    TEST(HotKeyLogicTest, ConfirmRefusesIncompleteAndTakenCombinations)
    {
        HotKeyAction start { HotAction::start, keyA, { KeyboardModifier::control } };
        const SharedList<HotKeyAction> stored({ start });
        const auto outcome = [&](HotAction action, std::optional<qint64> key, KeyboardModifierSet modifiers) {
            return HotKeyLogic::confirm(stored, HotKeyAction { action, key, std::move(modifiers) });
        };
        // A binding needs both a key and at least one modifier; each of these two cases lacks one
        // of them.
        EXPECT_TRUE(std::holds_alternative<HotKeyLogic::Incomplete>(outcome(HotAction::mode, keyA, {})));
        EXPECT_TRUE(std::holds_alternative<HotKeyLogic::Incomplete>(
            outcome(HotAction::mode, std::nullopt, { KeyboardModifier::control })));
        EXPECT_TRUE(std::holds_alternative<HotKeyLogic::Conflict>(
            outcome(HotAction::mode, keyA, { KeyboardModifier::control })));
        // The action's own unchanged binding counts as taken too.
        EXPECT_TRUE(std::holds_alternative<HotKeyLogic::Conflict>(
            outcome(HotAction::start, keyA, { KeyboardModifier::control })));
        // The same key with other modifiers is free: appended for a new action…
        const auto appended = outcome(HotAction::mode, keyA, { KeyboardModifier::control, KeyboardModifier::shift });
        ASSERT_TRUE(std::holds_alternative<SharedList<HotKeyAction>>(appended));
        const QList<HotKeyAction> list = *std::get<SharedList<HotKeyAction>>(appended);
        ASSERT_EQ(list.size(), 2);
        EXPECT_EQ(list.at(1).action, HotAction::mode);
        // …and replaced in place for an action that has one.
        const auto replaced = outcome(HotAction::start, keyK, { KeyboardModifier::alt });
        ASSERT_TRUE(std::holds_alternative<SharedList<HotKeyAction>>(replaced));
        EXPECT_EQ(std::get<SharedList<HotKeyAction>>(replaced)->size(), 1);
        EXPECT_EQ(std::get<SharedList<HotKeyAction>>(replaced)->first().key, keyK);
    }

    // Drives the real recorder with key events and checks what reaches the stored bindings. One
    // entry, for the mode action, is stored first; the later steps count on the list staying at
    // that size.
    TEST_F(ToolPagesTest, RecorderRecordsPressedKeysAndRemoveKeepsTheEntry)
    {
        auto *view = show(new HotKeyView({ container.get(), global.get() }));
        const auto press = [](QWidget *target, int qtKey, quint32 scanCode) {
            // The event names no modifiers, so the recorder has to work out what is held from the
            // earlier presses. No release is sent, which is why Control and Shift still count when
            // A arrives.
            QKeyEvent event(QEvent::KeyPress, qtKey, Qt::NoModifier, scanCode, 0, 0);
            QCoreApplication::sendEvent(target, &event);
        };
        // Ctrl, Shift, A pressed in turn; Escape afterwards is a key, not a way out.
        ui.dialogAnswer = [&](QWidget *dialog) {
            auto *recorder = qobject_cast<HotKeyRecorder *>(dialog);
            if (!recorder)
                return QVariant();
            press(recorder, Qt::Key_Control, 37);
            press(recorder, Qt::Key_Shift, 50);
            press(recorder, Qt::Key_A, 38);
            // The result only says which way the dialog ended; the keys come from the events the
            // recorder took in.
            return QVariant(u"confirm"_s);
        };
        runTask(view->record(HotAction::mode));
        const HotKeyAction stored = container->read(getHotKeyActionProvider(HotAction::mode));
        EXPECT_EQ(stored.key, keyA);
        EXPECT_EQ(stored.modifiers, (KeyboardModifierSet { KeyboardModifier::control, KeyboardModifier::shift }));
        auto *row = view->findChild<QWidget *>(u"hotKeyRow_mode"_s);
        ASSERT_NE(row, nullptr);
        // The label is searched for on every poll because the row may be rebuilt when the binding
        // changes.
        EXPECT_TRUE(TestWait::until([&] {
            auto *label = row->findChild<QLabel *>(u"hotKeyBindingText"_s);
            return label && label->isVisible() && label->text() == u"CTRL SHIFT+A"_s;
        }));

        // Control alone: refused, nothing stored.
        ui.dialogAnswer = [&](QWidget *dialog) {
            press(dialog, Qt::Key_Control, 37);
            return QVariant(u"confirm"_s);
        };
        runTask(view->record(HotAction::tun));
        EXPECT_EQ(ui.messages.last().second, texts.inputCorrectHotkey());
        EXPECT_EQ(container->read(hotKeyActionsProvider)->size(), 1);

        // Remove keeps the action's entry, unbound.
        ui.dialogAnswer = [](QWidget *) { return QVariant(u"remove"_s); };
        runTask(view->record(HotAction::mode));
        // An ASSERT, because first() on an empty list would crash the test.
        ASSERT_EQ(container->read(hotKeyActionsProvider)->size(), 1);
        EXPECT_EQ(container->read(hotKeyActionsProvider)->first().action, HotAction::mode);
        EXPECT_EQ(container->read(hotKeyActionsProvider)->first().key, std::nullopt);
        // Dismissing stores nothing.
        ui.dialogAnswer = [](QWidget *) { return QVariant(); };
        runTask(view->record(HotAction::view));
        EXPECT_EQ(container->read(hotKeyActionsProvider)->size(), 1);
    }

    // --- Resources ----------------------------------------------------------

    TEST_F(ToolPagesTest, ResourcesSyncAsksTheCoreAndShowsTheChipAgain)
    {
        QTemporaryDir home;
        QList<UpdateGeoDataParams> requests;
        std::optional<Completer<QString>> pending;
        // Stands in for the core. Each request gets a new completer and waits on its own copy,
        // which is released through `pending`. An empty reply means success; other text is the
        // core's error.
        ResourcesViewServices services { container.get(), global.get(),
            [&](UpdateGeoDataParams params) -> QCoro::Task<QString> {
                requests.append(params);
                pending.emplace();
                const Completer<QString> gate = *pending;
                const QString reply = co_await gate;
                co_return reply;
            },
            home.path(), &clock };
        auto *view = show(new ResourcesView(services));
        auto *mmdb = view->findChild<GeoDataListItem *>(u"geoItem_MMDB"_s);
        ASSERT_NE(mmdb, nullptr);
        auto *fileLine = mmdb->findChild<QLabel *>(u"geoFileLine"_s);
        ASSERT_NE(fileLine, nullptr);
        EXPECT_TRUE(fileLine->text().isEmpty());

        // The task is kept and not awaited yet, because it cannot end before the reply is given.
        // The spinner and the updating flag are checked in between.
        auto syncing = mmdb->sync();
        EXPECT_TRUE(TestWait::until([&] { return pending.has_value(); }));
        ASSERT_EQ(requests.size(), 1);
        EXPECT_EQ(requests.first(), (UpdateGeoDataParams { u"MMDB"_s, u"GEOIP.metadb"_s }));
        EXPECT_TRUE(mmdb->isUpdating());
        EXPECT_TRUE(TestWait::until([&] { return mmdb->findChild<QWidget *>(u"geoSyncSpinner"_s) != nullptr; }));
        // Writes the file the core would have downloaded, before the reply comes, so the item
        // finds it when it reads the file again. 2048 bytes are 2 KB, hence the text starting with
        // 2.
        QFile file(home.filePath(u"GEOIP.metadb"_s));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(2048, 'x'));
        file.close();
        pending->complete(QString());
        runTask(std::move(syncing));
        EXPECT_FALSE(mmdb->isUpdating());
        // Chip and file line are both looked up again, since the spinner took the chip's place
        // during the update.
        EXPECT_TRUE(TestWait::until([&] {
            auto *chip = mmdb->findChild<QWidget *>(u"geoSyncChip"_s);
            auto *line = mmdb->findChild<QLabel *>(u"geoFileLine"_s);
            return chip && chip->isVisible() && line && line->isVisible() && line->text().startsWith(u"2"_s);
        }));
        EXPECT_TRUE(ui.messages.isEmpty());

        // A core error goes through safeRun: logged, shown, chip back.
        pending.reset();
        auto failing = mmdb->sync();
        EXPECT_TRUE(TestWait::until([&] { return pending.has_value(); }));
        pending->complete(u"can't download MMDB: timeout"_s);
        runTask(std::move(failing));
        EXPECT_FALSE(mmdb->isUpdating());
        ASSERT_EQ(ui.messages.size(), 1);
        // The user sees the friendly form of the error while the log keeps the core's own text.
        EXPECT_EQ(ui.messages.first().second, GlobalState::friendlyMessage(u"can't download MMDB: timeout"_s));
        EXPECT_TRUE(logs.last().contains(u"can't download MMDB"_s));
        EXPECT_TRUE(TestWait::until([&] { return mmdb->findChild<QWidget *>(u"geoSyncChip"_s) != nullptr; }));
    }

    // Edits one location three times: with an invalid address, with a custom one, and back to the
    // default. Comparing the whole GeoXUrl each time shows that the other locations are left
    // alone.
    TEST_F(ToolPagesTest, ResourcesEditChangesOnlyItsOwnLocation)
    {
        QTemporaryDir home;
        // The update function is left empty because nothing is synced here.
        ResourcesViewServices services { container.get(), global.get(), {}, home.path(), &clock };
        auto *view = show(new ResourcesView(services));
        auto *asn = view->findChild<GeoDataListItem *>(u"geoItem_ASN"_s);
        ASSERT_NE(asn, nullptr);
        const GeoXUrl before = container->read(patchClashConfigProvider).geoXUrl;

        // At the default, the dialog has no Reset; an empty field keeps it open.
        bool resetShown = true;
        ui.dialogAnswer = [&](QWidget *dialog) {
            auto *form = qobject_cast<UpdateGeoUrlFormDialog *>(dialog);
            resetShown = form->resetButton() != nullptr;
            form->field()->setText(QString());
            form->submit();
            // Submitting the empty field must not close the form. Idle is accepted beside open,
            // for a form that was not opened as an overlay.
            EXPECT_TRUE(form->isOpen() || form->state() == material::Overlay::State::idle);
            // An answer that gets past the form is checked again by the page, which shows a
            // message under the item's name and stores nothing.
            return QVariant(u"not a url"_s);
        };
        runTask(asn->editLocation());
        EXPECT_FALSE(resetShown);
        ASSERT_EQ(ui.messages.size(), 1);
        EXPECT_EQ(ui.messages.first(), std::pair(u"ASN"_s, u"Invalid url"_s));
        EXPECT_EQ(container->read(patchClashConfigProvider).geoXUrl, before);

        // An ftp address is accepted, so the check is not limited to web addresses.
        ui.dialogAnswer = [](QWidget *) { return QVariant(u"ftp://mirror.example/asn.mmdb"_s); };
        runTask(asn->editLocation());
        GeoXUrl expected = before;
        expected.asn = u"ftp://mirror.example/asn.mmdb"_s;
        EXPECT_EQ(container->read(patchClashConfigProvider).geoXUrl, expected);

        // Away from the default, Reset shows and restores it.
        ui.dialogAnswer = [&](QWidget *dialog) {
            auto *form = qobject_cast<UpdateGeoUrlFormDialog *>(dialog);
            resetShown = form->resetButton() != nullptr;
            return QVariant(GeoXUrl {}.asn);
        };
        runTask(asn->editLocation());
        EXPECT_TRUE(resetShown);
        EXPECT_EQ(container->read(patchClashConfigProvider).geoXUrl, before);
        // Still just the message about the invalid address; the two valid edits say nothing.
        EXPECT_EQ(ui.messages.size(), 1);
    }

    // --- About and developer ---------------------------------------------------

    TEST(DeveloperModeDetectorTest, FiveQuickTapsEnter)
    {
        FakeClock clock;
        int entered = 0;
        DeveloperModeDetector detector(clock, [&] { ++entered; });
        for (int i = 0; i < 4; ++i) {
            detector.handleTap();
            clock.advance(900ms);
        }
        clock.advance(300ms); // 1.2 s after the fourth tap
        detector.handleTap();
        EXPECT_EQ(entered, 0);
        for (int i = 0; i < 4; ++i) {
            clock.advance(200ms);
            detector.handleTap();
        }
        EXPECT_EQ(entered, 1);
        for (int i = 0; i < 10; ++i) {
            clock.advance(100ms);
            detector.handleTap();
        }
        EXPECT_EQ(entered, 3);
    }

    TEST_F(ToolPagesTest, AboutTaglineLinksAndDeveloperMode)
    {
        QList<QUrl> opened;
        AboutViewServices services;
        services.container = container.get();
        services.global = global.get();
        services.clock = &clock;
        // Only the tagline is replaced; every other key gets its fallback, so the remaining texts
        // are the page's own.
        services.remoteText = [](const QString &key, const QString &fallback) {
            return key == u"mvAboutTagline"_s ? u"Pushed tagline"_s : fallback;
        };
        services.telegramUrl = [] { return u"https://t.me/example"_s; };
        services.officialSiteUrl = [] { return u"https://melvora.example/"_s; };
        services.links.sourceRepository = QUrl(u"https://melvora.example/source"_s);
        services.openLink = [&](const QUrl &url) { opened.append(url); };
        auto *view = show(new AboutView(services));
        EXPECT_EQ(view->findChild<QLabel *>(u"aboutTagline"_s)->text(), u"Pushed tagline"_s);
        EXPECT_EQ(view->findChild<QLabel *>(u"aboutVersion"_s)->text(), u"1.4.0"_s);
        // The order of the names is the order of the addresses expected below.
        for (const QString &name : { u"aboutTelegramItem"_s, u"aboutWebsiteItem"_s, u"aboutOpenSourceItem"_s })
            clickOn(view->findChild<QWidget *>(name));
        EXPECT_EQ(opened,
            (QList<QUrl> { QUrl(u"https://t.me/example"_s), QUrl(u"https://melvora.example/"_s),
                QUrl(u"https://melvora.example/source"_s) }));

        auto *header = view->findChild<QWidget *>(u"aboutHeader"_s);
        // The clock does not move between these clicks, so they count as quick taps whatever time
        // the test itself takes.
        for (int i = 0; i < 5; ++i)
            QTest::mouseClick(header, Qt::LeftButton);
        EXPECT_TRUE(container->read(appSettingProvider).developerMode);
        EXPECT_EQ(ui.notices, QStringList { texts.developerModeEnableTip() });
    }

    // The site is given with and without a slash at the end; both must lead to the same links,
    // with no doubled slash.
    TEST(AboutLinksTest, WithoutBuildValuesTheLinksSitUnderTheServicesSite)
    {
        for (const QString &site : { u"https://melvora.example"_s, u"https://melvora.example/"_s }) {
            const AboutLinks links = AboutLinks::fromBuild(site);
            EXPECT_EQ(links.avatarPage, QUrl(u"https://melvora.example/avatars"_s)) << site.toStdString();
            EXPECT_EQ(links.sourceRepository, QUrl(u"https://melvora.example/source"_s)) << site.toStdString();
            EXPECT_TRUE(links.avatarCredit.endsWith(u"CC BY 4.0"_s)) << links.avatarCredit.toStdString();
        }
    }

    // Adding the test logs must reach listeners as one change and not as one per entry, and the
    // list must stay within its limit.
    TEST_F(ToolPagesTest, DeveloperLogsTestIsOneBoundedUpdate)
    {
        container->notifier(logsProvider).setValue(BoundedList<Log>(500));
        container->notifier(logsProvider).add(Log::app(u"before"_s, clock));
        int updates = 0;
        // Listening starts after the first log was added, so that one is not counted.
        const StateSubscription counting
            = container->listen(logsProvider, window.get(), [&](const auto &) { ++updates; });
        DeveloperViewServices services { container.get(), global.get(), &clock, {}, {} };
        auto *view = show(new DeveloperView(services));
        view->addTestLogs();
        EXPECT_EQ(updates, 1);
        const BoundedList<Log> stored = container->read(logsProvider);
        // Entries 500 to 999 are left: the newest 500 stay, and older ones, the log from before
        // included, are pushed out.
        ASSERT_EQ(stored.size(), 500);
        EXPECT_TRUE(stored.at(0).payload.startsWith(u"[500]"_s));
        EXPECT_TRUE(stored.last().payload.startsWith(u"[999]"_s));
        // The prefix "[999]" has five characters; the rest is the random text, which must be 20 to
        // 200 long.
        const qsizetype random = stored.last().payload.size() - 5;
        EXPECT_GE(random, 20);
        EXPECT_LE(random, 200);
    }

    // Nothing may be cleared without a clear yes. The second half checks the developer mode switch
    // on the same page.
    TEST_F(ToolPagesTest, DeveloperClearDataAsksFirst)
    {
        int cleared = 0;
        DeveloperViewServices services { container.get(), global.get(), &clock,
            [&]() -> QCoro::Task<tl::expected<void, QString>> {
                ++cleared;
                co_return tl::expected<void, QString> {};
            },
            {} };
        auto *view = show(new DeveloperView(services));
        // A dismissed question and a no are different values to the caller, and both must leave
        // the data alone.
        for (const std::optional<bool> answer : { std::optional<bool>(), std::optional<bool>(false) }) {
            ui.answer = answer;
            runTask(view->clearData());
            EXPECT_EQ(cleared, 0);
        }
        EXPECT_EQ(ui.messages.last().second, texts.confirmClearAllData());
        ui.answer = true;
        runTask(view->clearData());
        EXPECT_EQ(cleared, 1);
        // Switching developer mode off leaves the page where it is.
        container->notifier(appSettingProvider).update([](AppSettingProps props) {
            props.developerMode = true;
            return props;
        });
        ASSERT_TRUE(TestWait::until([&] { return shownChild(view, u"developerModeSwitchItem"_s) != nullptr; }));
        // The update above turned developer mode on, so this click turns it off.
        clickOn(shownChild(view, u"developerModeSwitchItem"_s));
        EXPECT_FALSE(container->read(appSettingProvider).developerMode);
        EXPECT_TRUE(view->isVisible());
    }
}
