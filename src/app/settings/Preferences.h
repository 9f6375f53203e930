#pragma once

#include <chrono>
#include <optional>

#include <QObject>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <tl/expected.hpp>

#include "async/Completer.h"
#include "common/Clock.h"
#include "json/Json.h"

/// The key-value preferences store: one JSON object in a file of the data
/// directory, held in memory. Changes are written together on the next turn of
/// the event loop (a burst of changes is one write) to a side file renamed over
/// the original, readable by the owner only. A file that is not a JSON object
/// makes the store unavailable (isInit() false): reads give nothing, writes
/// fail, and the file is left as it is. Use from one thread.
class Preferences final : public QObject
{
    Q_OBJECT

public:
    /// Current data version of the stored settings.
    static constexpr int currentVersion = 6;

    struct Options
    {
        Clock *clock = nullptr; ///< the system clock when null
        std::chrono::milliseconds writeDelay { 0 }; ///< how long changes gather before a write
        bool failOpen = false; ///< act as if the file could not be opened (tests)
    };

    explicit Preferences(QString filePath, Options options, QObject *parent = nullptr);
    explicit Preferences(QString filePath, QObject *parent = nullptr);
    ~Preferences() override;

    /// Whether the store opened.
    [[nodiscard]] bool isInit() const;

    // --- Keys of the settings ------------------------------------------------

    /// Stores the JSON text of `config` (the settings record's toJson()) under "config".
    QCoro::Task<bool> saveConfig(const Json &config);
    /// The same, written to the file before it returns (with whatever else
    /// was waiting to be written); whether the write succeeded.
    [[nodiscard]] bool saveConfigNow(const Json &config);
    /// The object stored under "config"; nothing when absent, not JSON or not an object.
    [[nodiscard]] std::optional<Json> getConfigMap() const;
    /// The same for the legacy "clash_config".
    [[nodiscard]] std::optional<Json> getClashConfigMap() const;
    QCoro::Task<> clearClashConfig();
    /// The integer under "version"; 0 when absent or the store is not open.
    /// A value that is not an integer is an error for the caller: read as 0
    /// it would make a current document look like an old one.
    [[nodiscard]] tl::expected<int, QString> getVersion() const;
    /// Stores currentVersion under "version".
    QCoro::Task<> setVersion();
    /// Removes every key, the other subsystems' keys included.
    QCoro::Task<> clearPreferences();

    // --- Direct access for the keys of other subsystems ----------------------

    [[nodiscard]] bool containsKey(const QString &key) const;
    [[nodiscard]] std::optional<QString> getString(const QString &key) const;
    [[nodiscard]] std::optional<qint64> getInt(const QString &key) const;
    [[nodiscard]] std::optional<bool> getBool(const QString &key) const;
    [[nodiscard]] std::optional<QStringList> getStringList(const QString &key) const;

    /// Each setter completes with whether the change reached the file.
    QCoro::Task<bool> setString(const QString &key, const QString &value);
    QCoro::Task<bool> setInt(const QString &key, qint64 value);
    QCoro::Task<bool> setBool(const QString &key, bool value);
    QCoro::Task<bool> setStringList(const QString &key, const QStringList &value);
    QCoro::Task<bool> remove(const QString &key);

    /// Writes pending changes now.
    bool flush();

Q_SIGNALS:
    /// The file was written (or a write failed).
    void written(bool ok);

private:
    [[nodiscard]] std::optional<Json> value(const QString &key) const;
    [[nodiscard]] std::optional<Json> objectUnder(const QString &key) const;
    /// Sets the key, or removes it for no value.
    QCoro::Task<bool> store(const QString &key, std::optional<Json> value);
    QCoro::Task<bool> scheduleWrite();
    void open();
    bool writeFile();

    QString m_filePath;
    Clock &m_clock;
    std::chrono::milliseconds m_writeDelay;
    bool m_open = false;
    Json m_values = Json::object();
    std::unique_ptr<ClockTimer> m_writeTimer;
    std::optional<Completer<bool>> m_pendingWrite;
};
