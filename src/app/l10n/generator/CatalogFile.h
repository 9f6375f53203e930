#pragma once

// Message catalog files as the build tools see them: plain C++ and JSON, no Qt.
//
// A catalog file is a JSON object from message key to entry. An entry is a
// string (a simple message) or an object with "params" (required in the base
// catalog, optional in translations, where the base catalog's apply) and
// either "format" (a list of pieces) or "plural" (a count parameter and a
// list of pieces per plural category). A piece is a literal string or
// {"param": "<name>"}.

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace l10n::catalog
{
    enum class ParamType
    {
        text,
        integer,
    };

    struct Param
    {
        std::string name;
        ParamType type = ParamType::text;

        bool operator==(const Param &) const = default;
    };

    /// A literal text, or the name of the parameter placed there.
    struct Piece
    {
        std::string text;
        bool isParam = false;

        bool operator==(const Piece &) const = default;
    };

    using Pieces = std::vector<Piece>;

    enum class EntryKind
    {
        simple,
        format,
        plural,
    };

    /// The plural categories in CLDR order; "other" is always present.
    inline constexpr const char *kPluralCategories[] = { "zero", "one", "two", "few", "many", "other" };

    struct PluralForm
    {
        std::string category;
        Pieces pieces;

        bool operator==(const PluralForm &) const = default;
    };

    struct Entry
    {
        std::string key;
        EntryKind kind = EntryKind::simple;
        std::string text; // simple
        std::optional<std::vector<Param>> params; // as written in the file
        Pieces format; // format
        std::string countParam; // plural
        std::vector<PluralForm> pluralForms; // plural, in CLDR order
        bool inert = false; // on the inert list: kept in the file, never compiled

        bool operator==(const Entry &) const = default;
    };

    struct Catalog
    {
        std::string name;
        std::filesystem::path path;
        bool present = false; // false: the file does not exist (an empty catalog)
        std::vector<Entry> entries; // in file order

        const Entry *find(const std::string &key) const;
    };

    struct LoadResult
    {
        Catalog catalog;
        std::vector<std::string> errors; // each names the file and, where there is one, the key
    };

    /// Reads and checks one catalog file. A missing file gives an empty catalog.
    /// `isBase` makes "params" required on every object entry. A translated
    /// entry whose key is in `inertKeys` is marked inert and may use any key form.
    LoadResult loadCatalogFile(const std::filesystem::path &path, const std::string &name, bool isBase,
        const std::set<std::string> &inertKeys = {});

    /// Reads a list of keys, one a line; blank lines and lines starting with
    /// "#" are skipped. A missing or unreadable file is an error.
    std::set<std::string> loadKeyList(const std::filesystem::path &path, std::vector<std::string> &errors);

    /// Removes the inert entries the base catalog lacks: they have no accessor
    /// and nothing asks for them. An inert key the base has is an ordinary entry.
    void dropInertExtras(Catalog &translated, const Catalog &base);

    /// Checks a translated catalog against the base catalog: every key exists
    /// in the base (inert entries excepted), declares the same parameters if
    /// it declares any, and has the same shape (simple text versus message with parameters); every
    /// parameter it places is one of the base entry's.
    std::vector<std::string> checkAgainstBase(const Catalog &translated, const Catalog &base);

    /// The parameters that apply to an entry of `catalog`: its own, else the base entry's.
    const std::vector<Param> *effectiveParams(const Entry &entry, const Catalog &base);

    bool isValidKey(const std::string &key);
    bool isValidParamName(const std::string &name);

    /// True for C++ keywords and the Qt macros that cannot serve as names.
    bool isReservedWord(const std::string &word);
}
