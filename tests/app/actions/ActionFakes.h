#pragma once

#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <optional>

#include "actions/CorePort.h"
#include "actions/UiHost.h"
#include "async/Completer.h"
#include "json/Json.h"

/// Records what the actions would have shown.
class RecordingUiHost final : public UiHost
{
public:
    struct Message
    {
        QString title;
        QString message;
        QString confirmText;
        bool cancelable = true;
    };

    // Never waits for a user: the answer is the one set beforehand, the same for each message
    // until the test changes it. An empty optional is a third outcome beside yes and no.
    QCoro::Task<std::optional<bool>> showMessage(
        QString title, QString message, QString confirmText, bool cancelable) override
    {
        messages.push_back({ title, message, confirmText, cancelable });
        std::optional<bool> copy = answer;
        co_return copy;
    }

    void showNotifier(const QString &text) override
    {
        // An empty text leaves no trace, so a test cannot tell such a call from no call at all.
        if (!text.isEmpty())
            notices.push_back(text);
    }

    QCoro::Task<QVariant> showCommonDialog(std::function<QWidget *(QWidget *)>, bool filter) override
    {
        // The builder is never called, so no widget is made; only the filter flag is noted.
        dialogFilters.push_back(filter);
        QVariant copy = dialogAnswer;
        co_return copy;
    }

    QCoro::Task<> showUpdatingMessages(QString title, QList<UpdatingMessage> shown, QString confirmText) override
    {
        // Title and button text share one entry, such as `Title|OK`, while the messages of all
        // calls run together in one flat list.
        updatingTitles.push_back(title + u'|' + confirmText);
        updatingMessages += shown;
        co_return;
    }

    // Confirms by default; a test that wants a refusal sets false.
    std::optional<bool> answer = true;
    QList<Message> messages;
    QStringList notices;
    QVariant dialogAnswer;
    QList<bool> dialogFilters;
    QStringList updatingTitles;
    QList<UpdatingMessage> updatingMessages;
};

/// A core whose answers the test sets; a start can be held until released.
class FakeCorePort final : public CorePort
{
public:
    // The outcome is worked out after the gate, so a test may still change `startMessage` or
    // `startConnects` while the start is held. An error text leaves the core unconnected; with no
    // text, `startConnects` set to false gives a start that reports no error and still does not
    // connect.
    QCoro::Task<QString> preload() override
    {
        ++preloads;
        if (holdStart) {
            // Waits on a copy taken at the call, so putting a new gate into the field affects
            // later calls only. Clearing the flag does not release a call that already waits;
            // completing its gate does.
            const Completer<> gate = startGate;
            co_await gate;
        }
        connected = startMessage.isEmpty() && startConnects;
        QString copy = startMessage;
        co_return copy;
    }

    QCoro::Task<tl::expected<bool, QString>> init(int version) override
    {
        initVersions.push_back(version);
        initialised = true;
        co_return true;
    }

    QCoro::Task<bool> isInit() override { co_return initialised; }

    [[nodiscard]] bool isCompleted() const override { return connected; }

    QCoro::Task<> shutdown(bool wait) override
    {
        shutdownWaits.push_back(wait);
        connected = false;
        co_return;
    }

    QCoro::Task<bool> startListener() override
    {
        listening = true;
        co_return true;
    }

    QCoro::Task<bool> stopListener() override
    {
        listening = false;
        co_return true;
    }

    void resetTraffic() override { ++trafficResets; }
    void startLog() override { ++logStarts; }

    QCoro::Task<tl::expected<Json, QString>> getConfig(ProfileId profileId) override
    {
        configReads.push_back(profileId);
        // The read is noted above even when it fails, and a set error wins over `profileConfig`.
        if (!configReadError.isEmpty()) {
            QString error = configReadError;
            co_return tl::unexpected(error);
        }
        Json copy = profileConfig;
        co_return copy;
    }

    QCoro::Task<std::optional<QString>> setupConfig(
        SetupParams params, std::function<QCoro::Task<>()> whileLoading) override
    {
        setupCalls.push_back(params);
        // The loading work runs to its end before the gate, so a held setup is one whose loading
        // is already done. The answer is read after the gate and may still be changed until then.
        if (whileLoading) {
            auto loading = whileLoading();
            co_await std::move(loading);
        }
        if (holdSetup) {
            const Completer<> gate = setupGate;
            co_await gate;
        }
        std::optional<QString> copy = setupAnswer;
        co_return copy;
    }

    QCoro::Task<std::optional<QString>> changeProxy(ChangeProxyParams params) override
    {
        // Noted as `group/proxy`, both in one entry.
        proxyChanges.push_back(params.groupName + u'/' + params.proxyName);
        std::optional<QString> copy = changeAnswer;
        co_return copy;
    }

    QCoro::Task<std::optional<QString>> updateConfig(UpdateParams params) override
    {
        configUpdates.push_back(params);
        std::optional<QString> copy = updateConfigAnswer;
        co_return copy;
    }

    QCoro::Task<> closeConnections() override
    {
        ++connectionCloses;
        co_return;
    }

    QCoro::Task<> resetConnections() override
    {
        ++connectionResets;
        co_return;
    }

    QCoro::Task<tl::expected<QList<Group>, QString>> getProxiesGroups(
        QString, DelayMap, Shared<TextMap>, ProxiesSortType) override
    {
        ++groupReads;
        // With no answers set, the result is an empty list, not an error.
        if (groupAnswers.isEmpty())
            co_return QList<Group> {};
        // Given answers A and B, the calls get A, B, B and so on. The answer is taken before the
        // gate, unlike in the other held calls, so changing the list during a hold does not alter
        // the call that waits.
        auto answer = groupAnswers.size() > 1 ? groupAnswers.takeFirst() : groupAnswers.first();
        if (holdGroups) {
            const Completer<> gate = groupsGate;
            co_await gate;
        }
        co_return answer;
    }

    QCoro::Task<tl::expected<Traffic, QString>> getTraffic(bool onlyProxy) override
    {
        trafficFlags.push_back(onlyProxy);
        Traffic copy = traffic;
        co_return copy;
    }

    // The flag is not noted here; only `getTraffic` fills `trafficFlags`.
    QCoro::Task<tl::expected<Traffic, QString>> getTotalTraffic(bool) override
    {
        Traffic copy = totalTraffic;
        co_return copy;
    }

    QCoro::Task<QString> updateExternalProvider(QString name) override
    {
        providerUpdates.push_back(name);
        if (holdProviderUpdate) {
            const Completer<> gate = providerGate;
            co_await gate;
        }
        // Read after the gate, so the outcome of a held update can be set while it waits.
        QString copy = providerUpdateAnswer;
        co_return copy;
    }

    QCoro::Task<tl::expected<std::optional<ExternalProvider>, QString>> getExternalProvider(QString name) override
    {
        // A set error wins. Otherwise a provider is found for any name, with just the name and the
        // count filled in.
        if (!providerReadError.isEmpty()) {
            QString error = providerReadError;
            co_return tl::unexpected(error);
        }
        ExternalProvider provider;
        provider.name = name;
        provider.count = providerCount;
        co_return std::optional<ExternalProvider>(provider);
    }

    bool connected = false;
    bool listening = false;
    Traffic traffic;
    Traffic totalTraffic;
    QList<bool> trafficFlags;
    QStringList providerUpdates;
    QString providerUpdateAnswer;
    QString providerReadError;
    int providerCount = 0;
    bool holdProviderUpdate = false;
    Completer<> providerGate;
    int trafficResets = 0;
    int logStarts = 0;
    Json profileConfig = Json::object();
    QString configReadError;
    QList<ProfileId> configReads;
    QList<SetupParams> setupCalls;
    /// Nothing models a core that does not answer.
    std::optional<QString> setupAnswer = QString();
    bool holdSetup = false;
    Completer<> setupGate;
    // An empty string, not an empty optional: by default the core does answer, with no text.
    std::optional<QString> changeAnswer = QString();
    QStringList proxyChanges;
    QList<UpdateParams> configUpdates;
    std::optional<QString> updateConfigAnswer = QString();
    int connectionCloses = 0;
    int connectionResets = 0;
    /// Answers in turn; the last one repeats.
    QList<tl::expected<QList<Group>, QString>> groupAnswers;
    bool holdGroups = false;
    Completer<> groupsGate;
    int groupReads = 0;
    bool initialised = false;
    bool startConnects = true;
    bool holdStart = false;
    Completer<> startGate;
    QString startMessage;
    int preloads = 0;
    QList<int> initVersions;
    QList<bool> shutdownWaits;
};
