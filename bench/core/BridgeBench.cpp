// Requests through CoreService::invoke against the stand-in core, and core
// log events delivered to a listener.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTemporaryDir>

#include <QCoroTask>
#include <benchmark/benchmark.h>

#include <memory>
#include <optional>

#include "core/CoreEventManager.h"
#include "core/CoreService.h"
#include "core/NativeIpcLib.h"
#include "models/Log.h"
#include "platform/CommandRunner.h"

using namespace Qt::StringLiterals;

namespace
{
    // The benchmarks here drive coroutines from plain functions by turning the Qt event loop until
    // a shared flag flips. Bench owns a service with the objects it depends on, and its
    // constructor waits for the transport before a core may be started. Requests are timed against
    // one running core, while log delivery starts a core in every pass. The destructor shuts the
    // service down through the same polling.
    const QString standinPath = QStringLiteral(MELVORA_BINARY_DIR "/bin/TorvaneCore");

    // The statics open the library on the first call and share it between all Bench objects. A
    // failed init ends the process, so callers always get usable bindings.
    NativeIpcLib &library()
    {
        static NativeIpcLib bindings(QStringLiteral(MELVORA_IPC_LIBRARY));
        static const bool initialized = bindings.init().has_value();
        if (!initialized)
            qFatal("cannot open the native IPC library");
        return bindings;
    }

    // The predicate is tested before the deadline, so a condition that already holds returns true
    // without handling events. Waiting coroutines resume inside processEvents, which is why a
    // blocking wait would not do here.
    template <typename Predicate> bool spinUntil(Predicate predicate, int timeoutMs = 30'000)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (!predicate()) {
            if (deadline.hasExpired())
                return false;
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        }
        return true;
    }

    /// The flag is shared with the coroutine: a start that outlives the loop
    /// pass that began it (a failed wait) still writes somewhere that exists.
    using Flag = std::shared_ptr<bool>;

    // The task is taken by value, so the coroutine frame owns it after the caller drops the
    // returned task. The flag says only that the task finished, not that it succeeded.
    QCoro::Task<> track(QCoro::Task<> task, Flag done)
    {
        co_await std::move(task);
        *done = true;
    }

    // The flag is set only for a reply that holds a value. After an error it stays false, and the
    // caller runs into its timeout.
    QCoro::Task<> invokeOnce(CoreService &service, Flag answered)
    {
        auto invokeTask = service.invoke(ActionMethod::getIsInit, nullptr, std::nullopt);
        const auto value = co_await std::move(invokeTask);
        *answered = value.has_value();
    }

    // The service is declared last and so destroyed first, while the bus, command runner and
    // folder it was given still exist.
    struct Bench
    {
        QTemporaryDir directory;
        UnavailableCommandRunner commands;
        CoreEventManager bus;
        std::unique_ptr<CoreService> service;

        Bench()
        {
            service = std::make_unique<CoreService>(CoreService::Dependencies {
                library(), directory.filePath(u"core.sock"_s), standinPath, &commands, nullptr, &bus });
            spinUntil([&] { return service->transport().readySignal().isCompleted(); });
        }

        bool start()
        {
            const auto done = std::make_shared<bool>(false);
            track(service->start(), done);
            // A finished start may still have failed, so the connection is checked as well.
            return spinUntil([&] { return *done; }) && service->transport().isConnected();
        }

        ~Bench()
        {
            const auto done = std::make_shared<bool>(false);
            track(service->destroy(), done);
            spinUntil([&] { return *done; });
        }
    };

    class CountingListener final : public CoreEventListener
    {
    public:
        void onLog(const Log &) override { ++logs; }
        int logs = 0;
    };

    void requestRoundTrip(benchmark::State &state)
    {
        Bench bench;
        if (!bench.start()) {
            state.SkipWithError("core did not start");
            return;
        }
        for (auto _ : state) {
            // A new flag for each request keeps a late reply from ending a later pass.
            const auto answered = std::make_shared<bool>(false);
            invokeOnce(*bench.service, answered);
            if (!spinUntil([&] { return *answered; })) {
                state.SkipWithError("no answer");
                return;
            }
        }
        state.SetItemsProcessed(state.iterations());
    }
    BENCHMARK(requestRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime()->MeasureProcessCPUTime();

    void logEventDelivery(benchmark::State &state)
    {
        const int count = static_cast<int>(state.range(0));
        // Set before any core starts, because a child process takes its environment at launch.
        qputenv("TORVANE_STANDIN_EVENT_FLOOD", QByteArray::number(count));
        Bench bench;
        CountingListener listener;
        bench.bus.addListener(&listener);
        for (auto _ : state) {
            // Each pass starts a fresh core, which floods on connecting; the
            // time includes that start.
            listener.logs = 0;
            const auto done = std::make_shared<bool>(false);
            track(bench.service->start(), done);
            // The pass ends when the start has finished too, so the next one
            // does not restart a core that is still starting.
            if (!spinUntil([&] { return listener.logs >= count && *done; })) {
                state.SkipWithError("events missing");
                // Leaves the loop rather than the function, so the clean-up below also runs after
                // a failure.
                break;
            }
        }
        // The listener is destroyed before the bench, whose destructor still handles events, so
        // the bus must let go of it first.
        bench.bus.removeListener(&listener);
        qunsetenv("TORVANE_STANDIN_EVENT_FLOOD");
        state.SetItemsProcessed(state.iterations() * count);
    }
    BENCHMARK(logEventDelivery)->Arg(20'000)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
}
