#include "views/gate/MelvoraGate.h"

#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

#include "common/Clock.h"
#include "controls/ProgressIndicator.h"
#include "melvora/MelvoraAuth.h"
#include "melvora/MelvoraSubscriptionImport.h"

using namespace Qt::StringLiterals;

QWidget *makeMelvoraSplash(QWidget *parent)
{
    auto *page = new QWidget(parent);
    page->setObjectName(u"melvoraSplashPage"_s);
    page->setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(page);
    auto *indicator = new material::CircularProgressIndicator(page);
    indicator->setObjectName(u"splashProgressIndicator"_s);
    indicator->setIndeterminate(true);
    layout->addWidget(indicator, 0, Qt::AlignCenter);
    return page;
}

MelvoraGate::MelvoraGate(Dependencies dependencies, Builders builders, QWidget *parent)
    : QWidget(parent)
    , m_deps(std::move(dependencies))
    , m_builders(std::move(builders))
    , m_stack(new QStackedLayout(this))
{
    setObjectName(u"melvoraGate"_s);
    m_stack->setContentsMargins(0, 0, 0, 0);
    // The coordinator's hooks must exist before any sign-out.
    m_deps.import.installSessionFallback();
    // The stored session may be restored before the gate exists: a session
    // already signed in now came from the restore, not from a sign-in here.
    m_cameFromRestore = true;
    connect(&m_deps.auth, &MelvoraAuthNotifier::stateChanged, this, &MelvoraGate::follow);
    follow(m_deps.auth.state());
}

MelvoraGate::~MelvoraGate() = default;

QWidget *MelvoraGate::currentPage() const
{
    return m_stack->currentWidget();
}

void MelvoraGate::follow(const MelvoraAuthState &state)
{
    // Only a new status or a new session epoch changes what is shown.
    const std::pair<int, qint64> watched { static_cast<int>(state.status), state.sessionEpoch };
    if (m_watched == watched)
        return;
    m_watched = watched;
    switch (state.status) {
    case MelvoraAuthStatus::restoring:
        m_cameFromRestore = true;
        show(Screen::splash);
        return;
    case MelvoraAuthStatus::loggedOut:
    case MelvoraAuthStatus::loggingIn:
        m_cameFromRestore = false;
        show(Screen::signIn);
        return;
    case MelvoraAuthStatus::loggedIn: {
        show(Screen::home);
        const qint64 epoch = state.sessionEpoch;
        const bool fromRestore = m_cameFromRestore;
        // After the current frame, as the home shell is up.
        QTimer::singleShot(0, this,
            [this, epoch, fromRestore] { QCoro::connect(ensureSubscription(epoch, fromRestore), this, [] {}); });
        return;
    }
    }
}

void MelvoraGate::show(Screen screen)
{
    if (m_screen == screen)
        return;
    QWidget *page = nullptr;
    switch (screen) {
    case Screen::none:
        return;
    case Screen::splash:
        if (!m_splash)
            m_splash = m_builders.splash ? m_builders.splash(this) : makeMelvoraSplash(this);
        page = m_splash;
        break;
    case Screen::signIn:
        if (!m_signIn && m_builders.signIn)
            m_signIn = m_builders.signIn(this);
        page = m_signIn;
        break;
    case Screen::home:
        if (!m_home && m_builders.home)
            m_home = m_builders.home(this);
        page = m_home;
        break;
    }
    if (page && m_stack->indexOf(page) < 0)
        m_stack->addWidget(page);
    if (page)
        m_stack->setCurrentWidget(page);
    m_screen = screen;
    // The splash is shown once; a sign-in page starts fresh on every sign-out,
    // and so does the home shell, so nothing of one account's pages reaches
    // the next.
    const auto retire = [this](QPointer<QWidget> &held) {
        m_stack->removeWidget(held);
        held->deleteLater();
        held = nullptr;
    };
    if (screen != Screen::splash && m_splash)
        retire(m_splash);
    if (screen != Screen::signIn && m_signIn)
        retire(m_signIn);
    if (screen != Screen::home && m_home)
        retire(m_home);
}

QCoro::Task<> MelvoraGate::ensureSubscription(qint64 epoch, bool fromRestore)
{
    QPointer<MelvoraGate> self(this);
    if (m_ensuredEpoch == epoch)
        co_return;
    m_ensuredEpoch = epoch;
    if (fromRestore) {
        // At start the list is still being read: an empty one here would
        // import again and replace the profile the user set up.
        auto loading = m_deps.import.profilesLoaded();
        co_await std::move(loading);
        if (!self)
            co_return;
    }
    if (fromRestore && m_deps.import.hasCurrentDomainProfile()) {
        auto checking = m_deps.import.profileOwnedByCurrentToken();
        const bool owned = co_await std::move(checking);
        if (!self)
            co_return;
        if (owned)
            co_return;
    }
    auto importing = m_deps.import.importSubscription();
    const bool imported = co_await std::move(importing);
    if (!self || imported)
        co_return;
    if (!fromRestore) {
        m_guidance = m_deps.clock.singleShot(guidanceDelay, [self] {
            if (self && self->m_deps.guideIfNoPlan)
                self->m_deps.guideIfNoPlan();
        });
    }
    // The next build in the same session tries again.
    m_ensuredEpoch.reset();
}
