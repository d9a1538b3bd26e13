/*
 * Records the camera's view once per frame as a list of keys, then plays it back or saves each
 * played frame as a numbered picture in a folder named from the time. Update reads the control
 * keys only while the mouse is inside the back buffer, and while recording appends one key per
 * frame with its running time. Play resamples the keys at framesPerSecond through BuildFrames.
 * Each AdvancePlayback call then sets the camera from one frame and pins g_FrameTime to the fixed
 * step, grabbing the screen when grabbing is on. A key with time 0 starts a segment and marks a
 * cut in playback.
 */
#include "game/shell/CameraRecorder.h"

#include "engine/core/ControlCore.h"
#include "engine/core/FileFunctions.h"
#include "engine/core/Mover.h"
#include "engine/gfx/Renderer.h"
#include "engine/gfx/ScreenUtils.h"
#include "game/core/GameState.h"
#include "game/core/KeyBindings.h"
#include "platform/Fs.h"
#include "platform/Text.h"

#include <ctime>
#include <filesystem>
#include <system_error>

CCameraRecorder g_CameraRecorder;

namespace {

// Key codes of the game's key table.
constexpr int kKeyC = 0x2E, kKeyNumpad1 = 0x4F, kKeyS = 0x1F, kKeyP = 0x19, kKeyG = 0x22, kKeyN = 0x31,
              kKeyD = 0x20;
constexpr size_t kKeyReserve = 1000;

// A held key counts once: its entry is cleared.
bool TakeHeld(int code) {
    // Clearing the entry makes one press act once rather than on every frame it stays held.
    if (g_KeyState[code] != KEY_HELD) return false;
    g_KeyState[code] = 0;
    return true;
}

// The time field is not interpolated; callers set it.
SCameraKey Lerp(const SCameraKey& a, const SCameraKey& b, float t) {
    SCameraKey k;
    k.eyeX = a.eyeX + (b.eyeX - a.eyeX) * t;
    k.eyeY = a.eyeY + (b.eyeY - a.eyeY) * t;
    k.eyeZ = a.eyeZ + (b.eyeZ - a.eyeZ) * t;
    k.targetX = a.targetX + (b.targetX - a.targetX) * t;
    k.targetY = a.targetY + (b.targetY - a.targetY) * t;
    k.targetZ = a.targetZ + (b.targetZ - a.targetZ) * t;
    return k;
}

} // namespace

std::wstring CameraFolderName(int64_t unixSeconds) {
    const std::time_t t = static_cast<std::time_t>(unixSeconds);
    std::tm tm{};
    // Uses UTC fields. The name is day, month, year, hour, minute and second, zero-padded, with
    // the month and year corrected from tm's zero-based month and years since 1900.
    gmtime_r(&t, &tm);
    return plat::Format(L"_%02i_%02i_%04i_%02i_%02i_%02i", tm.tm_mday, tm.tm_mon + 1, tm.tm_year + 1900,
                        tm.tm_hour, tm.tm_min, tm.tm_sec);
}

CCameraRecorder::CCameraRecorder() {
    keys.reserve(kKeyReserve);
}

SCameraKey CCameraRecorder::CurrentView(float time) const {
    SCameraKey k;
    // Without a camera the position fields keep their defaults and only the time is set.
    if (camera) {
        SVec3 eye, target;
        camera->GetView(eye, target);
        k = {eye.x, eye.y, eye.z, target.x, target.y, target.z, 0.0f};
    }
    k.time = time;
    return k;
}

void CCameraRecorder::Update() {
    if (IsMouseInsideBackBuffer()) {
        // Both keys toggle, and both entries are cleared so one press cannot toggle twice.
        if (g_KeyState[kKeyC] == KEY_HELD || g_KeyState[kKeyNumpad1] == KEY_HELD) {
            g_KeyState[kKeyC] = 0;
            g_KeyState[kKeyNumpad1] = 0;
            ToggleRecord();
            return;
        }
        // Each command ends the update, so a frame that runs a command records no key.
        if (TakeHeld(kKeyS)) return Stop();
        if (TakeHeld(kKeyP)) return Play();
        if (TakeHeld(kKeyG)) {
            // G without Ctrl is still consumed but does nothing.
            if (IsCtrlHeld()) Grab();
            return;
        }
        if (TakeHeld(kKeyN)) return Reset();
        if (TakeHeld(kKeyD)) return NewFolder();
    }
    if (recording) {
        // The key takes the time before it is advanced, so a fresh recording's first key has time
        // 0 and opens a segment.
        keys.push_back(CurrentView(recordTime));
        recordTime += g_FrameTime;
    }
}

void CCameraRecorder::ToggleRecord() {
    playing = false;
    grabbing = false;
    recording = !recording;
    // A restart after earlier recording begins a new segment at the camera's current view.
    if (recording && recordTime != 0.0f) keys.push_back(CurrentView(0.0f));
}

void CCameraRecorder::Stop() {
    recording = playing = grabbing = false;
}

void CCameraRecorder::Play() {
    // Without keys there is nothing to resample, so playback does not start.
    if (keys.empty()) return;
    playing = true;
    recording = grabbing = false;
    // The time is reset, so the next recording begins from 0.
    recordTime = 0.0f;
    playIndex = grabFrame = take = 0;
    BuildFrames();
}

void CCameraRecorder::Grab() {
    if (keys.empty()) return;
    if (newFolderPending) {
        NewFolder();
        newFolderPending = false;
    }
    // Play clears grabbing, so the flag is set after it.
    Play();
    grabbing = true;
}

void CCameraRecorder::Reset() {
    keys.clear();
    keys.reserve(kKeyReserve);
    recording = playing = grabbing = false;
    recordTime = 0.0f;
    playIndex = 0;
    // Reset also deletes the files in the current folder.
    DeleteFilesInFolder(folderPath);
}

void CCameraRecorder::NewFolder() {
    folderPath.clear();
    folderName = CameraFolderName(static_cast<int64_t>(std::time(nullptr)));
    // The path is kept only when the folder was created. Otherwise GrabFilePath falls back to bare
    // file names.
    if (plat::fs::CreateDirectory(folderName)) folderPath = folderName;
}

void CCameraRecorder::RemoveFolderIfEmpty() {
    if (folderPath.empty()) return;
    int counted = 0;
    for (const plat::fs::DirEntry& e : plat::fs::ListDirectory(folderPath)) {
        if (!e.isDirectory) ++counted;
        // Counting stops at 3 because only whether more than one file exists matters.
        if (counted >= 3) break;
    }
    if (counted > 1) return;
    // Removing a folder succeeds only when it is empty.
    std::error_code ec;
    std::filesystem::remove(plat::fs::ToNative(folderPath), ec);
}

void CCameraRecorder::BuildFrames() {
    frames.clear();
    const int n = static_cast<int>(keys.size());
    const float dt = 1.0f / framesPerSecond;
    float u = 0.0f;
    SCameraKey last;
    // Each pass emits one frame at time u, and i tracks the key before the span being sampled. For
    // example, at 10 frames per second keys at 0, 0.25 and 0.5 give frames at 0, 0.1, 0.2 and 0.3,
    // the last blending keys 1 and 2 at t of about 0.2.
    for (int i = 0; i < n - 1;) {
        SCameraKey frame;
        // The first key and any key with time 0 start a segment: the key is copied as is and u
        // restarts at 0.
        if (i == 0 || keys[static_cast<size_t>(i)].time == 0.0f) {
            frame = keys[static_cast<size_t>(i)];
            frame.time = 0.0f;
            u = 0.0f;
        } else {
            int j = i;
            for (;;) {
                if (j >= n) {
                    frame = last;
                    i = n;
                    break;
                }
                const SCameraKey& current = keys[static_cast<size_t>(j)];
                const SCameraKey& previous = keys[static_cast<size_t>(j) - 1];
                const float w = current.time, a = previous.time;
                // Reaching the next segment's start repeats the previous frame. Setting i to j - 1
                // makes the next pass start the new segment at j.
                if (w == 0.0f) {
                    frame = last;
                    i = j - 1;
                    break;
                }
                // The first key later than u bounds the span, and a zero-length span is skipped so
                // the division never divides by zero.
                if (u < w && w - a != 0.0f) {
                    frame = Lerp(previous, current, (u - a) / (w - a));
                    frame.time = u;
                    i = j - 1;
                    break;
                }
                ++j;
            }
        }
        frames.push_back(frame);
        last = frame;
        ++i;
        u += dt;
    }
    // Counts the leading frames up to time 1, an estimate of frames per second shown in the status
    // line.
    int leading = 0;
    for (const SCameraKey& f : frames) {
        if (f.time > 1.0f) break;
        ++leading;
    }
    measuredRate = static_cast<float>(leading);
}

std::wstring CCameraRecorder::GrabFilePath() const {
    // For example, take 2, frame 17 gives _002cam00017.bmp.
    const std::wstring name = plat::Format(L"_%03icam%05i.bmp", take, grabFrame);
    // Without a folder the files go to the current folder, never to the root of the drive.
    return folderPath.empty() ? name : folderPath + L"\\" + name;
}

void CCameraRecorder::AdvancePlayback() {
    if (TakeHeld(kKeyS)) {
        Stop();
        return;
    }
    if (!playing && !grabbing) return;
    // A fixed step per call, so anything driven by g_FrameTime moves one sampling step per played
    // frame however long the frame takes.
    g_FrameTime = 1.0f / framesPerSecond;
    if (playIndex < static_cast<int>(frames.size())) {
        const SCameraKey& f = frames[static_cast<size_t>(playIndex)];
        if (camera) camera->SetView({f.eyeX, f.eyeY, f.eyeZ}, {f.targetX, f.targetY, f.targetZ});
        // With newTakeAtCuts, each segment start begins a new take and restarts the frame
        // numbering.
        if (f.time == 0.0f && newTakeAtCuts) {
            ++take;
            grabFrame = 0;
        }
        ++playIndex;
        // The picture is grabbed after the view is set, named with the frame number before it is
        // incremented.
        if (grabbing) GrabScreenPreview(GrabFilePath(), -1, -1);
        ++grabFrame;
    } else {
        Stop();
    }
}

std::wstring CCameraRecorder::GetStatusLine() const {
    std::wstring line = plat::Format(L"(NUM1)Record (P)Play (^G)Grab (N)New (D)New dir (S)Stop %.2f Dir %s",
                                     static_cast<double>(recordTime), folderName);
    const int count = static_cast<int>(frames.size());
    const double played = playIndex / static_cast<double>(framesPerSecond);
    // Later modes overwrite the line; grabbing sets playing too, so its line wins.
    if (recording)
        line = plat::Format(L"Rec.  Time %.2f Frms. %i", static_cast<double>(recordTime),
                            static_cast<int>(keys.size()));
    if (playing)
        line = plat::Format(L"Play. FPS %.1f [%i/%i/%.2f]", static_cast<double>(measuredRate), playIndex,
                            count, played);
    if (grabbing)
        line = plat::Format(L"Grab. FPS %.1f [%i/%i/%.2f] %03icam%05i]", static_cast<double>(measuredRate),
                            playIndex, count, played, take, grabFrame);
    return line;
}
