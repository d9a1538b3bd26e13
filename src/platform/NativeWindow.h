#pragma once
// The window of the windowing system, as an opaque handle: code above the platform layer passes it
// between platform calls (the event pump, the sound device, message boxes) and never looks inside.
namespace plat {
struct NativeWindow;
} // namespace plat
