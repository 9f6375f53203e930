#pragma once

#include <QString>
#include <QStringList>

#include <optional>

#include "models/AppBarSearchState.h"
#include "models/Callback.h"
#include "models/FieldTable.h"
#include "models/Shared.h"

class QWidget;

/// The edit mode of an app bar: what leaving it does.
struct AppBarEditState
{
    Callback<void()> onExit;

    [[nodiscard]] QString toString() const;
    bool operator==(const AppBarEditState &) const = default;
};

size_t qHash(const AppBarEditState &state, size_t seed = 0);

inline constexpr auto appBarEditStateFields = std::tuple(field(&AppBarEditState::onExit, "onExit"));

/// What the app bar of a page shows.
struct AppBarState
{
    /// Extra widgets of the bar, compared by identity; this client adds none.
    SharedList<QWidget *> actions;
    std::optional<AppBarSearchState> searchState;
    std::optional<AppBarEditState> editState;

    [[nodiscard]] QString toString() const;
    bool operator==(const AppBarState &) const = default;
};

size_t qHash(const AppBarState &state, size_t seed = 0);

/// Widgets have no text form: they show by address.
struct AppBarActionsCodec : FieldCodec<SharedList<QWidget *>>
{
    static QString text(const SharedList<QWidget *> &widgets)
    {
        QStringList addresses;
        for (const QWidget *widget : widgets)
            addresses.append(QStringLiteral("0x") + QString::number(reinterpret_cast<quintptr>(widget), 16));
        return QLatin1Char('[') + addresses.join(QStringLiteral(", ")) + QLatin1Char(']');
    }
};

inline constexpr auto appBarStateFields = std::tuple(field<AppBarActionsCodec>(&AppBarState::actions, "actions"),
    field(&AppBarState::searchState, "searchState"), field(&AppBarState::editState, "editState"));
