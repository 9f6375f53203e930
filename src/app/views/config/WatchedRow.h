#pragma once

#include <QWidget>

#include <functional>
#include <initializer_list>
#include <memory>

#include "enum/EnumTraits.h"
#include "providers/StateContainer.h"
#include "widgets/ListItem.h"

/// A settings row that follows a value in the state and shows a list row
/// built anew whenever that value changes.
class WatchedRow : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WatchedRow)

public:
    explicit WatchedRow(const QString &objectName = {}, QWidget *parent = nullptr);

    [[nodiscard]] ListItem *item() const { return m_item; }
    /// Takes `item` as the row's content, replacing the one before.
    void setItem(ListItem *item);
    /// Keeps the subscription that rebuilds the row for as long as the row lives.
    void keep(StateSubscription subscription) { m_subscription = std::move(subscription); }
    /// Shows `build(value)` for the value `select` picks from `provider`,
    /// now and after every change.
    template <class P, class S, class B> void follow(StateContainer &container, const P &provider, S select, B build)
    {
        keep(container.listenSelected(
            provider, std::move(select), this,
            [this, build = std::move(build)](const auto &value) { setItem(build(value)); },
            StateListen::fireImmediately));
    }

    /// A switch on `value` for this row's next list row: a toggle calls
    /// `change`, then the switch shows what `current` reads, so a refused
    /// or rewritten change leaves it at the stored value.
    [[nodiscard]] std::shared_ptr<SwitchDelegate> followingSwitch(
        bool value, std::function<void(bool)> change, std::function<bool()> current);

private:
    ListItem *m_item = nullptr;
    StateSubscription m_subscription;
};

/// An options dialog titled `title` over the names of `options`, on
/// `current`; `change` gets the chosen value (nothing on a dismissal).
template <AppEnum E>
[[nodiscard]] std::shared_ptr<OptionsDelegate> enumOptions(
    const QString &title, std::initializer_list<E> options, E current, std::function<void(E)> change)
{
    auto delegate = std::make_shared<OptionsDelegate>();
    delegate->title = title;
    for (const E option : options)
        delegate->options.append(QVariant::fromValue(enumName(option)));
    delegate->value = QVariant::fromValue(enumName(current));
    delegate->textBuilder = [](const QVariant &option) { return option.toString(); };
    delegate->onChanged = [change = std::move(change)](const std::optional<QVariant> &choice) {
        if (!choice)
            return;
        if (const std::optional<E> next = enumFromName<E>(choice->toString()))
            change(*next);
    };
    return delegate;
}
