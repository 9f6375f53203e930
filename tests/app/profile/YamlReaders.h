/*
 * Parses a YAML text with one of two parsers and rebuilds it as Json, or returns the first problem
 * found as a message. Each reader loads the document and walks its nodes recursively, and both
 * walks send scalars through the same rules: checkedKey for map keys and scalarValue for values. A
 * walk has to supply the scalar's text and whether it was written plain, because that flag decides
 * between text and typed value. An error at any depth ends the walk and is passed up unchanged.
 */
#pragma once

// Two independent YAML readers (yaml-cpp and libyaml) that turn a document
// back into JSON the way a strict reader of the writer's output would:
// quoted and block scalars are texts, plain scalars are typed by the YAML 1.2
// core schema, and a plain map key that a YAML 1.1 or 1.2 reader would type
// as anything but text is an error, since the core and the user's tools may
// read either version.

#include <yaml-cpp/yaml.h>
#include <yaml.h>

#include <tl/expected.hpp>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <regex>
#include <string>

#include "json/Json.h"

namespace YamlReaders
{
    using Read = tl::expected<Json, std::string>;

    /// The YAML 1.1 types a plain scalar can take besides text (booleans,
    /// null, integers, floats, timestamps, merge and value keys), by the
    /// regular expressions of the 1.1 type repository.
    inline bool isNonTextInYaml11(const std::string &text)
    {
        // Static, so the long pattern is compiled once and not for every key. The empty
        // alternative after NULL makes an empty plain key count as null.
        static const std::regex pattern(
            "y|Y|yes|Yes|YES|n|N|no|No|NO|true|True|TRUE|false|False|FALSE|on|On|ON|off|Off|OFF"
            "|~|null|Null|NULL|"
            "|[-+]?0b[0-1_]+|[-+]?0[0-7_]+|[-+]?(0|[1-9][0-9_]*)|[-+]?0x[0-9a-fA-F_]+|[-+]?[1-9][0-9_]*(:[0-5]?[0-9])+"
            "|[-+]?([0-9][0-9_]*)?\\.[0-9.]*([eE][-+][0-9]+)?|[-+]?[0-9][0-9_]*(:[0-5]?[0-9])+\\.[0-9_]*"
            "|[-+]?\\.(inf|Inf|INF)|\\.(nan|NaN|NAN)"
            "|[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]"
            "|[0-9][0-9][0-9][0-9]-[0-9][0-9]?-[0-9][0-9]?([Tt]|[ \\t]+)[0-9][0-9]?:[0-9][0-9]:[0-9][0-9](\\.[0-9]*)?"
            "(([ \\t]*)Z|[-+][0-9][0-9]?(:[0-9][0-9])?)?"
            "|<<|=");
        return std::regex_match(text, pattern);
    }

    /// A plain scalar by the YAML 1.2 core schema: null, boolean, integer,
    /// float, or (nullopt) text.
    inline std::optional<Json> plainCoreValue(const std::string &text)
    {
        // The last alternative is empty: a plain scalar with no characters, as in "a:", is null.
        static const std::regex null("null|Null|NULL|~|");
        static const std::regex boolean("true|True|TRUE|false|False|FALSE");
        static const std::regex integer("[-+]?[0-9]+");
        static const std::regex otherInteger("0o[0-7]+|0x[0-9a-fA-F]+");
        static const std::regex number(
            "[-+]?(\\.[0-9]+|[0-9]+(\\.[0-9]*)?)([eE][-+]?[0-9]+)?|[-+]?\\.(inf|Inf|INF)|\\.nan|\\.NaN|\\.NAN");
        if (std::regex_match(text, null))
            return Json(nullptr);
        // The pattern admits six spellings only, so the first letter is enough to tell true from
        // false.
        if (std::regex_match(text, boolean))
            return Json(text[0] == 't' || text[0] == 'T');
        // Tested before the float pattern, which also matches bare digits. As a double,
        // 1152921504606846977 (2^60 + 1) would round to 2^60 and a lost digit would go unnoticed.
        if (std::regex_match(text, integer)) {
            // The strto functions set errno on overflow but do not clear it on success, so an
            // older error would be mistaken for one of theirs.
            errno = 0;
            // Only negative numbers go through the signed type. The rest are read as unsigned,
            // which leaves room up to 18446744073709551615.
            if (text[0] == '-') {
                const long long value = std::strtoll(text.c_str(), nullptr, 10);
                if (errno == 0)
                    return Json(static_cast<std::int64_t>(value));
            } else {
                const unsigned long long value = std::strtoull(text.c_str(), nullptr, 10);
                if (errno == 0)
                    return Json(static_cast<std::uint64_t>(value));
            }
            // Reached when the digits overflow 64 bits; the value is then kept as the nearest
            // double.
            return Json(std::strtod(text.c_str(), nullptr));
        }
        // The parse starts behind the two-character prefix and the second character picks the
        // base: "0o17" gives 15, "0x1F" gives 31.
        if (std::regex_match(text, otherInteger))
            return Json(static_cast<std::uint64_t>(std::strtoull(text.c_str() + 2, nullptr, text[1] == 'o' ? 8 : 16)));
        if (std::regex_match(text, number))
            return Json(std::strtod(text.c_str(), nullptr));
        return std::nullopt;
    }

    // Returns the key's text, or an error for a plain key that either schema types. Both are asked
    // because they overlap only in part: "yes" and "1_0" are typed by 1.1 alone, "1e5" and "0o17"
    // by the core schema alone. The optional is tested for holding a value, so a key read as null
    // or false is refused too.
    inline tl::expected<std::string, std::string> checkedKey(const std::string &text, bool plain)
    {
        if (plain && (isNonTextInYaml11(text) || plainCoreValue(text)))
            return tl::unexpected("the plain key \"" + text + "\" does not read as text everywhere");
        return text;
    }

    // A plain value has to be a number, boolean or null; plain text such as "a: hello" is an
    // error, not a string. Quoted "8080" stays text, plain 8080 becomes an integer.
    inline Read scalarValue(const std::string &text, bool plain)
    {
        if (!plain)
            return Json(text);
        if (auto value = plainCoreValue(text))
            return *value;
        return tl::unexpected("the plain value \"" + text + "\" is not a number, boolean or null");
    }

    // Recursive walk over yaml-cpp nodes. The parser gives plain scalars without an explicit tag
    // the tag "?" and quoted or block ones "!", which is how the style is recovered here.
    inline Read fromYamlCpp(const YAML::Node &node)
    {
        switch (node.Type()) {
        case YAML::NodeType::Map: {
            Json map = Json::object();
            for (const auto &entry : node) {
                // yaml-cpp gives a plain null key its own node type, so it would fail the scalar
                // test below with a misleading message.
                if (entry.first.IsNull())
                    return tl::unexpected(std::string("a key that reads as null"));
                if (!entry.first.IsScalar())
                    return tl::unexpected(std::string("a key that is not a scalar"));
                const auto key = checkedKey(entry.first.Scalar(), entry.first.Tag() == "?");
                if (!key)
                    return tl::unexpected(key.error());
                // Checked before the assignment, which would otherwise let the second value
                // silently replace the first.
                if (map.contains(*key))
                    return tl::unexpected("the key \"" + *key + "\" appears twice");
                auto value = fromYamlCpp(entry.second);
                if (!value)
                    return value;
                map[*key] = std::move(*value);
            }
            return map;
        }
        case YAML::NodeType::Sequence: {
            Json list = Json::array();
            for (const auto &item : node) {
                auto value = fromYamlCpp(item);
                if (!value)
                    return value;
                list.push_back(std::move(*value));
            }
            return list;
        }
        case YAML::NodeType::Null:
            return Json(nullptr);
        case YAML::NodeType::Scalar:
            return scalarValue(node.Scalar(), node.Tag() == "?");
        case YAML::NodeType::Undefined:
            break;
        }
        return tl::unexpected(std::string("an undefined node"));
    }

    /// The document as yaml-cpp reads it.
    inline Read readWithYamlCpp(const std::string &text)
    {
        YAML::Node node;
        try {
            // Load throws on malformed input, and the catch turns that into the error side of
            // Read. It reads the first document only; readWithLibyaml is the one that looks for a
            // second.
            node = YAML::Load(text);
        } catch (const YAML::Exception &error) {
            return tl::unexpected(std::string("yaml-cpp: ") + error.what());
        }
        return fromYamlCpp(node);
    }

    // The same walk over libyaml's node table. Children are stored as indexes into the document,
    // so each is looked up there. There is no null node type: null arrives as a plain scalar and
    // is typed, or refused as a key, by the shared helpers.
    inline Read fromLibyaml(yaml_document_t &document, yaml_node_t *node)
    {
        switch (node->type) {
        case YAML_MAPPING_NODE: {
            Json map = Json::object();
            // top is one past the last used pair, whereas the neighbouring end marks the allocated
            // space.
            for (yaml_node_pair_t *pair = node->data.mapping.pairs.start; pair < node->data.mapping.pairs.top; ++pair) {
                yaml_node_t *keyNode = yaml_document_get_node(&document, pair->key);
                if (keyNode->type != YAML_SCALAR_NODE)
                    return tl::unexpected(std::string("a key that is not a scalar"));
                // Built with the explicit length, so a zero byte inside the scalar does not cut
                // the text short.
                const std::string keyText(
                    reinterpret_cast<const char *>(keyNode->data.scalar.value), keyNode->data.scalar.length);
                const auto key = checkedKey(keyText, keyNode->data.scalar.style == YAML_PLAIN_SCALAR_STYLE);
                if (!key)
                    return tl::unexpected(key.error());
                if (map.contains(*key))
                    return tl::unexpected("the key \"" + *key + "\" appears twice");
                auto value = fromLibyaml(document, yaml_document_get_node(&document, pair->value));
                if (!value)
                    return value;
                map[*key] = std::move(*value);
            }
            return map;
        }
        case YAML_SEQUENCE_NODE: {
            Json list = Json::array();
            for (yaml_node_item_t *item = node->data.sequence.items.start; item < node->data.sequence.items.top;
                 ++item) {
                auto value = fromLibyaml(document, yaml_document_get_node(&document, *item));
                if (!value)
                    return value;
                list.push_back(std::move(*value));
            }
            return list;
        }
        case YAML_SCALAR_NODE:
            return scalarValue(
                std::string(reinterpret_cast<const char *>(node->data.scalar.value), node->data.scalar.length),
                node->data.scalar.style == YAML_PLAIN_SCALAR_STYLE);
        case YAML_NO_NODE:
            break;
        }
        return tl::unexpected(std::string("an empty node"));
    }

    /// The document as libyaml reads it; more than one document is an error.
    inline Read readWithLibyaml(const std::string &text)
    {
        yaml_parser_t parser;
        if (!yaml_parser_initialize(&parser))
            return tl::unexpected(std::string("libyaml: no parser"));
        // Releases what the parser owns on every return below. It is created only after a
        // successful initialise, and the parser object itself stays on the stack.
        const std::unique_ptr<yaml_parser_t, void (*)(yaml_parser_t *)> parserGuard(&parser, yaml_parser_delete);
        // libyaml keeps a pointer to these bytes instead of copying them, so text has to outlive
        // the parser.
        yaml_parser_set_input_string(&parser, reinterpret_cast<const unsigned char *>(text.data()), text.size());
        // Builds the message while the parser is still alive. The marks count from zero, hence the
        // + 1.
        const auto failure = [&parser](const char *where) {
            return tl::unexpected(std::string("libyaml ") + where + ": "
                + (parser.problem ? parser.problem : "unknown problem") + " at line "
                + std::to_string(parser.problem_mark.line + 1) + ", column "
                + std::to_string(parser.problem_mark.column + 1));
        };
        yaml_document_t document;
        // A failed load has already released the document, so returning without a delete is right
        // here.
        if (!yaml_parser_load(&parser, &document))
            return failure("load");
        // Stays in place when the stream is empty, since the load then succeeds with no root node.
        Read result = tl::unexpected(std::string("libyaml: no document"));
        if (yaml_node_t *root = yaml_document_get_root_node(&document))
            result = fromLibyaml(document, root);
        // The Json owns copies of all the texts, so the nodes can go before the result is looked
        // at.
        yaml_document_delete(&document);
        if (!result)
            return result;
        yaml_document_t next;
        // At the end of the stream this load succeeds with an empty document. Stray content behind
        // the first document either fails here or yields a root node.
        if (!yaml_parser_load(&parser, &next))
            return failure("after the document");
        const bool another = yaml_document_get_root_node(&next) != nullptr;
        yaml_document_delete(&next);
        if (another)
            return tl::unexpected(std::string("libyaml: more than one document"));
        return result;
    }
}
