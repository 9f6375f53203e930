#include "settings/credentials/CredentialStoreImpl.h"

#include <QScopeGuard>

#include <qt6keychain/keychain.h>

#include "async/Completer.h"

namespace
{
    // Runs a job to its end. The awaiting coroutine resumes from the event
    // loop, after finished() has returned, so the job must not delete itself
    // there: its owner reads the results and then lets it go.
    QCoro::Task<> run(QKeychain::Job *job)
    {
        job->setAutoDelete(false);
        Completer<> done;
        QObject::connect(job, &QKeychain::Job::finished, job, [done](QKeychain::Job *) mutable { done.complete(); });
        // Connected before start(): a job without a keyring finishes inside start().
        job->start();
        co_await done;
    }
}

CredentialStoreImpl::CredentialStoreImpl(QString service)
    : m_service(std::move(service))
{
}

QCoro::Task<tl::expected<std::optional<QString>, QString>> CredentialStoreImpl::readSecret(QString key)
{
    auto *job = new QKeychain::ReadPasswordJob(m_service);
    const auto release = qScopeGuard([job] { job->deleteLater(); });
    job->setKey(key);
    auto pendingTask = run(job);
    co_await std::move(pendingTask);
    switch (job->error()) {
    case QKeychain::NoError:
        co_return job->textData();
    case QKeychain::EntryNotFound:
        co_return std::nullopt;
    default:
        co_return tl::unexpected(job->errorString());
    }
}

QCoro::Task<tl::expected<void, QString>> CredentialStoreImpl::writeSecret(QString key, QString secret)
{
    auto *job = new QKeychain::WritePasswordJob(m_service);
    const auto release = qScopeGuard([job] { job->deleteLater(); });
    job->setKey(key);
    job->setTextData(secret);
    auto pendingTask = run(job);
    co_await std::move(pendingTask);
    if (job->error() != QKeychain::NoError)
        co_return tl::unexpected(job->errorString());
    co_return tl::expected<void, QString> {};
}

QCoro::Task<tl::expected<void, QString>> CredentialStoreImpl::removeSecret(QString key)
{
    auto *job = new QKeychain::DeletePasswordJob(m_service);
    const auto release = qScopeGuard([job] { job->deleteLater(); });
    job->setKey(key);
    auto pendingTask = run(job);
    co_await std::move(pendingTask);
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound)
        co_return tl::unexpected(job->errorString());
    co_return tl::expected<void, QString> {};
}
