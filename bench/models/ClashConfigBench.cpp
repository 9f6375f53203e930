// Decoding and encoding a large parsed profile: 5,000 proxies, 100 groups of
// up to 5,000 members (ten of them list every proxy: 294,840 members) and
// 60,000 rules, plus the settings overlay. An encode figure holds building
// the document and freeing it, as a caller that drops it pays both.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <iterator>
#include <string>

#include "common/Clock.h"
#include "common/Snowflake.h"
#include "models/ClashConfig.h"
#include "models/PatchClashConfig.h"
#include "json/Json.h"

namespace
{
    // One generator serves all the decodes: it is constructed on the first call and then reused,
    // so ids carry on from one iteration and one benchmark to the next instead of starting over.
    Snowflake &benchIds()
    {
        static Snowflake ids(Clock::system());
        return ids;
    }

    constexpr int proxyCount = 5000;
    constexpr int groupCount = 100;
    constexpr int ruleCount = 60000;

    // Formats filled from two ints, the rule's index and then its group number. A shape with fewer
    // conversions ignores the surplus arguments, which printf permits, but one that wants the
    // group must take the index first. Eight shapes over 60,000 rules give 7,500 lines of each.
    const char *const ruleShapes[] = {
        "DOMAIN-SUFFIX,host%d.example.com,Group%d",
        "DOMAIN,www.site%d.example.org,DIRECT",
        "DOMAIN-KEYWORD,keyword%d,Group%d",
        "IP-CIDR,10.%d.0.0/16,REJECT,no-resolve",
        "GEOIP,CN,DIRECT",
        "PROCESS-NAME,app%d,Group%d",
        "RULE-SET,provider%d,Group%d",
        "AND,((DOMAIN,a%d.com),(NETWORK,UDP)),REJECT",
    };

    Json largeDocument()
    {
        Json proxies = Json::array();
        for (int i = 0; i < proxyCount; ++i)
            proxies.push_back(
                Json { { "name", "node-" + std::to_string(i) + " 香港" }, { "type", i % 2 ? "Shadowsocks" : "Vmess" },
                    { "server", "203.0.113." + std::to_string(i % 250) }, { "port", 10000 + i }, { "udp", true } });

        Json groups = Json::array();
        for (int g = 0; g < groupCount; ++g) {
            Json members = Json::array();
            // The product is taken before the remainder, and the final + 1 keeps a group from
            // being empty: group 10 gets 551 members, group 98 gets 4,951, and group 99 wraps to
            // 5000 % 5000 + 1 = 1.
            const int size = g < 10 ? proxyCount : 50 * (g + 1) % proxyCount + 1;
            for (int i = 0; i < size; ++i)
                members.push_back("node-" + std::to_string(i) + " 香港");
            Json group { { "name", "Group" + std::to_string(g) }, { "type", g % 3 == 0 ? "select" : "url-test" },
                { "proxies", members } };
            if (g % 3 != 0) {
                group["url"] = "https://www.gstatic.com/generate_204";
                group["interval"] = 300;
                group["lazy"] = true;
            }
            groups.push_back(group);
        }

        Json rules = Json::array();
        char line[160];
        for (int i = 0; i < ruleCount; ++i) {
            // Rule 101 takes shape 101 % 8 = 5 and becomes "PROCESS-NAME,app101,Group1". The size
            // argument makes an overlong line come out truncated instead of running past the
            // buffer.
            std::snprintf(line, sizeof line, ruleShapes[i % std::size(ruleShapes)], i, i % groupCount);
            rules.push_back(line);
        }
        // The catch-all comes after the loop, so it stays last and the array holds ruleCount + 1
        // entries.
        rules.push_back("MATCH,Group0");

        Json providers = Json::object();
        for (int i = 0; i < 20; ++i)
            providers["provider" + std::to_string(i)] = Json { { "type", "http" }, { "behavior", "domain" } };

        // Proxies and groups share this one map, 5,100 keys in all; the "node-" and "Group"
        // prefixes keep them from overwriting each other.
        Json typeMap = Json::object();
        for (const Json &proxy : proxies)
            typeMap[proxy["name"].get<std::string>()] = proxy["type"];
        for (const Json &group : groups)
            typeMap[group["name"].get<std::string>()] = group["type"] == "select" ? "Selector" : "URLTest";

        // The empty sections are spelled Json::object() because a bare {} would become null.
        return Json { { "proxy-groups", groups }, { "rules", rules }, { "proxies", proxies },
            { "proxy-providers", Json::object() }, { "rule-providers", providers }, { "sub-rules", Json::object() },
            { "proxyTypeMap", typeMap } };
    }

    // Built on the first call and shared from then on. The benchmarks call it before their timed
    // loops, so generating the data stays out of the figures.
    const Json &document()
    {
        static const Json json = largeDocument();
        return json;
    }

    // Erases from a copy, as the shared document must keep its rules for the other benchmarks.
    Json withoutRules()
    {
        Json json = document();
        json.erase("rules");
        return json;
    }

    // The whole document, then its two halves: rule lines (one parse and one
    // new id per rule) and everything else.
    void decodeDocument(benchmark::State &state, const Json &json)
    {
        for (auto _ : state) {
            // The decoded value dies at the end of the loop body, so a decode figure includes
            // freeing it. A failed decode marks the run with the error's text instead of passing
            // as a fast result.
            auto config = ClashConfig::fromJson(json, benchIds());
            if (!config)
                state.SkipWithError(config.error().toStdString().c_str());
            benchmark::DoNotOptimize(config);
        }
    }

    void encodeDocument(benchmark::State &state, const ClashConfig &config)
    {
        for (auto _ : state) {
            Json json = config.toJson();
            benchmark::DoNotOptimize(json);
        }
    }

    void decodeLargeProfile(benchmark::State &state)
    {
        decodeDocument(state, document());
    }

    void decodeLargeProfileWithoutRules(benchmark::State &state)
    {
        decodeDocument(state, withoutRules());
    }

    void decodeRuleLines(benchmark::State &state)
    {
        // The double braces make an object with a "rules" key. The lookup is on a const document,
        // where a missing key is not inserted, so the key has to exist.
        decodeDocument(state, Json { { "rules", document()["rules"] } });
    }

    void encodeLargeProfile(benchmark::State &state)
    {
        // The temporary configuration lives until encodeDocument returns, so passing it by
        // reference holds for the whole loop, and the decode is over before timing begins.
        encodeDocument(state, ClashConfig::fromJson(document(), benchIds()).value());
    }

    // The figure above, split: building the document, and freeing it (about
    // half of the whole, nlohmann's iterative free moving every value once
    // more). Each half is timed with the other paused.
    void encodeLargeProfileBuildOnly(benchmark::State &state)
    {
        const ClashConfig config = ClashConfig::fromJson(document(), benchIds()).value();
        for (auto _ : state) {
            Json json = config.toJson();
            benchmark::DoNotOptimize(json);
            state.PauseTiming();
            {
                // Moving leaves json null, so the tree is freed at the end of this inner block,
                // while the timer is stopped. Without the block it would be freed after
                // ResumeTiming and count as building.
                const Json dropped = std::move(json);
            }
            state.ResumeTiming();
        }
    }

    void encodeLargeProfileFreeOnly(benchmark::State &state)
    {
        const ClashConfig config = ClashConfig::fromJson(document(), benchIds()).value();
        for (auto _ : state) {
            state.PauseTiming();
            Json json = config.toJson();
            benchmark::DoNotOptimize(json);
            // Resuming has to be the last statement: json is destroyed as the body ends, and that
            // is the one thing left to time.
            state.ResumeTiming();
        }
    }

    void encodeLargeProfileWithoutRules(benchmark::State &state)
    {
        encodeDocument(state, ClashConfig::fromJson(withoutRules(), benchIds()).value());
    }

    void encodeRules(benchmark::State &state)
    {
        // A default configuration given just the decoded rules, which makes this the counterpart
        // of encodeLargeProfileWithoutRules.
        ClashConfig config;
        config.rules = ClashConfig::fromJson(document(), benchIds()).value().rules;
        encodeDocument(state, config);
    }

    void decodeOverlay(benchmark::State &state)
    {
        // The input is the encoding of a default overlay, so it holds what toJson writes for
        // default values.
        const Json json = PatchClashConfig {}.toJson();
        for (auto _ : state) {
            auto config = PatchClashConfig::fromJson(json);
            benchmark::DoNotOptimize(config);
        }
    }

    void encodeOverlay(benchmark::State &state)
    {
        const PatchClashConfig config;
        for (auto _ : state) {
            Json json = config.toJson();
            benchmark::DoNotOptimize(json);
        }
    }
}

// The first pass over a fresh heap of this size is dominated by the allocator;
// a minimum time reports the steady state.
BENCHMARK(decodeLargeProfile)->Unit(benchmark::kMillisecond)->MinTime(2)->MeasureProcessCPUTime();
BENCHMARK(decodeLargeProfileWithoutRules)->Unit(benchmark::kMillisecond)->MinTime(2)->MeasureProcessCPUTime();
BENCHMARK(decodeRuleLines)->Unit(benchmark::kMillisecond)->MinTime(2)->MeasureProcessCPUTime();
BENCHMARK(encodeLargeProfile)->Unit(benchmark::kMillisecond)->MinTime(2)->MeasureProcessCPUTime();
BENCHMARK(encodeLargeProfileBuildOnly)->Unit(benchmark::kMillisecond)->MinTime(2)->MeasureProcessCPUTime();
BENCHMARK(encodeLargeProfileFreeOnly)->Unit(benchmark::kMillisecond)->MinTime(2)->MeasureProcessCPUTime();
BENCHMARK(encodeLargeProfileWithoutRules)->Unit(benchmark::kMillisecond)->MinTime(2)->MeasureProcessCPUTime();
BENCHMARK(encodeRules)->Unit(benchmark::kMillisecond)->MinTime(2)->MeasureProcessCPUTime();
// The overlay pair works on a default object, not the large document, hence microseconds and no
// raised minimum time.
BENCHMARK(decodeOverlay)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();
BENCHMARK(encodeOverlay)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();

BENCHMARK_MAIN();
