/*
 * Loads text with yaml-cpp and turns the node tree into JSON by recursion, so that tests can
 * compare written YAML with the values it came from.
 */
#pragma once

#include <yaml-cpp/yaml.h>

#include <string>

#include "json/Json.h"

/// A YAML document read back as JSON: quoted scalars are texts, plain ones
/// booleans, null or numbers.
inline Json yamlToJson(const YAML::Node &node)
{
    switch (node.Type()) {
    case YAML::NodeType::Map: {
        Json map = Json::object();
        for (const auto &entry : node)
            map[entry.first.Scalar()] = yamlToJson(entry.second);
        return map;
    }
    case YAML::NodeType::Sequence: {
        Json list = Json::array();
        for (const auto &item : node)
            list.push_back(yamlToJson(item));
        return list;
    }
    case YAML::NodeType::Null:
        return nullptr;
    case YAML::NodeType::Scalar: {
        // yaml-cpp tags quoted scalars "!", so a quoted "12" remains text.
        if (node.Tag() == "!")
            return node.Scalar();
        const std::string &text = node.Scalar();
        if (text == "true" || text == "false")
            return text == "true";
        // Goes before the JSON parse, which would reject spellings such as .inf and .nan.
        if (text.find('.') != std::string::npos)
            return node.as<double>();
        return Json::parse(text);
    }
    case YAML::NodeType::Undefined:
        break;
    }
    return "undefined";
}

inline Json yamlTextToJson(const std::string &text)
{
    return yamlToJson(YAML::Load(text));
}
