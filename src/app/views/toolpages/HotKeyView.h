#pragma once

#include <QSet>
#include <QWidget>

#include <QCoroTask>

#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "models/HotKeyAction.h"
#include "models/Shared.h"
#include "providers/StateContainer.h"
#include "widgets/CommonDialog.h"

class GlobalState;
class QHBoxLayout;
class QKeyEvent;

/// What the hot-key page works with.
struct HotKeyViewServices
{
    StateContainer *container = nullptr;
    /// Dialogs and the refusal messages.
    GlobalState *global = nullptr;
};

namespace HotKeyLogic
{
    /// The USB HID usage of a physical key: from the X11 key code when the
    /// platform gives one, else from the Qt key (left-hand modifiers).
    [[nodiscard]] std::optional<qint64> usageFor(quint32 nativeScanCode, int qtKey);
    /// The label of a hot-key action.
    [[nodiscard]] QString actionMessage(HotAction action);
    /// "CTRL SHIFT+A", "No HotKey" without a key.
    [[nodiscard]] QString bindingText(const HotKeyAction &binding);
    /// The binding after `key` went down while `held` are down: the
    /// modifiers of the held keys, other than the key itself.
    [[nodiscard]] HotKeyAction recorded(HotKeyAction binding, qint64 key, const QSet<qint64> &held);

    struct Incomplete
    {
    };
    struct Conflict
    {
    };
    /// Refused for lack of a key or a modifier, refused for a combination in
    /// use, or the new list of bindings.
    using Outcome = std::variant<Incomplete, Conflict, SharedList<HotKeyAction>>;
    [[nodiscard]] Outcome confirm(const SharedList<HotKeyAction> &bindings, const HotKeyAction &binding);
    /// The list with the entry of the same action replaced, or the binding
    /// appended when the action has none.
    [[nodiscard]] SharedList<HotKeyAction> stored(
        const SharedList<HotKeyAction> &bindings, const HotKeyAction &binding);
}

/// Records one combination. While open it holds the keyboard, so every key
/// (Escape too) is recorded and none reaches anything else; the grab goes
/// with the dialog, whichever way it closes. Closes with "confirm",
/// "remove" or nothing.
class HotKeyRecorder final : public CommonDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HotKeyRecorder)

public:
    HotKeyRecorder(HotKeyAction binding, std::shared_ptr<HotKeyAction> result, QWidget *parent = nullptr);
    ~HotKeyRecorder() override;

    [[nodiscard]] const HotKeyAction &binding() const { return *m_result; }
    [[nodiscard]] bool isGrabbing() const { return m_grabbing; }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool event(QEvent *event) override;

private:
    void showBinding();
    void releaseGrab();

    std::shared_ptr<HotKeyAction> m_result;
    QSet<qint64> m_held;
    QWidget *m_keys;
    bool m_grabbing = false;
};

/// "Hotkey Management": one row per action with its combination; a tap
/// records a new one.
class HotKeyView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HotKeyView)

public:
    explicit HotKeyView(HotKeyViewServices services, QWidget *parent = nullptr);
    ~HotKeyView() override;

    /// Opens the recorder for `action` and stores or refuses what it returns.
    QCoro::Task<> record(HotAction action);

Q_SIGNALS:
    void recordFinished();

private:
    HotKeyViewServices m_services;
    std::vector<StateSubscription> m_subscriptions;
};
