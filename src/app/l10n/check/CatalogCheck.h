#pragma once

#include <filesystem>
#include <iosfwd>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace l10ncheck
{

    struct Mismatch
    {
        std::string key;
        std::string reason;

        bool operator==(const Mismatch &) const = default;
    };

    // What one catalog file holds compared with the English catalog.
    struct LanguageReport
    {
        std::string language; // file name without ".json"
        std::size_t keyCount = 0;
        std::vector<std::string> missingKeys; // English keys the language lacks, in English order
        std::vector<std::string> extraKeys; // keys the English catalog does not have, in file order
        std::vector<std::string> inertKeys; // extra keys on the inert list, in file order
        std::vector<Mismatch> mismatches;

        [[nodiscard]] bool hasErrors() const { return !extraKeys.empty() || !mismatches.empty(); }
        bool operator==(const LanguageReport &) const = default;
    };

    struct FolderReport
    {
        std::vector<std::string> errors; // files that could not be read or parsed
        std::vector<LanguageReport> languages; // "en" first, the others by name

        [[nodiscard]] bool hasErrors() const;
        [[nodiscard]] const LanguageReport *language(const std::string &name) const;
    };

    // Checks the form of the English catalog itself: every entry a text or a
    // well-formed parameter entry whose pieces use only declared parameters.
    [[nodiscard]] LanguageReport checkEnglish(const nlohmann::ordered_json &english);

    // Compares a translated catalog with the English one. Keys of `inert` that
    // English lacks are tolerated: kept in the file, never compiled.
    [[nodiscard]] LanguageReport checkLanguage(const std::string &language, const nlohmann::ordered_json &english,
        const nlohmann::ordered_json &translated, const std::set<std::string> &inert = {});

    // Reads en.json and every other *.json of the folder and checks them.
    [[nodiscard]] FolderReport checkFolder(
        const std::filesystem::path &folder, const std::set<std::string> &inert = {});

    void printReport(std::ostream &out, const FolderReport &report);

} // namespace l10ncheck
