// Camera sequences: short cinematic camera moves of up to ten subsequences, each a recorded camera path
// placed around an anchor point, scaled and turned, with a hold at its end. The battle plays them for
// its moments and the trigger camera flights drive the same update; while one runs the camera is in the
// scripted mode.
//
// "camera.sequences" in the camera folder: int32 file version (4), then, for a version above 2,
// sequences 1, 3, 4, 5, 6, 7 and 8 and, above 3, sequence 2. Each sequence is an int32 record version
// (8) and its ten subsequences (see SCameraSubsequence::Serialize).
#pragma once

#include "engine/core/Math.h"
#include "platform/Binary.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

inline constexpr int kCameraSequenceCount = 40;
inline constexpr int kCameraSubsequenceCount = 10;
inline constexpr int32_t kCameraSequencesFileVersion = 4;
inline constexpr int32_t kCameraSequenceRecordVersion = 8;

// Sequence ids with a meaning.
enum ECameraSequenceId : int32_t {
    kSeqTest = 0,
    kSeqEnterBattle = 1,
    kSeqEnterBattleBigBoss = 2,
    kSeqOnAlien = 3,
    kSeqSelection = 4,
    kSeqMagic = 5,
    kSeqDamage = 6,
    kSeqDead = 7,
    kSeqYourParty = 8,
};

// Play modes.
enum ECameraSequencePlay : int32_t {
    kSeqPlayAllOnce = 0,    // the enabled subsequences one after another, then finished
    kSeqPlayRandomOnce = 1, // one enabled subsequence chosen at random, then finished
    kSeqPlayRepeat = 2,     // the given subsequence over and over
    kSeqPlayForcedOnce = 3, // the given subsequence once, then finished
};

struct SCameraSubsequence {
    bool enabled = false;
    int32_t pathSlot = 0; // a slot outside 0..29 plays as an empty path
    float rate = 0.0f;    // points per second while this subsequence plays the path
    SVec3 scale{1.0f, 1.0f, 1.0f};
    float turnPitch = 0.0f, turnYaw = 0.0f, turnRoll = 0.0f; // degrees
    SVec3 placeOffset;                                       // added to eye and target
    SVec3 targetShift;                                       // added to the target only
    bool fixedTarget = false;                                // the target ignores the path's target points
    float holdTime = 0.0f;                                   // seconds held at the end of the path
    int32_t heightMode = 0;                                  // 0..6: how g_SequenceHeight raises the camera
    int32_t eyeFromTarget = 0;                               // the eye follows the path's target points

    // One subsequence record; eyeFromTarget only from record version 8.
    void Serialize(plat::BinaryReader& ar, int32_t recordVersion);
    void Serialize(plat::BinaryWriter& ar) const;
};

struct SCameraSequence {
    std::array<SCameraSubsequence, kCameraSubsequenceCount> subsequences{};
    int32_t currentSubsequence = 0;

    // The record version and the ten subsequences. Reading throws plat::ReadError on damage.
    void Serialize(plat::BinaryReader& ar);
    void Serialize(plat::BinaryWriter& ar) const;
};

extern std::array<SCameraSequence, kCameraSequenceCount> g_CameraSequences;

// Play state.
extern int32_t g_CurrentSequence; // -1 none
extern int32_t g_SequencePlayMode;
extern bool g_SequenceFinished;
extern float g_SequenceHoldTimer;
// Set by the battle: adjustments applied after the sequence has placed the camera, and the height
// parameter of the height modes.
extern float g_SequenceZoom, g_SequenceYaw, g_SequenceElevation, g_SequenceHeight;
// Takes the battle's adjustments back to none: the player's turning in one battle must not turn a later
// camera flight of the world.
void ClearCameraSequenceAdjustments();

// Reads "<camera folder><name>". A missing file leaves every sequence as it was; a damaged one is logged
// and changes nothing. True when the file was read.
bool LoadCameraSequences(const std::wstring& name);
// Writes "<camera folder><name>" (version 4). False, with "UnableToOpenFile" logged, when it cannot.
bool SaveCameraSequences(const std::wstring& name);
// The file's bytes for the table as it is.
void EncodeCameraSequences(plat::BinaryWriter& ar);
// Reads a file's bytes into the table; on damage false with the reason and the table unchanged.
bool DecodeCameraSequences(const std::vector<uint8_t>& bytes, std::wstring& why);
// Back to the defaults: no enabled subsequence anywhere.
void ResetCameraSequenceTable();

// Starts a sequence unless the battle animations are turned off in the settings.
void StartCameraSequence(int32_t id, int32_t playMode, int32_t subsequence);
// Starts a sequence whatever the settings say (the script camera functions).
void StartCameraSequenceFromScript(int32_t id, int32_t playMode, int32_t subsequence);
// Advances the running sequence by the world's frame time and places the camera around the anchor.
void UpdateCameraSequence(const SVec3& anchor);
// No sequence runs: id -1, play mode repeat, not finished, hold timer 0.
void ResetCameraSequence();
int32_t GetCurrentCameraSequence();
bool IsCameraSequenceFinished();
// Sets the yaw of the running sequence's current subsequence.
void SetCameraSequenceAngle(float degrees);

// Developer helpers.
void CopySubsequence(int32_t fromSequence, int32_t fromSub, int32_t toSequence, int32_t toSub);
// The running subsequence's yaw := a random angle 0..180.
void RandomizeSequenceAngle();
// The running subsequence's path time := 90 seconds (far past any end).
void SetSequencePathTime();
// The state of the running sequence as a few lines of text.
std::wstring GetCameraSequenceText();
