#pragma once

#include <QString>
#include <QStringList>

#include <optional>

#include "models/AppBarSearchState.h"
#include "models/Callback.h"
#include "models/RecordHash.h"
#include "models/RecordText.h"
#include "models/Shared.h"

class QWidget;

/// The edit mode of an app bar: what leaving it does.
struct AppBarEditState
{
    Callback<void()> onExit;

    [[nodiscard]] QString toString() const
    {
        return RecordText(QStringLiteral("AppBarEditState")).field(u"onExit", onExit).str();
    }

    bool operator==(const AppBarEditState &) const = default;
    friend size_t qHash(const AppBarEditState &state, size_t seed = 0) { return recordHash(seed, state.onExit); }
};

/// What the app bar of a page shows.
struct AppBarState
{
    /// Extra widgets of the bar, compared by identity; this client adds none.
    SharedList<QWidget *> actions;
    std::optional<AppBarSearchState> searchState;
    std::optional<AppBarEditState> editState;

    [[nodiscard]] QString toString() const
    {
        QStringList widgets;
        for (const QWidget *widget : actions)
            widgets.append(QStringLiteral("0x") + QString::number(reinterpret_cast<quintptr>(widget), 16));
        return RecordText(QStringLiteral("AppBarState"))
            .field(u"actions", QString(QLatin1Char('[') + widgets.join(QStringLiteral(", ")) + QLatin1Char(']')))
            .field(u"searchState", searchState)
            .field(u"editState", editState)
            .str();
    }

    bool operator==(const AppBarState &) const = default;
    friend size_t qHash(const AppBarState &state, size_t seed = 0)
    {
        size_t actions = 0;
        for (const QWidget *widget : state.actions)
            actions = qHash(reinterpret_cast<quintptr>(widget), actions);
        return recordHash(seed, actions, state.searchState, state.editState);
    }
};
