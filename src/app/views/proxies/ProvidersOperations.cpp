/*
 * Refreshes external providers and replaces their content from a picked file, reaching the core,
 * the dialogs and the group refresh through injected functions. Both single operations return the
 * first refusal or failure as their error, while the update of all collects failures and returns
 * them as a list. A side-load passes its steps in a fixed order: pick, path check, core, path
 * check again, write, re-read. Each step runs only when the one before it succeeded.
 */
#include "views/proxies/ProvidersOperations.h"

#include <QDir>

#include <memory>
#include <vector>

#include "common/FileExt.h"
#include "platform/DataPathGuard.h"

ProvidersOperations::ProvidersOperations(Dependencies dependencies)
    : m_deps(std::move(dependencies))
{
}

QCoro::Task<QList<UpdatingMessage>> ProvidersOperations::updateAll(QList<ExternalProvider> providers)
{
    auto messages = std::make_shared<QList<UpdatingMessage>>();
    // The captures live in this closure and not in the coroutine frames, so the local must stay
    // alive until the last task has ended; the awaiting loop below ensures that.
    auto updateOneOf = [this, messages](ExternalProvider provider) -> QCoro::Task<> {
        // Copied first, because the provider is moved away on the next line and the name is still
        // needed for a message.
        const QString label = provider.name;
        auto updating = m_deps.updateProvider(std::move(provider));
        const auto outcome = co_await std::move(updating);
        if (!outcome)
            messages->append(UpdatingMessage { label, outcome.error() });
        else if (!outcome->isEmpty())
            messages->append(UpdatingMessage { label, *outcome });
    };
    std::vector<QCoro::Task<>> running;
    running.reserve(static_cast<size_t>(providers.size()));
    // A QCoro task starts running when it is created, so this loop launches the updates side by
    // side and the next one only waits for them.
    for (const ExternalProvider &provider : providers)
        running.push_back(updateOneOf(provider));
    for (auto &task : running)
        co_await std::move(task);
    // Requested before the dialog is awaited, so the groups need not wait until the user closes
    // it.
    if (m_deps.updateGroupsDebounce)
        m_deps.updateGroupsDebounce();
    const QList<UpdatingMessage> failures = *messages;
    if (!failures.isEmpty() && m_deps.showMessages) {
        auto showing = m_deps.showMessages(failures);
        co_await std::move(showing);
    }
    co_return failures;
}

QCoro::Task<tl::expected<void, QString>> ProvidersOperations::updateOne(ExternalProvider provider)
{
    // Other vehicle types count as success without asking the core, and no group refresh is
    // requested.
    if (provider.vehicleType != QStringLiteral("HTTP"))
        co_return tl::expected<void, QString> {};
    auto updating = m_deps.updateProvider(std::move(provider));
    const auto outcome = co_await std::move(updating);
    if (m_deps.updateGroupsDebounce)
        m_deps.updateGroupsDebounce();
    if (!outcome)
        co_return tl::unexpected(outcome.error());
    if (!outcome->isEmpty())
        co_return tl::unexpected(*outcome);
    co_return tl::expected<void, QString> {};
}

tl::expected<QString, QString> ProvidersOperations::providerFile(const ExternalProvider &provider) const
{
    const QString given = provider.path.value_or(QString());
    const QString absolute = QDir::isAbsolutePath(given) ? given : QDir(m_deps.homeDir).filePath(given);
    if (!canonicalInside(m_deps.providerArea, absolute))
        return tl::unexpected(QStringLiteral("The provider's file is outside the providers folder: ") + given);
    return QDir::cleanPath(absolute);
}

QCoro::Task<tl::expected<void, QString>> ProvidersOperations::sideLoad(ExternalProvider provider)
{
    auto loading = sideLoadPicked(std::move(provider));
    const auto outcome = co_await std::move(loading);
    // Runs after every outcome, a cancelled pick or a refused path included.
    if (m_deps.updateGroupsDebounce)
        m_deps.updateGroupsDebounce();
    co_return outcome;
}

QCoro::Task<tl::expected<void, QString>> ProvidersOperations::sideLoadPicked(ExternalProvider provider)
{
    auto picking = m_deps.pickFile();
    const std::optional<QByteArray> bytes = co_await std::move(picking);
    // A cancelled pick, an empty file or a provider without a path ends quietly as success.
    if (!bytes || bytes->isEmpty() || !provider.path || provider.path->isEmpty())
        co_return tl::expected<void, QString> {};
    // Refused before the core hears of it: nothing is sent, nothing written.
    const auto file = providerFile(provider);
    if (!file)
        co_return tl::unexpected(file.error());
    auto sending = m_deps.sideLoad(provider.name, QString::fromUtf8(*bytes));
    const QString refusal = co_await std::move(sending);
    if (!refusal.isEmpty())
        co_return tl::unexpected(refusal);
    // The area may have changed while the core worked.
    if (!canonicalInside(m_deps.providerArea, *file))
        co_return tl::unexpected(QStringLiteral("The provider's file is outside the providers folder: ") + *file);
    // Reached only after the core accepted the content, so a refusal leaves the file on disk as it
    // was.
    const auto written = FileExt::safeWriteAsBytes(*file, *bytes);
    if (!written)
        co_return tl::unexpected(written.error().message);
    auto refreshing = m_deps.refreshProvider(provider.name);
    const auto refreshed = co_await std::move(refreshing);
    co_return refreshed;
}
