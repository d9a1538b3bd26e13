// The frame timer: a monotonic clock with the commands the main loop uses (reset, start, absolute time,
// elapsed time since the previous elapsed-time query).
//
// With VAEL_FIXED_FRAME_TIME=seconds in the environment every elapsed-time query returns that many
// seconds and the absolute time advances by it per query, so that automated runs repeat exactly.
#pragma once

namespace plat {

// Seconds of the monotonic clock (arbitrary origin).
double MonotonicSeconds();

// The fixed frame time asked for in the environment (VAEL_FIXED_FRAME_TIME), or 0 when it is not set or
// not a positive number of seconds (at most one hour).
double FixedFrameTimeFromEnvironment();

class Timer {
public:
    // Takes the fixed frame time from the environment.
    Timer();
    // A fixed frame time of 0 means the real clock.
    explicit Timer(double fixedFrameTime);

    void Reset();
    void Start();
    // Seconds: the monotonic clock, or in fixed mode the fixed frame time times the elapsed queries.
    double GetAbsoluteTime() const;
    // Seconds since the previous elapsed-time query (or since Reset/Start for the first one).
    double GetElapsedTime();

    double FixedFrameTime() const { return fixed_; }

private:
    double Now() const;

    double fixed_ = 0.0;
    double lastElapsed_ = 0.0;
    long long queries_ = 0;
};

} // namespace plat
