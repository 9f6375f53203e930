#pragma once

#include <QString>

#include <QCoroTask>

#include <optional>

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
};
