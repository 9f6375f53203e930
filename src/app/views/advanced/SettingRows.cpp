/*
 * Builds setting rows whose tap opens a text or list editor, and opens the text dialog alone when
 * a caller needs only the answer. Nothing is stored here: the result goes to the caller's change
 * callback or comes back through the task.
 */
#include "views/advanced/SettingRows.h"

#include "actions/UiHost.h"
#include "l10n/AppLocalizations.h"
#include "widgets/EditorDelegates.h"
#include "widgets/SettingRow.h"

using namespace Qt::StringLiterals;

namespace SettingRows
{
    TextValidator notEmpty(const QString &label)
    {
        // The label is captured by value because the validator outlives this call. A single space
        // passes, since the text is not trimmed.
        return [label](const QString &text) -> std::optional<QString> {
            if (text.isEmpty())
                return AppLocalizations::current().emptyTip(label);
            return std::nullopt;
        };
    }

    QCoro::Task<QVariant> askText(UiHost &ui, InputDialog::Props props, const QString &objectName)
    {
        // The builder owns the props and the name, so it can make the dialog once the host
        // supplies a parent.
        return ui.showCommonDialog(
            [props = std::move(props), objectName](QWidget *parent) -> QWidget * {
                auto *dialog = new InputDialog(props, parent);
                dialog->setObjectName(objectName);
                return dialog;
            },
            true);
    }

    ListItem *inputRow(const QString &title, const std::optional<QString> &subtitle, const QString &value,
        std::function<void(QString)> change, const QString &objectName, std::optional<QString> resetValue)
    {
        auto delegate = std::make_shared<InputDelegate>();
        delegate->title = title;
        delegate->value = value;
        delegate->validator = notEmpty(title);
        delegate->resetValue = std::move(resetValue);
        // A missing text means no submission, so change is not called.
        delegate->onChanged = [change = std::move(change)](const std::optional<QString> &text) {
            if (text)
                change(*text);
        };
        return settingRow(title, subtitle, delegate, objectName);
    }

    ListItem *listRow(const QString &title, const std::optional<QString> &subtitle, const QStringList &items,
        std::function<void(QStringList)> change, const QString &objectName)
    {
        return settingRow(title, subtitle, listEditorDelegate(title, items, std::move(change)), objectName);
    }
}
