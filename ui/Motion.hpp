#pragma once

#include <QEasingCurve>

namespace quorvel {

// One animated value (a position, an offset, an opacity) in the time of a monotonic clock, in
// seconds. It jumps, follows a spring that keeps its velocity when the target
// moves (so a new target blends into the running motion), or eases out over a fixed duration.
class Motion {
public:
    // The design's interactive spring: response 0.24 s, damping fraction 0.85.
    static constexpr double springResponse = 0.24;
    static constexpr double springDamping = 0.85;

    explicit Motion(double value = 0) : from_(value), to_(value) {}

    void jump(double value);
    void springTo(double target, double now);
    void easeOutTo(double target, double now, double duration);

    double target() const { return to_; }
    double value(double now) const;
    double velocity(double now) const;
    // At its target (within a hundredth of a point and still).
    bool settled(double now) const;

private:
    enum class Kind { still, spring, easeOut };

    Kind kind_ = Kind::still;
    double from_;
    double to_;
    double start_ = 0;
    double initialVelocity_ = 0;
    double duration_ = 0;
};

}  // namespace quorvel
