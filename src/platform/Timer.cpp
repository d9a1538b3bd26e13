/*
 * Measures frame times either from the steady clock or, in fixed mode, by counting elapsed-time
 * queries, so that runs repeat exactly. The constructor settles the mode once. Reset zeroes the
 * count and stamps the start. Each GetElapsedTime returns the step and advances the stamp, so in
 * fixed mode GetAbsoluteTime moves only when GetElapsedTime is called.
 */
#include "platform/Timer.h"

#include "platform/Text.h"

#include <chrono>
#include <cmath>
#include <cstdlib>

namespace plat {

double MonotonicSeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

double FixedFrameTimeFromEnvironment() {
    const char* text = std::getenv("VAEL_FIXED_FRAME_TIME");
    if (!text || !*text) return 0.0;
    double value = 0.0;
    size_t end = 0;
    std::wstring wide = AnsiToWide(text);
    // The whole value must parse: "0.5 " passes once the rest is trimmed, but "0.5s" leaves "s"
    // behind and the real clock is used.
    if (!ParseDoublePrefix(wide, value, &end) || !Trim(wide.substr(end)).empty()) return 0.0;
    if (!std::isfinite(value) || value <= 0.0 || value > 3600.0) return 0.0;
    return value;
}

Timer::Timer() : Timer(FixedFrameTimeFromEnvironment()) {}

Timer::Timer(double fixedFrameTime) : fixed_(fixedFrameTime > 0.0 ? fixedFrameTime : 0.0) {
    Reset();
}

double Timer::Now() const {
    // In fixed mode with 0.02 seconds, after three elapsed-time queries this gives 0.06; Reset
    // brings it back to 0.
    return fixed_ > 0.0 ? fixed_ * static_cast<double>(queries_) : MonotonicSeconds();
}

void Timer::Reset() {
    queries_ = 0;
    lastElapsed_ = Now();
}

void Timer::Start() {
    lastElapsed_ = Now();
}

double Timer::GetAbsoluteTime() const {
    return Now();
}

double Timer::GetElapsedTime() {
    if (fixed_ > 0.0) {
        ++queries_;
        lastElapsed_ = Now();
        return fixed_;
    }
    double now = Now();
    double elapsed = now - lastElapsed_;
    lastElapsed_ = now;
    return elapsed < 0.0 ? 0.0 : elapsed;
}

} // namespace plat
