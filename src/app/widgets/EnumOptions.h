#pragma once

#include <QString>
#include <QVariant>

#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>

#include "enum/EnumTraits.h"
#include "widgets/ListItem.h"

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
