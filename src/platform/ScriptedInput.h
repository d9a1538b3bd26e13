// The scripted input source (VAEL_INPUT_SCRIPT=file): a text file of timed events that replaces the
// live keyboard, mouse and focus, for automated runs and tests.
//
// One event per line; blank lines and lines starting with "#" are ignored. Each line starts with when
// it is due, then the event:
//
//   frame N <event>      at the N-th frame (the first frame is 0)
//   time T <event>       at the first frame whose script time is at least T seconds (the script time
//                        is the frame number times VAEL_FIXED_FRAME_TIME when that is set, otherwise
//                        the real time since the first frame)
//
// Events:
//   key down NAME | key up NAME | key press NAME   (press: down now, up at the next frame)
//   text "STRING"        characters (UTF-8; escapes \" \\ \n \r \t \b \e)
//   mouse move X Y       cursor to window pixel (X, Y), with the motion as relative device data
//   mouse motion DX DY   relative motion only (what a captured mouse reports)
//   mouse down B | mouse up B | mouse click B   B = left, right, middle or 0 to 7 (click: up next frame)
//   wheel N              N notches (positive away from the user), 120 device units each
//   close                the window is asked to close
//   focus lost | focus gained
//   screenshot FILE      saves the last presented picture to FILE (a path of the working folder)
//
// NAME is a key name of the key table (platform/Input.h: ESCAPE, A, 1, RETURN, LEFT, LMENU, SYSRQ,
// CAPS, ...) or a code such as 0x1E. Lines are taken in file order: a line that is not due yet holds
// back the lines after it. After the last line no further input arrives.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

class ScriptedInput {
public:
    // fixedFrameTime > 0 makes the script time frame x fixedFrameTime; 0 uses the real clock.
    explicit ScriptedInput(double fixedFrameTime = 0.0);

    // Parses the whole text; on a malformed line returns false with "line N: ..." in error and keeps
    // nothing.
    bool Parse(std::string_view text, std::string* error);
    bool Load(const std::string& nativePath, std::string* error);

    // Delivers the events due at the current frame (once per frame), feeding the devices and queuing
    // messages.
    void DeliverCurrentFrame();
    bool DeliveredThisFrame() const { return delivered_; }
    // The frame ran: the next delivery is for the next frame.
    void NextFrame();

    uint64_t Frame() const { return frame_; }
    bool Finished() const;

    struct Action;

private:
    double ScriptTime();

    double fixed_;
    std::vector<std::shared_ptr<Action>> actions_;
    size_t next_ = 0;
    std::vector<std::shared_ptr<Action>> deferred_; // the up halves of presses and clicks
    uint64_t frame_ = 0;
    bool delivered_ = false;
    bool clockStarted_ = false;
    double clockStart_ = 0.0;
    int lastX_ = 0, lastY_ = 0;
    bool keysDown_[256] = {};
};

// The installed source, which replaces the live input (null when none).
void InstallInputScript(std::unique_ptr<ScriptedInput> script);
void RemoveInputScript();
ScriptedInput* ActiveInputScript();

// Installs the script named by VAEL_INPUT_SCRIPT, with VAEL_FIXED_FRAME_TIME. True when the variable is
// not set or the script was installed; false with a message in error when it cannot be read or parsed.
bool InstallInputScriptFromEnvironment(std::string* error);

// Who saves a screenshot for the "screenshot" event (the graphics layer sets it). The path is as the
// script gives it. Without a handler the event is skipped.
using ScreenshotHandler = std::function<bool(const std::string& path)>;
void SetScreenshotHandler(ScreenshotHandler handler);

} // namespace plat
