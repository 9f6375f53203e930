/*
 * Drives the controls with synthetic mouse and key events and checks what they report back: signal
 * counts, size hints, state getters and, for the card, one rendered pixel. Most cases create a
 * control, hand it to place(), which parents it to the fixture's window and shows it, and then act
 * on it. State that changes within the event is compared right away, while animated values and
 * focus changes are polled through TestWait::until. The closing parameterised case builds its own
 * push buttons and checks how the kind of the last input decides whether a focus ring shows.
 */
#include "WidgetTestSupport.h"

#include "controls/Button.h"
#include "controls/Card.h"
#include "controls/CheckBox.h"
#include "controls/Chip.h"
#include "controls/Ink.h"
#include "controls/ListTile.h"
#include "controls/ProgressIndicator.h"
#include "controls/RadioButton.h"
#include "controls/SegmentedButton.h"
#include "controls/Switch.h"
#include "controls/TextField.h"

#include "Wait.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyle>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace material;

namespace
{
    class ControlsTest : public WidgetTestSupport::WindowTest
    {
    protected:
        // Parenting to the fixture's window hands over ownership, so the tests never delete what
        // they place. Changing the parent hides a widget, hence show() comes last. The size hint
        // is applied once: a test that changes the content afterwards and relies on the geometry
        // has to resize again, as the segmented button case does.
        template <typename W> W *place(W *widget, QPoint at = { 10, 10 })
        {
            widget->setParent(window.get());
            widget->move(at);
            widget->resize(widget->sizeHint());
            widget->show();
            return widget;
        }
    };

    TEST_F(ControlsTest, buttonsFitTheirLabelAndDensityShrinksThem)
    {
        auto *button = place(new Button(u"Elevated"_s, ButtonVariant::elevated));
        const QFontMetricsF metrics(button->font());
        // The hint must hold the whole label plus 48 px. The advance is fractional: a label of
        // 60.4 px needs 108.4, so an integer hint passes from 109 upwards.
        EXPECT_GE(button->sizeHint().width(), metrics.horizontalAdvance(u"Elevated"_s) + 48);
        auto *dense = place(new Button(u"Dense"_s, ButtonVariant::filled));
        const int normal = dense->sizeHint().height();
        dense->setDensity(-2);
        EXPECT_EQ(dense->sizeHint().height(), normal - 8);
        // An out-of-range density is clamped, not refused: -9 reads back as -3, whereas a refused
        // call would have left the -2 set before.
        dense->setDensity(-9);
        EXPECT_EQ(dense->density(), -3);
        QSignalSpy clicked(button, &QAbstractButton::clicked);
        // Both buttons sit at the default position, so the dense one covers this one.
        // QTest::mouseClick delivers its events straight to the given widget, so the click arrives
        // all the same.
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_EQ(clicked.count(), 1);
    }

    TEST_F(ControlsTest, switchFollowsItsCheckedState)
    {
        auto *toggle = place(new Switch);
        QSignalSpy toggled(toggle, &QAbstractButton::toggled);
        QTest::mouseClick(toggle, Qt::LeftButton);
        EXPECT_TRUE(toggle->isChecked());
        // The checked state flips within the click, but the handle travels there over time.
        // Waiting for exactly 1.0 lets the key press below start from a settled handle.
        ASSERT_TRUE(TestWait::until([&] { return toggle->handlePosition() == 1.0; }));
        QTest::keyClick(toggle, Qt::Key_Space);
        EXPECT_FALSE(toggle->isChecked());
        ASSERT_TRUE(TestWait::until([&] { return toggle->handlePosition() == 0.0; }));
        // One toggle from the click and one from Space; a higher count would mean that an input
        // was handled twice.
        EXPECT_EQ(toggled.count(), 2);
    }

    TEST_F(ControlsTest, checkBoxAndRadioButtonKeepQtBehaviour)
    {
        auto *box = place(new CheckBox(u"Remember me"_s));
        box->setTristate(true);
        // The label is part of the target.
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(box->width() - 5, box->height() / 2));
        // A tristate box steps from unchecked (0) through partially checked (1) to checked (2), so
        // two clicks are needed to reach Checked.
        EXPECT_EQ(box->checkState(), Qt::PartiallyChecked);
        QTest::mouseClick(box, Qt::LeftButton);
        EXPECT_EQ(box->checkState(), Qt::Checked);

        // Radio buttons exclude their siblings under the same parent, so the pair gets a container
        // of its own. Clicking b is what unchecks a.
        auto *group = new QWidget(window.get());
        auto *a = new RadioButton(u"Rule"_s, group);
        auto *b = new RadioButton(u"Global"_s, group);
        b->move(0, 50);
        group->resize(200, 100);
        group->move(10, 100);
        group->show();
        a->resize(a->sizeHint());
        b->resize(b->sizeHint());
        QTest::mouseClick(a, Qt::LeftButton);
        QTest::mouseClick(b, Qt::LeftButton);
        EXPECT_FALSE(a->isChecked());
        EXPECT_TRUE(b->isChecked());
    }

    TEST_F(ControlsTest, inputChipSeparatesBodyAndRemoveCross)
    {
        auto *chip = place(new Chip(u"google.com"_s, ChipVariant::input));
        EXPECT_TRUE(chip->isRemovable());
        QSignalSpy clicked(chip, &QAbstractButton::clicked);
        QSignalSpy removed(chip, &Chip::removeRequested);
        // 14 px from the right edge lands on the cross, and 20 px from the left edge, further
        // down, lands on the body. Each click checks both counters, so a press that triggered both
        // signals would fail.
        QTest::mouseClick(chip, Qt::LeftButton, {}, QPoint(chip->width() - 14, chip->height() / 2));
        EXPECT_EQ(removed.count(), 1);
        EXPECT_EQ(clicked.count(), 0);
        QTest::mouseClick(chip, Qt::LeftButton, {}, QPoint(20, chip->height() / 2));
        EXPECT_EQ(clicked.count(), 1);
        EXPECT_EQ(removed.count(), 1);
        // Delete makes the same request as the cross and raises the count from 1 to 2. The signal
        // only asks: the chip stays alive and usable after each request.
        QTest::keyClick(chip, Qt::Key_Delete);
        EXPECT_EQ(removed.count(), 2);

        auto *filter = place(new Chip(u"Latency"_s, ChipVariant::filter), { 10, 60 });
        // Taken while unchecked, since the size hint is expected to change with the checked state.
        const int narrow = filter->sizeHint().width();
        QTest::mouseClick(filter, Qt::LeftButton);
        EXPECT_TRUE(filter->isChecked());
        EXPECT_GT(filter->sizeHint().width(), narrow) << "the check widens a selected filter chip";
    }

    TEST_F(ControlsTest, segmentedButtonKeepsItsSelectionRules)
    {
        auto *single = place(new SegmentedButton);
        single->addSegment(u"Rule"_s);
        single->addSegment(u"Global"_s);
        single->addSegment(u"Direct"_s);
        single->resize(single->sizeHint());
        // The first segment is selected without any setSelected() call, because single select may
        // not be left without a selection. The spy is created after this, so the initial selection
        // is not counted.
        EXPECT_EQ(single->selectedIndexes(), QList<int>({ 0 }));
        QSignalSpy changed(single, &SegmentedButton::selectionChanged);
        single->setSelected(0, false);
        EXPECT_EQ(single->selectedIndex(), 0) << "single select needs one selection";
        single->setSelected(2, true);
        EXPECT_EQ(single->selectedIndexes(), QList<int>({ 2 }));
        // Indexes outside 0 to 2 are ignored. Of the four calls since the spy was created, only
        // the move from 0 to 2 changes anything, hence a single signal: the refused deselection is
        // silent too.
        single->setSelected(7, true);
        single->setSelected(-1, true);
        EXPECT_EQ(single->selectedIndexes(), QList<int>({ 2 }));
        EXPECT_EQ(changed.count(), 1);

        auto *multi = place(new SegmentedButton, { 10, 80 });
        // Set while there are no segments yet, so that the first one added is not preselected as
        // it was above.
        multi->setMultiSelect(true);
        multi->addSegment(u"TCP"_s);
        multi->addSegment(u"UDP"_s);
        EXPECT_TRUE(multi->selectedIndexes().isEmpty());
        multi->setSelected(0, true);
        multi->setSelected(1, true);
        EXPECT_EQ(multi->selectedIndexes(), QList<int>({ 0, 1 }));
        // Leaving multi select has to restore the rule of one selection: of { 0, 1 } the first
        // index is kept.
        multi->setMultiSelect(false);
        EXPECT_EQ(multi->selectedIndexes(), QList<int>({ 0 }));
    }

    TEST_F(ControlsTest, textFieldFloatsItsLabelAndShowsErrors)
    {
        auto *field = place(new TextField(u"Profile name"_s));
        field->resize(280, field->sizeHint().height());
        // 0.0 is the label at rest in an empty, unfocused field and 1.0 the label fully floated;
        // focus alone starts the move, without any text.
        EXPECT_EQ(field->labelProgress(), 0.0);
        field->lineEdit()->setFocus();
        ASSERT_TRUE(TestWait::until([&] { return field->labelProgress() == 1.0; }));
        const int plainHeight = field->sizeHint().height();
        field->setErrorText(u"Required"_s);
        EXPECT_TRUE(field->hasError());
        EXPECT_GT(field->sizeHint().height(), plainHeight);

        QSignalSpy submitted(field, &TextField::submitted);
        QTest::keyClicks(field->lineEdit(), u"Home"_s);
        QTest::keyClick(field->lineEdit(), Qt::Key_Return);
        EXPECT_EQ(field->text(), u"Home"_s);
        EXPECT_EQ(submitted.count(), 1);

        auto *password = place(new TextField(u"Password"_s), { 10, 120 });
        password->setPasswordMode(true);
        EXPECT_TRUE(password->isPasswordHidden());
        // The button is internal to the field and is reached by its object name, so renaming it
        // there makes this lookup return null.
        auto *toggle = password->findChild<QAbstractButton *>(u"textFieldTrailingButton"_s);
        ASSERT_TRUE(toggle);
        QTest::mouseClick(toggle, Qt::LeftButton);
        EXPECT_FALSE(password->isPasswordHidden());
    }

    TEST_F(ControlsTest, multiLineTextFieldGrowsWithinItsLineRange)
    {
        auto *field = place(new TextField(u"Note"_s));
        field->resize(280, field->sizeHint().height());
        // The baseline for the end of the test, where going back to one line must restore exactly
        // this height.
        const int oneLine = field->sizeHint().height();
        field->setText(u"kept"_s);
        field->setLineRange(2, 4);
        ASSERT_TRUE(field->isMultiLine());
        ASSERT_TRUE(field->plainTextEdit());
        EXPECT_EQ(field->input(), field->plainTextEdit());
        EXPECT_EQ(field->text(), u"kept"_s); // the value moves to the multi-line input
        EXPECT_EQ(field->visibleLines(), 2); // the minimum even for one line of text
        // The field draws the one outline; its multi-line input is bare, as a
        // free-standing text edit is not.
        EXPECT_EQ(field->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, field->plainTextEdit()), 0);
        QPlainTextEdit standalone;
        // The counterpart to the zero above: the same style gives a text edit outside a field a
        // frame, so the zero is specific to the field's input.
        EXPECT_GT(field->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, &standalone), 0);
        const int twoLines = field->sizeHint().height();
        EXPECT_GT(twoLines, oneLine);

        // Enter inserts a newline; the field grows a line per line of text up to the maximum.
        QSignalSpy submitted(field, &TextField::submitted);
        QSignalSpy edited(field, &TextField::textEdited);
        field->plainTextEdit()->setFocus();
        // Without this the typed lines could land in front of "kept". Each of the five rounds
        // appends a newline and an x, which makes six lines in all.
        field->plainTextEdit()->moveCursor(QTextCursor::End);
        for (int i = 0; i < 5; ++i) {
            QTest::keyClick(field->plainTextEdit(), Qt::Key_Return);
            QTest::keyClicks(field->plainTextEdit(), u"x"_s);
        }
        EXPECT_EQ(submitted.count(), 0);
        EXPECT_GT(edited.count(), 0);
        EXPECT_EQ(field->text(), u"kept\nx\nx\nx\nx\nx"_s);
        // Six lines of text, but the range 2 to 4 caps the visible ones at 4; the rest is reached
        // by scrolling.
        EXPECT_EQ(field->visibleLines(), 4);
        const int fourLines = field->sizeHint().height();
        EXPECT_GT(fourLines, twoLines);
        // With several lines plain Return belongs to the text, so submitting moves to Ctrl+Return,
        // which must leave the text as it was.
        QTest::keyClick(field->plainTextEdit(), Qt::Key_Return, Qt::ControlModifier);
        EXPECT_EQ(submitted.count(), 1);
        EXPECT_EQ(field->text(), u"kept\nx\nx\nx\nx\nx"_s);

        // Round trip through setText, and shrinking back to the minimum.
        const QString value = u"first\n\nthird"_s;
        field->setText(value);
        EXPECT_EQ(field->text(), value);
        // The empty middle line counts as well: three lines, within the range of 2 to 4.
        EXPECT_EQ(field->visibleLines(), 3);
        field->setText(QString());
        EXPECT_EQ(field->visibleLines(), 2);
        EXPECT_EQ(field->sizeHint().height(), twoLines);

        // A long single line wraps and counts as several lines.
        field->resize(280, field->sizeHint().height());
        // The text has no spaces, so it can only wrap inside the word. The count is polled until
        // it reaches the maximum of 4.
        field->setText(QString(200, u'w'));
        ASSERT_TRUE(TestWait::until([&] { return field->visibleLines() == 4; }));

        // The length limit holds in multi-line mode too, newlines included.
        field->setMaxLength(5);
        EXPECT_EQ(field->text(), QString(5, u'w'));
        field->setText(u"a\nb\ncdef"_s);
        EXPECT_EQ(field->text(), u"a\nb\nc"_s);

        // Back to one line: line breaks become spaces.
        field->setMaxLength(32767);
        field->setLineRange(1, 1);
        EXPECT_FALSE(field->isMultiLine());
        EXPECT_EQ(field->text(), u"a b c"_s);
        EXPECT_EQ(field->sizeHint().height(), oneLine);
    }

    TEST_F(ControlsTest, progressValuesAreClampedAndAnimationRunsOnlyWhenShown)
    {
        auto *linear = place(new LinearProgressIndicator);
        linear->setValue(-1);
        EXPECT_EQ(linear->value(), 0.0);
        linear->setValue(2);
        EXPECT_EQ(linear->value(), 1.0);
        // NaN fails every comparison and would slip through a plain std::clamp. The value was 1.0
        // just before, so reading 0.0 shows that NaN is turned into 0 and not merely ignored.
        linear->setValue(std::nan(""));
        EXPECT_EQ(linear->value(), 0.0);
        linear->setIndeterminate(true);
        EXPECT_TRUE(linear->isAnimating());
        // Hiding pauses the animation without clearing the indeterminate mode, which is why show()
        // alone starts it again.
        linear->hide();
        EXPECT_FALSE(linear->isAnimating());
        linear->show();
        EXPECT_TRUE(linear->isAnimating());
        linear->setIndeterminate(false);
        EXPECT_FALSE(linear->isAnimating());
    }

    TEST_F(ControlsTest, listTileHeightsAndItsTrailingControl)
    {
        auto *one = place(new ListTile(u"TUN"_s));
        auto *two = place(new ListTile(u"Logs"_s, u"Everything the core said"_s), { 10, 70 });
        auto *three = place(new ListTile(u"Logs"_s, u"Everything"_s), { 10, 150 });
        // This tile's supporting text is shorter than the second one's, yet it must be taller: the
        // height follows the number of lines set here, not the length of the text.
        three->setSupportingLines(2);
        EXPECT_EQ(one->sizeHint().height(), 56);
        EXPECT_EQ(two->sizeHint().height(), 72);
        EXPECT_EQ(three->sizeHint().height(), 88);

        auto *toggle = new Switch;
        one->setTrailingWidget(toggle);
        one->resize(300, one->sizeHint().height());
        QSignalSpy tileClicked(one, &QAbstractButton::clicked);
        QTest::mouseClick(toggle, Qt::LeftButton);
        EXPECT_TRUE(toggle->isChecked());
        // An ignored mouse event would travel on to the parent widget, so zero clicks on the tile
        // shows that the switch keeps the event to itself.
        EXPECT_EQ(tileClicked.count(), 0);
        QTest::mouseClick(one, Qt::LeftButton, {}, QPoint(30, 20));
        EXPECT_EQ(tileClicked.count(), 1);
        one->setClickable(false);
        QTest::mouseClick(one, Qt::LeftButton, {}, QPoint(30, 20));
        EXPECT_EQ(tileClicked.count(), 1);
    }

    TEST_F(ControlsTest, cardClicksAndAsksItsStyleResolver)
    {
        auto *card = place(new Card(CardVariant::outlined));
        card->resize(200, 100);
        QSignalSpy clicked(card, &Card::clicked);
        QTest::mouseClick(card, Qt::LeftButton);
        EXPECT_EQ(clicked.count(), 0) << "not clickable by default";
        card->setClickable(true);
        QTest::mouseClick(card, Qt::LeftButton);
        QTest::keyClick(card, Qt::Key_Space);
        // One click from the mouse and one from Space; the click made before setClickable(true)
        // has left no trace.
        EXPECT_EQ(clicked.count(), 2);

        // The card outlives this scope (the fixture's window owns it) and asks
        // its resolver whenever its state changes.
        auto seen = std::make_shared<QList<CardState>>();
        card->setStyleResolver([seen](const CardState &state) {
            seen->append(state);
            // The border makes the state readable from outside: blue while interacting,
            // transparent otherwise. The red fill is constant, so a grabbed pixel can confirm that
            // the resolver's style is really painted.
            return CardStyle { Qt::red, state.interacting() ? QColor(Qt::blue) : QColor(Qt::transparent), 1, 0, {} };
        });
        card->setSelected(true);
        // Being selected reaches the resolver but does not count as interacting, so the border
        // stays transparent.
        EXPECT_EQ(card->currentStyle().border, QColor(Qt::transparent));
        EXPECT_TRUE(seen->last().selected);
        QEvent enter(QEvent::Enter);
        // sendEvent() returns after the card has handled the event, so the hover can be read at
        // once, wherever the real pointer is.
        QCoreApplication::sendEvent(card, &enter);
        EXPECT_TRUE(card->state().hovered);
        EXPECT_EQ(card->currentStyle().border, QColor(Qt::blue));
        // The middle of the 200 by 100 card, well away from its border.
        EXPECT_EQ(card->grab().toImage().pixelColor(100, 50), QColor(Qt::red));
    }

    // Qt hands the focus on "by Tab" when the focused widget hides; only a
    // keyboard user gets the ring for it.
    struct HandedFocusCase
    {
        // Becomes the suffix of the test's name, where GoogleTest accepts only letters, digits and
        // underscores.
        const char *name;
        bool lastInputFromKeyboard;
        bool ringShown;
    };

    class HandedFocusTest : public WidgetTestSupport::WindowTest, public ::testing::WithParamInterface<HandedFocusCase>
    {
    };

    TEST_P(HandedFocusTest, ringOnlyAfterKeyboardInput)
    {
        auto *first = new QPushButton(u"First"_s, window.get());
        auto *second = new QPushButton(u"Second"_s, window.get());
        second->move(0, 60);
        auto *secondInk = new Ink(second);
        new Ink(first);
        first->show();
        second->show();
        // Shift types nothing and moves no focus, so it serves purely as keyboard input. Either
        // input has to come before the focus moves, as it is the last input that decides.
        if (GetParam().lastInputFromKeyboard)
            QTest::keyClick(window.get(), Qt::Key_Shift);
        else
            QTest::mouseClick(first, Qt::LeftButton);
        // The neutral reason keeps this step from counting as keyboard focus. The wait matters
        // because hide() passes the focus on only if the widget holds it.
        first->setFocus(Qt::OtherFocusReason);
        ASSERT_TRUE(TestWait::until([&] { return first->hasFocus(); }));
        first->hide();
        ASSERT_TRUE(TestWait::until([&] { return second->hasFocus(); }));
        EXPECT_EQ(secondInk->hasVisibleFocus(), GetParam().ringShown);
    }

    INSTANTIATE_TEST_SUITE_P(Inputs, HandedFocusTest,
        ::testing::Values(HandedFocusCase { "afterAClick", false, false }, HandedFocusCase { "afterAKey", true, true }),
        [](const auto &caseInfo) { return std::string(caseInfo.param.name); });
}
