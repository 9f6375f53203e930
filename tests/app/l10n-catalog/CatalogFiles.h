#pragma once

// The message catalogs as data, for the tests that check every translated
// catalog alike, and the per-language profiles those tests read.

#include <nlohmann/json.hpp>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace catalogtest
{
    using Json = nlohmann::ordered_json;

    /// What a language's catalog is allowed to do differently from English.
    /// Each language's test file registers one; a catalog without a profile
    /// must hold every English key and follow English at every edge.
    struct CatalogProfile
    {
        std::string locale;
        /// English keys the language leaves out, so they show in English.
        std::set<std::string> absentKeys;
        /// Keys whose text starts with a space where English does not, or the other way round.
        std::set<std::string> leadingSpaceChanges;
        /// Keys whose text ends with a space where English does not, or the other way round.
        std::set<std::string> trailingSpaceChanges;
    };

    /// Registers a profile; meant for a namespace-scope initialiser.
    bool registerProfile(CatalogProfile profile);
    const CatalogProfile &profileFor(const std::string &locale);

    /// One message as data: its literal pieces and the parameters it places.
    struct Message
    {
        bool isTemplate = false;
        std::vector<std::string> literals; // every literal piece, of every plural form
        std::map<std::string, int> placed; // parameter name -> times placed (the "other" form)
        std::vector<std::string> declared; // its own "params", when it has them
        std::string text; // the text, or the "other" form with each parameter as kParamMark
    };

    /// Stands for a parameter in Message::text.
    inline constexpr const char *kParamMark = "\xEE\x80\x80"; // U+E000

    Message messageOf(const Json &entry);

    const Json &english();
    const Json &catalog(const std::string &locale);
    /// Every translated catalog file of the catalogs folder, by locale name.
    std::vector<std::string> translatedLocales();
    /// The keys a translated catalog may hold although English lacks them.
    const std::set<std::string> &inertKeys();

    /// The text of a constant message (empty for a template).
    std::string constantText(const std::string &locale, const std::string &key);
    bool isServiceKey(const std::string &key);
    /// The code points of a UTF-8 text.
    std::u32string codePoints(const std::string &utf8);
}
