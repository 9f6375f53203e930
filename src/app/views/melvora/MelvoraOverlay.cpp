/*
 * Holds two helpers for pages laid over the desktop area: a scope widget that inner pages find by
 * walking up their parents, and a notifier that decides how long the live chat stays alive. The
 * notifier listens to the current overlay and page label, and each change runs synchronise(),
 * which either marks the chat alive or starts the countdown to destroy(). The result is kept in
 * csAliveProvider, not in the object.
 */
#include "views/melvora/MelvoraOverlay.h"

#include "common/Clock.h"
#include "widgets/FillWith.h"

using namespace Qt::StringLiterals;

ContentOverlayScope::ContentOverlayScope(QWidget *child, std::function<void()> onClose, QWidget *parent)
    : QWidget(parent)
    , m_child(child)
    , m_onClose(std::move(onClose))
{
    setObjectName(u"contentOverlayScope"_s);
    fillWith(this, m_child);
}

ContentOverlayScope *ContentOverlayScope::of(const QWidget *widget)
{
    for (const QWidget *at = widget; at; at = at->parentWidget()) {
        if (auto *scope = qobject_cast<ContentOverlayScope *>(const_cast<QWidget *>(at)))
            return scope;
    }
    return nullptr;
}

void ContentOverlayScope::close() const
{
    if (m_onClose)
        m_onClose();
}

CsAliveNotifier::CsAliveNotifier(StateContainer &container, Clock &clock, std::optional<QString> token, QObject *parent)
    : QObject(parent)
    , m_container(container)
    , m_clock(clock)
    , m_token(std::move(token))
{
    m_subscriptions.push_back(
        m_container.listen(contentOverlayProvider, this, [this](ContentOverlay) { synchronise(); }));
    m_subscriptions.push_back(m_container.listen(currentPageLabelProvider, this, [this](PageLabel) { synchronise(); }));
    setAlive(supportVisibleNow());
}

CsAliveNotifier::~CsAliveNotifier() = default;

void CsAliveNotifier::destroy()
{
    m_timer.reset();
    setAlive(false);
}

void CsAliveNotifier::followToken(const std::optional<QString> &token)
{
    if (token == m_token)
        return;
    // Stored before anything is dropped, so a repeated call with the same token returns early.
    m_token = token;
    destroy();
    if (m_container.read(contentOverlayProvider) == ContentOverlay::csPanel)
        m_container.notifier(contentOverlayProvider).close();
}

bool CsAliveNotifier::isAlive() const
{
    return m_container.read(csAliveProvider);
}

bool CsAliveNotifier::isTimerRunning() const
{
    return m_timer && m_timer->isActive();
}

bool CsAliveNotifier::supportVisibleNow() const
{
    return m_container.read(contentOverlayProvider) == ContentOverlay::none
        && m_container.read(currentPageLabelProvider) == PageLabel::support;
}

void CsAliveNotifier::synchronise()
{
    if (supportVisibleNow()) {
        // Coming back before the time is up cancels the countdown. Leaving at minute 0 and
        // changing between other pages at minute 10 still ends the chat at minute 15.
        m_timer.reset();
        setAlive(true);
        return;
    }
    // A running timer is never restarted: the time counts from when the
    // support page stopped being visible.
    if (isAlive() && !isTimerRunning())
        m_timer = m_clock.singleShot(keepAlive, [this] { destroy(); });
}

void CsAliveNotifier::setAlive(bool alive)
{
    // Writes only a real change, so listeners are not woken for the same value.
    if (m_container.read(csAliveProvider) != alive)
        m_container.notifier(csAliveProvider).setValue(alive);
}
