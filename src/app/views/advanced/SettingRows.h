#pragma once

#include <QString>
#include <QStringList>
#include <QVBoxLayout>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

#include "providers/StateContainer.h"
#include "widgets/InputDialogs.h"
#include "widgets/ListItem.h"

/// A settings row that follows one selected value of a container and builds
/// its list row anew whenever that value changes. What the row writes it
/// writes through the container's update, so it never works from a copy
/// taken when the row was built.
class WatchedSettingRow final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WatchedSettingRow)

public:
    explicit WatchedSettingRow(QWidget *parent = nullptr);

    /// A row following `selector` of `provider`; `build` makes the list row
    /// for the selected value.
    template <class P, class S, class B>
    static WatchedSettingRow *watch(
        StateContainer &container, const P &provider, S selector, B build, const QString &objectName)
    {
        auto *row = new WatchedSettingRow;
        row->setObjectName(objectName);
        row->m_subscription = container.listenSelected(
            provider, std::move(selector), row,
            [row, build = std::move(build)](const auto &value) { row->setItem(build(value)); },
            StateListen::fireImmediately);
        return row;
    }

    [[nodiscard]] ListItem *item() const { return m_item; }

private:
    void setItem(ListItem *item);

    StateSubscription m_subscription;
    ListItem *m_item = nullptr;
};

namespace SettingRows
{
    /// A list row with a title, an optional subtitle and `delegate`.
    [[nodiscard]] ListItem *row(const QString &title, const std::optional<QString> &subtitle,
        std::shared_ptr<const Delegate> delegate, const QString &objectName);
    /// A switch row showing `value`; `change` gets the new value.
    [[nodiscard]] ListItem *switchRow(const QString &title, const std::optional<QString> &subtitle, bool value,
        std::function<void(bool)> change, const QString &objectName);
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
}
