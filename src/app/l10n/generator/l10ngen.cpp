// Build tool: turns the message catalogs (JSON) into C++ sources.
//
//   l10ngen --catalogs <dir> --out <dir> --namespace <name> --locales en,ja,...
//           [--accessors] [--accessor-chunks <n>] [--inert-keys <file>]
//
// The first locale is the base catalog. A locale without a data file gets an
// empty catalog. Any invalid data fails with one line per problem naming the
// file and the key. Files whose content did not change are not rewritten, so
// an unchanged catalog recompiles nothing.

#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "CatalogFile.h"
#include "CodeGenerator.h"

namespace
{
    namespace fs = std::filesystem;

    // parseArguments fills this in. A path or list left empty means the option was not given,
    // which is how the check for required options works; inertKeys alone may stay empty.
    struct Arguments
    {
        fs::path catalogs;
        fs::path out;
        fs::path inertKeys;
        std::vector<std::string> locales;
        l10n::codegen::Options options;
    };

    // Empty parts are dropped, so "en,,ja," gives "en" and "ja", and an empty text gives an empty
    // list.
    std::vector<std::string> split(const std::string &text, char separator)
    {
        std::vector<std::string> parts;
        std::stringstream stream(text);
        std::string part;
        while (std::getline(stream, part, separator)) {
            if (!part.empty())
                parts.push_back(part);
        }
        return parts;
    }

    bool parseArguments(int argc, char **argv, Arguments &args)
    {
        for (int i = 1; i < argc; ++i) {
            const std::string arg = argv[i];
            // Taking a value advances the loop's own index, so the value is not read again as an
            // option. An option at the very end gets an empty string, which for the four required
            // ones is caught by the check after the loop.
            const auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : std::string(); };
            if (arg == "--catalogs")
                args.catalogs = value();
            else if (arg == "--out")
                args.out = value();
            else if (arg == "--namespace")
                args.options.nameSpace = value();
            else if (arg == "--locales")
                args.locales = split(value(), ',');
            else if (arg == "--inert-keys")
                args.inertKeys = value();
            else if (arg == "--accessors")
                args.options.accessors = true;
            else if (arg == "--accessor-chunks")
                args.options.accessorChunks = std::stoi(value());
            else {
                std::cerr << "l10ngen: unknown argument " << arg << "\n";
                return false;
            }
        }
        // A non-empty locale list is what lets main call front() on the catalogs without a check
        // of its own.
        if (args.catalogs.empty() || args.out.empty() || args.options.nameSpace.empty() || args.locales.empty()) {
            std::cerr << "usage: l10ngen --catalogs <dir> --out <dir> --namespace <name> --locales <base>,<other>... "
                         "[--accessors] [--accessor-chunks <n>] [--inert-keys <file>]\n";
            return false;
        }
        return true;
    }

    // Returns true both when the file was written and when it already held the content; false
    // means the new content did not get into place.
    bool writeIfChanged(const fs::path &path, const std::string &content)
    {
        {
            // Read in binary, as it is written below, so the comparison is byte for byte and no
            // newline translation can make equal files look different. The block closes the reader
            // before the file is replaced.
            std::ifstream in(path, std::ios::binary);
            if (in) {
                std::stringstream current;
                current << in.rdbuf();
                if (current.str() == content)
                    return true;
            }
        }
        // The new content goes to a side file in the same folder first, so a failed write never
        // leaves a half-written source under the real name.
        const fs::path side = path.string() + ".tmp";
        {
            // The stream lives in its own block so that it is flushed and closed before the
            // rename.
            std::ofstream out(side, std::ios::binary | std::ios::trunc);
            out << content;
            if (!out)
                return false;
        }
        std::error_code ec;
        // The error_code overload makes a failed rename a false return instead of an exception.
        fs::rename(side, path, ec);
        return !ec;
    }
}

// Exit codes: 2 for a bad command line, 1 for invalid data or a failed write, 0 for success.
// Problems are collected over all catalogs and printed together, rather than stopping at the
// first.
int main(int argc, char **argv)
{
    Arguments args;
    if (!parseArguments(argc, argv, args))
        return 2;

    std::vector<std::string> errors;
    std::set<std::string> inertKeys;
    if (!args.inertKeys.empty())
        inertKeys = l10n::catalog::loadKeyList(args.inertKeys, errors);
    std::vector<l10n::catalog::Catalog> catalogs;
    for (std::size_t i = 0; i < args.locales.size(); ++i) {
        const std::string &locale = args.locales[i];
        // Only the first locale is loaded as the base. It also lands at index 0 of the list, where
        // the checks below and generate() expect it.
        auto loaded = l10n::catalog::loadCatalogFile(args.catalogs / (locale + ".json"), locale, i == 0, inertKeys);
        errors.insert(errors.end(), loaded.errors.begin(), loaded.errors.end());
        catalogs.push_back(std::move(loaded.catalog));
    }
    // The cross-checks run only when every file loaded without errors; comparing against a base
    // with broken entries would bury the real problem under follow-on ones.
    if (errors.empty()) {
        const auto &base = catalogs.front();
        for (const auto &entry : base.entries) {
            if (args.options.accessors && l10n::codegen::isReservedAccessorName(entry.key))
                errors.push_back(
                    base.path.string() + ": key \"" + entry.key + "\": clashes with a member of AppLocalizations");
        }
        // Starts at 1 because index 0 is the base itself.
        for (std::size_t i = 1; i < catalogs.size(); ++i) {
            auto found = l10n::catalog::checkAgainstBase(catalogs[i], base);
            errors.insert(errors.end(), found.begin(), found.end());
        }
        // Must come before generate(), which then sees no translated inert entry that the base
        // lacks.
        for (std::size_t i = 1; i < catalogs.size(); ++i)
            l10n::catalog::dropInertExtras(catalogs[i], catalogs.front());
    }
    // Nothing is written until all checks have passed, so invalid data leaves the earlier output
    // untouched.
    if (!errors.empty()) {
        for (const std::string &error : errors)
            std::cerr << "l10ngen: error: " << error << "\n";
        return 1;
    }

    std::error_code ec;
    // The error code is not looked at here: if the folder cannot be made, the first write into it
    // fails and is reported below.
    fs::create_directories(args.out, ec);
    for (const auto &[name, content] : l10n::codegen::generate(catalogs, args.options)) {
        // Stops at the first failure; files already written in this run stay in place.
        if (!writeIfChanged(args.out / name, content)) {
            std::cerr << "l10ngen: error: cannot write " << (args.out / name).string() << "\n";
            return 1;
        }
    }
    return 0;
}
