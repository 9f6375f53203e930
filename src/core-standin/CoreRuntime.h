#pragma once

#include "ConnectionTracker.h"
#include "CoreConfig.h"
#include "CoreLog.h"
#include "MixedPortServer.h"
#include "MixedSession.h"
#include "ProviderStore.h"
#include "ProxyGraph.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>

/// The state of the running core and every operation the client can ask of
/// it; the request dispatcher maps methods onto these.
class CoreRuntime final : public QObject, public MixedPortContext
{
    Q_OBJECT

public:
    using EventSink = std::function<void(const QString &type, const Json &data)>;

    explicit CoreRuntime(MixedPortLimits mixedLimits = {}, QObject *parent = nullptr);
    ~CoreRuntime() override;

    CoreRuntime(const CoreRuntime &) = delete;
    CoreRuntime &operator=(const CoreRuntime &) = delete;

    /// Where events ("log", "delay", "request", "loaded") go.
    void setEventSink(EventSink sink);

    /// Sets the home directory (created when missing) and the OS version.
    [[nodiscard]] bool initialise(const QString &homeDir, int version);
    [[nodiscard]] bool isInitialised() const { return !m_homeDir.isEmpty(); }
    [[nodiscard]] QString homeDir() const { return m_homeDir; }

    /// The empty text when the configuration file is valid, else the error.
    [[nodiscard]] QString validate(const QString &path) const;
    /// A profile's document for the client (rules under "rule").
    [[nodiscard]] tl::expected<Json, QString> profileDocument(const QString &path) const;
    /// Loads home/config.yaml and applies {"selected-map", "test-url"}.
    [[nodiscard]] QString setup(const Json &params);
    /// Applies the hot-update parameters ("mixed-port", "mode", "log-level", ...).
    [[nodiscard]] QString updateParams(const Json &params);

    [[nodiscard]] QString changeProxy(const QString &group, const QString &proxy);
    [[nodiscard]] Json proxies() const { return m_graph.toJson(); }
    /// Measures the latency of a proxy or group; sends the delay event and
    /// answers {"name", "url", "value"}.
    QCoro::Task<Json> testDelay(QString name, QString url, int timeoutMs);

    [[nodiscard]] Json providers() const { return m_providers.listJson(); }
    [[nodiscard]] std::optional<Json> provider(const QString &name) const;
    QCoro::Task<QString> updateProvider(QString name);
    [[nodiscard]] QString sideLoadProvider(const QString &name, const QByteArray &content);
    QCoro::Task<QString> updateGeoData(QString geoType, QString geoName);

    [[nodiscard]] bool startListener();
    bool stopListener();
    [[nodiscard]] bool isListening() const { return m_mixed.isListening(); }
    [[nodiscard]] quint16 mixedPort() const { return m_mixedPort; }

    void setLogStreaming(bool streaming) { m_log.setStreaming(streaming); }
    [[nodiscard]] qint64 memoryBytes() const;
    [[nodiscard]] qint64 runTimeMs() const;
    [[nodiscard]] QString deleteFile(const QString &path) const;
    /// Stops serving and drops the loaded configuration.
    void shutdown();

    [[nodiscard]] QString mode() const { return m_mode; }
    [[nodiscard]] QString testUrl() const { return m_testUrl; }

    // MixedPortContext
    OutboundChoice choose(const ConnectionRequest &request) override;
    [[nodiscard]] bool answersLocally(const QUrl &url) const override;
    void log(LogLevel level, const QString &text) override;
    ConnectionTracker &tracker() override { return m_tracker; }

private:
    /// Takes the configuration; an error when the mixed port it names could
    /// not be opened while listening (the listener is then closed).
    [[nodiscard]] QString applyConfig(CoreConfig config);
    QCoro::Task<> loadMissingProviders(quint64 generation);
    QCoro::Task<QString> downloadProvider(QString name);
    void sendEvent(const QString &type, const Json &data) const;
    [[nodiscard]] QString userAgent() const;

    EventSink m_eventSink;
    QString m_homeDir;
    CoreConfig m_config;
    quint64 m_generation = 0;
    ProviderStore m_providers;
    ProxyGraph m_graph;
    ConnectionTracker m_tracker;
    CoreLog m_log;
    MixedPortServer m_mixed;
    QNetworkAccessManager m_network;
    QString m_mode = QStringLiteral("rule");
    QString m_testUrl;
    quint16 m_mixedPort = 7890;
    QElapsedTimer m_listeningSince;
};
