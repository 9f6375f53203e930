/*
 * Pushes staleness down the dependency graph and pulls values back up on demand. A write reaches
 * changed(), which raises the node's version and marks its dependents stale; flush() then calls
 * ensureFresh() on the queued nodes, which compares input versions to decide whether to compute
 * again. Nodes refer to one another by raw pointer while StateContainer owns them, so release goes
 * through dispose() and forget(), which parks the node in m_released until a later event loop
 * pass.
 */
#include "providers/StateContainer.h"

#include <QDebug>

#include <algorithm>

namespace StateDetail
{
    NodeBase::NodeBase(StateContainer &container, NodeKey key, Lifetime lifetime, QString name)
        : m_container(container)
        , m_key(std::move(key))
        , m_lifetime(lifetime)
        , m_name(std::move(name))
        , m_ref(std::make_unique<StateRef>(*this))
    {
    }

    NodeBase::~NodeBase() = default;

    // Checks inputs in the order they were watched and stops at the first real change, because a
    // new computation may not watch the later ones at all.
    void NodeBase::ensureFresh()
    {
        if (!m_built) {
            runCompute();
            return;
        }
        if (!m_stale || m_computing)
            return;
        m_stale = false;
        bool recompute = std::exchange(m_forced, false);
        for (std::size_t i = 0; !recompute && i < m_dependencies.size(); ++i) {
            Dependency &dependency = m_dependencies[i];
            dependency.node->ensureFresh();
            if (dependency.node->version() == dependency.seenVersion)
                continue;
            // Example: the input went from version 3 to 4 but the selected width is still 800.
            // seenVersion becomes 4, this node keeps its value and version, and its own watchers
            // can skip too.
            if (dependency.selectionChanged && !dependency.selectionChanged()) {
                dependency.seenVersion = dependency.node->version();
                continue;
            }
            recompute = true;
        }
        if (recompute)
            runCompute();
    }

    void NodeBase::runCompute()
    {
        // The old list is set aside so compute() can record a new one. Old inputs are let go only
        // afterwards; releasing them first could dispose an auto-dispose input that is about to be
        // watched again.
        std::vector<Dependency> previous = std::exchange(m_dependencies, {});
        // While this is set, changed() does not flush and disposeIfUnused() leaves the node alone.
        m_computing = true;
        try {
            compute();
        } catch (...) {
            m_computing = false;
            // Nothing was built: the next use tries again.
            for (const Dependency &dependency : m_dependencies)
                if (std::none_of(previous.begin(), previous.end(),
                        [&](const Dependency &old) { return old.node == dependency.node; }))
                    previous.push_back(dependency);
            // With no inputs left, a version check would find nothing changed, so m_forced is what
            // makes a previously built node compute again.
            m_dependencies.clear();
            m_stale = true;
            m_forced = true;
            for (const Dependency &dependency : previous)
                dependency.node->removeDependent(this);
            throw;
        }
        m_computing = false;
        m_built = true;
        m_stale = false;
        for (const Dependency &dependency : previous) {
            const bool stillWatched = std::any_of(m_dependencies.begin(), m_dependencies.end(),
                [&](const Dependency &now) { return now.node == dependency.node; });
            if (!stillWatched)
                dependency.node->removeDependent(this);
        }
    }

    void NodeBase::invalidate()
    {
        if (!m_built)
            return;
        m_forced = true;
        // markStale() returns early on a stale node, so the flag is cleared to let listeners be
        // queued again. Flushing is left to the caller.
        m_stale = false;
        markStale();
    }

    void NodeBase::changed()
    {
        // assign() stores a first value without coming here, so the version is 0 after the first
        // build and 1 after the first differing value.
        ++m_version;
        if (!m_listeners.empty())
            m_container.enqueue(this);
        for (NodeBase *dependent : std::as_const(m_dependents))
            dependent->markStale();
        if (!m_computing)
            m_container.flush();
    }

    void NodeBase::markStale()
    {
        // If A feeds B and C and both feed D, D is marked on the first path and skipped on the
        // second.
        if (m_stale || !m_built)
            return;
        m_stale = true;
        if (!m_listeners.empty())
            m_container.enqueue(this);
        for (NodeBase *dependent : std::as_const(m_dependents))
            dependent->markStale();
    }

    void NodeBase::addListener(ListenerBase *listener)
    {
        m_listeners.push_back(listener);
    }

    void NodeBase::removeListener(ListenerBase *listener)
    {
        std::erase(m_listeners, listener);
        disposeIfUnused();
    }

    void NodeBase::removeDependent(NodeBase *node)
    {
        m_dependents.remove(node);
        disposeIfUnused();
    }

    void NodeBase::disposeIfUnused()
    {
        if (m_mounted && m_lifetime == Lifetime::autoDispose && isUnused() && !m_computing && !m_container.isClosing())
            dispose();
    }

    void NodeBase::dispose()
    {
        if (!m_mounted)
            return;
        // Cleared first, so a callback or a released input that leads back here returns at once.
        m_mounted = false;
        const std::vector<Dependency> dependencies = std::exchange(m_dependencies, {});
        const auto callbacks = std::exchange(m_disposeCallbacks, {});
        // Ownership moves to m_released, so the object outlives the rest of this method, and a
        // callback that reads the same key gets a new node.
        m_container.forget(this);
        for (const auto &callback : callbacks)
            callback();
        // This can dispose the inputs in turn, so a chain of unused auto-dispose nodes unwinds
        // towards its sources.
        for (const Dependency &dependency : dependencies)
            dependency.node->removeDependent(this);
    }
}

StateSubscription::StateSubscription(
    StateContainer *container, StateDetail::NodeBase *node, std::unique_ptr<StateDetail::ListenerBase> listener)
    : m_container(container)
    , m_node(node)
    , m_listener(std::move(listener))
{
    m_node->addListener(m_listener.get());
}

// The node holds the listener's heap address, which a move does not change.
StateSubscription::StateSubscription(StateSubscription &&other) noexcept
    : m_container(std::move(other.m_container))
    , m_node(std::exchange(other.m_node, nullptr))
    , m_listener(std::move(other.m_listener))
{
}

StateSubscription &StateSubscription::operator=(StateSubscription &&other) noexcept
{
    if (this != &other) {
        close();
        m_container = std::move(other.m_container);
        m_node = std::exchange(other.m_node, nullptr);
        m_listener = std::move(other.m_listener);
    }
    return *this;
}

StateSubscription::~StateSubscription()
{
    close();
}

void StateSubscription::close()
{
    if (!m_listener)
        return;
    // Once the container is gone or closing, m_node may already be destroyed and is not touched.
    // Otherwise the node must drop its raw pointer before the listener is deleted.
    if (m_container && !m_container->isClosing())
        m_node->removeListener(m_listener.get());
    m_listener.reset();
    m_node = nullptr;
}

StateContainer::StateContainer(
    const StateServices &services, const std::vector<StateOverride> &overrides, QObject *parent)
    : QObject(parent)
    , m_services(services)
{
    // For a repeated key the last override wins. Seeds stay in the map because nodes point into
    // it, and a released node that is built anew starts from its seed again.
    for (const StateOverride &entry : overrides)
        m_seeds.insert_or_assign(entry.key(), entry.sharedSeed());
}

StateContainer::~StateContainer()
{
    // Nothing is released one by one any more: the nodes go all at once.
    m_closing = true;
    // dispose() is not run on this path, so callbacks registered with onDispose() are not called.
    m_releaseCandidates.clear();
    m_pending.clear();
    m_nodes.clear();
    m_released.clear();
}

StateDetail::NodeBase *StateContainer::existing(const StateDetail::NodeKey &key) const
{
    const auto found = m_nodes.find(key);
    return found == m_nodes.end() ? nullptr : found->second.get();
}

const void *StateContainer::seedFor(const StateDetail::NodeKey &key) const
{
    const auto found = m_seeds.find(key);
    return found == m_seeds.end() ? nullptr : found->second.get();
}

void StateContainer::batch(const std::function<void()> &writes)
{
    // A counter lets batches nest: the inner one returns the depth from 2 to 1 and its flush()
    // does nothing; the outer one reaches 0 and delivers.
    ++m_batchDepth;
    try {
        writes();
    } catch (...) {
        // Writes made before the exception stand, so their listeners are told before it travels
        // on.
        --m_batchDepth;
        flush();
        throw;
    }
    --m_batchDepth;
    flush();
}

void StateContainer::enqueue(StateDetail::NodeBase *node)
{
    if (std::find(m_pending.begin(), m_pending.end(), node) == m_pending.end())
        m_pending.push_back(node);
}

void StateContainer::flush()
{
    if (m_flushing || m_batchDepth > 0)
        return;
    // A write made by a listener meets this flag and just queues its node, which the loop then
    // takes up in another round.
    m_flushing = true;
    while (!m_pending.empty()) {
        const std::vector<StateDetail::NodeBase *> nodes = std::exchange(m_pending, {});
        // Every listened value is brought up to date before any listener runs,
        // so no listener sees a half-updated set of values.
        for (StateDetail::NodeBase *node : nodes) {
            if (!node->mounted())
                continue;
            try {
                node->ensureFresh();
            } catch (const std::exception &error) {
                qWarning().noquote() << node->name() << "failed to compute:" << error.what();
            }
        }
        for (StateDetail::NodeBase *node : nodes) {
            // Copied because a callback may add or remove listeners, which would invalidate the
            // iteration.
            const std::vector<StateDetail::ListenerBase *> listeners = node->listeners();
            for (StateDetail::ListenerBase *listener : listeners) {
                // A listener may close others (or itself) while we deliver.
                const auto &current = node->listeners();
                if (std::find(current.begin(), current.end(), listener) == current.end() || !node->isBuilt())
                    continue;
                try {
                    listener->deliver();
                } catch (const std::exception &error) {
                    qWarning().noquote() << "listener of" << node->name() << "failed:" << error.what();
                }
            }
        }
    }
    m_flushing = false;
}

void StateContainer::releaseLaterIfUnused(StateDetail::NodeBase &node)
{
    if (node.lifetime() != Lifetime::autoDispose || !node.isUnused() || !node.mounted())
        return;
    // Release waits for the event loop, so several reads in a row share one built value and a
    // caller can still subscribe to it.
    m_releaseCandidates.insert(&node);
    if (m_releaseScheduled)
        return;
    m_releaseScheduled = true;
    QTimer::singleShot(0, this, [this] { releaseUnused(); });
}

void StateContainer::releaseUnused()
{
    // Reset before disposing, so that forget() can schedule a further pass.
    m_releaseScheduled = false;
    const auto candidates = std::exchange(m_releaseCandidates, {});
    for (StateDetail::NodeBase *node : candidates)
        node->disposeIfUnused();
    // Destroyed after the loop, since a candidate disposed through another one is still in the
    // local set and gets asked whether it is mounted.
    m_released.clear();
}

void StateContainer::forget(StateDetail::NodeBase *node)
{
    m_releaseCandidates.remove(node);
    std::erase(m_pending, node);
    const auto found = m_nodes.find(node->key());
    if (found == m_nodes.end())
        return;
    // Kept until the event loop runs again: the node may be on the stack.
    m_released.push_back(std::move(found->second));
    m_nodes.erase(found);
    // Losing its last listener disposes a node directly, without a pass having been scheduled to
    // destroy it.
    if (!m_releaseScheduled) {
        m_releaseScheduled = true;
        QTimer::singleShot(0, this, [this] { releaseUnused(); });
    }
}
