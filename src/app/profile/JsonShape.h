#pragma once

#include <string>

#include "json/Json.h"

// Shape checks of hand-read JSON: each hands the value back when it has the
// shape, and throws `Error` naming `what` when it does not.

template <class Error, class J> J &requireJsonMap(J &value, const std::string &what)
{
    if (!value.is_object())
        throw Error(what + " must be a map, but is " + value.type_name());
    return value;
}

template <class Error, class J> J &requireJsonList(J &value, const std::string &what)
{
    if (!value.is_array())
        throw Error(what + " must be a list, but is " + value.type_name());
    return value;
}
