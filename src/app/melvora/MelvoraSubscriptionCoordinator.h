#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QCoroTask>
#include <QObject>
#include <QSet>
#include <QString>

#include "async/Completer.h"
#include "common/AsyncLock.h"

/// The coordinator's published state.
struct MelvoraSubscriptionRuntime
{
    bool transitioning = false; ///< a session transition holds admission closed
    bool importing = false; ///< an admitted import runs
    bool failed = false; ///< the last import found no subscription URL or content
    QSet<qint64> retiredProfileIds;

    bool operator==(const MelvoraSubscriptionRuntime &) const = default;
};

/// A session transition in progress; re-entered by nested transitions.
struct TransitionLease
{
    const void *owner = nullptr;
    qint64 id = 0;
    int depth = 1;
    bool closed = false; ///< some end of this lease reported failure

    /// "TransitionLease#<id>(Object, depth=<depth>[, CLOSED])"
    [[nodiscard]] QString toString() const;
};

/// One admitted import, for one session epoch.
struct MelvoraSubscriptionOperation
{
    qint64 id = 0;
    qint64 epoch = 0;

    /// "MelvoraOp#<id>(epoch=<epoch>)"
    [[nodiscard]] QString toString() const;

    bool operator==(const MelvoraSubscriptionOperation &) const = default;
};

/// Keeps the service-subscription import apart from sign-out and account
/// switches: admission, one import per session epoch, one commit at a time,
/// re-entrant transition leases, retired profiles and files left to remove.
class MelvoraSubscriptionCoordinator final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MelvoraSubscriptionCoordinator)

public:
    using ImportStart = std::function<QCoro::Task<bool>(MelvoraSubscriptionOperation)>;

    explicit MelvoraSubscriptionCoordinator(QObject *parent = nullptr);
    ~MelvoraSubscriptionCoordinator() override;

    [[nodiscard]] const MelvoraSubscriptionRuntime &runtime() const { return m_runtime; }

    /// No lease open and no failed transition holding admission closed.
    [[nodiscard]] bool admissionOpen() const;
    /// The open lease, if any.
    [[nodiscard]] std::shared_ptr<TransitionLease> openLease() const { return m_lease; }

    /// Opens a lease (closing admission) or re-enters the open one.
    std::shared_ptr<TransitionLease> beginSessionTransition(const void *owner);
    /// Ends one level of `lease`; the last end opens admission again only
    /// when no level failed. A lease that is not the open one is ignored.
    void endSessionTransition(const std::shared_ptr<TransitionLease> &lease, bool ok);

    /// Starts an import for `epoch`, or joins the one running for it. Nothing
    /// while admission is closed. `start` reports failure as false.
    [[nodiscard]] std::optional<Completer<bool>> runImport(qint64 epoch, ImportStart start);

    /// Runs `action` after every action submitted before it has ended, failed
    /// ones included; its value or error goes to the caller.
    template <typename Action> auto runInCommitBarrier(Action action) { return m_commitLock.run(std::move(action)); }

    [[nodiscard]] bool isRetiredProfile(qint64 profileId) const;
    [[nodiscard]] const QSet<qint64> &retiredProfileIds() const { return m_runtime.retiredProfileIds; }
    /// Adds ids to the retired set (never removes any).
    void retireProfiles(const QSet<qint64> &ids);

    void rememberPendingCleanup(const QSet<qint64> &ids);
    void clearPendingCleanup();
    [[nodiscard]] QSet<qint64> pendingCleanupIds() const { return m_pendingCleanup; }

    void setImporting(const MelvoraSubscriptionOperation &operation, bool importing);
    void setFailed(const MelvoraSubscriptionOperation &operation, bool failed);

    /// Installed once by the import; callers invoke each only when set.
    std::function<void()> onTransitionStart;
    /// The full clean-up; answers false on failure (never throws).
    std::function<QCoro::Task<bool>()> onTransitionCleanup;
    std::function<void()> onTransitionEnd;

Q_SIGNALS:
    void runtimeChanged(const MelvoraSubscriptionRuntime &runtime);

private:
    struct CurrentImport
    {
        qint64 epoch = 0;
        Completer<bool> result;
        qint64 operationId = 0;
    };

    QCoro::Task<> finishImport(QCoro::Task<bool> running, Completer<bool> result, qint64 operationId);
    qint64 nextSequence();
    void publish(MelvoraSubscriptionRuntime runtime);

    MelvoraSubscriptionRuntime m_runtime;
    std::optional<CurrentImport> m_currentImport;
    std::optional<qint64> m_importingOperationId;
    std::shared_ptr<TransitionLease> m_lease;
    QSet<qint64> m_pendingCleanup;
    AsyncLock m_commitLock;
    qint64 m_sequence = 0;
};
