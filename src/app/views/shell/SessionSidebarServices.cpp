/*
 * Carries out the side bar's requests by passing them on to the services it was given, and adds a
 * yes/no dialog and numbered session transitions. beginSessionTransition hands out an int that
 * endSessionTransition takes back to close the same transition. The services are held by reference
 * and used without a check, so they must outlive this object, while the callbacks may be left
 * empty.
 */
#include "views/shell/SessionSidebarServices.h"

#include "actions/CommonActions.h"
#include "actions/ServiceProfileRefresh.h"
#include "melvora/MelvoraAuth.h"
#include "melvora/MelvoraSubscriptionCoordinator.h"
#include "melvora/MelvoraSubscriptionImport.h"
#include "overlays/Dialog.h"
#include "views/gate/MelvoraPlanGuide.h"

using namespace Qt::StringLiterals;

SessionSidebarServices::SessionSidebarServices(Dependencies dependencies)
    : m_deps(std::move(dependencies))
    , m_window(&m_deps.window)
    , m_checks(std::make_unique<QObject>())
{
}

SessionSidebarServices::~SessionSidebarServices() = default;

bool SessionSidebarServices::isMelvoraProfile(const Profile &profile) const
{
    // The leading :: picks the free function; without it this member would call itself.
    return ::isMelvoraProfile(profile);
}

QCoro::Task<bool> SessionSidebarServices::importMelvoraSubscription()
{
    auto importing = m_deps.import.importSubscription();
    const bool imported = co_await std::move(importing);
    co_return imported;
}

QCoro::Task<bool> SessionSidebarServices::refreshMelvoraProfile(Profile profile, bool showLoading)
{
    auto refreshing = m_deps.refresh.refreshMelvoraProfile(std::move(profile), showLoading);
    const bool refreshed = co_await std::move(refreshing);
    co_return refreshed;
}

bool SessionSidebarServices::melvoraGuideIfNoPlan(QWidget *context)
{
    return m_deps.planGuide.guideIfNoPlan(context);
}

QCoro::Task<bool> SessionSidebarServices::confirm(
    QString title, QString content, QString cancelText, QString confirmText)
{
    // m_window turns null once the window is destroyed; with nowhere to ask, the answer is no.
    QWidget *over = m_window;
    if (!over)
        co_return false;
    auto *dialog = new material::Dialog(over);
    dialog->setTitle(title);
    dialog->setText(content);
    dialog->addAction(cancelText, false);
    dialog->addAction(confirmText, true);
    dialog->open(over);
    auto closing = dialog->result();
    const QVariant answer = co_await std::move(closing);
    // An answer that is not valid counts as a refusal, so only the confirm action's true lets the
    // caller go on.
    co_return answer.isValid() && answer.toBool();
}

QCoro::Task<tl::expected<bool, QString>> SessionSidebarServices::clearMelvoraProfiles()
{
    // Never throws: a failure is its answer.
    auto clearing = m_deps.import.clearProfiles();
    const bool cleared = co_await std::move(clearing);
    // A false travels as a value and not as an error.
    co_return tl::expected<bool, QString>(cleared);
}

int SessionSidebarServices::beginSessionTransition()
{
    // Incremented before use, so the first token is 1 and the next 2, and each transition gets its
    // own key.
    const int token = ++m_nextToken;
    // The side bar owns the transitions it opens.
    m_leases.insert(token, m_deps.auth.beginSessionTransition(&m_leases));
    return token;
}

void SessionSidebarServices::endSessionTransition(int token, bool ok)
{
    // take removes the lease as it returns it, so a token ends its transition once; an unknown or
    // already ended token gives null and nothing happens.
    const std::shared_ptr<TransitionLease> lease = m_leases.take(token);
    if (lease)
        m_deps.auth.endSessionTransition(lease, ok);
}

void SessionSidebarServices::logout()
{
    m_deps.auth.logout();
}

void SessionSidebarServices::destroyCsAlive()
{
    if (m_deps.destroyCsAlive)
        m_deps.destroyCsAlive();
}

void SessionSidebarServices::manualCheckUpdate()
{
    // The action shows every outcome itself: a network error, "latest
    // version", or the new version with its notes.
    QCoro::connect(m_deps.common.manualCheckUpdate(), m_checks.get(), [] {});
}

QString SessionSidebarServices::appVersion() const
{
    return m_deps.appVersion;
}

void SessionSidebarServices::showNotifier(const QString &text)
{
    if (m_deps.showNotifier)
        m_deps.showNotifier(text);
}

void SessionSidebarServices::log(const QString &text, LogLevel level)
{
    if (m_deps.log)
        m_deps.log(text, level);
}
