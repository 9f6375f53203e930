/*
 * Holds the state container and package information that start-up hands over once, and gives the
 * actions one way to log, pick localized texts and report failed operations. The header's safeRun
 * and loadingRun run an operation and pass an error result to reportFailure, which logs the raw
 * text and shows a friendlier one. The container must be set before container() is called, while
 * ua() and setLoading() also work without it.
 */
#include "GlobalState.h"

#include <QStringList>

#include <array>
#include <stdexcept>
#include <utility>

#include "UiHost.h"
#include "common/PackageInfo.h"
#include "l10n/AppLocalizations.h"
#include "providers/RuntimeState.h"
#include "providers/SettingsState.h"
#include "providers/StateContainer.h"

using namespace Qt::StringLiterals;

namespace
{
    bool containsAnyOf(const QString &text, const QStringList &words)
    {
        for (const QString &word : words)
            if (text.contains(word))
                return true;
        return false;
    }
}

AppLocalizations actionTexts()
{
    return AppLocalizations::hasCurrent() ? AppLocalizations::current() : AppLocalizations::load(Locale(u"en"_s));
}

GlobalState::GlobalState(UiHost &ui, LogSink log)
    : m_ui(ui)
    , m_log(std::move(log))
{
}

void GlobalState::setContainer(StateContainer &container)
{
    // A replacement would leave references that container() gave out earlier pointing at the
    // former container, so a second call throws.
    if (m_container)
        throw std::logic_error("the state container is set once");
    m_container = &container;
}

StateContainer &GlobalState::container() const
{
    if (!m_container)
        throw std::logic_error("the state container is not set yet");
    return *m_container;
}

void GlobalState::setPackageInfo(PackageInfo info)
{
    if (m_packageInfo)
        throw std::logic_error("the package information is set once");
    m_packageInfo = std::move(info);
}

const PackageInfo &GlobalState::packageInfo() const
{
    if (!m_packageInfo)
        throw std::logic_error("the package information is not read yet");
    return *m_packageInfo;
}

QString GlobalState::ua() const
{
    // The setting is trimmed only for the blank test and returned as typed: two spaces fall
    // through to the package's agent, while " x " keeps its spaces.
    if (m_container) {
        const std::optional<QString> own = m_container->read(patchClashConfigProvider).globalUa;
        if (own && !own->trimmed().isEmpty())
            return *own;
    }
    return m_packageInfo ? packageUserAgent(m_packageInfo->version) : packageUserAgent();
}

QCoro::Task<> GlobalState::showAllUpdatingMessagesDialog(QList<UpdatingMessage> messages)
{
    const AppLocalizations l10n = actionTexts();
    auto showing = m_ui.showUpdatingMessages(l10n.tip(), std::move(messages), l10n.confirm());
    co_await std::move(showing);
}

void GlobalState::log(const QString &text, LogLevel level) const
{
    if (m_log)
        m_log(text, level);
}

QString GlobalState::friendlyMessage(const QString &error)
{
    // Rows are tried in order: a text naming both a connection and a
    // time-out is a network problem.
    const QString text = error.toLower();
    const AppLocalizations l10n = actionTexts();
    if (containsAnyOf(text,
            { u"socket"_s, u"failed host lookup"_s, u"connection"_s, u"handshake"_s, u"network is unreachable"_s }))
        return l10n.mvNetUnstableRetry();
    if (containsAnyOf(text, { u"timeout"_s, u"timed out"_s }))
        return l10n.mvConnectTimeoutRetry();
    // The keywords are lower case because the text was lowered first; "Invalid YAML" matches
    // "yaml" here.
    if (containsAnyOf(text, { u"format"_s, u"validate"_s, u"yaml"_s, u"parse"_s }))
        return l10n.mvConfigParseFailed();
    return l10n.mvActionFailedRetry();
}

QCoro::Task<> GlobalState::reportFailure(QString error, bool silence, std::optional<QString> title)
{
    // The raw error goes to the log only. Without a title, the error "timeout" is logged as "null
    // ===> timeout".
    log(title.value_or(u"null"_s) + u" ===> "_s + error, LogLevel::warning);
    const QString message = friendlyMessage(error);
    // A notice is shown without waiting. The message below is awaited, so safeRun calls onEnd, and
    // loadingRun drops its loading flag, only after that wait ends.
    if (silence) {
        m_ui.showNotifier(message);
        co_return;
    }
    const AppLocalizations l10n = actionTexts();
    auto showing = m_ui.showMessage(title.value_or(l10n.tip()), message, l10n.confirm(), true);
    co_await std::move(showing);
}

void GlobalState::setLoading(LoadingTag tag, bool on)
{
    // Returning here, where container() would throw, lets loadingRun work before the container is
    // set.
    if (!m_container)
        return;
    auto &loading = m_container->notifier(loadingProvider(tag));
    if (on)
        loading.start();
    else
        loading.stop();
}
