/*
 * Decides when a subscription import may start and shuts imports out during a session transition.
 * Nested transitions share one lease, and while it is open, or after it ended in failure,
 * runImport() admits nothing. An admitted import is recorded with its epoch and operation id,
 * which lets a second caller for that epoch join it. Observers see m_runtime, which is replaced
 * only in publish().
 */
#include "melvora/MelvoraSubscriptionCoordinator.h"

#include <QPointer>

using namespace Qt::StringLiterals;

QString TransitionLease::toString() const
{
    return u"TransitionLease#%1(Object, depth=%2%3)"_s.arg(id).arg(depth).arg(closed ? u", CLOSED"_s : QString());
}

QString MelvoraSubscriptionOperation::toString() const
{
    return u"MelvoraOp#%1(epoch=%2)"_s.arg(id).arg(epoch);
}

MelvoraSubscriptionCoordinator::MelvoraSubscriptionCoordinator(QObject *parent)
    : QObject(parent)
{
}

MelvoraSubscriptionCoordinator::~MelvoraSubscriptionCoordinator() = default;

bool MelvoraSubscriptionCoordinator::admissionOpen() const
{
    // Both tests are needed: after a failed transition the lease is gone, but the flag still holds
    // admission closed.
    return !m_lease && !m_runtime.transitioning;
}

qint64 MelvoraSubscriptionCoordinator::nextSequence()
{
    // Leases and operations draw on the same counter, so their ids never coincide.
    return ++m_sequence;
}

void MelvoraSubscriptionCoordinator::publish(MelvoraSubscriptionRuntime runtime)
{
    if (runtime == m_runtime)
        return;
    // Stored before the signal, so a slot that calls runtime() already reads the new state.
    m_runtime = std::move(runtime);
    Q_EMIT runtimeChanged(m_runtime);
}

std::shared_ptr<TransitionLease> MelvoraSubscriptionCoordinator::beginSessionTransition(const void *owner)
{
    if (m_lease) {
        ++m_lease->depth;
        return m_lease;
    }
    // Takes the claim from a running import without stopping it; its later setImporting(false) and
    // setFailed(true) then have no effect.
    m_importingOperationId.reset();
    m_lease = std::make_shared<TransitionLease>(TransitionLease { owner, nextSequence(), 1, false });
    MelvoraSubscriptionRuntime next = m_runtime;
    next.transitioning = true;
    next.importing = false;
    publish(std::move(next));
    return m_lease;
}

void MelvoraSubscriptionCoordinator::endSessionTransition(const std::shared_ptr<TransitionLease> &lease, bool ok)
{
    if (!lease || lease != m_lease)
        return;
    if (!ok)
        lease->closed = true;
    if (--lease->depth > 0)
        return;
    m_lease.reset();
    // A transition in which anybody failed keeps admission closed.
    MelvoraSubscriptionRuntime next = m_runtime;
    // Begin twice, end the inner level with false and the outer with true: depth goes 2, 1, 0 and
    // the flag stays set. A later transition gets a fresh lease and can clear it.
    next.transitioning = lease->closed;
    publish(std::move(next));
}

std::optional<Completer<bool>> MelvoraSubscriptionCoordinator::runImport(qint64 epoch, ImportStart start)
{
    if (!admissionOpen())
        return std::nullopt;
    if (m_currentImport && m_currentImport->epoch == epoch)
        return m_currentImport->result;
    const MelvoraSubscriptionOperation operation { nextSequence(), epoch };
    Completer<bool> result;
    // Recorded before the start runs, so even an import that ends at once
    // is forgotten again by its own completion.
    m_currentImport = CurrentImport { epoch, result, operation.id };
    auto running = start(operation);
    finishImport(std::move(running), result, operation.id);
    return result;
}

QCoro::Task<> MelvoraSubscriptionCoordinator::finishImport(
    QCoro::Task<bool> running, Completer<bool> result, qint64 operationId)
{
    QPointer<MelvoraSubscriptionCoordinator> self(this);
    const bool ok = co_await std::move(running);
    // The id keeps a late import from erasing the record of a newer one. The record goes before
    // the result is completed, so a waiter that imports again does not join the finished run.
    if (self && m_currentImport && m_currentImport->operationId == operationId)
        m_currentImport.reset();
    result.complete(ok);
}

bool MelvoraSubscriptionCoordinator::isRetiredProfile(qint64 profileId) const
{
    return m_runtime.retiredProfileIds.contains(profileId);
}

void MelvoraSubscriptionCoordinator::retireProfiles(const QSet<qint64> &ids)
{
    if (ids.isEmpty())
        return;
    MelvoraSubscriptionRuntime next = m_runtime;
    next.retiredProfileIds.unite(ids);
    publish(std::move(next));
}

void MelvoraSubscriptionCoordinator::rememberPendingCleanup(const QSet<qint64> &ids)
{
    m_pendingCleanup.unite(ids);
}

void MelvoraSubscriptionCoordinator::clearPendingCleanup()
{
    m_pendingCleanup.clear();
}

void MelvoraSubscriptionCoordinator::setImporting(const MelvoraSubscriptionOperation &operation, bool importing)
{
    MelvoraSubscriptionRuntime next = m_runtime;
    if (importing) {
        m_importingOperationId = operation.id;
        next.importing = true;
    } else {
        // An operation that lost its claim (a transition began) leaves the flags alone.
        if (m_importingOperationId != operation.id)
            return;
        m_importingOperationId.reset();
        next.importing = false;
    }
    publish(std::move(next));
}

void MelvoraSubscriptionCoordinator::setFailed(const MelvoraSubscriptionOperation &operation, bool failed)
{
    // Raising the flag needs the claim, so an import overtaken by a transition fails silently.
    // Lowering it needs none.
    if (failed && m_importingOperationId != operation.id)
        return;
    MelvoraSubscriptionRuntime next = m_runtime;
    next.failed = failed;
    publish(std::move(next));
}
