/*
 * Loads JSON message catalogs into typed entries and checks translated ones against the base
 * catalog. loadCatalogFile parses a file and passes each acceptable key to readEntry, which builds
 * an Entry or rejects it. Parameter references are checked there if the entry declares its own
 * parameters; otherwise checkAgainstBase does it later with the base entry's list, so it expects a
 * base loaded with isBase set. Errors are collected as text through ErrorSink, and a result can
 * hold both entries and errors. dropInertExtras finally removes inert entries that the base lacks.
 */
#include "CatalogFile.h"

#include <algorithm>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

namespace l10n::catalog
{
    namespace
    {
        using Json = nlohmann::ordered_json;

        // Prefixes each error with the path of the catalog and appends it to the caller's list. It
        // holds a reference to that list, so the list must outlive the sink.
        class ErrorSink
        {
        public:
            ErrorSink(const std::filesystem::path &path, std::vector<std::string> &errors)
                : m_path(path.string())
                , m_errors(errors)
            {
            }

            void file(const std::string &problem) { m_errors.push_back(m_path + ": " + problem); }

            // Gives lines of the form: path: key "openFile": problem.
            void key(const std::string &key, const std::string &problem)
            {
                m_errors.push_back(m_path + ": key \"" + key + "\": " + problem);
            }

        private:
            std::string m_path;
            std::vector<std::string> &m_errors;
        };

        // Reads the whole list before giving up, so a single run shows every bad parameter. One
        // fault anywhere makes the result empty; an empty list is accepted here and refused by
        // readEntry.
        std::optional<std::vector<Param>> readParams(const Json &value, const std::string &key, ErrorSink &sink)
        {
            if (!value.is_array()) {
                sink.key(key, "\"params\" must be a list");
                return std::nullopt;
            }
            std::vector<Param> params;
            std::set<std::string> seen;
            bool ok = true;
            for (const Json &item : value) {
                // Two members with "name" and "type" both present leaves no room for others. The
                // || chain stops before the const operator[] would look up a member that doesn't
                // exist.
                if (!item.is_object() || !item.contains("name") || !item.contains("type") || item.size() != 2
                    || !item["name"].is_string() || !item["type"].is_string()) {
                    sink.key(key, "each parameter must be {\"name\": <text>, \"type\": \"text\" | \"int\"}");
                    ok = false;
                    continue;
                }
                Param param;
                param.name = item["name"].get<std::string>();
                const std::string type = item["type"].get<std::string>();
                if (type == "text") {
                    param.type = ParamType::text;
                } else if (type == "int") {
                    param.type = ParamType::integer;
                } else {
                    // param.type keeps its initial value here, but clearing `ok` means the list is
                    // never returned, so that value can't reach a caller.
                    sink.key(key,
                        "parameter \"" + param.name + "\" has unknown type \"" + type
                            + "\" (expected \"text\" or \"int\")");
                    ok = false;
                }
                if (!isValidParamName(param.name)) {
                    sink.key(key, "parameter name \"" + param.name + "\" is not a lowerCamelCase identifier");
                    ok = false;
                }
                // insert().second is false when the name was already in the set, which marks the
                // second and later declarations.
                if (!seen.insert(param.name).second) {
                    sink.key(key, "parameter \"" + param.name + "\" is declared twice");
                    ok = false;
                }
                params.push_back(std::move(param));
            }
            if (!ok)
                return std::nullopt;
            return params;
        }

        // Unlike readParams, stops at the first bad piece. An empty list is valid and yields empty
        // Pieces, which differs from the empty optional returned on error.
        std::optional<Pieces> readPieces(
            const Json &value, const std::string &key, const std::string &where, ErrorSink &sink)
        {
            if (!value.is_array()) {
                sink.key(key, where + " must be a list of pieces");
                return std::nullopt;
            }
            Pieces pieces;
            for (const Json &item : value) {
                if (item.is_string()) {
                    // The flag tells the two kinds apart: false marks literal text, true marks
                    // text that is the name of a parameter. Whether that name is declared is left
                    // to checkPlacedParams.
                    pieces.push_back({ item.get<std::string>(), false });
                } else if (item.is_object() && item.size() == 1 && item.contains("param")
                    && item["param"].is_string()) {
                    pieces.push_back({ item["param"].get<std::string>(), true });
                } else {
                    sink.key(key, where + ": a piece must be a string or {\"param\": <name>}");
                    return std::nullopt;
                }
            }
            return pieces;
        }

        // Returns a pointer into `params`, valid until that vector changes, or nullptr if the name
        // isn't there.
        const Param *findParam(const std::vector<Param> &params, const std::string &name)
        {
            const auto it = std::find_if(params.begin(), params.end(), [&](const Param &p) { return p.name == name; });
            return it == params.end() ? nullptr : &*it;
        }

        // Checks the parameters an entry places against the ones that apply to it.
        void checkPlacedParams(const Entry &entry, const std::vector<Param> &params, ErrorSink &sink)
        {
            // Reports every undeclared use, so a parameter placed twice in one form gives two
            // errors.
            const auto checkPieces = [&](const Pieces &pieces, const std::string &where) {
                for (const Piece &piece : pieces) {
                    if (piece.isParam && !findParam(params, piece.text))
                        sink.key(entry.key, where + " uses parameter \"" + piece.text + "\", which is not declared");
                }
            };
            // A simple entry matches neither branch, as it has no parameters to place.
            if (entry.kind == EntryKind::format) {
                checkPieces(entry.format, "\"format\"");
            } else if (entry.kind == EntryKind::plural) {
                // The count must be declared and of integer type. It is checked even if no form
                // places it, since a form may leave the number out.
                const Param *count = findParam(params, entry.countParam);
                if (!count)
                    sink.key(entry.key, "plural count \"" + entry.countParam + "\" is not a declared parameter");
                else if (count->type != ParamType::integer)
                    sink.key(entry.key, "plural count \"" + entry.countParam + "\" must be an \"int\" parameter");
                for (const PluralForm &form : entry.pluralForms)
                    checkPieces(form.pieces, "plural form \"" + form.category + "\"");
            }
        }

        // Builds an Entry from one JSON value, or reports the first structural fault and returns
        // nothing. isBase makes "params" compulsory for object entries. Undeclared parameters are
        // reported too, but the entry is still returned, so a returned entry doesn't mean there
        // were no errors.
        std::optional<Entry> readEntry(const std::string &key, const Json &value, bool isBase, ErrorSink &sink)
        {
            Entry entry;
            entry.key = key;
            if (value.is_string()) {
                entry.kind = EntryKind::simple;
                entry.text = value.get<std::string>();
                return entry;
            }
            if (!value.is_object()) {
                sink.key(key, "an entry must be a string or an object");
                return std::nullopt;
            }
            for (const auto &[member, unused] : value.items()) {
                if (member != "params" && member != "format" && member != "plural") {
                    sink.key(key, "unknown member \"" + member + "\"");
                    return std::nullopt;
                }
            }
            const bool hasFormat = value.contains("format");
            const bool hasPlural = value.contains("plural");
            // The flags are equal if both members are present or both are absent; either way the
            // kind of the entry is undecided.
            if (hasFormat == hasPlural) {
                sink.key(key, "an object entry needs exactly one of \"format\" and \"plural\"");
                return std::nullopt;
            }
            if (value.contains("params")) {
                entry.params = readParams(value["params"], key, sink);
                if (!entry.params)
                    return std::nullopt;
                // Together with the branch below, this ensures that an object entry of the base
                // catalog has at least one parameter. checkAgainstBase relies on that when it
                // dereferences the base entry's params.
                if (entry.params->empty()) {
                    sink.key(key, "\"params\" is empty; a message without parameters is a plain string");
                    return std::nullopt;
                }
            } else if (isBase) {
                sink.key(key, "\"params\" is required in the base catalog");
                return std::nullopt;
            }

            if (hasFormat) {
                entry.kind = EntryKind::format;
                auto pieces = readPieces(value["format"], key, "\"format\"", sink);
                if (!pieces)
                    return std::nullopt;
                entry.format = std::move(*pieces);
            } else {
                entry.kind = EntryKind::plural;
                const Json &plural = value["plural"];
                if (!plural.is_object()) {
                    sink.key(key, "\"plural\" must be an object");
                    return std::nullopt;
                }
                // contains() has to be tested before the lookup, because the const operator[]
                // requires an existing key.
                if (!plural.contains("count") || !plural["count"].is_string()) {
                    sink.key(key, "\"plural\" needs \"count\", the name of an int parameter");
                    return std::nullopt;
                }
                entry.countParam = plural["count"].get<std::string>();
                // Looks for unknown members before any form is read, since the loop over
                // kPluralCategories below would pass over a misspelled category without a word.
                for (const auto &[member, unused] : plural.items()) {
                    const bool known = member == "count"
                        || std::any_of(std::begin(kPluralCategories), std::end(kPluralCategories),
                            [&](const char *c) { return member == c; });
                    if (!known) {
                        sink.key(key, "\"plural\" has unknown member \"" + member + "\"");
                        return std::nullopt;
                    }
                }
                // "other" is the only form an entry must have; the remaining categories are
                // optional.
                if (!plural.contains("other")) {
                    sink.key(key, "\"plural\" needs the \"other\" form");
                    return std::nullopt;
                }
                // Walks the fixed category list rather than the JSON object, so pluralForms
                // follows the order of kPluralCategories whatever order the file uses.
                for (const char *category : kPluralCategories) {
                    if (!plural.contains(category))
                        continue;
                    auto pieces
                        = readPieces(plural[category], key, std::string("plural form \"") + category + "\"", sink);
                    if (!pieces)
                        return std::nullopt;
                    entry.pluralForms.push_back({ category, std::move(*pieces) });
                }
            }
            // Without its own list a translated entry can't be checked yet, as the base entry
            // isn't known here; checkAgainstBase does it.
            if (entry.params)
                checkPlacedParams(entry, *entry.params, sink);
            return entry;
        }
    }

    // Linear search returning a pointer into `entries`, or nullptr. Adding or erasing entries can
    // invalidate the pointer.
    const Entry *Catalog::find(const std::string &key) const
    {
        const auto it = std::find_if(entries.begin(), entries.end(), [&](const Entry &e) { return e.key == key; });
        return it == entries.end() ? nullptr : &*it;
    }

    // regex_match must cover the whole key. "openFile" and "action_copy" pass; "open_file" fails
    // because its prefix isn't one of the two families, and "action_Copy" because a lower-case
    // letter must follow the underscore. The static patterns are compiled once, on the first call.
    bool isValidKey(const std::string &key)
    {
        static const std::regex plain("[a-z][A-Za-z0-9]*");
        static const std::regex family("(action|restoreStrategy)_[a-z][A-Za-z0-9]*");
        return std::regex_match(key, plain) || std::regex_match(key, family);
    }

    // The same pattern as a plain key, without the underscore families: "fileName" passes,
    // "FileName" and "file_name" don't.
    bool isValidParamName(const std::string &name)
    {
        static const std::regex identifier("[a-z][A-Za-z0-9]*");
        return std::regex_match(name, identifier);
    }

    // Exact, case-sensitive lookup among the C++ keywords and Qt's macros. It is separate from the
    // two name checks above: "default" has the form of a valid key and is still reserved, so a
    // caller that needs both properties must ask both.
    bool isReservedWord(const std::string &word)
    {
        static const std::set<std::string> words = {
            "alignas",
            "alignof",
            "and",
            "and_eq",
            "asm",
            "auto",
            "bitand",
            "bitor",
            "bool",
            "break",
            "case",
            "catch",
            "char",
            "char8_t",
            "char16_t",
            "char32_t",
            "class",
            "compl",
            "concept",
            "const",
            "consteval",
            "constexpr",
            "constinit",
            "const_cast",
            "continue",
            "co_await",
            "co_return",
            "co_yield",
            "decltype",
            "default",
            "delete",
            "do",
            "double",
            "dynamic_cast",
            "else",
            "enum",
            "explicit",
            "export",
            "extern",
            "false",
            "float",
            "for",
            "friend",
            "goto",
            "if",
            "inline",
            "int",
            "long",
            "mutable",
            "namespace",
            "new",
            "noexcept",
            "not",
            "not_eq",
            "nullptr",
            "operator",
            "or",
            "or_eq",
            "private",
            "protected",
            "public",
            "register",
            "reinterpret_cast",
            "requires",
            "return",
            "short",
            "signed",
            "sizeof",
            "static",
            "static_assert",
            "static_cast",
            "struct",
            "switch",
            "template",
            "this",
            "thread_local",
            "throw",
            "true",
            "try",
            "typedef",
            "typeid",
            "typename",
            "union",
            "unsigned",
            "using",
            "virtual",
            "void",
            "volatile",
            "wchar_t",
            "while",
            "xor",
            "xor_eq",
            // Qt's keyword macros
            "signals",
            "slots",
            "emit",
            "foreach",
            "forever",
        };
        return words.count(word) != 0;
    }

    // Loads one catalog and reports problems in result.errors instead of throwing on bad JSON.
    // Entries that fail are skipped and the rest are kept, so a caller must look at the errors
    // before it relies on the entries.
    LoadResult loadCatalogFile(
        const std::filesystem::path &path, const std::string &name, bool isBase, const std::set<std::string> &inertKeys)
    {
        LoadResult result;
        result.catalog.name = name;
        result.catalog.path = path;
        ErrorSink sink(path, result.errors);

        std::error_code ec;
        // A missing translation is no error: the result has no entries and `present` isn't set to
        // true. Only the base catalog has to exist.
        if (!std::filesystem::exists(path, ec)) {
            if (isBase)
                sink.file("the base catalog is missing");
            return result;
        }
        result.catalog.present = true;

        std::ifstream in(path, std::ios::binary);
        std::stringstream buffer;
        buffer << in.rdbuf();
        // A failed open leaves `in` in a failed state that the copy doesn't clear, so one test
        // after the copy is enough. An empty file passes here and is reported as invalid JSON by
        // the parse below.
        if (!in) {
            sink.file("cannot be read");
            return result;
        }

        // nlohmann keeps the last of two equal keys; a duplicate is a data error here.
        std::set<std::string> topKeys;
        // Collected during the parse and reported only after it succeeds, so a file with broken
        // syntax gives just the syntax error.
        std::vector<std::string> duplicates;
        const Json::parser_callback_t noteDuplicates = [&](int depth, Json::parse_event_t event, Json &parsed) {
            // Depth 1 is the level of the keys in the outermost object, so repeated names inside
            // an entry aren't noted. Each occurrence after the first is added: a key given three
            // times is listed twice.
            if (event == Json::parse_event_t::key && depth == 1) {
                const std::string &key = parsed.get_ref<const std::string &>();
                if (!topKeys.insert(key).second)
                    duplicates.push_back(key);
            }
            // Returning true keeps the parsed value; false would make the parser discard it.
            return true;
        };

        Json document;
        try {
            document = Json::parse(buffer.str(), noteDuplicates);
        } catch (const Json::exception &e) {
            sink.file(std::string("invalid JSON: ") + e.what());
            return result;
        }
        // The load goes on after a duplicate, with the last value as the entry.
        for (const std::string &key : duplicates)
            sink.key(key, "appears more than once");
        if (!document.is_object()) {
            sink.file("the catalog must be a JSON object from key to entry");
            return result;
        }

        for (const auto &[key, value] : document.items()) {
            // Inert keys are excused from the naming rule, but their entries must still be well
            // formed. The list has no effect on the base catalog.
            const bool inert = !isBase && inertKeys.count(key) != 0;
            if (!inert && !isValidKey(key)) {
                sink.key(key,
                    "is not a lowerCamelCase identifier (an underscore is allowed only after \"action\" or "
                    "\"restoreStrategy\")");
                continue;
            }
            if (auto entry = readEntry(key, value, isBase, sink)) {
                entry->inert = inert;
                result.catalog.entries.push_back(std::move(*entry));
            }
        }
        return result;
    }

    // The entry's own parameters if it declares them, otherwise those of the base entry with the
    // same key. Returns nullptr if neither has any, as for plain texts. The pointer refers into
    // `entry` or `base`, so both must stay alive and unchanged while it is used.
    const std::vector<Param> *effectiveParams(const Entry &entry, const Catalog &base)
    {
        if (entry.params)
            return &*entry.params;
        const Entry *baseEntry = base.find(entry.key);
        return baseEntry && baseEntry->params ? &*baseEntry->params : nullptr;
    }

    // Reports where a translated catalog departs from the base. Each entry gets at most one
    // structural error, as later tests assume that the earlier ones passed; undeclared parameters
    // can add several.
    std::vector<std::string> checkAgainstBase(const Catalog &translated, const Catalog &base)
    {
        std::vector<std::string> errors;
        ErrorSink sink(translated.path, errors);
        for (const Entry &entry : translated.entries) {
            const Entry *baseEntry = base.find(entry.key);
            // Inert entries unknown to the base are passed over silently. An inert entry that the
            // base does have goes through the same tests as the others.
            if (!baseEntry) {
                if (!entry.inert)
                    sink.key(entry.key, "is not in the base catalog (nor on the inert list)");
                continue;
            }
            const bool baseSimple = baseEntry->kind == EntryKind::simple;
            const bool simple = entry.kind == EntryKind::simple;
            if (baseSimple && !simple) {
                sink.key(entry.key, "the base message is a plain text, so this one must be a string");
                continue;
            }
            if (!baseSimple && simple) {
                sink.key(entry.key,
                    "the base message takes parameters, so this one must be an object with \"format\" or \"plural\"");
                continue;
            }
            if (simple)
                continue;
            // Repeating the list is optional, but a repeated one must equal the base list,
            // including its order.
            if (entry.params && entry.params != baseEntry->params) {
                sink.key(entry.key, "\"params\" differ from the base catalog's");
                continue;
            }
            // Entries with their own list were checked in readEntry, so checking them again would
            // repeat the errors. The dereference holds because an object entry is accepted into a
            // base catalog only with "params".
            if (!entry.params)
                checkPlacedParams(entry, *baseEntry->params, sink);
        }
        return errors;
    }

    // Reads one key per line into a set, so repeats collapse. If the file can't be opened, an
    // error is added and the set is empty; callers tell this from an empty list by looking at
    // `errors`.
    std::set<std::string> loadKeyList(const std::filesystem::path &path, std::vector<std::string> &errors)
    {
        std::set<std::string> keys;
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            errors.push_back(path.string() + ": cannot be read");
            return keys;
        }
        std::string line;
        while (std::getline(in, line)) {
            // "\r" is trimmed because binary mode leaves the line endings of Windows files in
            // place. "#" starts a comment only as the first visible character; later in a line it
            // is part of the key.
            const auto first = line.find_first_not_of(" \t\r");
            if (first == std::string::npos || line[first] == '#')
                continue;
            const auto last = line.find_last_not_of(" \t\r");
            // For "  oldKey \r" first is 2 and last is 7, so six characters, "oldKey", are kept.
            // `last` is always found, since the line has at least one visible character.
            keys.insert(line.substr(first, last - first + 1));
        }
        return keys;
    }

    // Removes the inert entries that the base lacks and keeps inert ones it has. Erasing moves the
    // remaining entries, so pointers obtained earlier from translated.find must not be used
    // afterwards.
    void dropInertExtras(Catalog &translated, const Catalog &base)
    {
        std::erase_if(translated.entries, [&](const Entry &e) { return e.inert && !base.find(e.key); });
    }
}
