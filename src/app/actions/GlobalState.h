#pragma once

#include <QDateTime>
#include <QString>

#include <QCoroTask>
#include <tl/expected.hpp>

#include <functional>
#include <optional>

#include "enum/Enums.h"

#include "UiHost.h"
#include "models/UpdatingMessage.h"

class AppLocalizations;
class StateContainer;

/// The texts of the current language, or English before any language loaded.
[[nodiscard]] AppLocalizations actionTexts();

/// The application package as the platform describes it.
struct PackageInfo
{
    QString appName;
    QString version;
    QString buildNumber;

    bool operator==(const PackageInfo &) const = default;
};

/// The process's shared state and how user-started operations report
/// failure: logged as a warning, shown in a friendly form, never thrown.
class GlobalState final
{
public:
    using LogSink = std::function<void(const QString &, LogLevel)>;

    GlobalState(UiHost &ui, LogSink log);

    /// Set once during start-up; reading it earlier is a programming error.
    void setContainer(StateContainer &container);
    [[nodiscard]] StateContainer &container() const;
    [[nodiscard]] bool hasContainer() const { return m_container != nullptr; }

    /// Set once during start-up; a second start-up fails here.
    void setPackageInfo(PackageInfo info);
    [[nodiscard]] const PackageInfo &packageInfo() const;
    /// The user agent of the client's HTTP: the settings' own when not
    /// blank, else the package's.
    [[nodiscard]] QString ua() const;

    [[nodiscard]] UiHost &ui() const { return m_ui; }

    /// Opens a dialog over the window; the value it closes with (nothing
    /// when dismissed or of another type).
    template <class T>
    QCoro::Task<std::optional<T>> showCommonDialog(std::function<QWidget *(QWidget *parent)> build, bool filter = true)
    {
        auto showing = m_ui.showCommonDialog(std::move(build), filter);
        const QVariant result = co_await std::move(showing);
        if (!result.isValid() || !result.canConvert<T>())
            co_return std::nullopt;
        co_return std::optional<T>(result.value<T>());
    }
    QCoro::Task<> showAllUpdatingMessagesDialog(QList<UpdatingMessage> messages);
    void log(const QString &text, LogLevel level) const;

    /// The user-facing text for an error, picked by keywords of its text.
    [[nodiscard]] static QString friendlyMessage(const QString &error);

    struct RunOptions
    {
        std::function<void()> onStart;
        std::function<void()> onEnd;
        bool silence = true;
        std::optional<QString> title;
    };

    /// Runs `operation`; its value, or nothing after logging and showing the
    /// failure (as a notice when silent, else as a message).
    template <class T>
    QCoro::Task<std::optional<T>> safeRun(
        std::function<QCoro::Task<tl::expected<T, QString>>()> operation, RunOptions options = {})
    {
        if (options.onStart)
            options.onStart();
        auto running = operation();
        auto result = co_await std::move(running);
        if (result) {
            if (options.onEnd)
                options.onEnd();
            co_return std::optional<T>(std::move(*result));
        }
        auto reporting = reportFailure(result.error(), options.silence, options.title);
        co_await std::move(reporting);
        if (options.onEnd)
            options.onEnd();
        co_return std::nullopt;
    }

    /// safeRun that shows the loading flag of `tag` meanwhile; failures are
    /// shown as a message unless `silence`.
    template <class T>
    QCoro::Task<std::optional<T>> loadingRun(std::function<QCoro::Task<tl::expected<T, QString>>()> operation,
        std::optional<LoadingTag> tag, bool silence = false, std::optional<QString> title = std::nullopt)
    {
        RunOptions options;
        options.silence = silence;
        options.title = std::move(title);
        if (tag) {
            options.onStart = [this, t = *tag] { setLoading(t, true); };
            options.onEnd = [this, t = *tag] { setLoading(t, false); };
        }
        auto running = safeRun<T>(std::move(operation), std::move(options));
        auto value = co_await std::move(running);
        co_return value;
    }

    // Values the setup action keeps between its calls.
    bool startupStatusPending = true;
    std::optional<QDateTime> conflictDialogShownAt;
    /// When the setup action last ended a start as failed, having told the
    /// user why (the mixed port taken, a configuration the core refused).
    std::optional<QDateTime> startFailureShownAt;
    std::optional<QString> lastAppliedConfigHash;
    bool startupDone = false;

private:
    QCoro::Task<> reportFailure(QString error, bool silence, std::optional<QString> title);
    void setLoading(LoadingTag tag, bool on);

    UiHost &m_ui;
    LogSink m_log;
    std::optional<PackageInfo> m_packageInfo;
    StateContainer *m_container = nullptr;
};
