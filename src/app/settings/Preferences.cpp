/*
 * Keeps one JSON object in memory and writes it to the file as a whole. Setters change m_values at
 * once, so reads see a new value before it is on disk, and then wait in scheduleWrite() on a
 * completer shared by the burst. The timer, the application's quit, the destructor or a direct
 * call runs flush(), which writes once and gives the waiters the same result. As long as open()
 * has not set m_open, reads give nothing and setters yield false.
 */
#include "settings/Preferences.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <limits>

#include "common/CommonLog.h"
#include "common/FileExt.h"
#include "json/JsonTextList.h"

using namespace Qt::StringLiterals;

namespace
{
    const QString configKey = u"config"_s;
    const QString clashConfigKey = u"clash_config"_s;
    const QString versionKey = u"version"_s;

    std::string keyOf(const QString &key)
    {
        return key.toStdString();
    }

    /// The settings record is stored as its JSON text.
    std::string configText(const Json &config)
    {
        // With `replace`, bytes that are not valid UTF-8 become the replacement character; the
        // default handler would throw instead.
        return config.dump(-1, ' ', false, Json::error_handler_t::replace);
    }

    /// The stored value when `isType` accepts it; anything else reads as absent.
    template <typename T>
    std::optional<T> storedAs(const std::optional<Json> &stored, bool (Json::*isType)() const noexcept)
    {
        // The type is tested before get<T>(), which would throw on a text read as a number and
        // would cut a stored 1.5 to the integer 1.
        if (!stored || !((*stored).*isType)())
            return std::nullopt;
        return stored->get<T>();
    }
}

Preferences::Preferences(QString filePath, Options options, QObject *parent)
    : QObject(parent)
    , m_filePath(std::move(filePath))
    , m_clock(options.clock ? *options.clock : Clock::system())
    , m_writeDelay(options.writeDelay)
{
    if (!options.failOpen)
        open();
    // Pending changes must not wait for static destruction, when timers are gone.
    if (QCoreApplication::instance())
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, &Preferences::flush);
}

Preferences::Preferences(QString filePath, QObject *parent)
    : Preferences(std::move(filePath), Options {}, parent)
{
}

Preferences::~Preferences()
{
    flush();
}

void Preferences::open()
{
    if (m_filePath.isEmpty())
        return;
    QFile file(m_filePath);
    if (!file.exists()) {
        // A missing file is a new, empty store and counts as open, unlike one that exists but
        // cannot be read.
        m_open = true;
        return;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcCommon) << "cannot open preferences" << m_filePath << file.errorString();
        return;
    }
    // With exceptions turned off, text that does not parse gives a discarded value. is_object() is
    // false for it, so the one test below covers broken text, an empty file and valid JSON of
    // another type.
    const Json document = Json::parse(file.readAll().toStdString(), nullptr, false);
    if (!document.is_object()) {
        // Kept untouched: the start-up sequence asks the user before deleting it.
        qCWarning(lcCommon) << "preferences file is corrupt:" << m_filePath;
        return;
    }
    m_values = document;
    m_open = true;
}

bool Preferences::isInit() const
{
    return m_open;
}

std::optional<Json> Preferences::value(const QString &key) const
{
    if (!m_open)
        return std::nullopt;
    const auto found = m_values.find(keyOf(key));
    if (found == m_values.end())
        return std::nullopt;
    return *found;
}

std::optional<Json> Preferences::objectUnder(const QString &key) const
{
    // The value is a string that itself holds JSON, so it is parsed a second time here. An object
    // stored directly under the key is not a string and reads as nothing.
    const auto text = getString(key);
    if (!text)
        return std::nullopt;
    Json document = Json::parse(text->toStdString(), nullptr, false);
    if (!document.is_object())
        return std::nullopt;
    return document;
}

QCoro::Task<bool> Preferences::saveConfig(const Json &config)
{
    return setString(configKey, QString::fromStdString(configText(config)));
}

bool Preferences::saveConfigNow(const Json &config)
{
    if (!m_open)
        return false;
    m_values[keyOf(configKey)] = configText(config);
    // A write already scheduled carries the same values and completes with this one.
    if (m_pendingWrite)
        return flush();
    // With nothing pending, flush() would return true without writing, so the file is written
    // directly.
    const bool ok = writeFile();
    Q_EMIT written(ok);
    return ok;
}

std::optional<Json> Preferences::getConfigMap() const
{
    return objectUnder(configKey);
}

std::optional<Json> Preferences::getClashConfigMap() const
{
    return objectUnder(clashConfigKey);
}

QCoro::Task<> Preferences::clearClashConfig()
{
    auto removeTask = remove(clashConfigKey);
    co_await std::move(removeTask);
}

tl::expected<int, QString> Preferences::getVersion() const
{
    const auto version = value(versionKey);
    if (!version)
        return 0;
    // A 6 parsed from the file is unsigned, while the 6 that setVersion() has just stored is
    // signed, so both branches are needed. Unsigned comes first because is_number_integer() holds
    // for it too. 2147483648 is one above the int range, fails the check and ends in the error
    // below.
    if (version->is_number_unsigned()) {
        if (const auto number = version->get<quint64>(); number <= quint64(std::numeric_limits<int>::max()))
            return static_cast<int>(number);
    } else if (version->is_number_integer()) {
        const auto number = version->get<qint64>();
        if (number >= std::numeric_limits<int>::min() && number <= std::numeric_limits<int>::max())
            return static_cast<int>(number);
    }
    return tl::unexpected(u"the stored \"version\" is not an integer: "_s
        + QString::fromStdString(version->dump(-1, ' ', false, Json::error_handler_t::replace)));
}

QCoro::Task<> Preferences::setVersion()
{
    auto setIntTask = setInt(versionKey, currentVersion);
    co_await std::move(setIntTask);
}

QCoro::Task<> Preferences::clearPreferences()
{
    if (!m_open)
        co_return;
    // The file is not deleted: the next write replaces its content with an empty object.
    m_values = Json::object();
    auto scheduleWriteTask = scheduleWrite();
    co_await std::move(scheduleWriteTask);
}

bool Preferences::containsKey(const QString &key) const
{
    return value(key).has_value();
}

std::optional<QString> Preferences::getString(const QString &key) const
{
    return storedAs<QString>(value(key), &Json::is_string);
}

std::optional<qint64> Preferences::getInt(const QString &key) const
{
    return storedAs<qint64>(value(key), &Json::is_number_integer);
}

std::optional<bool> Preferences::getBool(const QString &key) const
{
    return storedAs<bool>(value(key), &Json::is_boolean);
}

std::optional<QStringList> Preferences::getStringList(const QString &key) const
{
    const auto stored = value(key);
    if (!stored)
        return std::nullopt;
    return jsonTextList(*stored);
}

QCoro::Task<bool> Preferences::setString(const QString &key, const QString &value)
{
    return store(key, Json(value));
}

QCoro::Task<bool> Preferences::setInt(const QString &key, qint64 value)
{
    return store(key, Json(value));
}

QCoro::Task<bool> Preferences::setBool(const QString &key, bool value)
{
    return store(key, Json(value));
}

QCoro::Task<bool> Preferences::setStringList(const QString &key, const QStringList &value)
{
    return store(key, Json(value));
}

QCoro::Task<bool> Preferences::remove(const QString &key)
{
    return store(key, std::nullopt);
}

QCoro::Task<bool> Preferences::store(const QString &key, std::optional<Json> value)
{
    if (!m_open)
        co_return false;
    // The change is made before the first co_await. `key` is only a reference and must not be used
    // after a suspension, when the caller's string may be gone.
    if (value)
        m_values[keyOf(key)] = std::move(*value);
    else
        m_values.erase(keyOf(key));
    auto scheduleWriteTask = scheduleWrite();
    auto awaited = co_await std::move(scheduleWriteTask);
    co_return awaited;
}

QCoro::Task<bool> Preferences::scheduleWrite()
{
    // Only the first change of a burst starts the timer; later ones join its completer, so three
    // setters in a row cost one write. The delay runs from the first change and is not extended by
    // the others.
    if (!m_pendingWrite) {
        m_pendingWrite.emplace();
        m_writeTimer = m_clock.singleShot(m_writeDelay, [this] { flush(); });
    }
    // The copy ties this waiter to its own write: flush() empties the member before it completes,
    // and a later change may already have put a new completer there.
    const Completer<bool> pending = *m_pendingWrite;
    auto awaited = co_await pending;
    co_return awaited;
}

bool Preferences::flush()
{
    // Nothing pending counts as success, even when an earlier write failed.
    if (!m_pendingWrite)
        return true;
    // Taken out before the write, so that a change made by a handler of written() schedules a new
    // write instead of joining one whose bytes are already on disk.
    auto pending = std::move(*m_pendingWrite);
    m_pendingWrite.reset();
    m_writeTimer.reset();
    const bool ok = writeFile();
    Q_EMIT written(ok);
    pending.complete(ok);
    return ok;
}

bool Preferences::writeFile()
{
    const QByteArray bytes = QByteArray::fromStdString(m_values.dump(-1, ' ', false, Json::error_handler_t::replace));
    if (auto written = FileExt::writePrivate(m_filePath, bytes); !written) {
        qCWarning(lcCommon) << "cannot write preferences" << m_filePath << written.error().message;
        return false;
    }
    return true;
}
