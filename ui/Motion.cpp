/*
 * Computes an animated value from a formula and the time passed in, with no timer or stepping.
 * Each start method records the kind of motion, its ends and its start time, and value() and
 * velocity() work out the state for any later moment from these. A new motion begins at the value
 * the old one has at that moment, so a change of target does not make the value leap. The caller
 * must use the same clock, in seconds, for all calls.
 */
#include "ui/Motion.hpp"

#include <QPointF>
#include <cmath>
#include <numbers>

namespace quorvel {
namespace {

// With a response of 0.24 and a damping of 0.85, omega is about 26.18, decay about 22.25 and
// dampedOmega about 13.79 per second. The square root needs a damping below 1; at 1 dampedOmega
// would be 0 and value() would divide by it.
constexpr double omega = 2 * std::numbers::pi / Motion::springResponse;
constexpr double decay = Motion::springDamping * omega;
const double dampedOmega = omega * std::sqrt(1 - Motion::springDamping * Motion::springDamping);
constexpr double settleDistance = 0.01;
constexpr double settleSpeed = 0.5;

// The platform's ease-out timing curve.
const QEasingCurve& easeOutCurve() {
    static const QEasingCurve curve = [] {
        QEasingCurve c(QEasingCurve::BezierSpline);
        c.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
        return c;
    }();
    return curve;
}

}  // namespace

void Motion::jump(double value) {
    kind_ = Kind::still;
    from_ = to_ = value;
    initialVelocity_ = 0;
}

void Motion::springTo(double target, double now) {
    // Both must be read before the fields change, since value() and velocity() compute from those
    // fields.
    const double current = value(now);
    const double speed = velocity(now);
    kind_ = Kind::spring;
    from_ = current;
    to_ = target;
    start_ = now;
    initialVelocity_ = speed;
}

void Motion::easeOutTo(double target, double now, double duration) {
    const double current = value(now);
    // A duration of zero or less becomes a jump to the target, which also keeps value() from
    // dividing by zero.
    kind_ = duration > 0 ? Kind::easeOut : Kind::still;
    from_ = kind_ == Kind::still ? target : current;
    to_ = target;
    start_ = now;
    initialVelocity_ = 0;
    duration_ = duration;
}

double Motion::value(double now) const {
    // A time before the start counts as the start.
    const double t = std::max(0.0, now - start_);
    switch (kind_) {
        case Kind::still:
            return to_;
        case Kind::spring: {
            // Displacement from the target of an underdamped oscillator.
            const double a = from_ - to_;
            // Chosen so that the speed at t = 0 equals initialVelocity_. From rest at 0 towards
            // 100, a is -100 and b about -161, and the value starts at 100 - 100 = 0.
            const double b = (initialVelocity_ + decay * a) / dampedOmega;
            return to_ +
                   std::exp(-decay * t) * (a * std::cos(dampedOmega * t) + b * std::sin(dampedOmega * t));
        }
        case Kind::easeOut:
            if (t >= duration_) return to_;
            return from_ + (to_ - from_) * easeOutCurve().valueForProgress(t / duration_);
    }
    return to_;
}

double Motion::velocity(double now) const {
    const double t = std::max(0.0, now - start_);
    switch (kind_) {
        case Kind::still:
            return 0;
        case Kind::spring: {
            const double a = from_ - to_;
            const double b = (initialVelocity_ + decay * a) / dampedOmega;
            const double envelope = std::exp(-decay * t);
            const double c = std::cos(dampedOmega * t);
            const double s = std::sin(dampedOmega * t);
            // The exact derivative of the spring formula in value(), with the same a and b; the
            // two must be changed together.
            return envelope * ((b * dampedOmega - decay * a) * c - (a * dampedOmega + decay * b) * s);
        }
        case Kind::easeOut: {
            if (t >= duration_) return 0;
            constexpr double step = 1e-3;
            // The curve is only available as values, so the speed is the difference over the next
            // millisecond.
            return (value(now + step) - value(now)) / step;
        }
    }
    return 0;
}

bool Motion::settled(double now) const {
    switch (kind_) {
        case Kind::still:
            return true;
        case Kind::easeOut:
            return now - start_ >= duration_;
        case Kind::spring:
            // Both tests are needed: an underdamped spring passes its target at speed, and at a
            // turning point it is still but away from the target.
            return std::abs(value(now) - to_) < settleDistance && std::abs(velocity(now)) < settleSpeed;
    }
    return true;
}

}  // namespace quorvel
