// Client-side apply of a large profile: decode the core's JSON answer, build
// the final configuration, write the YAML and its MD5. Beside it the YAML
// writer alone and yaml-cpp's emitter on the same document.

#include <benchmark/benchmark.h>

#include <yaml-cpp/yaml.h>

#include <string>

#include "common/CoreTasks.h"
#include "models/Rule.h"
#include "profile/RealProfile.h"
#include "profile/Yaml.h"
#include "json/Json.h"

using namespace Qt::StringLiterals;

namespace
{
    constexpr int benchProxies = 5'000;
    constexpr int benchGroups = 100;
    // The closing MATCH line is included in this count, so the generated loop makes 59,999 rules.
    constexpr int benchRules = 60'000;

    Json largeProfile()
    {
        Json config = Json::object();
        config["mixed-port"] = 7890;
        config["allow-lan"] = false;
        config["mode"] = "rule";
        config["dns"] = Json::parse(R"({"enable": true, "nameserver": ["https://1.1.1.1/dns-query"]})");
        Json proxies = Json::array();
        for (int i = 0; i < benchProxies; ++i) {
            proxies.push_back(Json { { "name", "🇭🇰 node " + std::to_string(i) }, { "type", "ss" },
                { "server", "s" + std::to_string(i) + ".example.net" }, { "port", 10000 + i },
                { "cipher", "aes-256-gcm" }, { "password", "secret-" + std::to_string(i) }, { "udp", true } });
        }
        config["proxies"] = std::move(proxies);
        Json groups = Json::array();
        for (int g = 0; g < benchGroups; ++g) {
            Json members = Json::array();
            // Consecutive runs of 50: group 0 lists nodes 0 to 49 and group 99 lists 4950 to 4999,
            // so each proxy is in exactly one group. The remainder takes effect only if the
            // constants grow. The text must match the proxy names built above, or members would
            // name no proxy.
            for (int m = 0; m < 50; ++m)
                members.push_back("🇭🇰 node " + std::to_string((g * 50 + m) % benchProxies));
            groups.push_back(Json {
                { "name", "Group " + std::to_string(g) }, { "type", "select" }, { "proxies", std::move(members) } });
        }
        config["proxy-groups"] = std::move(groups);
        Json rules = Json::array();
        // Stops one short to leave room for MATCH. The last generated rule is r = 59998, for
        // site59998 and "Group 98".
        for (int r = 0; r + 1 < benchRules; ++r)
            rules.push_back(
                "DOMAIN-SUFFIX,site" + std::to_string(r) + ".example.com,Group " + std::to_string(r % benchGroups));
        rules.push_back("MATCH,Group 0");
        config["rules"] = std::move(rules);
        return config;
    }

    // Dumped once and kept as a QString, so the benchmarks that decode it read identical text and
    // don't pay for producing it.
    const QString &coreAnswer()
    {
        static const QString text = QString::fromStdString(largeProfile().dump());
        return text;
    }

    // Takes the document by value: a caller may move a decoded answer in, or pass a const one and
    // pay for a copy.
    MakeRealProfileState benchState(Json raw)
    {
        MakeRealProfileState state;
        state.profilesPath = u"/data/profiles"_s;
        state.profileId = ProfileId(1);
        state.rawConfig = Shared<Json>(std::move(raw));
        state.defaultUA = u"melvora"_s;
        // The parse results are dereferenced unchecked, so these texts must remain rules that
        // Rule::parse accepts.
        state.addedRules = SharedList<Rule>(QList<Rule> { *Rule::parse(u"DOMAIN,added.example,match"_s, RuleId(2)),
            *Rule::parse(u"DOMAIN,direct.example,DIRECT"_s, RuleId(3)) });
        return state;
    }

    // Rebuilds the document recursively as yaml-cpp nodes, so that the emitter gets the same
    // content as the writer it is compared with.
    YAML::Node toYamlNode(const Json &value)
    {
        switch (value.type()) {
        case Json::value_t::object: {
            YAML::Node node(YAML::NodeType::Map);
            for (const auto &[key, item] : value.items())
                node[key] = toYamlNode(item);
            return node;
        }
        case Json::value_t::array: {
            YAML::Node node(YAML::NodeType::Sequence);
            for (const Json &item : value)
                node.push_back(toYamlNode(item));
            return node;
        }
        case Json::value_t::string:
            // Taken with get, as dump() would add JSON quotes and escapes to the text.
            return YAML::Node(value.get<std::string>());
        case Json::value_t::null:
            return YAML::Node(YAML::NodeType::Null);
        default:
            // Numbers and booleans become scalars of their JSON text: 7890 gives "7890" and true
            // gives "true".
            return YAML::Node(value.dump());
        }
    }

    void BM_ApplyLargeProfile(benchmark::State &state)
    {
        const QString &answer = coreAnswer();
        for (auto _ : state) {
            // Decoding again in each pass is part of the measured work, and also needed, since the
            // next line moves the document out.
            auto decoded = CoreTasks::decodeJson(answer);
            const auto built = RealProfile::make(benchState(std::move(*decoded)));
            benchmark::DoNotOptimize(built->b);
        }
        state.SetLabel("decode + build + YAML + MD5");
    }
    BENCHMARK(BM_ApplyLargeProfile)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

    void BM_DecodeAnswer(benchmark::State &state)
    {
        const QString &answer = coreAnswer();
        for (auto _ : state) {
            const auto decoded = CoreTasks::decodeJson(answer);
            // Reading the size gives the optimizer a result it must keep; the decoded document is
            // then freed within the timing.
            benchmark::DoNotOptimize(decoded->size());
        }
    }
    BENCHMARK(BM_DecodeAnswer)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

    void BM_BuildFinalConfiguration(benchmark::State &state)
    {
        const Json raw = largeProfile();
        for (auto _ : state) {
            state.PauseTiming();
            // Copies the whole document with the timer stopped, so each pass starts from a fresh
            // state. Both input and built are destroyed after timing resumes, so their release is
            // counted.
            MakeRealProfileState input = benchState(raw);
            state.ResumeTiming();
            const auto built = RealProfile::make(input);
            benchmark::DoNotOptimize(built->b);
        }
    }
    BENCHMARK(BM_BuildFinalConfiguration)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

    void BM_YamlWriter(benchmark::State &state)
    {
        const Json document = largeProfile();
        std::size_t bytes = 0;
        for (auto _ : state) {
            const std::string text = Yaml::encode(document);
            bytes = text.size();
            benchmark::DoNotOptimize(text.data());
        }
        // The text has the same length in each pass, so the last size times the iterations is the
        // total. Throughput allows a comparison with the emitter even where the two outputs differ
        // in length.
        state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
    }
    BENCHMARK(BM_YamlWriter)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

    void BM_YamlCppEmitter(benchmark::State &state)
    {
        // Converted before the loop, so the figure covers emitting and not the building of nodes.
        const YAML::Node node = toYamlNode(largeProfile());
        std::size_t bytes = 0;
        for (auto _ : state) {
            // An emitter accumulates its output, so a new one is needed in each pass; the format
            // settings must come before the node is written.
            YAML::Emitter out;
            out.SetIndent(2);
            out.SetStringFormat(YAML::DoubleQuoted);
            out << node;
            bytes = out.size();
            benchmark::DoNotOptimize(out.c_str());
        }
        state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
    }
    BENCHMARK(BM_YamlCppEmitter)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
}

BENCHMARK_MAIN();
