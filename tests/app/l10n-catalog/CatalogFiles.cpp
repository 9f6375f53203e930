/*
 * Reads the message catalogs from the folder fixed at build time and turns their entries into
 * plain Message data for the tests. Catalogs and inert keys are kept in function-local statics, so
 * the returned references stay valid for the whole run. Profiles are registered during static
 * initialisation and looked up later by locale.
 */
#include "CatalogFiles.h"

#include <QString>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace catalogtest
{
    namespace
    {
        // Initialised at program start, so the functions that read files must not be called from
        // another file's namespace-scope initialiser.
        const std::filesystem::path kFolder = MELVORA_L10N_CATALOGS_DIR;

        Json readJson(const std::filesystem::path &file)
        {
            std::ifstream in(file, std::ios::binary);
            if (!in)
                throw std::runtime_error(file.string() + ": cannot be read");
            return Json::parse(in);
        }

        // A local static exists from its first use, so initialisers in other files can register in
        // whatever order they run.
        std::map<std::string, CatalogProfile> &profiles()
        {
            static std::map<std::string, CatalogProfile> all;
            return all;
        }

        // Literals are collected from every form, but text and placed grow only when countPlaced
        // is set, so a plural is not counted once per form.
        void addPieces(const Json &pieces, Message &message, bool countPlaced)
        {
            for (const Json &piece : pieces) {
                if (piece.is_string()) {
                    message.literals.push_back(piece.get<std::string>());
                    if (countPlaced)
                        message.text += piece.get<std::string>();
                } else if (countPlaced) {
                    ++message.placed[piece.value("param", std::string())];
                    message.text += kParamMark;
                }
            }
        }
    }

    bool registerProfile(CatalogProfile profile)
    {
        const std::string locale = profile.locale;
        // Returns false for a locale that is already registered; the first profile stays.
        return profiles().emplace(locale, std::move(profile)).second;
    }

    const CatalogProfile &profileFor(const std::string &locale)
    {
        const auto it = profiles().find(locale);
        if (it != profiles().end())
            return it->second;
        // Map entries do not move when others are added, so earlier returned references remain
        // valid.
        static std::map<std::string, CatalogProfile> defaults;
        CatalogProfile &fallback = defaults[locale];
        fallback.locale = locale;
        return fallback;
    }

    Message messageOf(const Json &entry)
    {
        Message message;
        if (entry.is_string()) {
            message.text = entry.get<std::string>();
            message.literals.push_back(message.text);
            return message;
        }
        message.isTemplate = true;
        for (const Json &param : entry.value("params", Json::array()))
            message.declared.push_back(param.value("name", std::string()));
        if (entry.contains("format")) {
            addPieces(entry["format"], message, true);
            return message;
        }
        // "count" names the counting parameter and is no form. Only "other" fills text and placed.
        for (const auto &[form, pieces] : entry["plural"].items()) {
            if (form != "count")
                addPieces(pieces, message, form == "other");
        }
        return message;
    }

    const Json &english()
    {
        static const Json data = readJson(kFolder / "en.json");
        return data;
    }

    const Json &catalog(const std::string &locale)
    {
        static std::map<std::string, Json> cache;
        auto it = cache.find(locale);
        // The file is read before anything is stored, so a failed read throws and leaves no empty
        // entry behind.
        if (it == cache.end())
            it = cache.emplace(locale, readJson(kFolder / (locale + ".json"))).first;
        return it->second;
    }

    std::vector<std::string> translatedLocales()
    {
        std::vector<std::string> locales;
        for (const auto &entry : std::filesystem::directory_iterator(kFolder)) {
            const auto &path = entry.path();
            if (entry.is_regular_file() && path.extension() == ".json" && path.stem() != "en")
                locales.push_back(path.stem().string());
        }
        // Directory order is unspecified; sorting keeps the runs alike.
        std::sort(locales.begin(), locales.end());
        return locales;
    }

    const std::set<std::string> &inertKeys()
    {
        static const std::set<std::string> keys = [] {
            std::set<std::string> result;
            std::ifstream in(kFolder / "inert-keys.txt", std::ios::binary);
            for (std::string line; std::getline(in, line);) {
                // Trims both ends: "  zh_CN\r" becomes "zh_CN". A blank line ends up empty and is
                // skipped, like a # line.
                line.erase(0, line.find_first_not_of(" \t"));
                line.erase(line.find_last_not_of(" \t\r") + 1);
                if (!line.empty() && line.front() != '#')
                    result.insert(line);
            }
            return result;
        }();
        return keys;
    }

    std::string constantText(const std::string &locale, const std::string &key)
    {
        const Json &data = catalog(locale);
        const auto it = data.find(key);
        // A missing key and a template both give an empty text.
        return it != data.end() && it->is_string() ? it->get<std::string>() : std::string();
    }

    bool isServiceKey(const std::string &key)
    {
        // The capital marks the prefix as a word of its own: mvNavHome counts, while mv alone or
        // melon does not.
        const auto prefixed = [&](std::string_view prefix) {
            return key.size() > prefix.size() && key.starts_with(prefix)
                && std::isupper(static_cast<unsigned char>(key[prefix.size()]));
        };
        return prefixed("mv") || prefixed("mel");
    }

    std::u32string codePoints(const std::string &utf8)
    {
        // Surrogate pairs are joined, so a character beyond U+FFFF is one element.
        return QString::fromStdString(utf8).toStdU32String();
    }
}
