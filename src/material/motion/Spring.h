#pragma once

#include <QAbstractAnimation>

namespace material
{
    /// A damped spring: mass, stiffness and damping coefficient.
    struct SpringDescription
    {
        double mass = 1.0;
        double stiffness = 500.0;
        double damping = 2.0 * 0.8 * 22.360679774997898; ///< damping ratio 0.8 for the defaults

        bool operator==(const SpringDescription &) const = default;

        /// A spring whose damping is ratio × the critical damping (1 = critically damped).
        static SpringDescription withDampingRatio(double mass, double stiffness, double ratio);

        /// Mass and stiffness above zero, damping zero or more, all finite.
        bool isValid() const;
    };

    /// How close to rest counts as done.
    struct SpringTolerance
    {
        double distance = 1e-3;
        double velocity = 1e-3;

        bool operator==(const SpringTolerance &) const = default;
    };

    /// The closed-form motion of a spring from a start value with a start
    /// velocity towards an end value. Time is in seconds. An invalid
    /// description gives a motion that is at its end (and done) at once.
    class SpringSimulation
    {
    public:
        SpringSimulation(const SpringDescription &spring, double start, double end, double velocity = 0.0,
            const SpringTolerance &tolerance = {});

        double x(double time) const;
        double dx(double time) const;
        bool isDone(double time) const;
        double end() const { return m_end; }

    private:
        enum class Kind
        {
            critical,
            over,
            under,
            none
        };

        double offset(double time) const;

        Kind m_kind = Kind::none;
        double m_end = 0;
        double m_r1 = 0;
        double m_r2 = 0;
        double m_c1 = 0;
        double m_c2 = 0;
        double m_w = 0;
        SpringTolerance m_tolerance;
    };

    /// Drives a value with a spring; emits valueChanged on every frame and
    /// finishes when the spring comes to rest.
    class SpringAnimation final : public QAbstractAnimation
    {
        Q_OBJECT
        Q_DISABLE_COPY_MOVE(SpringAnimation)

    public:
        explicit SpringAnimation(QObject *parent = nullptr);

        void setSpring(const SpringDescription &spring) { m_spring = spring; }
        void setTolerance(const SpringTolerance &tolerance) { m_tolerance = tolerance; }

        /// Starts from a value and velocity (units per second) towards the target.
        void animate(double from, double to, double velocity = 0.0);

        /// Moves the target while keeping the current position and velocity.
        void retarget(double to);

        double value() const { return m_value; }
        double velocity() const { return m_velocity; }
        double target() const { return m_target; }

        int duration() const override { return -1; }

    signals:
        void valueChanged(double value);

    protected:
        void updateCurrentTime(int currentTime) override;

    private:
        SpringDescription m_spring;
        SpringTolerance m_tolerance;
        SpringSimulation m_simulation { SpringDescription {}, 0, 0 };
        double m_value = 0;
        double m_velocity = 0;
        double m_target = 0;
        int m_timeOffset = 0;
    };
}
