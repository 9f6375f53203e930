/*
 * Compares a folder of JSON message catalogs with the English one and reports the differences.
 * checkFolder parses en.json first and stops if that fails, because the other catalogs are
 * measured against it. checkEnglish then tests the English entries on their own terms, and
 * checkLanguage tests a translated catalog against them. Both reduce an entry to a Shape with
 * readShape and pass it to checkUses, gathering problems as plain strings instead of throwing, so
 * one bad entry doesn't hide the next. The strings end up as mismatches under their key, while
 * trouble with a whole file goes to FolderReport::errors.
 */
#include "CatalogCheck.h"

#include <algorithm>
#include <fstream>
#include <optional>
#include <ostream>
#include <set>
#include <unordered_map>

namespace l10ncheck
{

    namespace
    {

        using Json = nlohmann::ordered_json;

        // A declared parameter with its type kept as the raw JSON text. Equality covers name and
        // type, and since lists of Param are compared as vectors, the order of declaration counts
        // as well.
        struct Param
        {
            std::string name;
            std::string type;

            bool operator==(const Param &) const = default;
        };

        // The parts of an entry the comparison needs.
        struct Shape
        {
            // Stays true only for an entry that is a JSON string; readShape clears it for anything
            // else, even a malformed value.
            bool simple = true;
            // Tells an entry without "params" from one whose list is empty, which `params` alone
            // can't show. A translation may leave the list out.
            bool hasParams = false;
            std::vector<Param> params;
            bool plural = false;
            // Empty when "count" is missing or isn't a string; checkUses then skips the count
            // test.
            std::string countParam;
            std::vector<std::string> usedParams; // in order of first use
        };

        // The members that "plural" may have besides "count", which readShape handles before it
        // looks here.
        const std::set<std::string> kPluralForms { "zero", "one", "two", "few", "many", "other" };

        // Renders a parameter list for a message: name/text and n/int give "(name:text, n:int)",
        // and an empty list gives "()".
        std::string describe(const std::vector<Param> &params)
        {
            std::string text = "(";
            for (std::size_t i = 0; i < params.size(); ++i) {
                if (i > 0)
                    text += ", ";
                text += params[i].name + ":" + params[i].type;
            }
            return text + ")";
        }

        std::string inQuotes(const std::string &text)
        {
            return "\"" + text + "\"";
        }

        // Checks one list of pieces and adds the parameters it places to shape.usedParams. A bad
        // piece is reported and the loop goes on, so one call can add several problems. `where`
        // names the list in the messages.
        void readPieces(const Json &pieces, const std::string &where, Shape &shape, std::vector<std::string> &problems)
        {
            if (!pieces.is_array()) {
                problems.push_back(where + " must be a list of pieces");
                return;
            }
            for (const Json &piece : pieces) {
                if (piece.is_string())
                    continue;
                // The order of the tests matters: operator[] on a const Json requires the key to
                // exist, so contains() has to come first. The size test rejects a piece that
                // carries further members beside "param".
                if (piece.is_object() && piece.size() == 1 && piece.contains("param") && piece["param"].is_string()) {
                    const auto name = piece["param"].get<std::string>();
                    // The plural forms of an entry share one Shape, so a parameter used in both
                    // "one" and "other" is stored once and an undeclared one is reported once per
                    // entry.
                    if (std::find(shape.usedParams.begin(), shape.usedParams.end(), name) == shape.usedParams.end())
                        shape.usedParams.push_back(name);
                    continue;
                }
                problems.push_back(
                    where + " has a piece that is neither a text nor {\"param\": name}: " + piece.dump());
            }
        }

        // Fills shape.params from the "params" list, reporting every bad item instead of stopping
        // at the first.
        void readParams(const Json &params, Shape &shape, std::vector<std::string> &problems)
        {
            if (!params.is_array()) {
                problems.push_back("\"params\" must be a list");
                return;
            }
            for (const Json &param : params) {
                // Exactly two members, both present and both strings, with a name that isn't
                // empty. The && chain guards the const operator[] and get calls, which need the
                // member to exist and to be a string.
                const bool wellFormed = param.is_object() && param.size() == 2 && param.contains("name")
                    && param["name"].is_string() && !param["name"].get<std::string>().empty() && param.contains("type")
                    && param["type"].is_string();
                if (!wellFormed) {
                    problems.push_back(
                        "a parameter must be {\"name\": ..., \"type\": \"text\" | \"int\"}: " + param.dump());
                    continue;
                }
                Param p { param["name"].get<std::string>(), param["type"].get<std::string>() };
                // An unknown type is reported but the parameter is still stored below, so its uses
                // don't also show up as undeclared.
                if (p.type != "text" && p.type != "int")
                    problems.push_back("parameter " + inQuotes(p.name) + " has unknown type " + inQuotes(p.type));
                if (std::find_if(
                        shape.params.begin(), shape.params.end(), [&](const Param &q) { return q.name == p.name; })
                    != shape.params.end())
                    problems.push_back("parameter " + inQuotes(p.name) + " is declared twice");
                shape.params.push_back(std::move(p));
            }
        }

        // Reads the form of one entry; problems collects what is malformed.
        Shape readShape(const Json &value, bool paramsRequired, std::vector<std::string> &problems)
        {
            // A fresh Shape already describes a plain text, so a string value needs no further
            // reading.
            Shape shape;
            if (value.is_string())
                return shape;
            shape.simple = false;
            if (!value.is_object()) {
                problems.push_back("an entry must be a text or an object");
                return shape;
            }
            // Unknown members are reported without ending the read, so the known ones are still
            // checked.
            for (const auto &[member, unused] : value.items()) {
                if (member != "params" && member != "format" && member != "plural")
                    problems.push_back("unknown member " + inQuotes(member));
            }
            // With paramsRequired false, a missing list is no problem: the translation then relies
            // on the English declaration.
            if (value.contains("params")) {
                shape.hasParams = true;
                readParams(value["params"], shape, problems);
            } else if (paramsRequired) {
                problems.push_back("\"params\" is missing");
            }
            const bool hasFormat = value.contains("format");
            const bool hasPlural = value.contains("plural");
            // Equal flags mean both members are present or neither is. In both cases it isn't
            // clear which one to read, so the Shape is returned without pieces.
            if (hasFormat == hasPlural) {
                problems.push_back("needs exactly one of \"format\" and \"plural\"");
                return shape;
            }
            if (hasFormat) {
                readPieces(value["format"], "\"format\"", shape, problems);
                return shape;
            }
            // Set before the value is examined, so an entry with a malformed "plural" still counts
            // as plural in checkLanguage.
            shape.plural = true;
            const Json &plural = value["plural"];
            if (!plural.is_object()) {
                problems.push_back("\"plural\" must be an object");
                return shape;
            }
            for (const auto &[member, forms] : plural.items()) {
                if (member == "count") {
                    if (forms.is_string())
                        shape.countParam = forms.get<std::string>();
                    else
                        problems.push_back("plural \"count\" must be a parameter name");
                } else if (kPluralForms.count(member) != 0) {
                    readPieces(forms, "plural form " + inQuotes(member), shape, problems);
                } else {
                    problems.push_back("unknown plural form " + inQuotes(member));
                }
            }
            // Only absence is reported here; a "count" of the wrong type was reported in the loop
            // above.
            if (!plural.contains("count"))
                problems.push_back("plural \"count\" is missing");
            if (!plural.contains("other"))
                problems.push_back("plural form \"other\" is missing");
            return shape;
        }

        // Returns a pointer into `params`, or nullptr when no parameter has that name. The pointer
        // holds only as long as the vector isn't changed; among duplicates the first wins.
        const Param *findParam(const std::vector<Param> &params, const std::string &name)
        {
            const auto it = std::find_if(params.begin(), params.end(), [&](const Param &p) { return p.name == name; });
            return it == params.end() ? nullptr : &*it;
        }

        // Parameter references and the plural count checked against the given declarations.
        void checkUses(const Shape &shape, const std::vector<Param> &declared, const std::string &whose,
            std::vector<std::string> &problems)
        {
            // `declared` need not be the entry's own list: checkEnglish passes the entry's
            // parameters, checkLanguage those of the English entry. `whose` names that source in
            // the message.
            for (const auto &name : shape.usedParams) {
                if (findParam(declared, name) == nullptr)
                    problems.push_back("uses parameter " + inQuotes(name) + " that " + whose + " does not declare");
            }
            // An empty countParam is passed over, since readShape has already reported a missing
            // or non-string "count". Otherwise the count must be declared with type "int"; a
            // "text" parameter is refused just like an undeclared one.
            if (shape.plural && !shape.countParam.empty()) {
                const Param *count = findParam(declared, shape.countParam);
                if (count == nullptr || count->type != "int")
                    problems.push_back("counts by " + inQuotes(shape.countParam)
                        + ", which is not a whole-number parameter of " + whose);
            }
        }

        // Files each problem as its own mismatch, so an entry with three problems adds three items
        // under the same key.
        void addMismatches(LanguageReport &report, const std::string &key, const std::vector<std::string> &problems)
        {
            for (const auto &problem : problems)
                report.mismatches.push_back({ key, problem });
        }

        // Parses one catalog, turning failures into an error prefixed with the bare file name. An
        // empty result means that exactly one error was added.
        std::optional<Json> readJson(const std::filesystem::path &file, std::vector<std::string> &errors)
        {
            const std::string name = file.filename().string();
            std::ifstream in(file, std::ios::binary);
            if (!in) {
                errors.push_back(name + ": cannot be read");
                return std::nullopt;
            }
            try {
                Json json = Json::parse(in);
                // Valid JSON may also be a list or a single value, but the checks look entries up
                // by key, so the root has to be an object.
                if (!json.is_object()) {
                    errors.push_back(name + ": the catalog must be a JSON object");
                    return std::nullopt;
                }
                return json;
            } catch (const Json::exception &e) {
                errors.push_back(name + ": " + e.what());
                return std::nullopt;
            }
        }

    } // namespace

    // True if a file failed or some language has extra keys or mismatches. Missing and inert keys
    // alone leave it false, which lets an incomplete translation pass.
    bool FolderReport::hasErrors() const
    {
        return !errors.empty()
            || std::any_of(languages.begin(), languages.end(), [](const LanguageReport &r) { return r.hasErrors(); });
    }

    // The pointer refers to an element of `languages` and is nullptr when there is no report of
    // that name, for example because the file didn't parse.
    const LanguageReport *FolderReport::language(const std::string &name) const
    {
        const auto it = std::find_if(
            languages.begin(), languages.end(), [&](const LanguageReport &r) { return r.language == name; });
        return it == languages.end() ? nullptr : &*it;
    }

    LanguageReport checkEnglish(const Json &english)
    {
        LanguageReport report;
        report.language = "en";
        report.keyCount = english.size();
        for (const auto &[key, value] : english.items()) {
            std::vector<std::string> problems;
            const Shape shape = readShape(value, true, problems);
            // Testing hasParams keeps an entry without "params", already reported by readShape,
            // from being reported a second time.
            if (!shape.simple && shape.hasParams && shape.params.empty())
                problems.push_back("declares no parameters; a message without parameters is a plain text");
            // Does nothing for a plain text, whose Shape has no used parameters and isn't plural.
            checkUses(shape, shape.params, "the entry", problems);
            addMismatches(report, key, problems);
        }
        return report;
    }

    LanguageReport checkLanguage(
        const std::string &language, const Json &english, const Json &translated, const std::set<std::string> &inert)
    {
        LanguageReport report;
        report.language = language;
        report.keyCount = translated.size();
        // ordered_json keeps the order of the file, so missing keys come out in English order and
        // the later loop follows the translated file.
        for (const auto &[key, unused] : english.items()) {
            if (!translated.contains(key))
                report.missingKeys.push_back(key);
        }
        for (const auto &[key, value] : translated.items()) {
            // The inert list is consulted only for keys English lacks; an inert key that English
            // does have is compared like any other. Extra keys of either kind have no English
            // entry to compare with, so their form isn't checked.
            if (!english.contains(key)) {
                (inert.count(key) != 0 ? report.inertKeys : report.extraKeys).push_back(key);
                continue;
            }
            // Problems in the English entry are dropped here because checkEnglish reports them
            // under "en"; otherwise they would come back with every language.
            std::vector<std::string> ignored;
            const Shape base = readShape(english[key], true, ignored);
            std::vector<std::string> problems;
            const Shape shape = readShape(value, false, problems);
            // Two plain texts match without further tests, and a difference between plain and
            // parameterised ends the comparison of the entry. Only when both are non-plain do the
            // parameters get compared.
            if (shape.simple && !base.simple) {
                problems.push_back("is a plain text but the English key takes parameters " + describe(base.params));
            } else if (!shape.simple && base.simple) {
                problems.push_back("has parameters but the English key is a plain text");
            } else if (!shape.simple) {
                // A translation may omit "params", but a list it does give must equal the English
                // one, order included: (a:text, n:int) differs from (n:int, a:text).
                if (shape.hasParams && shape.params != base.params)
                    problems.push_back("declares parameters " + describe(shape.params) + " but the English key has "
                        + describe(base.params));
                // Only this direction is refused. A language that needs no plural forms may answer
                // an English plural with a single "format".
                if (shape.plural && !base.plural)
                    problems.push_back("is a plural entry but the English key is not");
                // Uses are checked against the English parameters even if the entry declares its
                // own.
                checkUses(shape, base.params, "the English key", problems);
            }
            addMismatches(report, key, problems);
        }
        return report;
    }

    FolderReport checkFolder(const std::filesystem::path &folder, const std::set<std::string> &inert)
    {
        FolderReport report;
        // The overloads taking an error code return false on failure instead of throwing, so an
        // inaccessible path is reported as not a folder.
        std::error_code ec;
        if (!std::filesystem::is_directory(folder, ec)) {
            report.errors.push_back(folder.string() + ": not a folder");
            return report;
        }
        const auto englishFile = folder / "en.json";
        if (!std::filesystem::exists(englishFile, ec)) {
            report.errors.push_back("en.json: not found");
            return report;
        }
        const auto english = readJson(englishFile, report.errors);
        if (!english)
            return report;
        report.languages.push_back(checkEnglish(*english));

        std::vector<std::filesystem::path> files;
        // If the folder can't be opened, ec is set and the iterator equals the end, so the loop
        // body doesn't run and the error is added below. en.json is left out because it was
        // handled above.
        for (const auto &entry : std::filesystem::directory_iterator(folder, ec)) {
            const auto &path = entry.path();
            if (entry.is_regular_file() && path.extension() == ".json" && path.filename() != "en.json")
                files.push_back(path);
        }
        if (ec)
            report.errors.push_back(folder.string() + ": " + ec.message());
        // Directory iteration has no defined order; sorting gives the same report order on every
        // run.
        std::sort(files.begin(), files.end());
        for (const auto &file : files) {
            // A file that fails to parse leaves an error but no LanguageReport, and the others are
            // still checked. The language name is the file name without its extension: "ru.json"
            // becomes "ru".
            if (const auto translated = readJson(file, report.errors))
                report.languages.push_back(checkLanguage(file.stem().string(), *english, *translated, inert));
        }
        return report;
    }

    // Prints a summary line per language, such as "ru: 118 keys, 2 missing, 0 extra, 1 inert, 3
    // mismatched", then the details. For "en" the middle three numbers are left out, since English
    // isn't compared with itself. Inert keys are counted but not listed.
    void printReport(std::ostream &out, const FolderReport &report)
    {
        for (const auto &language : report.languages) {
            out << language.language << ": " << language.keyCount << " keys";
            if (language.language != "en")
                out << ", " << language.missingKeys.size() << " missing, " << language.extraKeys.size() << " extra, "
                    << language.inertKeys.size() << " inert";
            out << ", " << language.mismatches.size() << " mismatched\n";
            for (const auto &key : language.missingKeys)
                out << "  missing key: " << key << '\n';
            for (const auto &key : language.extraKeys)
                out << "  extra key: " << key << '\n';
            for (const auto &mismatch : language.mismatches)
                out << "  mismatch: " << mismatch.key << ": " << mismatch.reason << '\n';
        }
        for (const auto &error : report.errors)
            out << "error: " << error << '\n';
    }

} // namespace l10ncheck
