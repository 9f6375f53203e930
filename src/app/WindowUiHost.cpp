/*
 * Shows messages, notices and dialogs over whatever window the supplied function returns at the
 * moment of the call. The dialog methods build an overlay, open it and suspend until it closes, so
 * a caller awaits the user's answer. Without a window they end at once with an empty result.
 * UiMessagePresenter adds no dialogs of its own and forwards to a UiHost.
 */
#include "WindowUiHost.h"

#include <QStringList>
#include <QWidget>

#include "l10n/AppLocalizations.h"
#include "manager/appstate/ui/StatusManager.h"
#include "overlays/Dialog.h"
#include "overlays/Notifier.h"

using namespace Qt::StringLiterals;

WindowUiHost::WindowUiHost(std::function<QWidget *()> window)
    : m_window(std::move(window))
{
}

// An empty result means that no choice was made, either because there was no window or because the
// dialog closed without a value. Callers must keep that apart from false, which the cancel action
// delivers.
QCoro::Task<std::optional<bool>> WindowUiHost::showMessage(
    QString title, QString message, QString confirmText, bool cancelable)
{
    QWidget *over = m_window();
    if (!over)
        co_return std::nullopt;
    auto *dialog = new material::Dialog(over);
    dialog->setTitle(title);
    dialog->setText(message);
    if (cancelable)
        dialog->addAction(AppLocalizations::current().cancel(), false);
    dialog->addAction(confirmText, true);
    dialog->open(over);
    auto closing = dialog->result();
    const QVariant result = co_await std::move(closing);
    if (!result.isValid())
        co_return std::nullopt;
    co_return result.toBool();
}

void WindowUiHost::showNotifier(const QString &text)
{
    QWidget *over = m_window();
    if (text.isEmpty() || !over)
        return;
    // The status queue of the shell once it is there.
    if (auto *status = over->findChild<StatusManager *>()) {
        status->message(text);
        return;
    }
    material::Notifier::of(over)->show(text);
}

// The builder may return an overlay, which is opened as it is, or a plain widget, which becomes
// the content of a new Dialog. An invalid QVariant also stands for a missing window or builder.
QCoro::Task<QVariant> WindowUiHost::showCommonDialog(std::function<QWidget *(QWidget *parent)> build, bool filter)
{
    QWidget *over = m_window();
    if (!over || !build)
        co_return QVariant();
    QWidget *built = build(over);
    auto *overlay = qobject_cast<material::Overlay *>(built);
    if (!overlay) {
        auto *dialog = new material::Dialog(over);
        dialog->setContent(built);
        overlay = dialog;
    }
    overlay->setBackdropBlur(filter ? 5.0 : 0.0);
    overlay->open(over);
    auto closing = overlay->result();
    const QVariant result = co_await std::move(closing);
    co_return result;
}

QCoro::Task<> WindowUiHost::showUpdatingMessages(QString title, QList<UpdatingMessage> messages, QString confirmText)
{
    QWidget *over = m_window();
    if (!over)
        co_return;
    auto *dialog = new material::Dialog(over);
    dialog->setTitle(title);
    QStringList lines;
    // Each message becomes its label, a line break and its text; a blank line separates one
    // message from the next.
    for (const UpdatingMessage &message : messages)
        lines << message.label + u"\n"_s + message.message;
    dialog->setText(lines.join(u"\n\n"_s));
    dialog->addAction(confirmText, true);
    dialog->open(over);
    auto closing = dialog->result();
    co_await std::move(closing);
}

UiMessagePresenter::UiMessagePresenter(UiHost &ui)
    : m_ui(ui)
{
}

QCoro::Task<std::optional<bool>> UiMessagePresenter::showMessage(QString title, QString body, QString confirmText)
{
    // Hands on the host's task without awaiting it here; the dialog is always cancelable.
    return m_ui.showMessage(std::move(title), std::move(body), std::move(confirmText), true);
}
