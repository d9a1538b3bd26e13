// Animation sets: for each of a model's 19 animation types the sequence, frames and speed, trail and
// ammunition windows, hand-item angles, and the model's combat moves and hand, head and shadow
// parameters (".obj_model_anim" beside the model); and the controller that plays one type at a time.
#pragma once

#include "engine/core/Math.h"
#include "platform/Binary.h"
#include "platform/Result.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

inline constexpr int kAnimTypeCount = 19;
inline constexpr int32_t kAnimSetVersion = 30;
inline constexpr int kMoveHits = 5;

enum AnimType : int32_t {
    kAnimNone = -1,
    kAnimStand = 0,
    kAnimAttack1,
    kAnimAttack2,
    kAnimAttack3,
    kAnimAttack4,
    kAnimMagic1,
    kAnimMagic2,
    kAnimDefence1,
    kAnimDefence2,
    kAnimDamage1,
    kAnimVictory,
    kAnimDead,
    kAnimReady,
    kAnimWalk,
    kAnimRun,
    kAnimSleep,
    kAnimSpecial1,
    kAnimSpecial2,
    kAnimTalk,
};

// "None" for anything outside 0..18.
std::wstring AnimTypeName(int32_t type);
// Ignoring case; also takes "Damage2" (10) and "Special0" (15); -1 for "None" and unknown names.
int32_t AnimTypeByName(const std::wstring& name);
// The stored number of type n is n; anything outside 0..18 maps to -1.
int32_t AnimTypeFromFile(int32_t stored);
int32_t AnimTypeToFile(int32_t type);
// The 19 names in type order ("Special0" for type 15), then "None".
void ListAnimTypeNames(std::vector<std::wstring>& out);
// A type as its stored number (int32); above 18 is stored and read as 0.
void SerializeAnimTypeNumber(plat::BinaryWriter& ar, int32_t type);
void SerializeAnimTypeNumber(plat::BinaryReader& ar, int32_t& type);
// A type as a version byte, a no-type byte and the type's name.
void SerializeAnimTypeByName(plat::BinaryWriter& ar, int32_t type);
void SerializeAnimTypeByName(plat::BinaryReader& ar, int32_t& type);

struct SAnimSlot {
    int32_t firstFrame = 0;
    int32_t endFrame = 0;   // one past the last frame played
    float frameTime = 0.0f; // seconds a frame; 0 or less: no motion, finished at once
    int16_t holdFrame = 0;  // this frame is shown holdTime longer
    float holdTime = 0.0f;
    float offset[3] = {};
    float pitch = 0.0f, yaw = 0.0f, roll = 0.0f; // degrees
    int16_t trailStart = 0, trailEnd = 0, trailParameter = 0;
    float reach = 0.0f;
    bool hideHandItems = false;
    float offHandAngles[3] = {}, mainHandAngles[3] = {}; // pitch, yaw, roll in degrees
    int16_t ammoStart = 0, ammoEnd = 0;
    int32_t cacheSlot = -1;    // the sequence's slot in the sequence cache; not stored
    std::wstring sequenceFile; // relative to the model's folder

    void Serialize(plat::BinaryReader& ar, int32_t version);
    void Serialize(plat::BinaryWriter& ar) const;
};

struct SCombatMove {
    int16_t key = 500;    // the action item type the move belongs to
    int16_t weight = 100; // chance weight among moves of a kind
    int32_t animation = kAnimAttack1;
    int16_t hitFrame[kMoveHits] = {-1, -1, -1, -1, -1};
    int16_t damagePercent[kMoveHits] = {100, 100, 100, 100, 100};
    std::wstring sound;

    // Hits past the fifth are read and dropped.
    void Serialize(plat::BinaryReader& ar, int32_t version);
    void Serialize(plat::BinaryWriter& ar) const;
};

class CAnimSet {
public:
    std::array<SAnimSlot, kAnimTypeCount> slots;

    // Controller state.
    int32_t previousType = kAnimNone;
    int32_t currentType = kAnimNone; // nothing plays until a type is set
    bool finished = false;
    int32_t frame = 0;
    int32_t previousFrame = 0;
    int32_t heldFrame = -1; // -1: time runs; otherwise the frame shown
    float time = 0.0f;      // seconds into the current frame
    float storedFrameTime = 0.0f;

    int32_t offHandBone = -1, mainHandBone = -1, headBone = -1;
    std::vector<SCombatMove> moves;
    float sizeFactor = 1.0f;
    float shadowSize = 1.6f;
    float handItemSize = 1.0f;
    int32_t headAxis = 0;        // 0 x, 1 y, 2 z
    int32_t headYawOffset = 180; // degrees
    float headWaitMin = 5.0f, headWaitMax = 10.0f;
    float headYawMin = -25.0f, headYawMax = 25.0f;
    float headLookRadius = 3.0f;
    float modelRotation[3] = {}; // pitch, yaw, roll in degrees
    float handRotation[3] = {};
    float handScale[3] = {1.0f, 1.0f, 1.0f};
    float handOffset[3] = {};

    // Resets the frames and reads the file. E_FAIL when it cannot be opened (the data-file access logs
    // it) or is damaged (logged; the set then keeps what the reset left).
    HRESULT LoadFile(const std::wstring& fullPath);
    // Writes version 30 to a file on disk. E_FAIL when it cannot be written.
    HRESULT SaveFile(const std::wstring& fullPath) const;
    // The file body. Versions below 24 read nothing after the version.
    void Serialize(plat::BinaryReader& ar);
    void Serialize(plat::BinaryWriter& ar) const;
    void CopyFrom(const CAnimSet& other);

    int FindCombatMove(int key) const;
    // Scales the two damage values by the move's hits (and the doubling, tripling and dividing keys).
    void ApplyCombatMove(int key, int& low, int& high) const;
    int32_t GetSequence(int32_t type) const;

    // The controller.
    void SetAnimation(int32_t type, bool randomStart);
    void SetAnimationAtFrame(int32_t type, int32_t atFrame);
    void RestartLoop();
    void RandomizeFrame();
    void JumpToEnd();
    // Advances by the frame time times the speed; the fraction of the current frame elapsed (0..1).
    float Advance(float speed);
    bool InAttachWindow() const;
    SMatrix GetSlotTransform() const;
    // Dead plays and has not reached its last frame.
    bool IsDying() const;

    // The animation state in the person record, and its older form.
    void SerializeState(plat::BinaryWriter& ar) const;
    void SerializeState(plat::BinaryReader& ar);
    void SerializeStateOld(plat::BinaryReader& ar);

private:
    // The slot of the current type, or none while no valid type plays.
    const SAnimSlot* CurrentSlot() const;
};

// The animation set of a person's model: its path without extension followed by ".obj_model_anim";
// each slot's sequence is registered with the sequence cache under the model's folder. A missing file
// leaves the slots reset.
void LoadModelAnimSet(CAnimSet& set, const std::wstring& modelPath);
// Writes the set to the path LoadModelAnimSet reads, each slot first naming the file (without folder) of
// its cached sequence, or nothing for a slot without one. E_FAIL when the file cannot be written.
HRESULT SaveModelAnimSet(CAnimSet& set, const std::wstring& modelPath);
