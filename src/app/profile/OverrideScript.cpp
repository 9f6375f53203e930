/*
 * Runs a user's JavaScript over a configuration and returns the map its `main` function gives
 * back. evaluate() writes the configuration as JSON into the program text, runs it in an engine of
 * its own and reads the result back through JSON, while a ScriptWatchdog thread interrupts runs
 * that exceed their time or memory limit. Since JavaScript numbers are doubles, large integers are
 * collected from the original configuration and put back into the result. handleEvaluate() does
 * the same on a background worker.
 */
#include "profile/OverrideScript.h"

#include <QJSEngine>
#include <QJSValue>

#include <algorithm>
#include <array>
#include <charconv>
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
#include "json/Json.h"

#if defined(Q_OS_MACOS)
#include <mach/mach.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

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
        // The key is the rounded double: 9007199254740995 and 9007199254740996 both give
        // 9007199254740996.0. If both occur, the entry is emptied but stays, so that a third
        // integer with that double cannot claim it.
        const double seen = value.get<double>();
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
        // Large numbers may come back as integers or as floats, so both kinds are looked up; small
        // floats are passed over early.
        if (!value.is_number() || (value.is_number_float() && std::abs(value.get<double>()) <= exactScriptIntegerLimit))
            return;
        // 1234567890123456789 leaves the script as 1234567890123456800. Both round to the same
        // double, so the lookup finds the original. A number the script computed itself is
        // replaced too if it hits a collected double.
        const auto it = found.find(value.get<double>());
        if (it != found.end() && it->second)
            value = *it->second;
    }

    /// Resident memory of this process in bytes.
    std::optional<qint64> residentMemoryBytes()
    {
#if defined(Q_OS_MACOS)
        mach_task_basic_info_data_t info {};
        mach_msg_type_number_t count = MACH_TASK_BASIC_INFO_COUNT;
        if (task_info(mach_task_self(), MACH_TASK_BASIC_INFO, reinterpret_cast<task_info_t>(&info), &count)
            != KERN_SUCCESS)
            return std::nullopt;
        return static_cast<qint64>(info.resident_size);
#else
        // "size resident shared ..." in pages; read without Qt, several
        // times a second from the watchdog.
        const int file = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
        if (file < 0)
            return std::nullopt;
        std::array<char, 128> buffer {};
        // One byte less than the buffer is read, and parsing stops at `end`, the number of bytes
        // really read.
        const ssize_t size = ::read(file, buffer.data(), buffer.size() - 1);
        ::close(file);
        if (size <= 0)
            return std::nullopt;
        const char *end = buffer.data() + size;
        // The second field follows the first space. For "5000 1200 300" and pages of 4096 bytes
        // the result is 1200 * 4096 = 4915200.
        const char *resident = std::find(static_cast<const char *>(buffer.data()), end, ' ');
        if (resident == end)
            return std::nullopt;
        qint64 pages = 0;
        if (std::from_chars(resident + 1, end, pages).ec != std::errc())
            return std::nullopt;
        const long pageSize = ::sysconf(_SC_PAGESIZE);
        if (pageSize <= 0)
            return std::nullopt;
        return pages * pageSize;
#endif
    }

    /// Interrupts the engine when the run outlives its time or grows the
    /// resident memory past its bound. The engine checks for the interrupt
    /// between its steps, so one long native step (a huge `repeat`) ends
    /// before the run stops.
    class ScriptWatchdog
    {
    public:
        enum class Stop
        {
            none,
            time,
            memory,
        };

        // The thread starts watching at once and uses `engine` by reference, so the engine must
        // outlive this object.
        ScriptWatchdog(QJSEngine &engine, OverrideScript::Limits limits)
            : m_thread([this, &engine, limits] { watch(engine, limits); })
        {
        }

        // The flag is set under the lock, so the waiting thread cannot miss it, and the join
        // ensures that the thread no longer touches the engine or the members afterwards.
        ~ScriptWatchdog()
        {
            {
                std::lock_guard lock(m_mutex);
                m_done = true;
            }
            m_finished.notify_all();
            m_thread.join();
        }

        ScriptWatchdog(const ScriptWatchdog &) = delete;
        ScriptWatchdog &operator=(const ScriptWatchdog &) = delete;

        // Waits for the lock, which watch() gives up while it sleeps or when it returns; a reason
        // seen here therefore means the interrupt has already been set.
        [[nodiscard]] Stop stop()
        {
            std::lock_guard lock(m_mutex);
            return m_stop;
        }

    private:
        static constexpr std::chrono::milliseconds memoryCheckInterval { 10 };

        void watch(QJSEngine &engine, OverrideScript::Limits limits)
        {
            const auto deadline = std::chrono::steady_clock::now() + limits.time;
            // Growth is measured against this value and covers the whole process, so memory taken
            // by other threads counts as well. If it cannot be read, just the time limit applies.
            const std::optional<qint64> baseline = residentMemoryBytes();
            std::unique_lock lock(m_mutex);
            while (!m_done) {
                const auto now = std::chrono::steady_clock::now();
                // Time is checked before memory, so a run beyond both limits is reported as too
                // slow.
                if (now >= deadline) {
                    m_stop = Stop::time;
                    break;
                }
                const std::optional<qint64> resident = baseline ? residentMemoryBytes() : std::nullopt;
                if (resident && *resident - *baseline > limits.memory) {
                    m_stop = Stop::memory;
                    break;
                }
                // Sleeps 10 ms, or less when the deadline is nearer: with 4 ms left it wakes after
                // 4 ms. Setting m_done ends the sleep early.
                const auto wait = std::min<std::chrono::steady_clock::duration>(memoryCheckInterval, deadline - now);
                m_finished.wait_for(lock, wait, [this] { return m_done; });
            }
            if (m_stop != Stop::none)
                engine.setInterrupted(true);
        }

        std::mutex m_mutex;
        std::condition_variable m_finished;
        bool m_done = false;
        Stop m_stop = Stop::none;
        // Declared last because members are built in this order: the thread uses the mutex, the
        // condition and both flags as soon as it starts.
        std::thread m_thread;
    };

    // Takes the arguments as one tuple, the single value handleEvaluate() passes along with the
    // function.
    tl::expected<Json, QString> evaluateOnWorker(std::tuple<QString, Json, OverrideScript::Limits> job)
    {
        auto &[script, config, limits] = job;
        return OverrideScript::evaluate(script, std::move(config), limits);
    }
}

// The engine is created, used and destroyed within this call, hence on the calling thread. An
// error text is returned for a failing or stopped script; a result that is no map gives the
// configuration back.
tl::expected<Json, QString> OverrideScript::evaluate(const QString &script, Json config, Limits limits)
{
    if (!config.is_object())
        return tl::unexpected(u"The configuration is not a map"_s);
    // Ensures that a script can index "proxy-providers" without a check. The added empty map is
    // also part of the configuration returned when the script gives no usable result.
    auto providers = config.find("proxy-providers");
    if (providers == config.end() || providers->is_null())
        config["proxy-providers"] = Json::object();

    // ASCII only: every other character as an escape, so that no text of
    // the configuration can end a line of the program.
    const std::string json = config.dump(-1, ' ', true, Json::error_handler_t::replace);
    // The script has to define `main`, whose return value is the value of the program. The line
    // break before the call keeps a comment at the script's end from swallowing it.
    const QString program = u"      "_s + script + u"\n      main("_s + QString::fromStdString(json) + u")\n    "_s;

    QJSEngine engine;
    // The engine's own conversion, taken before the script can replace it.
    const QJSValue stringify = engine.globalObject().property(u"JSON"_s).property(u"stringify"_s);
    QJSValue result;
    QJSValue text;
    ScriptWatchdog::Stop stop = ScriptWatchdog::Stop::none;
    {
        ScriptWatchdog watchdog(engine, limits);
        result = engine.evaluate(program);
        // Converting runs the result's getters, toJSON methods and proxy
        // traps: script code, under the same watch.
        if (!result.isError())
            text = stringify.call({ result });
        // Read while the watchdog still exists; a limit reached after this point no longer affects
        // the outcome.
        stop = watchdog.stop();
    }
    // The limits come before the error checks, so a stopped run is reported by its cause and not
    // by the error the interruption left in `result` or `text`.
    if (stop == ScriptWatchdog::Stop::time)
        return tl::unexpected(u"The script did not finish within %1 ms"_s.arg(limits.time.count()));
    if (stop == ScriptWatchdog::Stop::memory)
        return tl::unexpected(
            u"The script was stopped: it used more than %1 MB of memory"_s.arg(limits.memory / (1024 * 1024)));
    if (result.isError())
        return tl::unexpected(result.toString());
    if (text.isError())
        return tl::unexpected(text.toString());
    // Covers a `main` that returns nothing, a plain value or a list, and objects without a JSON
    // form, such as a function. The configuration then stays in force.
    if (!result.isObject() || result.isArray() || !text.isString())
        return config;
    // Parsing without exceptions: unreadable text gives a discarded value, which is no map and
    // takes the same way out.
    Json changed = Json::parse(text.toString().toStdString(), nullptr, false);
    if (!changed.is_object())
        return config;
    // Collected from `config`, which the script never touched because it worked on a JSON copy.
    std::map<double, std::optional<Json>> largeIntegers;
    collectLargeIntegers(config, largeIntegers);
    if (!largeIntegers.empty())
        restoreLargeIntegers(changed, largeIntegers);
    return changed;
}

// Script and configuration are moved into the job, so the worker shares no data with the caller.
QCoro::Task<tl::expected<Json, QString>> OverrideScript::handleEvaluate(QString script, Json config, Limits limits)
{
    auto running = CoreTasks::runTask(&evaluateOnWorker, std::make_tuple(std::move(script), std::move(config), limits));
    auto result = co_await std::move(running);
    co_return result;
}
