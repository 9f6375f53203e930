// Decoding the core's runtime payloads as they arrive: a connections reply
// with 2,000 connections and 1,000 log events, from JSON text to records, and
// filtering full lists the way the pages do on every rebuild.

#include <benchmark/benchmark.h>

#include <QList>
#include <QString>

#include <string>

#include "models/Log.h"
#include "models/LogsState.h"
#include "models/TrackerInfo.h"
#include "models/TrackerInfosState.h"
#include "json/Json.h"

namespace
{
    // One connection record whose fields vary with i, so the records are not all alike: every
    // fifth is udp, every third names Safari, and downloads take seven values from 88,211 to
    // 617,477.
    Json connection(int i)
    {
        // The number is padded with zeros to the 12 digits of the id's last part: 42 becomes
        // "000000000042". It must not be longer than 12 digits, since the unsigned subtraction
        // would wrap round.
        const std::string n = std::to_string(i);
        // Braces holding only pairs that start with a string become objects, as for the metadata;
        // Json::array states the list type outright for the chains and the destination country.
        return Json {
            { "id", "5f0c1a9e-3c1d-4a53-9e1f-" + std::string(12 - n.size(), '0') + n },
            { "metadata",
                {
                    { "network", i % 5 == 0 ? "udp" : "tcp" },
                    { "type", "HTTPS" },
                    { "sourceIP", "127.0.0.1" },
                    { "destinationIP", "203.0.113." + std::to_string(i % 250) },
                    { "sourcePort", std::to_string(50000 + i) },
                    { "destinationPort", "443" },
                    { "inboundIP", "127.0.0.1" },
                    { "inboundPort", "7890" },
                    { "inboundName", "DEFAULT-MIXED" },
                    { "host", "host" + n + ".example.com" },
                    { "dnsMode", "fake-ip" },
                    { "uid", 501 },
                    { "process", i % 3 == 0 ? "Safari" : "curl" },
                    { "processPath", "/Applications/Safari.app/Contents/MacOS/Safari" },
                    { "specialProxy", "" },
                    { "specialRules", "" },
                    { "remoteDestination", "198.51.100.4:443" },
                    { "dscp", 0 },
                    { "sourceGeoIP", nullptr },
                    { "destinationGeoIP", Json::array({ "US" }) },
                    { "sourceIPASN", "" },
                    { "destinationIPASN", "AS64500 Example" },
                } },
            { "upload", 1532 + i },
            { "download", 88211 * (i % 7 + 1) },
            { "start", "2024-01-31T08:05:09.123456789+08:00" },
            { "chains", Json::array({ i % 2 ? "HK 01" : "JP 02", "Proxy" }) },
            { "rule", "DomainSuffix" },
            { "rulePayload", "example.com" },
            { "uploadSpeed", 1024 },
            { "downloadSpeed", 2048 },
        };
    }

    // Returns text rather than a Json value, so that callers can include or leave out the parsing
    // step.
    std::string connectionsReply()
    {
        Json list = Json::array();
        for (int i = 0; i < 2000; ++i)
            list.push_back(connection(i));
        return Json {
            { "downloadTotal", 987654321 }, { "uploadTotal", 12345678 }, { "connections", std::move(list) }
        }.dump();
    }

    // Each event is its own JSON document, and the level cycles through the four names, which
    // gives 250 events of each.
    std::vector<std::string> logEvents()
    {
        std::vector<std::string> events;
        const char *levels[] = { "info", "warning", "debug", "error" };
        for (int i = 0; i < 1000; ++i)
            events.push_back(Json { { "LogLevel", levels[i % 4] },
                { "Payload",
                    "[TCP] 127.0.0.1:" + std::to_string(50000 + i)
                        + " --> host.example.com:443 match DomainSuffix(example.com) using Proxy[HK 01]" } }
                                 .dump());
        return events;
    }

    // Parses the text, then turns each entry into a record. Used inside the timed loop by the
    // reply case and as plain setup by the connection filter case.
    QList<TrackerInfo> decodeConnections(const std::string &text)
    {
        // Being const, the value cannot gain a missing key on lookup, so the text has to contain
        // "connections".
        const Json reply = Json::parse(text);
        QList<TrackerInfo> infos;
        infos.reserve(static_cast<qsizetype>(reply["connections"].size()));
        // An entry that does not decode is left out without a message, so the result may be
        // shorter than the input; the reply case compares the size for that reason.
        for (const Json &item : reply["connections"])
            if (auto info = TrackerInfo::fromJson(item))
                infos.append(std::move(*info));
        return infos;
    }

    void BM_DecodeConnectionsReply(benchmark::State &state)
    {
        const std::string text = connectionsReply();
        for (auto _ : state) {
            QList<TrackerInfo> infos = decodeConnections(text);
            // Without this check a decoder that rejects records would look faster, because it
            // would build fewer of them.
            if (infos.size() != 2000)
                state.SkipWithError("decode failed");
            benchmark::DoNotOptimize(infos);
        }
        state.SetItemsProcessed(state.iterations() * 2000);
        state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
    }
    BENCHMARK(BM_DecodeConnectionsReply)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

    // The text is parsed once before the loop, so the difference from the reply case is roughly
    // the cost of JSON parsing.
    void BM_DecodeConnectionsOnly(benchmark::State &state)
    {
        const Json reply = Json::parse(connectionsReply());
        for (auto _ : state) {
            QList<TrackerInfo> infos;
            infos.reserve(2000);
            // value() is taken without a test, so a record that fails to decode ends the run with
            // an exception instead of shortening the list.
            for (const Json &item : reply["connections"])
                infos.append(TrackerInfo::fromJson(item).value());
            benchmark::DoNotOptimize(infos);
        }
        state.SetItemsProcessed(state.iterations() * 2000);
    }
    BENCHMARK(BM_DecodeConnectionsOnly)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

    // Parsing stays inside the timed part, once per event, because events arrive as separate
    // messages and not as one array.
    void BM_DecodeLogEvents(benchmark::State &state)
    {
        const std::vector<std::string> events = logEvents();
        for (auto _ : state) {
            QList<Log> logs;
            logs.reserve(1000);
            for (const std::string &event : events)
                if (auto log = Log::fromJson(Json::parse(event)))
                    logs.append(std::move(*log));
            // Rejected events are skipped above, so only the count shows that all 1,000 were
            // decoded.
            if (logs.size() != 1000)
                state.SkipWithError("decode failed");
            benchmark::DoNotOptimize(logs);
        }
        state.SetItemsProcessed(state.iterations() * 1000);
    }
    BENCHMARK(BM_DecodeLogEvents)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

    void BM_FilterConnections(benchmark::State &state)
    {
        QList<TrackerInfo> infos = decodeConnections(connectionsReply());
        // Keeps the first 1,000 of the 2,000 decoded connections, which is the number the items
        // rate below counts.
        infos.resize(1000);
        TrackerInfosState list;
        list.trackerInfos = infos;
        // "Proxy" is in the chains of every connection, so the keyword alone separates nothing.
        list.keywords = QStringList { QStringLiteral("Proxy") };
        // Among hosts 0 to 999, 111 contain "host1": host1, host10 to host19 and host100 to
        // host199.
        list.query = QStringLiteral("host1");
        for (auto _ : state)
            benchmark::DoNotOptimize(list.list());
        state.SetItemsProcessed(state.iterations() * 1000);
    }
    BENCHMARK(BM_FilterConnections)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();

    void BM_FilterLogs(benchmark::State &state)
    {
        QList<Log> logs;
        // Decoded before the loop, so only the filtering is timed.
        for (const std::string &event : logEvents())
            logs.append(Log::fromJson(Json::parse(event)).value());
        LogsState list;
        list.logs = logs;
        // Every payload ends in "Proxy[HK 01]", so the query text occurs in all 1,000 entries and
        // the case covers a list where each one contains it.
        list.query = QStringLiteral("HK 01");
        for (auto _ : state)
            benchmark::DoNotOptimize(list.list());
        state.SetItemsProcessed(state.iterations() * 1000);
    }
    BENCHMARK(BM_FilterLogs)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();
}

// The stock main is enough here, because no case in these benchmarks waits on an event loop or
// creates an application object.
BENCHMARK_MAIN();
