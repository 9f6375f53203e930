#pragma once

#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

#include "actions/UiHost.h"

/// Answers every dialog with nothing: benchmarks only need somewhere for the
/// actions' messages to go.
class SilentUiHost final : public UiHost
{
public:
    QCoro::Task<std::optional<bool>> showMessage(QString, QString, QString, bool) override { co_return std::nullopt; }
    void showNotifier(const QString &) override { }
    QCoro::Task<QVariant> showCommonDialog(std::function<QWidget *(QWidget *)>, bool) override { co_return QVariant(); }
    QCoro::Task<> showUpdatingMessages(QString, QList<UpdatingMessage>, QString) override { co_return; }
};
