// A developer tool that records the flight of the game camera as a list of keys, plays it back at a
// fixed 15 frames a second and can grab every played frame to a numbered bitmap in a folder named after
// the time it was made, so that a camera flight becomes a frame sequence.
//
// Driven by single keys (C or numpad 1 record, S stop, P play, Ctrl+G grab, N new, D new folder); the
// camera is reached through ICameraRecorderCamera, which the world's camera implements.
#pragma once

#include "engine/core/Math.h"

#include <string>
#include <vector>

struct SCameraKey {
    float eyeX = 0, eyeY = 0, eyeZ = 0;
    float targetX = 0, targetY = 0, targetZ = 0;
    // Record time of a key (0 starts a segment: the first key or a cut); segment time of a frame.
    float time = 0;
};

// The camera the recorder reads and drives.
class ICameraRecorderCamera {
public:
    virtual ~ICameraRecorderCamera() = default;
    virtual void GetView(SVec3& eye, SVec3& target) const = 0;
    virtual void SetView(const SVec3& eye, const SVec3& target) = 0;
};

class CCameraRecorder {
public:
    CCameraRecorder();

    // The per-frame entry: runs at most one command key, else records a key while recording.
    void Update();
    void ToggleRecord();
    void Stop();
    void Play();
    void Grab();
    // "New": forgets the recording and deletes the files of the current grab folder.
    void Reset();
    // "New dir": makes a folder named after the current UTC time in the current folder.
    void NewFolder();
    void RemoveFolderIfEmpty();
    // The playback step, once a frame.
    void AdvancePlayback();
    std::wstring GetStatusLine() const;

    // Resamples the keys into frames at 1 / fps (part of Play).
    void BuildFrames();
    // "_%03icam%05i.bmp" in the folder path.
    std::wstring GrabFilePath() const;

    ICameraRecorderCamera* camera = nullptr;
    std::vector<SCameraKey> keys;
    std::vector<SCameraKey> frames;
    bool recording = false;
    bool playing = false;
    bool grabbing = false;
    float recordTime = 0.0f;
    int playIndex = 0;
    int grabFrame = 0;
    int take = 0;
    std::wstring folderPath;
    std::wstring folderName;
    bool newFolderPending = true;
    float framesPerSecond = 15.0f;
    float measuredRate = 0.0f;
    bool newTakeAtCuts = false;

private:
    SCameraKey CurrentView(float time) const;
};

extern CCameraRecorder g_CameraRecorder;

// "_%02i_%02i_%04i_%02i_%02i_%02i": day, month, year, hour, minute, second of a UTC time.
std::wstring CameraFolderName(int64_t unixSeconds);
