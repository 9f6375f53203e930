#pragma once

#include <optional>

#include <QString>

#include <QCoroTask>

/// Shows the application's modal message dialog.
class MessagePresenter
{
public:
    virtual ~MessagePresenter() = default;

    /// Shows `body` under `title` with a confirm button labelled `confirmText`;
    /// true when the user confirms, false or nothing otherwise.
    virtual QCoro::Task<std::optional<bool>> showMessage(QString title, QString body, QString confirmText) = 0;
};
