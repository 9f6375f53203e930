// Merging the user's own nodes into a large service profile: 5,000 proxies,
// the three target groups of 5,000 members each, 20 custom nodes. The goal
// is at most 20 ms per merge.

#include <benchmark/benchmark.h>

#include <string>

#include "melvora/MelvoraCustomNodes.h"

namespace
{
    constexpr int benchProxies = 5'000;
    constexpr int benchNodes = 20;

    Json largeServiceProfile()
    {
        Json config = Json::object();
        config["mixed-port"] = 7890;
        Json proxies = Json::array();
        Json members = Json::array();
        for (int i = 0; i < benchProxies; ++i) {
            const std::string name = "🇭🇰 node " + std::to_string(i);
            proxies.push_back(
                Json { { "name", name }, { "type", "ss" }, { "server", "s" + std::to_string(i) + ".example" },
                    { "port", 10000 + i }, { "cipher", "aes-256-gcm" }, { "password", "p" }, { "udp", true } });
            members.push_back(name);
        }
        config["proxies"] = std::move(proxies);
        Json groups = Json::array();
        for (const std::string &target : MelvoraCustomNodes::targetGroups()) {
            Json group { { "name", target }, { "type", "select" }, { "proxies", members } };
            group["proxies"].push_back("🛠 全部节点·手动");
            groups.push_back(std::move(group));
        }
        config["proxy-groups"] = std::move(groups);
        return config;
    }

    MelvoraNodes customNodes()
    {
        MelvoraNodes nodes;
        for (int i = 0; i < benchNodes; ++i)
            nodes.push_back(Json { { "name", MelvoraCustomNodes::prefixed("lab " + std::to_string(i)) },
                { "type", "trojan" }, { "server", "lab.example" }, { "port", 443 }, { "password", "p" } });
        return nodes;
    }

    /// The merge as the setup action runs it: on a configuration it owns.
    void BM_InjectIntoOwnedProfile(benchmark::State &state)
    {
        const Json profile = largeServiceProfile();
        const MelvoraNodes nodes = customNodes();
        for (auto _ : state) {
            state.PauseTiming();
            Json config = profile;
            state.ResumeTiming();
            auto merged = injectMelvoraCustomNodes(std::move(config), nodes);
            benchmark::DoNotOptimize(merged);
            state.PauseTiming();
            merged = Json();
            state.ResumeTiming();
        }
    }
    BENCHMARK(BM_InjectIntoOwnedProfile)->Unit(benchmark::kMillisecond);

    /// The same when the caller keeps its configuration (a copy is made).
    void BM_InjectIntoSharedProfile(benchmark::State &state)
    {
        const Json profile = largeServiceProfile();
        const MelvoraNodes nodes = customNodes();
        for (auto _ : state) {
            auto merged = injectMelvoraCustomNodes(profile, nodes);
            benchmark::DoNotOptimize(merged);
        }
    }
    BENCHMARK(BM_InjectIntoSharedProfile)->Unit(benchmark::kMillisecond);
}
