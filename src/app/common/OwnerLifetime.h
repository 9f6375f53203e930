#pragma once

#include <QPointer>

#include <QCoroTask>

#include <coroutine>
#include <memory>
#include <type_traits>
#include <utility>

/// The lifetime of an object whose coroutines can outlive it. A wait that
/// ends after its owner went must not resume the owner's code: it suspends
/// for good instead, and so do the frames awaiting it. They belong to the
/// same owner and are gone with it; nothing is left to hand a result to.
class OwnerLifetime final
{
public:
    /// Tells whether the owner still exists; cheap to copy into a frame.
    class Watch
    {
    public:
        [[nodiscard]] bool alive() const { return !m_token.expired(); }
        explicit operator bool() const { return alive(); }

    private:
        friend class OwnerLifetime;
        explicit Watch(std::weak_ptr<const char> token)
            : m_token(std::move(token))
        {
        }
        std::weak_ptr<const char> m_token;
    };

    OwnerLifetime() = default;
    OwnerLifetime(const OwnerLifetime &) = delete;
    OwnerLifetime &operator=(const OwnerLifetime &) = delete;

    [[nodiscard]] Watch watch() const { return Watch(m_token); }

    /// Ends the lifetime early, for an owner whose destructor still runs code
    /// that may finish waits (aborting its requests, say).
    void end() { m_token.reset(); }

    /// Awaits `task`; ends like it while the owner exists, never once it is gone.
    template <typename T> [[nodiscard]] QCoro::Task<T> guard(QCoro::Task<T> task) const
    {
        return guarded(watch(), std::move(task));
    }

    /// The same for an owner that is a QObject, watched by `owner`.
    template <typename T, typename O> [[nodiscard]] static QCoro::Task<T> guard(QPointer<O> owner, QCoro::Task<T> task)
    {
        return guarded(std::move(owner), std::move(task));
    }

    /// Suspends for good.
    static QCoro::Task<> park()
    {
        std::suspend_always parked;
        co_await parked;
    }

private:
    /// `Owner` is a Watch or a QPointer: false once the owner is gone.
    template <typename T, typename Owner> static QCoro::Task<T> guarded(Owner owner, QCoro::Task<T> task)
    {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            if (!owner) {
                auto parking = park();
                co_await std::move(parking);
            }
        } else {
            T value = co_await std::move(task);
            if (!owner) {
                auto parking = park();
                co_await std::move(parking);
            }
            co_return value;
        }
    }

    std::shared_ptr<const char> m_token = std::make_shared<const char>(0);
};
