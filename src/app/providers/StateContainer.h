#pragma once

// Reactive state containers. Every value that screens, managers and actions
// share lives in one StateContainer; a declaration names it, the container
// builds it on first use, keeps it (keep-alive) or drops it when nothing
// listens (auto-dispose), and notifies listeners when it changes by the rules
// of stateEquals (value for records, identity for collections).
//
// Declaring a writable container (one notifier class, one declaration):
//     class CheckIpNum final : public AutoDisposeNotifierMixin<qint64>
//     {
//         qint64 build(StateRef &) override { return 0; }
//     public: qint64 add() { const qint64 before = value(); setValue(before + 1); return before; }
//     };
//     inline const NotifierProvider<CheckIpNum> checkIpNumProvider { "checkIpNumProvider", Lifetime::keepAlive };
//
// Declaring a derived value (recomputed only when something it watched changed):
//     inline const DerivedProvider<bool> isStartProvider { "isStartProvider", [](StateRef &ref) {
//         return ref.watch(runTimeProvider).has_value()
//             && ref.watch(networkSettingProvider, [](const NetworkProps &p) { return p.systemProxy; });
//     } };
//     // A family takes an argument: DerivedFamily<T, Arg>, read as profileProvider(id).
//
// Reading and writing from code that holds the container:
//     const qint64 n = container.read(checkIpNumProvider);
//     container.notifier(checkIpNumProvider).add();
//     container.notifier(networkSettingProvider).update([](NetworkProps p) { p.systemProxy = true; return p; });
//     const auto profile = container.read(profileProvider(ProfileId(7))); // a family member
//     // Values are copies (collections share their data), safe to keep.
//
// Watching from a screen (the subscription ends with its handle or its context):
//     m_sub = container.listen(coreStatusProvider, this, [this](const CoreStatus &status) { showStatus(status); },
//         StateListen::fireImmediately);
//     m_width = container.listenSelected(viewSizeProvider, [](const QSizeF &s) { return s.width(); }, this,
//         [this](const std::optional<double> &previous, const double &width) { relayout(width); });
//
// Everything runs on the event loop that owns the container. A write stores the
// value, marks what depends on it stale and then, after the write is complete,
// refreshes the listened values and calls their listeners; batch() widens
// "complete" to several writes.

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <concepts>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "async/Completer.h"
#include "models/RecordHash.h"
#include "models/RecordText.h"
#include "providers/AsyncValue.h"
#include "providers/StateEquality.h"

class StateContainer;
class StateRef;
struct StateServices;

namespace StateDetail
{
    template <class N> class NotifierNode;
}

/// Keep-alive containers live as long as the state container; auto-dispose
/// containers are released when nothing listens to or watches them, and start
/// afresh on the next use.
enum class Lifetime
{
    keepAlive,
    autoDispose,
};

/// Whether listen() also calls the listener once right away.
enum class StateListen
{
    onChange,
    fireImmediately,
};

namespace StateDetail
{
    class NodeBase;

    /// Type-erased family argument: hash, equality and text of one value.
    class ArgumentBase
    {
    public:
        virtual ~ArgumentBase() = default;
        [[nodiscard]] virtual size_t hash() const = 0;
        [[nodiscard]] virtual bool equals(const ArgumentBase &other) const = 0;
        [[nodiscard]] virtual QString text() const = 0;
    };

    template <class Arg> class Argument final : public ArgumentBase
    {
    public:
        explicit Argument(Arg value)
            : m_value(std::move(value))
        {
        }
        [[nodiscard]] size_t hash() const override { return fieldHash(m_value); }
        [[nodiscard]] bool equals(const ArgumentBase &other) const override
        {
            const auto *same = dynamic_cast<const Argument *>(&other);
            return same && same->m_value == m_value;
        }
        [[nodiscard]] QString text() const override { return recordValueText(m_value); }

    private:
        Arg m_value;
    };

    /// Identity of a container inside the state container: its declaration and,
    /// for a family member, its argument.
    struct NodeKey
    {
        const void *declaration = nullptr;
        std::shared_ptr<const ArgumentBase> argument;

        bool operator==(const NodeKey &other) const
        {
            if (declaration != other.declaration)
                return false;
            if (!argument || !other.argument)
                return !argument && !other.argument;
            return argument->equals(*other.argument);
        }
    };

    struct NodeKeyHash
    {
        size_t operator()(const NodeKey &key) const
        {
            const size_t base = std::hash<const void *>()(key.declaration);
            return key.argument ? base ^ (key.argument->hash() + 0x9e3779b9 + (base << 6) + (base >> 2)) : base;
        }
    };

    /// What a watcher saw of one input: the version it read and, for a
    /// selected part, a check whether that part has changed since.
    struct Dependency
    {
        NodeBase *node = nullptr;
        quint64 seenVersion = 0;
        std::function<bool()> selectionChanged;
    };

    class ListenerBase
    {
    public:
        virtual ~ListenerBase() = default;
        /// Calls the callback when the node changed since the listener last saw it.
        virtual void deliver() = 0;
    };

    /// One container inside the state container: its value, what it watched
    /// when last computed, who watches it and who listens.
    class NodeBase
    {
    public:
        NodeBase(StateContainer &container, NodeKey key, Lifetime lifetime, QString name);
        virtual ~NodeBase();
        NodeBase(const NodeBase &) = delete;
        NodeBase &operator=(const NodeBase &) = delete;

        /// Builds the value on first use; recomputes it when an input it
        /// watched has changed (by version, or by its selected part).
        void ensureFresh();
        /// Forces the next ensureFresh() to compute again.
        void invalidate();

        /// Records a new value as a change: version, stale dependents, listeners.
        void changed();
        void markStale();

        void addListener(ListenerBase *listener);
        void removeListener(ListenerBase *listener);
        void addDependent(NodeBase *node) { m_dependents.insert(node); }
        void removeDependent(NodeBase *node);
        void addDependency(Dependency dependency) { m_dependencies.push_back(std::move(dependency)); }
        /// Releases an auto-dispose container that nothing listens to or watches.
        void disposeIfUnused();
        void dispose();
        void onDispose(std::function<void()> callback) { m_disposeCallbacks.push_back(std::move(callback)); }

        [[nodiscard]] bool isUnused() const { return m_listeners.empty() && m_dependents.isEmpty(); }
        [[nodiscard]] bool mounted() const { return m_mounted; }
        [[nodiscard]] bool isBuilt() const { return m_built; }
        [[nodiscard]] quint64 version() const { return m_version; }
        [[nodiscard]] Lifetime lifetime() const { return m_lifetime; }
        [[nodiscard]] const NodeKey &key() const { return m_key; }
        [[nodiscard]] const QString &name() const { return m_name; }
        [[nodiscard]] StateContainer &container() const { return m_container; }
        [[nodiscard]] StateRef &ref() const { return *m_ref; }
        [[nodiscard]] const std::vector<ListenerBase *> &listeners() const { return m_listeners; }

    protected:
        /// Computes (or builds) the value and stores it with assignment rules.
        virtual void compute() = 0;

    private:
        void runCompute();

        StateContainer &m_container;
        NodeKey m_key;
        Lifetime m_lifetime;
        QString m_name;
        std::unique_ptr<StateRef> m_ref;
        quint64 m_version = 0;
        bool m_built = false;
        bool m_stale = false;
        bool m_forced = false;
        bool m_computing = false;
        bool m_mounted = true;
        std::vector<Dependency> m_dependencies;
        QSet<NodeBase *> m_dependents;
        std::vector<ListenerBase *> m_listeners;
        std::vector<std::function<void()>> m_disposeCallbacks;
    };

    /// A node holding a value of type T.
    template <class T> class ValueNode : public NodeBase
    {
    public:
        using NodeBase::NodeBase;

        const T &current()
        {
            ensureFresh();
            return *m_value;
        }
        /// The held value without building; only valid once built.
        [[nodiscard]] const T &held() const { return *m_value; }
        [[nodiscard]] bool hasValue() const { return m_value.has_value(); }

        /// Stores `next`; a change by shouldNotify() reaches dependents and listeners.
        void assign(T next)
        {
            if (!m_value) {
                m_value = std::move(next);
                return;
            }
            const bool notify = shouldNotify(*m_value, next);
            m_value = std::move(next);
            if (notify)
                changed();
        }

    protected:
        [[nodiscard]] virtual bool shouldNotify(const T &previous, const T &next) const
        {
            return !stateEquals(previous, next);
        }
        void dropValue() { m_value.reset(); }

    private:
        std::optional<T> m_value;
    };

    /// The factory of a seeded initial value, stored type-erased in an override.
    template <class T> using SeedFactory = std::function<T()>;
}

/// Replaces the initial value of one container when the state container is
/// created (the seeding of runtime and settings containers at start-up).
class StateOverride
{
public:
    StateOverride(StateDetail::NodeKey key, std::shared_ptr<const void> seed)
        : m_key(std::move(key))
        , m_seed(std::move(seed))
    {
    }
    [[nodiscard]] const StateDetail::NodeKey &key() const { return m_key; }
    [[nodiscard]] const void *seed() const { return m_seed.get(); }
    [[nodiscard]] const std::shared_ptr<const void> &sharedSeed() const { return m_seed; }

private:
    StateDetail::NodeKey m_key;
    std::shared_ptr<const void> m_seed;
};

/// Base of every notifier: the object whose methods change one container.
/// A QObject so that deferred calls and coroutines can use it as context and
/// check it with QPointer after a wait.
class NotifierBase : public QObject
{
public:
    NotifierBase() = default;
    /// Whether the container is still attached; after an asynchronous gap an
    /// operation checks this (through a QPointer to the notifier) before writing.
    [[nodiscard]] bool mounted() const { return m_node && m_node->mounted(); }

protected:
    /// The handle through which the notifier reads or watches other containers.
    [[nodiscard]] StateRef &ref() const { return m_node->ref(); }

    [[nodiscard]] StateDetail::NodeBase *nodeBase() const { return m_node; }

private:
    template <class> friend class StateDetail::NotifierNode;
    StateDetail::NodeBase *m_node = nullptr;
};

/// A notifier holding a value of type T. Subclasses give build() and their
/// operations; state() and setState() are the raw value.
template <class T> class Notifier : public NotifierBase
{
public:
    using value_type = T;

    /// The initial value; not called when the container is seeded.
    virtual T build(StateRef &ref) = 0;

    /// Whether listeners and watchers hear of a new value.
    [[nodiscard]] virtual bool updateShouldNotify(const T &previous, const T &next) const
    {
        return !stateEquals(previous, next);
    }

protected:
    [[nodiscard]] const T &state() const { return node().held(); }
    /// Dropped once the container was released.
    void setState(T next)
    {
        if (this->mounted())
            node().assign(std::move(next));
    }

private:
    [[nodiscard]] StateDetail::ValueNode<T> &node() const
    {
        return static_cast<StateDetail::ValueNode<T> &>(*this->nodeBase());
    }
};

/// The shared behaviour of writable containers: read and assign `value`, and
/// `update`, which assigns only a result that differs from the current value.
template <class T> class AutoDisposeNotifierMixin : public Notifier<T>
{
public:
    [[nodiscard]] const T &value() const { return this->state(); }
    void setValue(T next) { this->setState(std::move(next)); }

    template <class F>
    requires std::is_invocable_r_v<T, F, const T &>
    void update(F function)
    {
        T next = function(this->state());
        if (stateEquals(this->state(), next))
            return;
        this->setState(std::move(next));
    }
};

/// The shared behaviour of asynchronous writable containers: assigning a value
/// makes the container loaded with it.
template <class T> class AsyncNotifierMixin : public Notifier<AsyncValue<T>>
{
public:
    void setValue(T next) { this->setState(AsyncValue<T>::data(std::move(next))); }
};

namespace StateDetail
{
    template <class N> class NotifierNode final : public ValueNode<typename N::value_type>
    {
    public:
        using T = typename N::value_type;
        using Factory = std::function<std::unique_ptr<N>(StateRef &)>;

        NotifierNode(StateContainer &container, NodeKey key, Lifetime lifetime, QString name, Factory factory,
            const SeedFactory<T> *seed)
            : ValueNode<T>(container, std::move(key), lifetime, std::move(name))
            , m_factory(std::move(factory))
            , m_seed(seed)
        {
        }
        ~NotifierNode() override
        {
            // Deleted later: an operation of the notifier may be on the stack.
            if (!m_notifier)
                return;
            static_cast<NotifierBase &>(*m_notifier).m_node = nullptr;
            if (!this->container().isClosing())
                m_notifier.release()->deleteLater();
        }

        N &notifier()
        {
            this->ensureFresh();
            return *m_notifier;
        }

    protected:
        void compute() override
        {
            if (!m_notifier) {
                m_notifier = m_factory(this->ref());
                static_cast<NotifierBase &>(*m_notifier).m_node = this;
                if (m_seed) {
                    this->assign((*m_seed)());
                    return;
                }
            }
            // Built again when an input its build() watched has changed.
            this->assign(m_notifier->build(this->ref()));
        }
        [[nodiscard]] bool shouldNotify(const T &previous, const T &next) const override
        {
            return m_notifier->updateShouldNotify(previous, next);
        }

    private:
        Factory m_factory;
        const SeedFactory<T> *m_seed;
        std::unique_ptr<N> m_notifier;
    };

    template <class T> class DerivedNode final : public ValueNode<T>
    {
    public:
        using Compute = std::function<T(StateRef &)>;
        DerivedNode(StateContainer &container, NodeKey key, Lifetime lifetime, QString name, Compute compute)
            : ValueNode<T>(container, std::move(key), lifetime, std::move(name))
            , m_compute(std::move(compute))
        {
        }

    protected:
        void compute() override { this->assign(m_compute(this->ref())); }

    private:
        Compute m_compute;
    };

    /// Starts `task` and hands its outcome to one of the callbacks, unless
    /// `context` is gone by then.
    template <class T, class OnValue, class OnError>
    void whenDone(QCoro::Task<T> task, QObject *context, OnValue onValue, OnError onError)
    {
        QPointer<QObject> guard(context);
        auto chained = task.then(
            [guard, onValue = std::move(onValue)](T value) mutable {
                if (guard)
                    onValue(std::move(value));
            },
            [guard, onError = std::move(onError)](const std::exception &error) mutable {
                if (guard)
                    onError(std::make_exception_ptr(std::runtime_error(error.what())));
            });
        Q_UNUSED(chained);
    }

    class NodeContext : public QObject
    {
    };

    template <class T> class AsyncDerivedNode final : public ValueNode<AsyncValue<T>>
    {
    public:
        using Compute = std::function<QCoro::Task<T>(StateRef &)>;
        AsyncDerivedNode(StateContainer &container, NodeKey key, Lifetime lifetime, QString name, Compute compute)
            : ValueNode<AsyncValue<T>>(container, std::move(key), lifetime, std::move(name))
            , m_compute(std::move(compute))
        {
        }

    protected:
        void compute() override
        {
            // A newer computation makes the answer of an older one moot.
            m_run = std::make_unique<NodeContext>();
            const auto previous = this->hasValue() ? this->held().value() : std::optional<T>();
            this->assign(AsyncValue<T>::loading(previous));
            QCoro::Task<T> task = m_compute(this->ref());
            whenDone(
                std::move(task), m_run.get(), [this](T value) { this->assign(AsyncValue<T>::data(std::move(value))); },
                [this, previous](std::exception_ptr error) { this->assign(AsyncValue<T>::error(error, previous)); });
        }

    private:
        Compute m_compute;
        std::unique_ptr<NodeContext> m_run;
    };

    /// What both kinds of listener share: the context that must still exist,
    /// the callback and the last value it was told.
    template <class S> class CallbackListener : public ListenerBase
    {
    public:
        using Callback = std::function<void(const std::optional<S> &, const S &)>;

        void fire()
        {
            if (!m_hasContext || m_context)
                m_callback(std::nullopt, m_seen);
        }

    protected:
        CallbackListener(QObject *context, Callback callback, S seen)
            : m_context(context)
            , m_hasContext(context != nullptr)
            , m_callback(std::move(callback))
            , m_seen(std::move(seen))
        {
        }

        [[nodiscard]] const S &seen() const { return m_seen; }
        /// Remembers `next` and tells the callback, unless the context is gone.
        void tell(S next)
        {
            std::optional<S> previous = std::exchange(m_seen, std::move(next));
            if (!m_hasContext || m_context)
                m_callback(previous, m_seen);
        }

    private:
        QPointer<QObject> m_context;
        bool m_hasContext;
        Callback m_callback;
        S m_seen;
    };

    template <class T> class ValueListener final : public CallbackListener<T>
    {
    public:
        using Callback = typename CallbackListener<T>::Callback;
        ValueListener(ValueNode<T> &node, QObject *context, Callback callback)
            : CallbackListener<T>(context, std::move(callback), node.held())
            , m_node(node)
            , m_seenVersion(node.version())
        {
        }
        void deliver() override
        {
            if (m_node.version() == m_seenVersion)
                return;
            m_seenVersion = m_node.version();
            this->tell(m_node.held());
        }

    private:
        ValueNode<T> &m_node;
        quint64 m_seenVersion;
    };

    template <class T, class S> class SelectedListener final : public CallbackListener<S>
    {
    public:
        using Selector = std::function<S(const T &)>;
        using Callback = typename CallbackListener<S>::Callback;
        SelectedListener(ValueNode<T> &node, Selector selector, QObject *context, Callback callback)
            : CallbackListener<S>(context, std::move(callback), selector(node.held()))
            , m_node(node)
            , m_selector(std::move(selector))
            , m_seenVersion(node.version())
        {
        }
        void deliver() override
        {
            if (m_node.version() == m_seenVersion)
                return;
            m_seenVersion = m_node.version();
            S next = m_selector(m_node.held());
            if (next == this->seen())
                return;
            this->tell(std::move(next));
        }

    private:
        ValueNode<T> &m_node;
        Selector m_selector;
        quint64 m_seenVersion;
    };
}

/// A declaration's common fields, as a reviewer finds them on every object.
class ProviderBase
{
public:
    ProviderBase(QString name, Lifetime lifetime)
        : m_name(std::move(name))
        , m_lifetime(lifetime)
    {
    }
    ProviderBase(const ProviderBase &) = delete;
    ProviderBase &operator=(const ProviderBase &) = delete;

    [[nodiscard]] const QString &name() const { return m_name; }
    [[nodiscard]] bool isAutoDispose() const { return m_lifetime == Lifetime::autoDispose; }
    [[nodiscard]] Lifetime lifetime() const { return m_lifetime; }
    [[nodiscard]] QString toString() const { return m_name; }

private:
    QString m_name;
    Lifetime m_lifetime;
};

/// A member of a family: the family and its argument. Two members are equal
/// when both are equal; they then reach the same container.
template <class Family, class Arg> class FamilyMember
{
public:
    using value_type = typename Family::value_type;
    using notifier_type = typename Family::notifier_type;

    FamilyMember(const Family &family, Arg argument)
        : m_family(&family)
        , m_argument(std::move(argument))
    {
    }

    [[nodiscard]] const Family &family() const { return *m_family; }
    [[nodiscard]] const Arg &argument() const { return m_argument; }
    [[nodiscard]] const QString &name() const { return m_family->name(); }
    [[nodiscard]] bool isAutoDispose() const { return m_family->isAutoDispose(); }
    [[nodiscard]] QString toString() const
    {
        return name() + QLatin1Char('(') + recordValueText(m_argument) + QLatin1Char(')');
    }
    bool operator==(const FamilyMember &other) const
    {
        return m_family == other.m_family && m_argument == other.m_argument;
    }
    friend size_t qHash(const FamilyMember &member, size_t seed = 0) { return fieldHash(member.m_argument, seed); }

    [[nodiscard]] StateDetail::NodeKey key() const
    {
        return { m_family, std::make_shared<const StateDetail::Argument<Arg>>(m_argument) };
    }
    [[nodiscard]] std::unique_ptr<StateDetail::NodeBase> createNode(StateContainer &container, const void *seed) const
    {
        return m_family->createNode(container, key(), m_argument, seed);
    }

    /// Seeds this member's initial value (writable families only).
    [[nodiscard]] StateOverride overrideWithValue(value_type value) const
    {
        auto seed = std::make_shared<const StateDetail::SeedFactory<value_type>>([value] { return value; });
        return StateOverride(key(), seed);
    }

private:
    const Family *m_family;
    Arg m_argument;
};

/// A writable container whose notifier is of class N.
template <class N> class NotifierProvider : public ProviderBase
{
public:
    using notifier_type = N;
    using value_type = typename N::value_type;
    using Factory = std::function<std::unique_ptr<N>(StateRef &)>;

    NotifierProvider(QString name, Lifetime lifetime, Factory factory = defaultFactory())
        : ProviderBase(std::move(name), lifetime)
        , m_factory(std::move(factory))
    {
    }

    /// Seeds the initial value: build() is not called, the operations stay.
    [[nodiscard]] StateOverride overrideWithValue(value_type value) const
    {
        auto seed = std::make_shared<const StateDetail::SeedFactory<value_type>>([value] { return value; });
        return StateOverride(key(), seed);
    }

    [[nodiscard]] StateDetail::NodeKey key() const { return { this, nullptr }; }
    [[nodiscard]] std::unique_ptr<StateDetail::NodeBase> createNode(StateContainer &container, const void *seed) const
    {
        return std::make_unique<StateDetail::NotifierNode<N>>(container, key(), lifetime(), name(), m_factory,
            static_cast<const StateDetail::SeedFactory<value_type> *>(seed));
    }

private:
    static Factory defaultFactory()
    {
        if constexpr (std::is_default_constructible_v<N>)
            return [](StateRef &) { return std::make_unique<N>(); };
        else
            return nullptr;
    }
    Factory m_factory;
};

/// One writable container per argument; the notifier is made from the argument.
template <class N, class Arg> class NotifierFamily : public ProviderBase
{
public:
    using notifier_type = N;
    using value_type = typename N::value_type;
    using Member = FamilyMember<NotifierFamily, Arg>;
    using Factory = std::function<std::unique_ptr<N>(StateRef &, const Arg &)>;

    NotifierFamily(QString name, Lifetime lifetime, Factory factory = defaultFactory())
        : ProviderBase(std::move(name), lifetime)
        , m_factory(std::move(factory))
    {
    }

    [[nodiscard]] Member operator()(Arg argument) const { return Member(*this, std::move(argument)); }

    [[nodiscard]] std::unique_ptr<StateDetail::NodeBase> createNode(
        StateContainer &container, StateDetail::NodeKey key, const Arg &argument, const void *seed) const
    {
        auto factory = [factory = m_factory, argument](StateRef &ref) { return factory(ref, argument); };
        return std::make_unique<StateDetail::NotifierNode<N>>(container, std::move(key), lifetime(),
            Member(*this, argument).toString(), std::move(factory),
            static_cast<const StateDetail::SeedFactory<value_type> *>(seed));
    }

private:
    static Factory defaultFactory()
    {
        if constexpr (std::is_constructible_v<N, const Arg &>)
            return [](StateRef &, const Arg &argument) { return std::make_unique<N>(argument); };
        else
            return nullptr;
    }
    Factory m_factory;
};

namespace StateDetail
{
    /// A value computed by a plain function.
    template <class T> struct PlainCompute
    {
        using Value = T;
        template <class... Args> using Function = std::function<T(StateRef &, Args...)>;
        using Node = DerivedNode<T>;
    };

    /// A value computed by a coroutine: the container holds its AsyncValue.
    template <class T> struct CoroutineCompute
    {
        using Value = AsyncValue<T>;
        template <class... Args> using Function = std::function<QCoro::Task<T>(StateRef &, Args...)>;
        using Node = AsyncDerivedNode<T>;
    };
}

/// A read-only value computed from other containers, the way Kind computes.
/// Computed values are auto-dispose unless declared otherwise.
template <class Kind> class ComputedProvider : public ProviderBase
{
public:
    using value_type = typename Kind::Value;
    using notifier_type = void;
    using Compute = typename Kind::template Function<>;

    ComputedProvider(QString name, Compute compute, Lifetime lifetime = Lifetime::autoDispose)
        : ProviderBase(std::move(name), lifetime)
        , m_compute(std::move(compute))
    {
    }

    [[nodiscard]] StateDetail::NodeKey key() const { return { this, nullptr }; }
    [[nodiscard]] std::unique_ptr<StateDetail::NodeBase> createNode(StateContainer &container, const void *) const
    {
        return std::make_unique<typename Kind::Node>(container, key(), lifetime(), name(), m_compute);
    }

private:
    Compute m_compute;
};

/// One computed value per argument.
template <class Kind, class Arg> class ComputedFamily : public ProviderBase
{
public:
    using value_type = typename Kind::Value;
    using notifier_type = void;
    using Member = FamilyMember<ComputedFamily, Arg>;
    using Compute = typename Kind::template Function<const Arg &>;

    ComputedFamily(QString name, Compute compute, Lifetime lifetime = Lifetime::autoDispose)
        : ProviderBase(std::move(name), lifetime)
        , m_compute(std::move(compute))
    {
    }

    [[nodiscard]] Member operator()(Arg argument) const { return Member(*this, std::move(argument)); }

    [[nodiscard]] std::unique_ptr<StateDetail::NodeBase> createNode(
        StateContainer &container, StateDetail::NodeKey key, const Arg &argument, const void *) const
    {
        auto compute = [compute = m_compute, argument](StateRef &ref) { return compute(ref, argument); };
        return std::make_unique<typename Kind::Node>(
            container, std::move(key), lifetime(), Member(*this, argument).toString(), std::move(compute));
    }

private:
    Compute m_compute;
};

template <class T> using DerivedProvider = ComputedProvider<StateDetail::PlainCompute<T>>;
template <class T, class Arg> using DerivedFamily = ComputedFamily<StateDetail::PlainCompute<T>, Arg>;
/// A derived value computed by a coroutine; its value is an AsyncValue.
template <class T> using AsyncDerivedProvider = ComputedProvider<StateDetail::CoroutineCompute<T>>;
template <class T, class Arg> using AsyncDerivedFamily = ComputedFamily<StateDetail::CoroutineCompute<T>, Arg>;

/// A listener's registration; the listener ends when this handle is
/// destroyed or closed, and is never called once its context is gone.
class StateSubscription
{
public:
    StateSubscription() = default;
    StateSubscription(
        StateContainer *container, StateDetail::NodeBase *node, std::unique_ptr<StateDetail::ListenerBase> listener);
    StateSubscription(StateSubscription &&other) noexcept;
    StateSubscription &operator=(StateSubscription &&other) noexcept;
    StateSubscription(const StateSubscription &) = delete;
    StateSubscription &operator=(const StateSubscription &) = delete;
    ~StateSubscription();

    void close();
    [[nodiscard]] bool isActive() const { return m_listener != nullptr; }

private:
    QPointer<StateContainer> m_container;
    StateDetail::NodeBase *m_node = nullptr;
    std::unique_ptr<StateDetail::ListenerBase> m_listener;
};

/// The one state container of the process.
class StateContainer final : public QObject
{
public:
    /// `services` must outlive the container; `overrides` seed initial values.
    explicit StateContainer(
        const StateServices &services, const std::vector<StateOverride> &overrides = {}, QObject *parent = nullptr);
    ~StateContainer() override;
    StateContainer(const StateContainer &) = delete;
    StateContainer &operator=(const StateContainer &) = delete;

    /// The current value, built first when needed.
    template <class P> [[nodiscard]] typename P::value_type read(const P &provider)
    {
        auto &node = nodeFor(provider);
        const typename P::value_type value = node.current();
        releaseLaterIfUnused(node);
        return value;
    }

    /// The notifier of a writable container, built first when needed.
    template <class P> [[nodiscard]] typename P::notifier_type &notifier(const P &provider)
    {
        using N = typename P::notifier_type;
        auto &node = static_cast<StateDetail::NotifierNode<N> &>(nodeBase(provider));
        N &result = node.notifier();
        releaseLaterIfUnused(node);
        return result;
    }

    /// Calls `callback` with (previous, next) after every change; previous is
    /// absent for the immediate call. Keep the subscription as long as needed.
    template <class P, class F>
    [[nodiscard]] StateSubscription listen(
        const P &provider, QObject *context, F callback, StateListen mode = StateListen::onChange)
    {
        using T = typename P::value_type;
        auto &node = nodeFor(provider);
        node.ensureFresh();
        auto listener = std::make_unique<StateDetail::ValueListener<T>>(node, context, adapt<T>(std::move(callback)));
        auto *raw = listener.get();
        StateSubscription subscription(this, &node, std::move(listener));
        if (mode == StateListen::fireImmediately)
            raw->fire();
        return subscription;
    }

    /// As listen(), but only when the selected part changes by value.
    template <class P, class Selector, class F>
    [[nodiscard]] StateSubscription listenSelected(
        const P &provider, Selector selector, QObject *context, F callback, StateListen mode = StateListen::onChange)
    {
        using T = typename P::value_type;
        using S = std::decay_t<std::invoke_result_t<Selector, const T &>>;
        auto &node = nodeFor(provider);
        node.ensureFresh();
        auto listener = std::make_unique<StateDetail::SelectedListener<T, S>>(
            node, std::move(selector), context, adapt<S>(std::move(callback)));
        auto *raw = listener.get();
        StateSubscription subscription(this, &node, std::move(listener));
        if (mode == StateListen::fireImmediately)
            raw->fire();
        return subscription;
    }

    /// Computes a derived value again on its next use (the database-reading
    /// values that no watch can follow).
    template <class P> void invalidate(const P &provider)
    {
        if (auto *node = existing(provider.key())) {
            node->invalidate();
            flush();
        }
    }

    /// Whether the container currently holds a built value for `provider`.
    template <class P> [[nodiscard]] bool exists(const P &provider) const
    {
        const auto *node = existing(provider.key());
        return node && node->isBuilt();
    }

    /// The result of an asynchronous value once it is loaded (or its error).
    template <class T, class P> QCoro::Task<T> future(const P &provider);

    /// Runs `writes` and notifies listeners once, after all of them.
    void batch(const std::function<void()> &writes);

    [[nodiscard]] const StateServices &services() const { return m_services; }
    /// True while the container is being destroyed.
    [[nodiscard]] bool isClosing() const { return m_closing; }

    // Used by the nodes.
    void enqueue(StateDetail::NodeBase *node);
    void flush();
    void releaseLaterIfUnused(StateDetail::NodeBase &node);
    void forget(StateDetail::NodeBase *node);

    template <class P> StateDetail::ValueNode<typename P::value_type> &nodeFor(const P &provider)
    {
        return static_cast<StateDetail::ValueNode<typename P::value_type> &>(nodeBase(provider));
    }

private:
    template <class P> StateDetail::NodeBase &nodeBase(const P &provider)
    {
        StateDetail::NodeKey key = provider.key();
        if (auto *node = existing(key))
            return *node;
        auto created = provider.createNode(*this, seedFor(key));
        auto *raw = created.get();
        m_nodes.emplace(std::move(key), std::move(created));
        return *raw;
    }

    template <class T, class F> static auto adapt(F callback)
    {
        return [callback = std::move(callback)](const std::optional<T> &previous, const T &next) mutable {
            if constexpr (std::is_invocable_v<F &, const std::optional<T> &, const T &>)
                callback(previous, next);
            else
                callback(next);
        };
    }

    [[nodiscard]] StateDetail::NodeBase *existing(const StateDetail::NodeKey &key) const;
    [[nodiscard]] const void *seedFor(const StateDetail::NodeKey &key) const;
    void releaseUnused();

    const StateServices &m_services;
    std::unordered_map<StateDetail::NodeKey, std::shared_ptr<const void>, StateDetail::NodeKeyHash> m_seeds;
    std::unordered_map<StateDetail::NodeKey, std::unique_ptr<StateDetail::NodeBase>, StateDetail::NodeKeyHash> m_nodes;
    std::vector<StateDetail::NodeBase *> m_pending;
    std::vector<std::unique_ptr<StateDetail::NodeBase>> m_released;
    QSet<StateDetail::NodeBase *> m_releaseCandidates;
    int m_batchDepth = 0;
    bool m_flushing = false;
    bool m_releaseScheduled = false;
    bool m_closing = false;
};

/// The handle through which a notifier or a derived computation reads and
/// watches other containers.
class StateRef
{
public:
    explicit StateRef(StateDetail::NodeBase &node)
        : m_node(node)
    {
    }

    /// The current value; this computation runs again when it changes.
    template <class P> typename P::value_type watch(const P &provider)
    {
        auto &input = container().nodeFor(provider);
        typename P::value_type value = input.current();
        depend(input, nullptr);
        return value;
    }

    /// A selected part of the current value; this computation runs again only
    /// when that part changes by value.
    template <class P, class Selector> auto watch(const P &provider, Selector selector)
    {
        using T = typename P::value_type;
        using S = std::decay_t<std::invoke_result_t<Selector, const T &>>;
        auto &input = container().nodeFor(provider);
        S selected = selector(input.current());
        depend(input, [&input, selector, selected]() { return !(selector(input.held()) == selected); });
        return selected;
    }

    /// The current value without watching it.
    template <class P> typename P::value_type read(const P &provider) { return container().read(provider); }

    template <class P> typename P::notifier_type &notifier(const P &provider) { return container().notifier(provider); }

    /// Listens to another container for as long as this one lives.
    template <class P, class F> void listen(const P &provider, F callback)
    {
        auto subscription = std::make_shared<StateSubscription>(container().listen(provider, nullptr, callback));
        m_node.onDispose([subscription] { subscription->close(); });
    }

    void onDispose(std::function<void()> callback) { m_node.onDispose(std::move(callback)); }
    [[nodiscard]] bool mounted() const { return m_node.mounted(); }
    /// Computes this value again on its next use.
    void invalidateSelf()
    {
        m_node.invalidate();
        container().flush();
    }
    [[nodiscard]] const StateServices &services() const { return container().services(); }
    [[nodiscard]] StateContainer &container() const { return m_node.container(); }

private:
    void depend(StateDetail::NodeBase &input, std::function<bool()> selectionChanged)
    {
        input.addDependent(&m_node);
        m_node.addDependency({ &input, input.version(), std::move(selectionChanged) });
    }

    StateDetail::NodeBase &m_node;
};

template <class T, class P> QCoro::Task<T> StateContainer::future(const P &provider)
{
    // Kept listened while waiting, so an auto-dispose value is not dropped.
    // The waiter resumes from the event loop, not inside a notification.
    Completer<AsyncValue<T>> outcome;
    auto subscription = listen(
        provider, this,
        [this, outcome](const AsyncValue<T> &value) {
            if (!value.isLoading())
                QTimer::singleShot(0, this, [outcome, value]() mutable { outcome.complete(value); });
        },
        StateListen::fireImmediately);
    const AsyncValue<T> result = co_await outcome;
    subscription.close();
    if (result.hasError())
        std::rethrow_exception(result.errorPointer());
    T value = *result.value();
    co_return value;
}
