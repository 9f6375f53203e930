// Writes seeded random documents and reads each back with yaml-cpp and with
// libyaml: every value must come back as it was. A failing document is
// shrunk before it is reported, so it can go into the writer's table of cases.
//
// MELVORA_YAML_FUZZ_DOCUMENTS and MELVORA_YAML_FUZZ_SEED widen a run by hand.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "YamlReaders.h"
#include "profile/Yaml.h"

namespace
{
    constexpr int ciDocuments = 2'000;
    // The seed repeats a run only with the same standard library, because the standard leaves the
    // algorithms of the distributions to the implementation.
    constexpr std::uint64_t ciSeed = 20'240'101;
    // The top container has depth 0 and value() opens new ones while depth is below 4, so at most
    // five containers are nested in each other.
    constexpr int maxDepth = 4;
    constexpr int reportedFailures = 5;
    // Limits the candidates tried for one failing document, as each costs an encoding and up to
    // two reads.
    constexpr int shrinkBudget = 20'000;

    std::uint64_t numberFromEnvironment(const char *name, std::uint64_t fallback)
    {
        const char *text = std::getenv(name);
        // An empty variable counts as unset. The base is fixed at 10, so "010" means ten and not
        // eight.
        if (!text || !*text)
            return fallback;
        return std::strtoull(text, nullptr, 10);
    }

    /// Pieces that texts are made of: ordinary words, every YAML indicator,
    /// words that readers type as something else than text, and the
    /// characters that readers take for line breaks, marks or refuse.
    constexpr std::array<std::string_view, 93> textPieces { "a", "name", "proxy", "DIRECT", "x", "Z", "0", "1", "12",
        "007", "2001", "-", "_", ".", "/", "+", "e", " ", "  ", "\t", "\n", "\r", "\r\n", ":", "#", "?", "{", "}", "[",
        "]", ",", "&", "*", "!", "|", ">", "'", "\"", "%", "@", "`", "\\", "=", "<<", "~", "- ", "? ", ": ", " #",
        "---", "...", "yes", "no", "on", "off", "y", "N", "true", "False", "null", "NULL", "0b1", "1_0", "1:20", "0x1F",
        "0o7", "1e5", ".5", ".inf", "-.Inf", ".nan", "2001-12-14", "2001-12-14t21:59:43.10-05:00", "\u2028", "\u2029",
        "\ufeff", "\ufffe", "\uffff", "\u0085", "\u00a0", "\x01", "\x1b", "\x7f", "\u0080", "\u009f", "é", "名前",
        "🛡", "\u200b", "+.example.com", "1.1.1.1", "geosite:cn", "\u3000" };

    // Every choice draws from the one generator, so a document depends on all draws before it.
    // Adding, removing or reordering a draw changes every later document of the same seed.
    class DocumentMaker
    {
    public:
        explicit DocumentMaker(std::uint64_t seed)
            : m_random(seed)
        {
        }

        Json document()
        {
            // Of 20 draws, 0 to 16 give a map, 17 and 18 a list and 19 a lone scalar.
            const int kind = below(20);
            if (kind < 17)
                return map(0);
            if (kind < 19)
                return list(0);
            return scalar();
        }

    private:
        // The distribution includes both ends, hence bound - 1; bound must be at least 1.
        int below(int bound) { return std::uniform_int_distribution<int>(0, bound - 1)(m_random); }

        std::string piecesUpTo(std::size_t size)
        {
            // Pieces are appended whole, so no UTF-8 sequence is cut and the result may exceed
            // size: asked for 2 bytes, a first draw of "proxy" returns 5. A size of 0 returns an
            // empty text.
            std::string out;
            while (out.size() < size)
                out.append(textPieces[static_cast<std::size_t>(below(static_cast<int>(textPieces.size())))]);
            return out;
        }

        std::string text()
        {
            // Out of 100 draws, 3 are empty, 77 ask for 1 to 12 bytes, 13 ask for 13 to 92 and 7
            // are long runs of one character.
            const int kind = below(100);
            if (kind < 3)
                return {};
            if (kind < 80)
                return piecesUpTo(static_cast<std::size_t>(1 + below(12)));
            if (kind < 93)
                return piecesUpTo(static_cast<std::size_t>(13 + below(80)));
            // Near the 1024-character limit of a plain key, on both sides.
            std::string repeated(static_cast<std::size_t>(990 + below(80)), kind % 2 ? 'k' : '.');
            // The run is 990 to 1069 characters long, and the pieces after it can put an indicator
            // or a line break at its end.
            repeated.append(piecesUpTo(static_cast<std::size_t>(below(6))));
            return repeated;
        }

        double number()
        {
            switch (below(4)) {
            case 0: {
                static constexpr std::array<double, 8> fixed { 0.0, -0.0, 0.1, 2.0, 1e300, 5e-324, -1.5, 1e21 };
                return fixed[static_cast<std::size_t>(below(static_cast<int>(fixed.size())))];
            }
            case 1:
                return std::uniform_real_distribution<double>(-1e6, 1e6)(m_random);
            default:
                // The exponent runs from -120 to 119, which spreads the values over many
                // magnitudes; the uniform range above yields mostly numbers with five or six
                // digits before the point.
                return std::ldexp(std::uniform_real_distribution<double>(-1.0, 1.0)(m_random), below(240) - 120);
            }
        }

        Json scalar()
        {
            switch (below(12)) {
            case 0:
            case 1:
                // The random shift of 0 to 63 bits varies the size of the number: a shift of 0
                // keeps all 64 bits, one of 63 leaves only 0 or -1.
                return static_cast<std::int64_t>(m_random()) >> below(64);
            case 2:
                // Unsigned, so about half of these lie above the largest signed 64-bit integer.
                return m_random();
            case 3:
            case 4:
                return number();
            case 5:
                return below(2) == 0;
            case 6:
                return nullptr;
            default:
                return text();
            }
        }

        Json value(int depth)
        {
            // At maxDepth the draws 0 to 3 fall through to a scalar as well, which ends the
            // recursion.
            const int kind = below(10);
            if (depth < maxDepth && kind < 2)
                return map(depth + 1);
            if (depth < maxDepth && kind < 4)
                return list(depth + 1);
            return scalar();
        }

        Json map(int depth)
        {
            Json out = Json::object();
            const int entries = below(depth == 0 ? 7 : 5);
            // A key drawn twice overwrites its earlier value, so the map may end up with fewer
            // entries than drawn.
            for (int i = 0; i < entries; ++i)
                out[text()] = value(depth);
            return out;
        }

        Json list(int depth)
        {
            Json out = Json::array();
            // An empty list is one of the five outcomes. The depth goes on unchanged, since
            // value() adds the one level itself.
            const int items = below(5);
            for (int i = 0; i < items; ++i)
                out.push_back(value(depth));
            return out;
        }

        std::mt19937_64 m_random;
    };

    /// What is wrong with the document's round trip, if anything.
    std::optional<std::string> roundTripFault(const Json &document)
    {
        const std::string text = Yaml::encode(document);
        if (document.is_object() && !document.empty()) {
            // Entries point at the values inside the document instead of copying them, so the
            // document must outlive this vector.
            std::vector<Yaml::Entry> entries;
            for (const auto &[key, value] : document.items())
                entries.emplace_back(key, &value);
            if (Yaml::encodeEntries(entries) != text)
                return std::string("encodeEntries writes another text than encode");
        }
        // The readers run in this order and the first fault is returned, so a text that both
        // misread is reported under yaml-cpp.
        const std::array<std::pair<const char *, YamlReaders::Read (*)(const std::string &)>, 2> readers { {
            { "yaml-cpp", &YamlReaders::readWithYamlCpp },
            { "libyaml", &YamlReaders::readWithLibyaml },
        } };
        for (const auto &[name, read] : readers) {
            const YamlReaders::Read back = read(text);
            if (!back)
                return std::string(name) + " fails: " + back.error();
            // The dump escapes non-ASCII characters and replaces invalid UTF-8, where the strict
            // default would throw and lose the message.
            if (*back != document)
                return std::string(name) + " reads " + back->dump(-1, ' ', true, Json::error_handler_t::replace);
        }
        return std::nullopt;
    }

    /// Texts one step shorter: each half, then without one character.
    std::vector<std::string> shorterTexts(const std::string &text)
    {
        std::vector<std::string> out;
        if (text.empty())
            return out;
        // Bytes of the form 10xxxxxx continue a UTF-8 character. Cuts are moved past them so that
        // every shortened text is still valid UTF-8.
        const auto isContinuation = [&text](std::size_t i) {
            return i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80;
        };
        // The empty text comes first because it is the largest step, and the caller takes the
        // first candidate that still fails.
        out.emplace_back();
        std::size_t middle = text.size() / 2;
        while (isContinuation(middle))
            ++middle;
        // For "é", two bytes long, the middle moves from 1 to 2 and there are no halves; for "aé"
        // it stays at 1 and gives "a" and "é".
        if (middle > 0 && middle < text.size()) {
            out.push_back(text.substr(0, middle));
            out.push_back(text.substr(middle));
        }
        // Steps over whole characters: "aéb" gives "éb", "ab" and "aé".
        for (std::size_t i = 0; i < text.size();) {
            std::size_t next = i + 1;
            while (isContinuation(next))
                ++next;
            out.push_back(text.substr(0, i) + text.substr(next));
            i = next;
        }
        return out;
    }

    /// Documents one step simpler than `value`.
    std::vector<Json> simpler(const Json &value)
    {
        // Each candidate differs from the value in one place. For every entry or item the big cuts
        // come before the small ones: drop it, put a nested container in place of the whole, then
        // shorten its key or simplify its value.
        std::vector<Json> out;
        if (value.is_object()) {
            std::vector<std::pair<std::string, Json>> entries;
            for (const auto &[key, item] : value.items())
                entries.emplace_back(key, item);
            // Copies the map with the entry at `at` replaced, or left out when item is null; key
            // is read only together with an item.
            const auto rebuilt = [&entries](std::size_t at, const std::string *key, const Json *item) {
                Json map = Json::object();
                for (std::size_t i = 0; i < entries.size(); ++i) {
                    if (i != at)
                        map[entries[i].first] = entries[i].second;
                    else if (item)
                        map[*key] = *item;
                }
                return map;
            };
            for (std::size_t i = 0; i < entries.size(); ++i) {
                out.push_back(rebuilt(i, nullptr, nullptr));
                if (entries[i].second.is_structured())
                    out.push_back(entries[i].second);
                // A shorter key that the map already has is skipped, since it would merge two
                // entries: with keys "ab" and "a", "ab" is not cut to "a".
                for (const std::string &key : shorterTexts(entries[i].first))
                    if (!value.contains(key))
                        out.push_back(rebuilt(i, &key, &entries[i].second));
                for (const Json &item : simpler(entries[i].second))
                    out.push_back(rebuilt(i, &entries[i].first, &item));
            }
        } else if (value.is_array()) {
            for (std::size_t i = 0; i < value.size(); ++i) {
                Json without = value;
                without.erase(i);
                out.push_back(std::move(without));
                if (value[i].is_structured())
                    out.push_back(value[i]);
                for (const Json &item : simpler(value[i])) {
                    Json changed = value;
                    changed[i] = item;
                    out.push_back(std::move(changed));
                }
            }
        } else if (value.is_string()) {
            for (const std::string &text : shorterTexts(value.get<std::string>()))
                out.emplace_back(text);
        } else if (value.is_number() && value != Json(0)) {
            // Zero itself is excluded by the condition, otherwise a failing 0 would be replaced by
            // 0 until the budget ran out. Booleans and null have no simpler form.
            out.emplace_back(0);
        }
        return out;
    }

    /// The document made as simple as it goes while it still fails.
    Json shrunk(Json document)
    {
        int budget = shrinkBudget;
        bool progressed = true;
        while (progressed && budget > 0) {
            progressed = false;
            // The candidates are copies, so document can be overwritten inside the loop. After
            // each success the search starts again from the smaller document.
            for (Json &candidate : simpler(document)) {
                if (--budget <= 0)
                    break;
                // Any fault counts, even another one than the document began with, which is why
                // the report gives the fault of both.
                if (roundTripFault(candidate)) {
                    document = std::move(candidate);
                    progressed = true;
                    break;
                }
            }
        }
        return document;
    }
}

TEST(YamlWriterFuzz, RandomDocumentsReadBackThroughBothReaders)
{
    const std::uint64_t seed = numberFromEnvironment("MELVORA_YAML_FUZZ_SEED", ciSeed);
    const auto documents = static_cast<int>(numberFromEnvironment("MELVORA_YAML_FUZZ_DOCUMENTS", ciDocuments));
    DocumentMaker maker(seed);
    int failures = 0;
    int tried = 0;
    // Ends early after five failures, so that a broken writer does not shrink thousands of
    // documents.
    for (int i = 0; i < documents && failures < reportedFailures; ++i, ++tried) {
        const Json document = maker.document();
        const std::optional<std::string> fault = roundTripFault(document);
        if (!fault)
            continue;
        ++failures;
        // Shrinking draws nothing from the generator, so a failure does not change the documents
        // that follow.
        const Json smallest = shrunk(document);
        ADD_FAILURE() << "document " << i << " of seed " << seed << ": " << *fault << "\nsmallest failing document "
                      << smallest.dump(-1, ' ', true, Json::error_handler_t::replace) << ": "
                      << roundTripFault(smallest).value_or("?") << "\nwritten as:\n"
                      << Yaml::encode(smallest);
    }
    std::cout << "YAML round trips tried with seed " << seed << ": " << tried << '\n';
}
