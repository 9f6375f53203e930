/*
 * Solves the damped spring equation in closed form and plays the solution as a Qt animation. The
 * simulation's constructor sorts the spring into one of three damping regimes and fits two
 * constants to the start offset and velocity; position, speed and the rest test are then evaluated
 * from those. The animation keeps the last value and velocity, so a retarget can build a fresh
 * simulation from them in mid-flight.
 */
#include "motion/Spring.h"

#include <cmath>

namespace material
{
    SpringDescription SpringDescription::withDampingRatio(double mass, double stiffness, double ratio)
    {
        return { mass, stiffness, ratio * 2.0 * std::sqrt(mass * stiffness) };
    }

    bool SpringDescription::isValid() const
    {
        return std::isfinite(mass) && std::isfinite(stiffness) && std::isfinite(damping) && mass > 0 && stiffness > 0
            && damping >= 0;
    }

    SpringSimulation::SpringSimulation(
        const SpringDescription &spring, double start, double end, double velocity, const SpringTolerance &tolerance)
        : m_end(end)
        , m_tolerance(tolerance)
    {
        // Returning early leaves Kind::none, so offset and speed are 0 and the motion sits at its
        // end.
        if (!spring.isValid() || !std::isfinite(start) || !std::isfinite(end) || !std::isfinite(velocity))
            return;

        const double m = spring.mass;
        const double k = spring.stiffness;
        const double c = spring.damping;
        const double d0 = start - end;
        // The sign of this discriminant picks the regime. The default spring has c * c = 1280 and
        // 4mk = 2000, so it is under-damped and overshoots.
        const double cmk = c * c - 4.0 * m * k;
        // Relative tolerance keeps float noise from flipping the regime.
        const double eps = 1e-9 * std::max(c * c, 4.0 * m * k);

        if (std::abs(cmk) <= eps) {
            m_kind = Kind::critical;
            m_r1 = -c / (2.0 * m);
            m_c1 = d0;
            m_c2 = velocity - m_r1 * d0;
        } else if (cmk > 0) {
            m_kind = Kind::over;
            m_r1 = (-c - std::sqrt(cmk)) / (2.0 * m);
            m_r2 = (-c + std::sqrt(cmk)) / (2.0 * m);
            // Solves c1 + c2 = d0 and c1 * r1 + c2 * r2 = velocity, the conditions at time 0.
            m_c2 = (velocity - m_r1 * d0) / (m_r2 - m_r1);
            m_c1 = d0 - m_c2;
        } else {
            m_kind = Kind::under;
            m_w = std::sqrt(4.0 * m * k - c * c) / (2.0 * m);
            m_r1 = -c / (2.0 * m);
            m_c1 = d0;
            m_c2 = (velocity - m_r1 * d0) / m_w;
        }
    }

    double SpringSimulation::offset(double t) const
    {
        switch (m_kind) {
        case Kind::critical:
            return (m_c1 + m_c2 * t) * std::exp(m_r1 * t);
        case Kind::over:
            return m_c1 * std::exp(m_r1 * t) + m_c2 * std::exp(m_r2 * t);
        case Kind::under:
            return std::exp(m_r1 * t) * (m_c1 * std::cos(m_w * t) + m_c2 * std::sin(m_w * t));
        case Kind::none:
            return 0;
        }
        return 0;
    }

    double SpringSimulation::x(double time) const
    {
        return m_end + offset(time);
    }

    double SpringSimulation::dx(double t) const
    {
        switch (m_kind) {
        case Kind::critical: {
            const double e = std::exp(m_r1 * t);
            return e * (m_c2 + m_r1 * (m_c1 + m_c2 * t));
        }
        case Kind::over:
            return m_c1 * m_r1 * std::exp(m_r1 * t) + m_c2 * m_r2 * std::exp(m_r2 * t);
        case Kind::under: {
            const double e = std::exp(m_r1 * t);
            const double cs = std::cos(m_w * t);
            const double sn = std::sin(m_w * t);
            return e * ((m_r1 * m_c1 + m_c2 * m_w) * cs + (m_r1 * m_c2 - m_c1 * m_w) * sn);
        }
        case Kind::none:
            return 0;
        }
        return 0;
    }

    bool SpringSimulation::isDone(double time) const
    {
        // Both limits must hold: an oscillating spring crosses its target with zero offset but
        // high speed.
        return std::abs(offset(time)) < m_tolerance.distance && std::abs(dx(time)) < m_tolerance.velocity;
    }

    SpringAnimation::SpringAnimation(QObject *parent)
        : QAbstractAnimation(parent)
    {
    }

    void SpringAnimation::animate(double from, double to, double velocity)
    {
        // start() does nothing on a running animation, so it has to be stopped first.
        stop();
        m_value = from;
        m_velocity = velocity;
        m_target = to;
        m_simulation = SpringSimulation(m_spring, from, to, velocity, m_tolerance);
        m_timeOffset = 0;
        start();
    }

    void SpringAnimation::retarget(double to)
    {
        if (state() != Running) {
            animate(m_value, to, 0.0);
            return;
        }
        m_target = to;
        m_simulation = SpringSimulation(m_spring, m_value, to, m_velocity, m_tolerance);
        // The animation clock runs on, while the new simulation begins at 0. After a retarget at
        // 400 ms, the update at 416 ms evaluates t = 0.016.
        m_timeOffset = currentTime();
    }

    void SpringAnimation::updateCurrentTime(int currentTime)
    {
        const double t = (currentTime - m_timeOffset) / 1000.0;
        const bool done = m_simulation.isDone(t);
        // Snaps to the exact end, removing the remainder the tolerance allowed.
        m_value = done ? m_simulation.end() : m_simulation.x(t);
        m_velocity = done ? 0.0 : m_simulation.dx(t);
        emit valueChanged(m_value);
        // With a duration of -1 the clock has no end of its own, so the animation must stop
        // itself.
        if (done)
            stop();
    }
}
