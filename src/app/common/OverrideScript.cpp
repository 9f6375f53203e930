/*
 * Runs a script on a configuration by passing it into a JavaScript engine as JSON text and reading
 * the returned object back the same way. A watchdog thread interrupts the engine when time runs
 * out. Numbers become doubles on the way, so large integers are noted from the input and put back
 * where the same double turns up. The coroutine packs the same call into a job for a worker.
 */
#include "common/OverrideScript.h"

#include <QJSEngine>
#include <QJSValue>

#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <tuple>
#include <utility>

#include "common/CoreTasks.h"

using namespace Qt::StringLiterals;

namespace
{
    // JavaScript numbers are doubles: integers beyond this lose digits there.
    constexpr double exactScriptIntegerLimit = 9007199254740992.0; // 2^53

    bool isInexactInScript(const Json &value)
    {
        if (value.is_number_integer())
            return value.get<std::int64_t>() > exactScriptIntegerLimit
                || value.get<std::int64_t>() < -exactScriptIntegerLimit;
        if (value.is_number_unsigned())
            return static_cast<double>(value.get<std::uint64_t>()) > exactScriptIntegerLimit;
        return false;
    }

    /// Large integers of the configuration (ids) by the double the script
    /// sees; a double that two different integers share is left out.
    void collectLargeIntegers(const Json &value, std::map<double, std::optional<Json>> &found)
    {
        if (value.is_structured()) {
            for (const Json &item : value)
                collectLargeIntegers(item, found);
            return;
        }
        if (!isInexactInScript(value))
            return;
        const double seen = value.get<double>();
        // 9007199254740995 and 9007199254740997 both read as 9007199254740996, so the second one
        // empties the entry. The emptied entry stays, which keeps a third such number from
        // claiming it.
        const auto [it, inserted] = found.try_emplace(seen, value);
        if (!inserted && it->second && *it->second != value)
            it->second.reset();
    }

    /// Puts back the exact integers the script passed through unchanged.
    void restoreLargeIntegers(Json &value, const std::map<double, std::optional<Json>> &found)
    {
        if (value.is_structured()) {
            for (Json &item : value)
                restoreLargeIntegers(item, found);
            return;
        }
        if (!value.is_number() || (value.is_number_float() && std::abs(value.get<double>()) <= exactScriptIntegerLimit))
            return;
        // Matching goes by value, not by place, so an id the script moved elsewhere is still
        // restored.
        const auto it = found.find(value.get<double>());
        if (it != found.end() && it->second)
            value = *it->second;
    }

    /// Interrupts the engine when the run outlives its time.
    class ScriptWatchdog
    {
    public:
        ScriptWatchdog(QJSEngine &engine, std::chrono::milliseconds limit)
            : m_thread([this, &engine, limit] {
                std::unique_lock lock(m_mutex);
                // The flag is tested before waiting, so a run that ends before this thread gets
                // here is not missed.
                if (!m_finished.wait_for(lock, limit, [this] { return m_done; })) {
                    m_fired = true;
                    engine.setInterrupted(true);
                }
            })
        {
        }

        ~ScriptWatchdog()
        {
            {
                std::lock_guard lock(m_mutex);
                m_done = true;
            }
            m_finished.notify_all();
            // The lock is released by now; the thread needs it to leave its wait, and holding it
            // here would deadlock.
            m_thread.join();
        }

        ScriptWatchdog(const ScriptWatchdog &) = delete;
        ScriptWatchdog &operator=(const ScriptWatchdog &) = delete;

        [[nodiscard]] bool fired()
        {
            std::lock_guard lock(m_mutex);
            return m_fired;
        }

    private:
        std::mutex m_mutex;
        std::condition_variable m_finished;
        bool m_done = false;
        bool m_fired = false;
        // Declared last: members are initialised in declaration order, and the thread uses the
        // mutex, the condition and the flags as soon as it starts.
        std::thread m_thread;
    };

    tl::expected<Json, QString> evaluateOnWorker(std::tuple<QString, Json, std::chrono::milliseconds> job)
    {
        auto &[script, config, limit] = job;
        return OverrideScript::evaluate(script, std::move(config), limit);
    }
}

tl::expected<Json, QString> OverrideScript::evaluate(
    const QString &script, Json config, std::chrono::milliseconds timeLimit)
{
    if (!config.is_object())
        return tl::unexpected(u"The configuration is not a map"_s);
    // A script can then use this map without testing for it. The map also stays in the
    // configuration handed back when the script returns no object.
    auto providers = config.find("proxy-providers");
    if (providers == config.end() || providers->is_null())
        config["proxy-providers"] = Json::object();

    // Invalid UTF-8 becomes a replacement character instead of making dump throw.
    const std::string json = config.dump(-1, ' ', false, Json::error_handler_t::replace);
    // The line break before the call keeps a line comment at the end of the script from swallowing
    // it.
    const QString program = u"      "_s + script + u"\n      main("_s + QString::fromStdString(json) + u")\n    "_s;

    QJSEngine engine;
    QJSValue result;
    bool timedOut = false;
    {
        ScriptWatchdog watchdog(engine, timeLimit);
        result = engine.evaluate(program);
        timedOut = watchdog.fired();
    }
    // Tested before the result, so an interrupted run reports the limit and not the engine's own
    // text.
    if (timedOut)
        return tl::unexpected(u"The script did not finish within %1 ms"_s.arg(timeLimit.count()));
    if (result.isError())
        return tl::unexpected(result.toString());

    const QJSValue text = engine.globalObject().property(u"JSON"_s).property(u"stringify"_s).call({ result });
    if (text.isError())
        return tl::unexpected(text.toString());
    // A script that returns nothing, an array or a plain value leaves the input in force; it
    // worked on a copy, so config still holds the values passed in.
    if (!result.isObject() || result.isArray() || !text.isString())
        return config;
    Json changed = Json::parse(text.toString().toStdString(), nullptr, false);
    if (!changed.is_object())
        return config;
    std::map<double, std::optional<Json>> largeIntegers;
    collectLargeIntegers(config, largeIntegers);
    if (!largeIntegers.empty())
        restoreLargeIntegers(changed, largeIntegers);
    return changed;
}

QCoro::Task<tl::expected<Json, QString>> OverrideScript::handleEvaluate(
    QString script, Json config, std::chrono::milliseconds timeLimit)
{
    // The arguments are moved into the job, so the worker does not depend on this coroutine's
    // parameters while it is suspended.
    auto running
        = CoreTasks::runTask(&evaluateOnWorker, std::make_tuple(std::move(script), std::move(config), timeLimit));
    auto result = co_await std::move(running);
    co_return result;
}
