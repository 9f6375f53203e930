#pragma once

#include <QString>

#include <tl/expected.hpp>

#include "enum/Enums.h"
#include "json/Json.h"

/// A request to the core.
struct Action
{
    ActionMethod method = ActionMethod::message;
    /// The operation's argument; JSON null when it has none.
    Json data;
    /// The request identifier the reply will carry.
    QString id;

    /// Reads a request as the core receives it: "method" and "id" required.
    [[nodiscard]] static tl::expected<Action, QString> fromJson(const Json &json);
    /// {"method", "data", "id"}.
    [[nodiscard]] Json toJson() const;

    [[nodiscard]] QString toString() const;
    friend bool operator==(const Action &lhs, const Action &rhs);
};

size_t qHash(const Action &action, size_t seed = 0);
