/*
 * Reads and writes a model's animation set and plays one animation type at a time. Reading fills
 * the 19 slots in the file's order, then the combat moves (a move list, or, in version 24,
 * hit-frame lists turned into moves), then the hand, head and shadow parameters, all in the order
 * the writer uses. LoadFile parses into a copy and takes it only when the whole file reads. The
 * controller picks a type with SetAnimation or SetAnimationAtFrame, Advance then steps its frames
 * by g_FrameTime, and the queries read the current slot. SaveModelAnimSet and LoadModelAnimSet
 * turn each slot's cached sequence into a file name beside the model and back.
 */
#include "game/persons/AnimSet.h"

#include "engine/core/FileFunctions.h"
#include "engine/core/Html.h"
#include "engine/core/Mover.h"
#include "engine/core/Utils.h"
#include "engine/gfx/ManagedAnims.h"
#include "game/persons/TableIo.h"
#include "platform/Text.h"

#include <algorithm>
#include <cmath>

namespace {

// Indexed by type number. AnimTypeName, AnimTypeByName and ListAnimTypeNames all read this table,
// so its order must follow enum AnimType.
const wchar_t* const kAnimTypeNames[kAnimTypeCount] = {
    L"Stand",    L"Attack1",  L"Attack2",  L"Attack3",  L"Attack4", L"Magic1", L"Magic2",
    L"Defence1", L"Defence2", L"Damage1",  L"Victory",  L"Dead",    L"Ready",  L"Walk",
    L"Run",      L"Sleep",    L"Special1", L"Special2", L"Talk"};

bool ValidAnimType(int32_t type) {
    return type >= 0 && type < kAnimTypeCount;
}

// The file stores the slots of types 1..12 first, then Stand, then 13..18.
constexpr int kFileSlotOrder[kAnimTypeCount] = {1,  2,  3, 4,  5,  6,  7,  8,  9, 10,
                                                11, 12, 0, 13, 14, 15, 16, 17, 18};

// A frame step per call is far more than any frame time needs; a damaged set (a frame time close to 0,
// a negative hold time) must not keep the frame loop turning.
constexpr int kMaxFrameStepsPerAdvance = 100000;

// The reader and the writer both go through this one list, so the parameter order of the file is
// kept in one place. Reordering it changes both directions at once, and files written before the
// change would then read into the wrong fields.
template <class Ar> void AnimSetParameters(Ar& ar, CAnimSet& s) {
    using tableio::Io;
    using tableio::IoArray;
    Io(ar, s.sizeFactor);
    Io(ar, s.shadowSize);
    Io(ar, s.handItemSize);
    Io(ar, s.headAxis);
    Io(ar, s.headYawOffset);
    Io(ar, s.headWaitMin);
    Io(ar, s.headWaitMax);
    Io(ar, s.headYawMin);
    Io(ar, s.headYawMax);
    Io(ar, s.headLookRadius);
    IoArray(ar, s.handRotation);
    IoArray(ar, s.handScale);
    IoArray(ar, s.handOffset);
    Io(ar, s.mainHandBone);
    Io(ar, s.offHandBone);
    Io(ar, s.headBone);
    IoArray(ar, s.modelRotation);
}

} // namespace

// ---- animation types

std::wstring AnimTypeName(int32_t type) {
    return ValidAnimType(type) ? kAnimTypeNames[type] : L"None";
}

// Exact names are tried first, ignoring case; then two aliases: "Damage2" gives Victory (10) and
// "Special0" gives Sleep (15).
int32_t AnimTypeByName(const std::wstring& name) {
    for (int i = 0; i < kAnimTypeCount; ++i)
        if (plat::EqualsNoCase(name, kAnimTypeNames[i])) return i;
    if (plat::EqualsNoCase(name, L"Damage2")) return kAnimVictory;
    if (plat::EqualsNoCase(name, L"Special0")) return kAnimSleep;
    return kAnimNone;
}

int32_t AnimTypeFromFile(int32_t stored) {
    return ValidAnimType(stored) ? stored : kAnimNone;
}
int32_t AnimTypeToFile(int32_t type) {
    return ValidAnimType(type) ? type : kAnimNone;
}

// Type 15 is listed as "Special0", which AnimTypeByName maps back to 15, so a name picked from
// this list reads back as the same type.
void ListAnimTypeNames(std::vector<std::wstring>& out) {
    out.clear();
    for (int i = 0; i < kAnimTypeCount; ++i)
        out.push_back(i == kAnimSleep ? L"Special0" : kAnimTypeNames[i]);
    out.push_back(L"None");
}

void SerializeAnimTypeNumber(plat::BinaryWriter& ar, int32_t type) {
    // A type above 18 is written as 0 (Stand), and a negative type passes through AnimTypeToFile
    // as -1. For example, 25 is written as 0 and -3 as -1.
    ar.I32(type >= kAnimTypeCount ? 0 : AnimTypeToFile(type));
}

void SerializeAnimTypeNumber(plat::BinaryReader& ar, int32_t& type) {
    type = AnimTypeFromFile(ar.I32());
    if (type >= kAnimTypeCount) type = 0;
}

// Any negative type is written as the no-type flag alone, with no name. A type above 18 is named
// "Stand".
void SerializeAnimTypeByName(plat::BinaryWriter& ar, int32_t type) {
    ar.U8(1);
    const bool none = type < 0;
    ar.U8(none ? 1 : 0);
    if (!none) ar.String(AnimTypeName(type >= kAnimTypeCount ? kAnimStand : type));
}

void SerializeAnimTypeByName(plat::BinaryReader& ar, int32_t& type) {
    ar.U8(); // type version, not consulted
    // A set flag gives -1 without reading a name. An unrecognised name also gives -1, through
    // AnimTypeByName.
    if (ar.U8() != 0) {
        type = kAnimNone;
        return;
    }
    type = AnimTypeByName(ar.String());
    if (type >= kAnimTypeCount) type = 0;
}

// ---- records

void SAnimSlot::Serialize(plat::BinaryReader& ar, int32_t version) {
    // The field order must match the writer below.
    sequenceFile = ar.String();
    firstFrame = ar.I32();
    endFrame = ar.I32();
    frameTime = ar.F32();
    for (float& v : offset)
        v = ar.F32();
    pitch = ar.F32();
    yaw = ar.F32();
    roll = ar.F32();
    trailStart = ar.I16();
    trailEnd = ar.I16();
    trailParameter = ar.I16();
    hideHandItems = ar.U8() != 0;
    reach = ar.F32();
    for (float& v : offHandAngles)
        v = ar.F32();
    for (float& v : mainHandAngles)
        v = ar.F32();
    ammoStart = ar.I16();
    ammoEnd = ar.I16();
    // Records before version 30 have no hold fields, so holdFrame and holdTime keep whatever the
    // slot already held.
    if (version >= 30) {
        holdFrame = ar.I16();
        holdTime = ar.F32();
    }
}

// Always writes the version-30 layout, hold fields included. The version number itself is written
// once by CAnimSet::Serialize.
void SAnimSlot::Serialize(plat::BinaryWriter& ar) const {
    ar.String(sequenceFile);
    ar.I32(firstFrame);
    ar.I32(endFrame);
    ar.F32(frameTime);
    for (float v : offset)
        ar.F32(v);
    ar.F32(pitch);
    ar.F32(yaw);
    ar.F32(roll);
    ar.I16(trailStart);
    ar.I16(trailEnd);
    ar.I16(trailParameter);
    ar.U8(hideHandItems ? 1 : 0);
    ar.F32(reach);
    for (float v : offHandAngles)
        ar.F32(v);
    for (float v : mainHandAngles)
        ar.F32(v);
    ar.I16(ammoStart);
    ar.I16(ammoEnd);
    ar.I16(holdFrame);
    ar.F32(holdTime);
}

void SCombatMove::Serialize(plat::BinaryReader& ar, int32_t version) {
    key = ar.I16();
    weight = ar.I16();
    // Version 27 records carry one extra int32, which is skipped.
    if (version == 27) ar.I32(); // a value of that version only
    animation = AnimTypeFromFile(ar.I16());
    // A negative count reads no pairs. Pairs past the fifth are still read, so the reader stays
    // aligned with the rest of the record.
    const int16_t hits = ar.I16();
    for (int i = 0; i < hits; ++i) {
        const int16_t hitAt = ar.I16(), percent = ar.I16();
        // A move has five hit entries: further pairs are read and dropped.
        if (i < kMoveHits) {
            hitFrame[i] = hitAt;
            damagePercent[i] = percent;
        }
    }
    // Before version 29 there is no sound, and the default empty string stays.
    if (version >= 29) sound = ar.String();
}

void SCombatMove::Serialize(plat::BinaryWriter& ar) const {
    ar.I16(key);
    ar.I16(weight);
    ar.I16(static_cast<int16_t>(AnimTypeToFile(animation)));
    ar.I16(kMoveHits);
    // Always exactly five pairs, unused ones included (hit frame -1).
    for (int i = 0; i < kMoveHits; ++i) {
        ar.I16(hitFrame[i]);
        ar.I16(damagePercent[i]);
    }
    ar.String(sound);
}

void CAnimSet::Serialize(plat::BinaryReader& ar) {
    const int32_t version = ar.I32();
    // A version below 24 leaves the whole set untouched.
    if (version < 24) return;
    // Each slot is still indexed by its type number; only the visiting order follows the file.
    for (int type : kFileSlotOrder)
        slots[static_cast<size_t>(type)].Serialize(ar, version);
    // Moves are collected in a local list and replace moves only once all of them are read.
    std::vector<SCombatMove> read;
    if (version >= 25) {
        const uint32_t count = ar.ReadCount(8);
        for (uint32_t i = 0; i < count; ++i) {
            SCombatMove move;
            move.Serialize(ar, version);
            read.push_back(std::move(move));
        }
    } else {
        // Three lists of hit frames for the moves of keys 500, 501, 502 and a fourth that is dropped.
        for (int list = 0; list < 4; ++list) {
            // List n becomes the move with key 500+n and animation Attack1+n: list 0 gives key 500
            // with Attack1, and list 2 gives key 502 with Attack3. Only the first five hit frames
            // are kept, and damagePercent stays at 100.
            const uint32_t count = ar.ReadCount(2);
            SCombatMove move;
            move.key = static_cast<int16_t>(500 + list);
            move.animation = kAnimAttack1 + list;
            for (uint32_t i = 0; i < count; ++i) {
                const int16_t hitAt = ar.I16();
                if (i < kMoveHits) move.hitFrame[i] = hitAt;
            }
            if (list < 3) read.push_back(move);
        }
    }
    moves = std::move(read);
    AnimSetParameters(ar, *this);
}

void CAnimSet::Serialize(plat::BinaryWriter& ar) const {
    // Always writes version 30, whatever version was read.
    ar.I32(kAnimSetVersion);
    for (int type : kFileSlotOrder)
        slots[static_cast<size_t>(type)].Serialize(ar);
    ar.I32(static_cast<int32_t>(moves.size()));
    for (const SCombatMove& move : moves)
        move.Serialize(ar);
    AnimSetParameters(ar, const_cast<CAnimSet&>(*this));
}

HRESULT CAnimSet::LoadFile(const std::wstring& fullPath) {
    // These resets stay in effect even when the file is missing or damaged.
    frame = 0;
    time = 0.0f;
    for (SAnimSlot& slot : slots) {
        slot.firstFrame = slot.endFrame = 0;
        slot.frameTime = 0.0f;
        slot.cacheSlot = -1;
        slot.trailStart = slot.trailEnd = 0;
    }
    std::vector<uint8_t> bytes;
    if (!ReadGameDataFile(fullPath, bytes)) return E_FAIL;
    // A ReadError midway through parsing touches only this copy, so *this keeps the reset values
    // rather than a half-read set.
    CAnimSet read = *this;
    try {
        plat::BinaryReader ar(bytes);
        read.Serialize(ar);
    } catch (const plat::ReadError& e) {
        LogDamagedTable(fullPath, e.what());
        return E_FAIL;
    }
    *this = std::move(read);
    return S_OK;
}

HRESULT CAnimSet::SaveFile(const std::wstring& fullPath) const {
    plat::BinaryWriter ar;
    Serialize(ar);
    return WriteTableFile(fullPath, ar) ? S_OK : E_FAIL;
}

// Copies the file data only: slots, moves, bones and parameters. The controller state (current
// type, frame, time, finished) stays as it is.
void CAnimSet::CopyFrom(const CAnimSet& other) {
    slots = other.slots;
    moves = other.moves;
    offHandBone = other.offHandBone;
    mainHandBone = other.mainHandBone;
    headBone = other.headBone;
    sizeFactor = other.sizeFactor;
    shadowSize = other.shadowSize;
    handItemSize = other.handItemSize;
    headAxis = other.headAxis;
    headYawOffset = other.headYawOffset;
    headWaitMin = other.headWaitMin;
    headWaitMax = other.headWaitMax;
    headYawMin = other.headYawMin;
    headYawMax = other.headYawMax;
    headLookRadius = other.headLookRadius;
    std::copy(std::begin(other.modelRotation), std::end(other.modelRotation), modelRotation);
    std::copy(std::begin(other.handRotation), std::end(other.handRotation), handRotation);
    std::copy(std::begin(other.handScale), std::end(other.handScale), handScale);
    std::copy(std::begin(other.handOffset), std::end(other.handOffset), handOffset);
}

int CAnimSet::FindCombatMove(int key) const {
    for (size_t i = 0; i < moves.size(); ++i)
        if (moves[i].key == key) return static_cast<int>(i);
    return -1;
}

// Each hit with a frame >= 0 adds value×percent/100, and the sum is truncated toward zero. For
// example, hits of 100% and 50% turn low 10 into 15. With no used hit, both values become 0. Keys
// 505 and 506 then double or triple the values; 508 and 509 divide them by 3 or 2 in integer
// division. An unknown key leaves both values unchanged.
void CAnimSet::ApplyCombatMove(int key, int& low, int& high) const {
    const int index = FindCombatMove(key);
    if (index < 0) return;
    const SCombatMove& move = moves[static_cast<size_t>(index)];
    auto scaled = [&move](int value) {
        float sum = 0.0f;
        for (int i = 0; i < kMoveHits; ++i)
            if (move.hitFrame[i] >= 0)
                sum += static_cast<float>(move.damagePercent[i]) * static_cast<float>(value) * 0.01f;
        return static_cast<int>(std::trunc(sum));
    };
    low = scaled(low);
    high = scaled(high);
    switch (key) {
    case 505:
        low *= 2, high *= 2;
        break;
    case 506:
        low *= 3, high *= 3;
        break;
    case 508:
        low /= 3, high /= 3;
        break;
    case 509:
        low /= 2, high /= 2;
        break;
    default:
        break;
    }
}

// Returns -1 for an invalid type or for a slot with no cached sequence.
int32_t CAnimSet::GetSequence(int32_t type) const {
    return ValidAnimType(type) ? slots[static_cast<size_t>(type)].cacheSlot : -1;
}

// ---- the controller

const SAnimSlot* CAnimSet::CurrentSlot() const {
    return ValidAnimType(currentType) ? &slots[static_cast<size_t>(currentType)] : nullptr;
}

void CAnimSet::SetAnimation(int32_t type, bool randomStart) {
    // Asking for the type already playing does nothing, so the running animation is not restarted.
    if (!ValidAnimType(type) || type == currentType) return;
    previousType = currentType;
    currentType = type;
    finished = false;
    previousFrame = frame;
    frame = slots[static_cast<size_t>(type)].firstFrame;
    time = 0.0f;
    heldFrame = -1;
    if (randomStart) RandomizeFrame();
}

// Unlike SetAnimation, the same type still sets heldFrame, so Advance then pins the running type
// at atFrame. The frame moves at once only when the type changes.
void CAnimSet::SetAnimationAtFrame(int32_t type, int32_t atFrame) {
    if (!ValidAnimType(type)) return;
    previousFrame = frame;
    previousType = currentType;
    heldFrame = atFrame;
    if (type != currentType) {
        currentType = type;
        frame = atFrame;
        time = 0.0f;
        finished = false;
    }
}

void CAnimSet::RestartLoop() {
    if (const SAnimSlot* slot = CurrentSlot()) frame = slot->firstFrame;
}

void CAnimSet::RandomizeFrame() {
    if (const SAnimSlot* slot = CurrentSlot())
        frame = RandomInt(static_cast<uint16_t>(slot->firstFrame), static_cast<uint16_t>(slot->endFrame));
}

void CAnimSet::JumpToEnd() {
    if (const SAnimSlot* slot = CurrentSlot()) frame = slot->endFrame;
}

// Example: frameTime 0.1, time 0.05, g_FrameTime 0.08 and speed 1 give time 0.13. That is one
// step: frame+1 and time 0.03, and the call returns 0.3. A held frame pins the frame and leaves
// time unchanged.
float CAnimSet::Advance(float speed) {
    const SAnimSlot* slot = CurrentSlot();
    if (!slot) return 0.0f; // nothing plays
    if (heldFrame != -1) {
        frame = heldFrame;
    } else if (slot->frameTime <= 0.0f) {
        // With no usable frame time, the animation counts as finished at once and its frame stays
        // put.
        finished = true;
    } else {
        time += g_FrameTime * speed;
        int steps = 0;
        while (time > slot->frameTime) {
            // This cap stops the loop on damaged timings and drops the time that was left over.
            if (++steps > kMaxFrameStepsPerAdvance) {
                time = 0.0f;
                break;
            }
            time -= slot->frameTime;
            previousType = currentType;
            previousFrame = frame;
            ++frame;
            // The hold time is subtracted here, so time can go negative. Later calls then need
            // that much more time before the next step.
            if (frame == slot->holdFrame) time -= slot->holdTime;
            // Dead stops on its last frame. Every other type wraps to firstFrame, and Damage1 also
            // reports finished when it wraps.
            if (frame >= slot->endFrame) {
                if (currentType == kAnimDead) {
                    finished = true;
                    frame = slot->endFrame - 1;
                } else {
                    RestartLoop();
                }
                if (currentType == kAnimDamage1) finished = true;
            }
            if (frame >= slot->endFrame - 1) finished = true;
        }
    }
    // A negative time (inside a hold) reports 0.
    if (time <= 0.0f || slot->frameTime <= 0.0f) return 0.0f;
    return time / slot->frameTime;
}

bool CAnimSet::InAttachWindow() const {
    const SAnimSlot* slot = CurrentSlot();
    // A window of 0..0 means the slot has none. Otherwise both ends count as inside.
    if (!slot || (slot->ammoStart == 0 && slot->ammoEnd == 0)) return false;
    return frame >= slot->ammoStart && frame <= slot->ammoEnd;
}

SMatrix CAnimSet::GetSlotTransform() const {
    const SAnimSlot* slot = CurrentSlot();
    if (!slot) return MatrixIdentity();
    // Converts the slot's degrees to radians, then composes the slot's rotation with its offset.
    constexpr float kDegrees = 0.017453292f;
    return MatrixRotationYawPitchRoll(slot->yaw * kDegrees, slot->pitch * kDegrees, slot->roll * kDegrees) *
           MatrixTranslation(slot->offset[0], slot->offset[1], slot->offset[2]);
}

bool CAnimSet::IsDying() const {
    // Reads the Dead slot directly, whatever type is current.
    return currentType == kAnimDead && frame < slots[kAnimDead].endFrame - 1;
}

// The reader below takes the same fields in the same order: version byte, type by name, heldFrame,
// frame, time, storedFrameTime, finished.
void CAnimSet::SerializeState(plat::BinaryWriter& ar) const {
    ar.U8(1);
    SerializeAnimTypeByName(ar, currentType);
    ar.I32(heldFrame);
    ar.I32(frame);
    ar.F32(time);
    ar.F32(storedFrameTime);
    ar.U8(finished ? 1 : 0);
}

void CAnimSet::SerializeState(plat::BinaryReader& ar) {
    ar.U8(); // state version, not consulted
    SerializeAnimTypeByName(ar, currentType);
    heldFrame = ar.I32();
    frame = ar.I32();
    time = ar.F32();
    storedFrameTime = ar.F32();
    finished = ar.U8() != 0;
}

void CAnimSet::SerializeStateOld(plat::BinaryReader& ar) {
    // Each of the 19 per-type entries is read in full, but only the current type's frame is kept.
    // For example, state version 3 reads a byte and two int32 for each entry, 9 bytes in all.
    const int32_t stateVersion = ar.I32();
    int32_t type = 0;
    SerializeAnimTypeNumber(ar, type);
    finished = ar.U8() != 0;
    int32_t frames[kAnimTypeCount] = {};
    for (int32_t& f : frames) {
        if (stateVersion > 1) ar.U8();
        f = ar.I32();
        ar.I32();
        if (stateVersion > 3) ar.I32();
    }
    currentType = type;
    frame = ValidAnimType(type) ? frames[type] : 0;
    time = 0.0f;
    heldFrame = -1;
    // With no saved frame time in this form, storedFrameTime is taken from the slot; an invalid
    // type gives 0.
    storedFrameTime = ValidAnimType(type) ? slots[static_cast<size_t>(type)].frameTime : 0.0f;
}

namespace {

// The model's path without its extension, when it has one: a dot of ".." in the folder part is none.
std::wstring AnimSetModelStem(const std::wstring& modelPath) {
    // For example, "a\\b.c\\model" stays as it is, because its only dot lies before the last
    // backslash, while "a\\model.x" gives "a\\model".
    const size_t slash = modelPath.rfind(L'\\');
    const size_t dot = modelPath.rfind(L'.');
    return dot != std::wstring::npos && (slash == std::wstring::npos || dot > slash)
               ? modelPath.substr(0, dot)
               : modelPath;
}

} // namespace

HRESULT SaveModelAnimSet(CAnimSet& set, const std::wstring& modelPath) {
    // Rewrites each slot's sequenceFile in the given set before saving. Only the file name is
    // kept, cut at either slash kind.
    for (SAnimSlot& slot : set.slots) {
        slot.sequenceFile.clear();
        if (slot.cacheSlot < 0) continue;
        const std::wstring& cached = g_ManagedAnims.GetPath(slot.cacheSlot);
        const size_t cut = cached.find_last_of(L"\\/");
        slot.sequenceFile = cut == std::wstring::npos ? cached : cached.substr(cut + 1);
    }
    return set.SaveFile(AnimSetModelStem(modelPath) + L".obj_model_anim");
}

void LoadModelAnimSet(CAnimSet& set, const std::wstring& modelPath) {
    const size_t slash = modelPath.rfind(L'\\');
    // If loading fails, no sequences are registered, and each cacheSlot stays at -1 from
    // LoadFile's reset.
    if (Failed(set.LoadFile(AnimSetModelStem(modelPath) + L".obj_model_anim"))) return;
    // The folder keeps its trailing backslash, so each sequence name is appended directly to it.
    const std::wstring folder = slash == std::wstring::npos ? std::wstring() : modelPath.substr(0, slash + 1);
    for (SAnimSlot& slot : set.slots)
        if (!slot.sequenceFile.empty()) slot.cacheSlot = g_ManagedAnims.FindOrAdd(folder + slot.sequenceFile);
}
