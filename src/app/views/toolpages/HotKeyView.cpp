/*
 * Lists the client's hot key actions with their bindings and records new key combinations for
 * them. A tap on a row starts a coroutine that opens the recorder dialog, which grabs the
 * keyboard, turns key events into HID usages and writes the combination into a result shared with
 * the coroutine. When the dialog closes, its closing text decides whether the binding is removed,
 * checked and stored, or left alone. The new list goes into the state container, whose listeners
 * rebuild the rows.
 */
#include "views/toolpages/HotKeyView.h"

#include <QGuiApplication>
#include <QHash>
#include <QKeyEvent>
#include <QVBoxLayout>

#include "actions/GlobalState.h"
#include "controls/Button.h"
#include "controls/TextLabel.h"
#include "l10n/AppLocalizations.h"
#include "l10n/Messages.h"
#include "manager/KeyboardKeys.h"
#include "providers/ConnectionState.h"
#include "providers/SettingsState.h"
#include "views/toolpages/ToolPageLayout.h"
#include "widgets/CommonCard.h"
#include "widgets/GuardedSlot.h"
#include "widgets/LayoutClear.h"
#include "widgets/ScrollColumn.h"
#include "widgets/SettingRow.h"
#include "widgets/WrapLayout.h"

using namespace Qt::StringLiterals;

namespace
{
    // The HID usage page for keyboards, placed in the upper 16 bits. Joined with a key's usage it
    // gives the full code: A is 0x04, hence 0x70004.
    constexpr qint64 keyboardPage = 0x70000;

    /// Linux input key codes (X11 key code minus 8) to HID keyboard usages.
    QHash<quint32, qint64> buildEvdevUsages()
    {
        QHash<quint32, qint64> usages;
        const auto add = [&](quint32 evdev, qint64 hid) { usages.insert(evdev, keyboardPage | hid); };
        add(1, 0x29); // Escape
        // Both numberings run on from 1 to 9: code 2 gives 0x1E and code 10 gives 0x26. The 0 key
        // follows 9 in both, so it comes next as 11 and 0x27.
        for (quint32 i = 0; i < 9; ++i)
            add(2 + i, 0x1E + i); // 1 … 9
        add(11, 0x27); // 0
        add(12, 0x2D);
        add(13, 0x2E);
        add(14, 0x2A); // Backspace
        add(15, 0x2B); // Tab
        // Linux numbers letters by their place on the keyboard, HID by the alphabet, so each row
        // needs its own start and the usage comes from the letter. Q is code 16 and the letter at
        // offset 16 from A, which gives 0x04 + 16 = 0x14. The inner loop ends at the string's
        // closing zero.
        const char *rows[] = { "QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM" };
        const quint32 starts[] = { 16, 30, 44 };
        for (int row = 0; row < 3; ++row) {
            for (quint32 i = 0; rows[row][i] != 0; ++i)
                add(starts[row] + i, 0x04 + (rows[row][i] - 'A'));
        }
        add(26, 0x2F);
        add(27, 0x30);
        add(28, 0x28); // Enter
        add(29, 0xE0); // left Control
        add(39, 0x33);
        add(40, 0x34);
        add(41, 0x35);
        add(42, 0xE1); // left Shift
        add(43, 0x31);
        add(51, 0x36);
        add(52, 0x37);
        add(53, 0x38);
        add(54, 0xE5); // right Shift
        add(56, 0xE2); // left Alt
        add(57, 0x2C); // Space
        add(58, 0x39); // Caps Lock
        // Codes 59 to 68 cover F1 to F10. F11 and F12 lie apart at 87 and 88, though their usages
        // 0x44 and 0x45 carry straight on.
        for (quint32 i = 0; i < 10; ++i)
            add(59 + i, 0x3A + i); // F1 … F10
        add(87, 0x44);
        add(88, 0x45);
        add(97, 0xE4); // right Control
        add(100, 0xE6); // right Alt
        add(102, 0x4A); // Home
        add(103, 0x52); // Up
        add(104, 0x4B); // Page Up
        add(105, 0x50); // Left
        add(106, 0x4F); // Right
        add(107, 0x4D); // End
        add(108, 0x51); // Down
        add(109, 0x4E); // Page Down
        add(110, 0x49); // Insert
        add(111, 0x4C); // Delete
        add(125, 0xE3); // left Meta
        add(126, 0xE7); // right Meta
        return usages;
    }

    // The fallback for keys without a known scan code. A Qt key names the symbol and not the
    // physical place, so the result follows the keyboard layout. Keys outside the table give no
    // usage and can't be recorded this way.
    std::optional<qint64> usageForQtKey(int key)
    {
        // Letters, digits and function keys are each in sequence in Qt and in HID, so the offset
        // carries over: Key_C is 2 after Key_A and gives 0x70006.
        if (key >= Qt::Key_A && key <= Qt::Key_Z)
            return keyboardPage | (0x04 + (key - Qt::Key_A));
        if (key >= Qt::Key_1 && key <= Qt::Key_9)
            return keyboardPage | (0x1E + (key - Qt::Key_1));
        if (key >= Qt::Key_F1 && key <= Qt::Key_F12)
            return keyboardPage | (0x3A + (key - Qt::Key_F1));
        switch (key) {
        // Stands apart from the digit range because Qt puts 0 before 1, while HID puts it after 9.
        case Qt::Key_0:
            return keyboardPage | 0x27;
        case Qt::Key_Escape:
            return keyboardPage | 0x29;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return keyboardPage | 0x28;
        case Qt::Key_Space:
            return keyboardPage | 0x2C;
        case Qt::Key_Tab:
            return keyboardPage | 0x2B;
        // A Qt key doesn't tell left from right, so this and the other modifiers below map to the
        // left key's usage.
        case Qt::Key_Control:
            return keyboardPage | 0xE0;
        case Qt::Key_Shift:
            return keyboardPage | 0xE1;
        case Qt::Key_Alt:
            return keyboardPage | 0xE2;
        case Qt::Key_Meta:
            return keyboardPage | 0xE3;
        case Qt::Key_CapsLock:
            return keyboardPage | 0x39;
        default:
            return std::nullopt;
        }
    }

    // Names a modifier after the first of its physical keys. An empty key list would give code 0
    // through value(0) and not an invalid access.
    QString modifierLabel(KeyboardModifier modifier)
    {
        return KeyboardKeys::label(physicalKeyCodes(modifier).value(0));
    }

    QWidget *keyboardKeyBox(const QString &label)
    {
        auto *text = new material::TextLabel(label, material::TextStyle::titleMedium);
        text->setAlignment(Qt::AlignCenter);
        CommonCardOptions options;
        options.type = CommonCardType::filled;
        options.padding = QMarginsF(12, 8, 12, 8);
        auto *card = new CommonCard(text, options);
        card->setObjectName(u"keyboardKeyBox"_s);
        return card;
    }
}

namespace HotKeyLogic
{
    // Tries the physical key first and falls back to the Qt key. X11 code 24 becomes Linux code
    // 16, the Q key, and gives 0x70014 whatever letter the layout puts there. The table is built
    // on the first call and kept.
    std::optional<qint64> usageFor(quint32 nativeScanCode, int qtKey)
    {
        static const QHash<quint32, qint64> evdev = buildEvdevUsages();
        // X11 key codes are the kernel's key codes plus 8.
        if (nativeScanCode > 8) {
            // The check for more than 8 above keeps this unsigned subtraction from wrapping, and
            // sends a missing scan code of 0 to the Qt key.
            const auto found = evdev.constFind(nativeScanCode - 8);
            if (found != evdev.constEnd())
                return *found;
        }
        return usageForQtKey(qtKey);
    }

    QString actionMessage(HotAction action)
    {
        const AppLocalizations texts = AppLocalizations::current();
        switch (action) {
        case HotAction::start:
            return texts.action_start();
        case HotAction::view:
            return texts.action_view();
        case HotAction::mode:
            return texts.action_mode();
        case HotAction::proxy:
            return texts.action_proxy();
        case HotAction::tun:
            return texts.action_tun();
        }
        // Reached only by a value outside the cases above; the switch has no default.
        return enumName(action);
    }

    // Modifier labels are joined by spaces and one plus sign precedes the key, so two modifiers
    // and a key read as "Ctrl Shift+A" if those are their labels. A key without modifiers stands
    // alone.
    QString bindingText(const HotKeyAction &binding)
    {
        if (!binding.key)
            return AppLocalizations::current().noHotKey();
        QString text;
        if (!binding.modifiers.isEmpty()) {
            QStringList labels;
            for (const KeyboardModifier modifier : binding.modifiers)
                labels.append(modifierLabel(modifier));
            text = labels.join(u' ') + u"+"_s;
        }
        return text + KeyboardKeys::label(*binding.key);
    }

    // The last key pressed becomes the key, and modifiers held besides it become the modifiers.
    // Pressing left Control makes 0x700E0 the key with no modifiers; pressing A while it is held
    // makes 0x70004 the key and Control its modifier. The action stays as it was.
    HotKeyAction recorded(HotKeyAction binding, qint64 key, const QSet<qint64> &held)
    {
        KeyboardModifierSet modifiers;
        for (const KeyboardModifier modifier : enumValues<KeyboardModifier>()) {
            const QList<quint32> keys = physicalKeyCodes(modifier);
            bool down = false;
            bool isThisKey = false;
            // Either side's key counts as the modifier being down. If the new key is one of the
            // modifier's own keys, the modifier is left out, so a key never modifies itself.
            for (const quint32 physical : keys) {
                down = down || held.contains(physical);
                isThisKey = isThisKey || physical == key;
            }
            if (down && !isThisKey)
                modifiers.insert(modifier);
        }
        binding.key = key;
        binding.modifiers = modifiers;
        return binding;
    }

    // Checks in order: a missing key or empty modifiers give Incomplete, a combination already in
    // the list gives Conflict, and otherwise the result is the new list. It stores nothing itself;
    // the caller does that.
    Outcome confirm(const SharedList<HotKeyAction> &bindings, const HotKeyAction &binding)
    {
        if (!binding.key || binding.modifiers.isEmpty())
            return Incomplete {};
        for (const HotKeyAction &other : *bindings) {
            if (other.key == binding.key && other.modifiers == binding.modifiers)
                return Conflict {};
        }
        return stored(bindings, binding);
    }

    // Changes a copy, so holders of the shared list keep the old one. The first entry for the
    // action is replaced in place and keeps its position; an action not yet listed is appended.
    SharedList<HotKeyAction> stored(const SharedList<HotKeyAction> &bindings, const HotKeyAction &binding)
    {
        QList<HotKeyAction> next = *bindings;
        bool replaced = false;
        for (HotKeyAction &entry : next) {
            if (entry.action == binding.action) {
                entry = binding;
                replaced = true;
                break;
            }
        }
        if (!replaced)
            next.append(binding);
        return SharedList<HotKeyAction>(next);
    }
}

// The caller must pass a result object, which the constructor overwrites with the current binding.
// Sharing it lets the caller read the combination after the dialog is gone.
HotKeyRecorder::HotKeyRecorder(HotKeyAction binding, std::shared_ptr<HotKeyAction> result, QWidget *parent)
    : CommonDialog(HotKeyLogic::actionMessage(binding.action), new QWidget, {}, std::nullopt, parent)
    , m_result(std::move(result))
    , m_keys(child())
{
    setObjectName(u"hotKeyRecorder"_s);
    *m_result = binding;
    m_keys->setFixedWidth(300);
    // Installed on m_keys here because showBinding, called at the end of the constructor, fetches
    // the layout from there.
    auto *wrap = new WrapLayout(m_keys, 8, 8);
    wrap->setContentsMargins(0, 0, 0, 0);
    setFocusPolicy(Qt::StrongFocus);
    const AppLocalizations texts = AppLocalizations::current();
    auto *remove = new material::Button(texts.remove(), material::ButtonVariant::text);
    remove->setObjectName(u"hotKeyRemoveButton"_s);
    // Keeps focus on the dialog, so keys such as Space or Tab are recorded and don't press or
    // reach a button. The confirm button needs the same.
    remove->setFocusPolicy(Qt::NoFocus);
    connect(remove, &QAbstractButton::clicked, this, [this] {
        // Gives the keyboard back before the dialog starts closing. The text passed to dismiss is
        // what record() compares to choose its branch.
        releaseGrab();
        dismiss(u"remove"_s);
    });
    auto *confirmButton = new material::Button(texts.confirm(), material::ButtonVariant::text);
    confirmButton->setObjectName(u"hotKeyConfirmButton"_s);
    confirmButton->setFocusPolicy(Qt::NoFocus);
    connect(confirmButton, &QAbstractButton::clicked, this, [this] {
        releaseGrab();
        dismiss(u"confirm"_s);
    });
    setActions({ remove, confirmButton });
    // Leaving the client ends the recording: the grab must not outlive focus.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        // Dismisses without a text, so record() takes neither branch and the stored binding stays.
        // The isOpen check avoids dismissing a dialog that is already closing.
        if (state != Qt::ApplicationActive && isOpen()) {
            releaseGrab();
            dismiss();
        }
    });
    // Covers the ways of closing that don't go through the handlers above; releasing twice does
    // nothing.
    connect(this, &Overlay::closed, this, [this] { releaseGrab(); });
    showBinding();
}

HotKeyRecorder::~HotKeyRecorder()
{
    releaseGrab();
}

// The grab waits for the show event because Qt lets only visible widgets grab the keyboard. The
// flag stops a later show event from grabbing again, and a dialog no longer open doesn't grab at
// all.
void HotKeyRecorder::showEvent(QShowEvent *event)
{
    CommonDialog::showEvent(event);
    if (!m_grabbing && isOpen()) {
        setFocus(Qt::OtherFocusReason);
        grabKeyboard();
        m_grabbing = true;
    }
}

// May be called from every closing path and the destructor: the flag lets only the first call
// after a grab reach releaseKeyboard.
void HotKeyRecorder::releaseGrab()
{
    if (!m_grabbing)
        return;
    m_grabbing = false;
    releaseKeyboard();
}

bool HotKeyRecorder::event(QEvent *event)
{
    // Shortcuts of the window must not fire while a combination is pressed.
    if (event->type() == QEvent::ShortcutOverride) {
        // Accepting the override makes Qt deliver the combination as a normal key press, which
        // then reaches keyPressEvent.
        event->accept();
        return true;
    }
    return CommonDialog::event(event);
}

// Accepts the event even for an unknown key, so it doesn't travel on to the parent; such a key
// leaves the recorded binding unchanged.
void HotKeyRecorder::keyPressEvent(QKeyEvent *event)
{
    event->accept();
    const std::optional<qint64> usage = HotKeyLogic::usageFor(event->nativeScanCode(), event->key());
    if (!usage)
        return;
    // The key joins the held set first, so a modifier pressed now is counted for the keys that
    // follow while it stays down.
    m_held.insert(*usage);
    *m_result = HotKeyLogic::recorded(*m_result, *usage, m_held);
    showBinding();
}

// Takes the key out of the held set but leaves the result alone, so the combination stays on
// display after the keys are let go.
void HotKeyRecorder::keyReleaseEvent(QKeyEvent *event)
{
    event->accept();
    // A held key may send repeated releases between its repeated presses. Taking those as real
    // would drop a modifier that is still down.
    if (event->isAutoRepeat())
        return;
    if (const std::optional<qint64> usage = HotKeyLogic::usageFor(event->nativeScanCode(), event->key()))
        m_held.remove(*usage);
}

// Rebuilds the display from the shared result: a hint while there is no key, otherwise a box for
// each modifier, a plus sign if there are modifiers, and the key's box last.
void HotKeyRecorder::showBinding()
{
    QLayout *layout = m_keys->layout();
    clearLayoutLater(layout);
    const HotKeyAction &binding = *m_result;
    if (!binding.key) {
        auto *hint
            = new material::TextLabel(AppLocalizations::current().pressKeyboard(), material::TextStyle::bodyMedium);
        hint->setObjectName(u"hotKeyPressHint"_s);
        layout->addWidget(hint);
        return;
    }
    for (const KeyboardModifier modifier : binding.modifiers)
        layout->addWidget(keyboardKeyBox(modifierLabel(modifier)));
    if (!binding.modifiers.isEmpty())
        layout->addWidget(new material::TextLabel(u"+"_s, material::TextStyle::titleMedium));
    layout->addWidget(keyboardKeyBox(KeyboardKeys::label(*binding.key)));
}

HotKeyView::HotKeyView(HotKeyViewServices services, QWidget *parent)
    : QWidget(parent)
    , m_services(std::move(services))
{
    setObjectName(u"hotKeyView"_s);
    const AppLocalizations texts = AppLocalizations::current();
    const ScrollColumn list = scrollColumn(QMargins(0, 0, 0, 20));
    QVBoxLayout *column = list.column;
    for (const HotAction action : enumValues<HotAction>()) {
        QWidget *holder = ToolPageLayout::contentHolder(u"hotKeyRow_"_s + enumName(action));
        // Each action gets its own listener and holder, so its row can be rebuilt without touching
        // the list's order. Firing at once fills the row during construction.
        m_subscriptions.push_back(m_services.container->listen(
            getHotKeyActionProvider(action), holder,
            [this, action, holder](const HotKeyAction &binding) {
                auto *subtitle
                    = new material::TextLabel(HotKeyLogic::bindingText(binding), material::TextStyle::bodyMedium);
                subtitle->setObjectName(u"hotKeyBindingText"_s);
                ToolPageLayout::replaceContent(holder,
                    settingRow(HotKeyLogic::actionMessage(action), subtitle, {}, u"hotKeyItem_"_s + enumName(action),
                        nullptr, guardedSlot(this, &HotKeyView::record, action)));
            },
            StateListen::fireImmediately));
        column->addWidget(holder);
    }
    column->addStretch(1);
    ToolPageLayout::fillWithScrollingPage(this, texts.hotkeyManagement(), list, u"hotKeyPage"_s);
}

HotKeyView::~HotKeyView() = default;

// Opens the recorder and stores what it leaves. Without a GlobalState there is no dialog, and the
// call returns without recordFinished; the same goes for a view deleted while the dialog was open.
QCoro::Task<> HotKeyView::record(HotAction action)
{
    if (!m_services.global)
        co_return;
    const QPointer<HotKeyView> self(this);
    const HotKeyAction current = m_services.container->read(getHotKeyActionProvider(action));
    // Shared with the dialog, which may be deleted before the coroutine resumes and reads the
    // combination.
    auto result = std::make_shared<HotKeyAction>(current);
    auto showing = m_services.global->showCommonDialog<QString>(
        [current, result](QWidget *parent) -> QWidget * { return new HotKeyRecorder(current, result, parent); });
    const std::optional<QString> closed = co_await std::move(showing);
    if (!self)
        co_return;
    StateContainer *container = m_services.container;
    // Read after the dialog has closed, so changes made to the list in the meantime are kept.
    const SharedList<HotKeyAction> bindings = container->read(hotKeyActionsProvider);
    const AppLocalizations texts = AppLocalizations::current();
    if (closed == u"remove"_s) {
        // Carries the action alone, so stored() replaces the old entry with one that has no
        // combination set.
        HotKeyAction unbound;
        unbound.action = action;
        container->notifier(hotKeyActionsProvider).setValue(HotKeyLogic::stored(bindings, unbound));
    } else if (closed == u"confirm"_s) {
        const HotKeyLogic::Outcome outcome = HotKeyLogic::confirm(bindings, *result);
        // The outcome holds the new list only if confirm() accepted the combination. Otherwise the
        // bindings stay as they were and the message says whether it was incomplete or already in
        // use.
        if (const auto *next = std::get_if<SharedList<HotKeyAction>>(&outcome)) {
            container->notifier(hotKeyActionsProvider).setValue(*next);
        } else {
            const QString message = std::holds_alternative<HotKeyLogic::Incomplete>(outcome)
                ? texts.inputCorrectHotkey()
                : texts.hotkeyConflict();
            auto telling = m_services.global->ui().showMessage(texts.tip(), message, texts.confirm(), true);
            co_await std::move(telling);
        }
    }
    // Tested again because the view may have gone while the message was showing.
    if (self)
        emit recordFinished();
}
