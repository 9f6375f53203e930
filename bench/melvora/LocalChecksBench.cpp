// The local checks of a large subscription while the core cannot answer:
// the YAML check of a profile's new content and the route check of a stored
// profile, on a 32 MiB flow list of numbers ("proxies: [1,1,…]") and on a
// realistic profile of 330,000 proxies. Each case runs once; peak_MiB is the
// process's peak resident size during the case (the input included).
// Goal: seconds, not minutes, and a peak near the input's own size.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <QCoroTask>

#include <fstream>
#include <string>

#include "melvora/MelvoraRouteLoad.h"
#include "platform/AppPath.h"
#include "profile/ProfileFiles.h"

using namespace Qt::StringLiterals;

namespace
{
    QByteArray flatList()
    {
        QByteArray text = "proxies: [";
        text.reserve(32 << 20);
        while (text.size() < (32 << 20) - 2)
            text += "1,";
        text += "1]\n";
        return text;
    }

    QByteArray realisticProfile()
    {
        QByteArray text = "mixed-port: 7890\nproxies:\n";
        for (int i = 0; i < 330'000; ++i)
            text += "  - {name: \"node " + QByteArray::number(i) + "\", type: ss, server: s" + QByteArray::number(i)
                + ".example.net, port: " + QByteArray::number(1000 + i % 60'000)
                + ", cipher: aes-256-gcm, password: \"secret-" + QByteArray::number(i) + "\", udp: true}\n";
        text += "proxy-groups:\n  - {name: G, type: select, proxies: [\"node 0\"]}\nrules:\n  - MATCH,G\n";
        return text;
    }

    const QByteArray &input(int which)
    {
        static const QByteArray flat = flatList();
        static const QByteArray realistic = realisticProfile();
        return which == 0 ? flat : realistic;
    }

    long statusKilobytes(const char *field)
    {
        std::ifstream status("/proc/self/status");
        std::string line;
        const std::string prefix = std::string(field) + ":";
        while (std::getline(status, line)) {
            if (line.rfind(prefix, 0) == 0)
                return std::stol(line.substr(prefix.size()));
        }
        return 0;
    }

    /// Starts a new peak for VmHWM.
    void resetPeak()
    {
        std::ofstream("/proc/self/clear_refs") << "5";
    }

    void reportPeak(benchmark::State &state)
    {
        state.counters["peak_MiB"] = static_cast<double>(statusKilobytes("VmHWM")) / 1024.0;
    }

    /// Once on each input: the flat list (0) and the realistic profile (1).
    void oncePerInput(benchmark::internal::Benchmark *bench)
    {
        bench->ArgName("realistic")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
    }

    template <class T> T awaited(QCoro::Task<T> task)
    {
        std::optional<T> result;
        QCoro::connect(
            std::move(task), QCoreApplication::instance(), [&result](T value) { result = std::move(value); });
        while (!result)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        return std::move(*result);
    }

    void BM_LocalYamlCheck(benchmark::State &state)
    {
        const QByteArray &content = input(static_cast<int>(state.range(0)));
        QTemporaryDir dir;
        const AppPath paths(AppPath::Locations { dir.filePath(u"home"_s), dir.path(), dir.path(), dir.path() });
        ProfileExtension::setValidator(nullptr);
        resetPeak();
        for (auto _ : state) {
            const auto prepared = awaited(ProfileExtension::prepareFile(paths, content));
            state.counters["accepted"] = prepared ? 1 : 0;
            if (prepared)
                ProfileExtension::discardPreparedFile(*prepared);
            else
                state.SetLabel(prepared.error().left(60).toStdString());
        }
        reportPeak(state);
    }
    BENCHMARK(BM_LocalYamlCheck)->Apply(oncePerInput);

    void BM_RouteCheck(benchmark::State &state)
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"profile.yaml"_s);
        {
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly)) {
                state.SkipWithError("cannot write the profile");
                return;
            }
            file.write(input(static_cast<int>(state.range(0))));
        }
        resetPeak();
        for (auto _ : state)
            state.counters["routes"] = profileFileHasRoutes(path) ? 1 : 0;
        reportPeak(state);
    }
    BENCHMARK(BM_RouteCheck)->Apply(oncePerInput);
}
