#pragma once

// Helpers the record tests share: JSON from text, keys and decoding.

#include <QCoroTask>

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FreshIds.h"
#include "RunTask.h"
#include "TestPrinters.h"
#include "json/Json.h"

inline Json json(const char *text)
{
    return Json::parse(text);
}

/// The keys of a JSON object, in document order.
inline std::vector<std::string> keysOf(const Json &object)
{
    std::vector<std::string> keys;
    for (const auto &[key, value] : object.items())
        keys.push_back(key);
    return keys;
}

/// The decoded record; a decode failure fails the test and gives the default.
template <class T> T decodedAs(const Json &json)
{
    auto result = [&] {
        if constexpr (requires { T::fromJson(json); })
            return T::fromJson(json);
        else
            return T::fromJson(json, freshIds());
    }();
    EXPECT_TRUE(result.has_value()) << (result ? std::string() : result.error().toStdString());
    return result.value_or(T {});
}
