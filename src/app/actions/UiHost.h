#pragma once

#include <QList>
#include <QString>
#include <QVariant>

#include <QCoroTask>

#include <functional>
#include <optional>

#include "models/UpdatingMessage.h"

class QWidget;

/// Where the actions show things to the user. The window supplies the real
/// one; tests record what would have been shown.
class UiHost
{
public:
    virtual ~UiHost() = default;

    /// A modal message; true when confirmed, false when cancelled, nothing
    /// when dismissed (or when there is no window to show it on).
    virtual QCoro::Task<std::optional<bool>> showMessage(
        QString title, QString message, QString confirmText, bool cancelable)
        = 0;
    /// A transient notice; an empty text shows nothing.
    virtual void showNotifier(const QString &text) = 0;
    /// Opens the dialog `build` makes over the window (a material overlay;
    /// anything else is shown as a dialog's content), the background blurred
    /// when `filter`; its closing value, invalid when dismissed or when
    /// there is no window.
    virtual QCoro::Task<QVariant> showCommonDialog(std::function<QWidget *(QWidget *parent)> build, bool filter) = 0;
    /// The results of updating several profiles or providers, one line each.
    virtual QCoro::Task<> showUpdatingMessages(QString title, QList<UpdatingMessage> messages, QString confirmText) = 0;
};
