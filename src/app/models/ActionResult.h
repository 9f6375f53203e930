#pragma once

#include <QString>

#include <tl/expected.hpp>

#include <optional>

#include "enum/Enums.h"
#include "models/Result.h"
#include "json/Json.h"

/// A reply from the core.
struct ActionResult
{
    ActionMethod method = ActionMethod::message;
    /// The result, or the error text; JSON null when there is none.
    Json data;
    /// The identifier of the request answered, when the core gave one.
    std::optional<QString> id;
    ResultType code = ResultType::success;

    /// "method" is required; a missing or null "code" means success. Fails on
    /// an unknown method or code and on an "id" that is neither text nor null.
    [[nodiscard]] static tl::expected<ActionResult, QString> fromJson(const Json &json);
    /// The same, moving "data" out of `json` instead of copying it.
    [[nodiscard]] static tl::expected<ActionResult, QString> fromJson(Json &&json);
    /// {"method", "data", "id", "code"} with code 0 or -1.
    [[nodiscard]] Json toJson() const;

    /// Success: the reply's data (absent when null). Error: the text form of
    /// the data as the message ("null" for no data).
    [[nodiscard]] Result<Json> toResult() const &;
    /// The same, moving the data.
    [[nodiscard]] Result<Json> toResult() &&;

    [[nodiscard]] QString toString() const;
    friend bool operator==(const ActionResult &lhs, const ActionResult &rhs);
};

size_t qHash(const ActionResult &result, size_t seed = 0);
