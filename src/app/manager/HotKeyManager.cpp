/*
 * Keeps the registered hot keys in step with the binding list in the state container. Each new
 * list goes into m_pending, one runUpdates coroutine drains it, and applyBindings releases the old
 * combinations before asking for new ones. m_running keeps that coroutine single, and
 * m_lastApplied holds the list that last went through in full, so an equal one is skipped. Key
 * presses come back through runAction.
 */
#include "manager/HotKeyManager.h"

#include <QPointer>

#include <vector>

#include "manager/HotKeyService.h"
#include "manager/ShellActions.h"
#include "providers/SettingsState.h"

using namespace Qt::StringLiterals;

HotKeyManager::HotKeyManager(
    StateContainer &container, HotKeyService &service, ShellActions &actions, LogSink log, QObject *parent)
    : QObject(parent)
    , m_service(service)
    , m_actions(actions)
    , m_log(std::move(log))
{
    // Must stay last: the callback can run during this call and needs the service and the log set
    // above.
    m_subscription = container.listen(
        hotKeyActionsProvider, this, [this](const SharedList<HotKeyAction> &bindings) { scheduleUpdate(bindings); },
        StateListen::fireImmediately);
}

QList<HotKeyAction> HotKeyManager::registrable(const QList<HotKeyAction> &bindings)
{
    QList<HotKeyAction> kept;
    for (const HotKeyAction &binding : bindings) {
        // applyBindings dereferences the key of each kept binding without another check, so the
        // test for a key has to stay here.
        if (binding.key && !binding.modifiers.isEmpty())
            kept.push_back(binding);
    }
    return kept;
}

void HotKeyManager::runAction(HotAction action)
{
    switch (action) {
    case HotAction::start:
        m_actions.updateStart();
        return;
    case HotAction::view:
        m_actions.updateVisible();
        return;
    case HotAction::mode:
        m_actions.updateMode();
        return;
    case HotAction::proxy:
        m_actions.updateSystemProxy();
        return;
    case HotAction::tun:
        m_actions.updateTun();
        return;
    }
}

void HotKeyManager::scheduleUpdate(SharedList<HotKeyAction> bindings)
{
    // Equal lists (element by element) need no new registrations.
    if (!m_running && m_lastApplied && *m_lastApplied == *bindings)
        return;
    m_pending = std::move(bindings);
    if (m_running)
        return;
    // Set before the coroutine starts, because it runs at once up to its first suspension and may
    // already have cleared the flag when the call returns.
    m_running = true;
    QCoro::connect(runUpdates(), this, [] {});
}

QCoro::Task<> HotKeyManager::runUpdates()
{
    QPointer<HotKeyManager> self(this);
    while (self && m_pending) {
        SharedList<HotKeyAction> bindings = std::move(*m_pending);
        // Moving the value out leaves the optional engaged, so without the reset the loop would
        // never end.
        m_pending.reset();
        if (m_lastApplied && *m_lastApplied == *bindings)
            continue;
        auto applying = applyBindings(bindings);
        co_await std::move(applying);
    }
    // Nothing suspends between the loop's last test and this line, so no list can slip in unseen.
    if (self)
        m_running = false;
}

QCoro::Task<> HotKeyManager::applyBindings(SharedList<HotKeyAction> bindings)
{
    QPointer<HotKeyManager> self(this);
    // What is registered is unknown until this update has gone through: a
    // later equal list must not be taken as done.
    m_lastApplied.reset();
    if (!m_service.isAvailable())
        co_return;
    auto releasing = m_service.unregisterAll();
    const auto released = co_await std::move(releasing);
    // The manager may be destroyed during a wait, so its members are off limits until this check
    // has passed.
    if (!self)
        co_return;
    if (!released) {
        m_log(u"hot keys: unregistering failed: "_s + released.error(), LogLevel::warning);
        co_return;
    }
    const QList<HotKeyAction> kept = registrable(*bindings);
    std::vector<QCoro::Task<tl::expected<void, QString>>> registrations;
    registrations.reserve(kept.size());
    for (const HotKeyAction &binding : kept) {
        HotKeyRegistration registration;
        registration.id = QUuid::createUuid();
        registration.key = *binding.key;
        for (const KeyboardModifier modifier : binding.modifiers)
            registration.modifiers.push_back(modifier);
        // All requests are made first and awaited in the loop below. The callback can outlive the
        // manager, hence the guarded pointer.
        registrations.push_back(m_service.registerHotKey(std::move(registration), [self, action = binding.action] {
            if (self)
                self->runAction(action);
        }));
    }
    int registered = 0;
    for (auto &registration : registrations) {
        const auto result = co_await std::move(registration);
        if (!self)
            co_return;
        if (result)
            ++registered;
        else
            m_log(u"hot keys: a combination was refused: "_s + result.error(), LogLevel::warning);
    }
    // A refused combination is tried again with the next equal list.
    if (registered == kept.size())
        m_lastApplied = *bindings;
    m_log(u"hot keys registered: "_s + QString::number(registered) + u" of "_s + QString::number(kept.size()),
        LogLevel::info);
}
