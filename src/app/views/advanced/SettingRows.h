#pragma once

#include <QCoroTask>

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

#include "providers/StateContainer.h"
#include "widgets/InputDialogs.h"
#include "widgets/ListItem.h"
#include "widgets/WatchedRow.h"

class UiHost;

namespace SettingRows
{
    /// A row following `selector` of `provider`; `build` makes the list row
    /// for the selected value. What the row writes it writes through the
    /// container's update, so it never works from a copy taken when the row
    /// was built.
    template <class P, class S, class B>
    WatchedRow *watch(StateContainer &container, const P &provider, S selector, B build, const QString &objectName)
    {
        auto *row = new WatchedRow(objectName);
        row->keep(container.listenSelected(
            provider, std::move(selector), row, row->rebuilding(std::move(build)), StateListen::fireImmediately));
        return row;
    }

    /// A row whose tap opens the input dialog titled `title` on `value`;
    /// `change` gets the submitted text. Empty text is refused with the
    /// "cannot be empty" message; nothing else is checked.
    [[nodiscard]] ListItem *inputRow(const QString &title, const std::optional<QString> &subtitle, const QString &value,
        std::function<void(QString)> change, const QString &objectName,
        std::optional<QString> resetValue = std::nullopt);
    /// A row whose tap opens the list editor on `items`; `change` gets the
    /// list the editor closes with.
    [[nodiscard]] ListItem *listRow(const QString &title, const std::optional<QString> &subtitle,
        const QStringList &items, std::function<void(QStringList)> change, const QString &objectName);
    /// The validator that refuses only an empty text, naming `label`.
    [[nodiscard]] TextValidator notEmpty(const QString &label);
    /// Opens the input dialog `props`, named `objectName`, over the window:
    /// the submitted text, or an invalid value when it is dismissed.
    [[nodiscard]] QCoro::Task<QVariant> askText(UiHost &ui, InputDialog::Props props, const QString &objectName);
}
