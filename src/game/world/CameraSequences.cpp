/*
 * Keeps the table of 40 camera sequences, reads and writes it as one file, and plays the running
 * sequence. A start picks the sequence and its subsequence by play mode, rewinds that
 * subsequence's path and puts the camera into the scripted mode. Each frame UpdateCameraSequence
 * copies the subsequence's rate, scale and turns onto the shared path slot and evaluates it. When
 * the path has ended it holds for holdTime and then moves on according to the play mode. It places
 * the camera's eye and target around the anchor and finally applies the battle's orbit and zoom
 * adjustments. All play state lives in the g_Sequence globals, so only one sequence runs at a
 * time.
 */
#include "game/world/CameraSequences.h"

#include "engine/core/FileFunctions.h"
#include "engine/core/GMegaFile.h"
#include "engine/core/Html.h"
#include "engine/core/Mover.h"
#include "engine/core/Utils.h"
#include "game/core/BattleStatus.h"
#include "game/core/Settings.h"
#include "game/world/Camera.h"
#include "game/world/CameraPath.h"
#include "platform/Fs.h"
#include "platform/Text.h"

#include <algorithm>
#include <memory>

std::array<SCameraSequence, kCameraSequenceCount> g_CameraSequences;

// -1 means no sequence runs; any id outside 0..39 makes RunningCamSeq return null.
int32_t g_CurrentSequence = -1;
int32_t g_SequencePlayMode = kSeqPlayRepeat;
bool g_SequenceFinished = false;
float g_SequenceHoldTimer = 0.0f;
float g_SequenceZoom = 0.0f, g_SequenceYaw = 0.0f, g_SequenceElevation = 0.0f, g_SequenceHeight = 0.0f;

namespace {

// The sequences the file holds, in file order: the first seven from version 3, the last from version 4.
constexpr int32_t kSeqFileOrder[] = {1, 3, 4, 5, 6, 7, 8, 2};

SCameraSequence* RunningCamSeq() {
    if (g_CurrentSequence < 0 || g_CurrentSequence >= kCameraSequenceCount) return nullptr;
    return &g_CameraSequences[size_t(g_CurrentSequence)];
}

// The running subsequence; an index outside the ten plays as an empty subsequence.
const SCameraSubsequence& RunningCamSub(const SCameraSequence& seq) {
    // pathSlot -1 makes CamSeqPath return null, so an out-of-range subsequence places the camera
    // from zero path points.
    static const SCameraSubsequence kEmpty = [] {
        SCameraSubsequence s;
        s.pathSlot = -1;
        return s;
    }();
    const int32_t i = seq.currentSubsequence;
    return i >= 0 && i < kCameraSubsequenceCount ? seq.subsequences[size_t(i)] : kEmpty;
}

CCameraPath* CamSeqPath(const SCameraSubsequence& sub) {
    return sub.pathSlot >= 0 && sub.pathSlot < kCameraPathSlots ? &g_CameraPaths[size_t(sub.pathSlot)]
                                                                : nullptr;
}

void RewindCamSeqPath(const SCameraSequence& seq) {
    if (CCameraPath* path = CamSeqPath(RunningCamSub(seq))) {
        path->time = 0.0f;
        // Each rewind also clears loop, so a path set to loop elsewhere plays once here.
        path->loop = 0;
    }
}

void PickRandomSubsequence(SCameraSequence& seq) {
    int enabled = 0;
    for (const SCameraSubsequence& s : seq.subsequences)
        enabled += s.enabled ? 1 : 0;
    // When the drawn number is not below the count of enabled subsequences, or none is enabled,
    // the loop finds no match and currentSubsequence stays as it was.
    int n = RandomInt(0, uint16_t(enabled));
    for (int i = 0; i < kCameraSubsequenceCount; ++i) {
        if (!seq.subsequences[size_t(i)].enabled) continue;
        if (n-- == 0) {
            seq.currentSubsequence = i;
            return;
        }
    }
}

// Steps to the next enabled subsequence and rewinds its path; true (finished) when there is none.
bool AdvanceSubsequence(SCameraSequence& seq) {
    // A negative current index starts the search at subsequence 0.
    for (int i = std::max(seq.currentSubsequence + 1, 0); i < kCameraSubsequenceCount; ++i) {
        if (!seq.subsequences[size_t(i)].enabled) continue;
        seq.currentSubsequence = i;
        RewindCamSeqPath(seq);
        return false;
    }
    return true;
}

// The adjustments the battle asks for, and the camera kept between 0.5 and 24 units from its target.
void ApplyCamSeqAdjustments() {
    // The orbit and zoom come before the distance clamp, so a large zoom still ends 0.5 to 24
    // units from the target.
    g_Camera.OrbitBy(g_SequenceElevation, g_SequenceYaw);
    g_Camera.Zoom(g_SequenceZoom);
    g_Camera.OrbitWithin(0.5f, 24.0f);
}

} // namespace

void SCameraSubsequence::Serialize(plat::BinaryReader& ar, int32_t recordVersion) {
    // The field order must match the writer below exactly; the record has no field tags.
    enabled = ar.Bool();
    pathSlot = ar.I32();
    rate = ar.F32();
    scale = ReadVec3FromArchive(ar);
    turnPitch = ar.F32();
    turnYaw = ar.F32();
    turnRoll = ar.F32();
    holdTime = ar.F32();
    placeOffset = ReadVec3FromArchive(ar);
    targetShift = ReadVec3FromArchive(ar);
    fixedTarget = ar.Bool();
    heightMode = ar.I32();
    // Records older than version 8 lack the field, so it reads as 0; the writer always writes it,
    // and it writes version 8.
    eyeFromTarget = recordVersion >= 8 ? ar.I32() : 0;
}

void SCameraSubsequence::Serialize(plat::BinaryWriter& ar) const {
    ar.Bool(enabled);
    ar.I32(pathSlot);
    ar.F32(rate);
    WriteVec3ToArchive(ar, scale);
    ar.F32(turnPitch);
    ar.F32(turnYaw);
    ar.F32(turnRoll);
    ar.F32(holdTime);
    WriteVec3ToArchive(ar, placeOffset);
    WriteVec3ToArchive(ar, targetShift);
    ar.Bool(fixedTarget);
    ar.I32(heightMode);
    ar.I32(eyeFromTarget);
}

void SCameraSequence::Serialize(plat::BinaryReader& ar) {
    const int32_t version = ar.I32();
    // The whole record is read into a copy first, so a throw partway through leaves this sequence
    // untouched.
    std::array<SCameraSubsequence, kCameraSubsequenceCount> read{};
    for (SCameraSubsequence& s : read)
        s.Serialize(ar, version);
    subsequences = read;
}

void SCameraSequence::Serialize(plat::BinaryWriter& ar) const {
    ar.I32(kCameraSequenceRecordVersion);
    for (const SCameraSubsequence& s : subsequences)
        s.Serialize(ar);
}

void EncodeCameraSequences(plat::BinaryWriter& ar) {
    ar.I32(kCameraSequencesFileVersion);
    // The order is kSeqFileOrder, not id order; ids missing from that list (0 and 9..39) are never
    // saved.
    for (const int32_t id : kSeqFileOrder)
        g_CameraSequences[size_t(id)].Serialize(ar);
}

bool DecodeCameraSequences(const std::vector<uint8_t>& bytes, std::wstring& why) {
    // The staged copy starts from the current table, so sequences an older file version lacks keep
    // their current values. The table is replaced only after the whole read succeeds.
    auto staged = std::make_unique<std::array<SCameraSequence, kCameraSequenceCount>>(g_CameraSequences);
    try {
        plat::BinaryReader ar(bytes);
        const int32_t version = ar.I32();
        // A version of 2 or below reads nothing and still counts as success.
        if (version > 2)
            for (size_t k = 0; k < 7; ++k)
                (*staged)[size_t(kSeqFileOrder[k])].Serialize(ar);
        if (version > 3) (*staged)[size_t(kSeqFileOrder[7])].Serialize(ar);
    } catch (const plat::ReadError& e) {
        why = plat::Utf8ToWide(e.what());
        return false;
    }
    g_CameraSequences = *staged;
    return true;
}

bool LoadCameraSequences(const std::wstring& name) {
    std::vector<uint8_t> bytes;
    // A missing file returns false without a log entry here.
    if (!LoadDataFile(g_DataRoot + kCameraFolder + name, bytes)) return false;
    std::wstring why;
    if (!DecodeCameraSequences(bytes, why)) {
        LOG_ERROR(L"Camera sequences file: >" + name + L"< is damaged (" + why + L")", E_FAIL);
        return false;
    }
    return true;
}

bool SaveCameraSequences(const std::wstring& name) {
    plat::BinaryWriter ar;
    EncodeCameraSequences(ar);
    const std::wstring path = g_DataRoot + kCameraFolder + name;
    if (!plat::fs::WriteFileAtomic(path, ar.Buffer().data(), ar.Buffer().size())) {
        LOG_ERROR(L"UnableToOpenFile '" + path + L"'\n", E_FAIL);
        return false;
    }
    return true;
}

void ResetCameraSequenceTable() {
    g_CameraSequences = {};
}

void StartCameraSequence(int32_t id, int32_t playMode, int32_t subsequence) {
    if (g_TurnBattleAnimsOff) return;
    StartCameraSequenceFromScript(id, playMode, subsequence);
}

void StartCameraSequenceFromScript(int32_t id, int32_t playMode, int32_t subsequence) {
    // The zoom adjustment is cleared on every start, even when the selection view then returns
    // early.
    g_SequenceZoom = 0.0f;
    // The selection view repeats its second subsequence; starting it again keeps it running.
    if (id == kSeqSelection && playMode != kSeqPlayForcedOnce) {
        playMode = kSeqPlayRepeat;
        subsequence = 1;
        if (g_CurrentSequence == kSeqSelection) return;
    }
    // A negative id stops every sequence; so does an id past the table, which names none.
    g_CurrentSequence = id < kCameraSequenceCount ? id : -1;
    SCameraSequence* seq = RunningCamSeq();
    if (!seq) return;
    g_SequencePlayMode = playMode;
    // An unknown play mode keeps whatever subsequence the sequence was on.
    if (playMode == kSeqPlayAllOnce)
        seq->currentSubsequence = 0;
    else if (playMode == kSeqPlayRandomOnce)
        PickRandomSubsequence(*seq);
    else if (playMode == kSeqPlayRepeat || playMode == kSeqPlayForcedOnce)
        seq->currentSubsequence = subsequence;
    g_SequenceHoldTimer = 0.0f;
    g_SequenceFinished = false;
    RewindCamSeqPath(*seq);
    // An open map view keeps its mode; the sequence still runs underneath it.
    if (g_Camera.mode != CAM_MAP) g_Camera.mode = CAM_SCRIPTED;
}

void UpdateCameraSequence(const SVec3& anchor) {
    // With animations off during a battle only the adjustments are applied. They are then zeroed
    // so each one acts once, and the sequence reports finished at once.
    if (g_TurnBattleAnimsOff && g_pBattleStatus->state != 0) {
        ApplyCamSeqAdjustments();
        g_SequenceElevation = g_SequenceYaw = g_SequenceZoom = 0.0f;
        g_SequenceFinished = true;
        return;
    }
    SCameraSequence* seq = RunningCamSeq();
    if (!seq) return;
    const SCameraSubsequence& sub = RunningCamSub(*seq);

    // Modes 1, 3 and 5 raise eye and target, while 2, 4 and 6 raise only the target; for example
    // with a height of 2, mode 1 adds 0.8 to both and mode 4 adds 1.9 to the target.
    const float p = g_SequenceHeight;
    float h1 = 0.0f, h2 = 0.0f;
    switch (sub.heightMode) {
    case 1:
        h1 = 0.4f * p;
        break;
    case 2:
        h2 = 0.4f * p;
        break;
    case 3:
        h1 = p - 0.1f;
        break;
    case 4:
        h2 = p - 0.1f;
        break;
    case 5:
        h1 = 0.9f * p;
        break;
    case 6:
        h2 = 0.9f * p;
        break;
    default:
        break;
    }

    SVec3 e, t;
    bool plays = false;
    CCameraPath* path = CamSeqPath(sub);
    if (path) {
        // The subsequence's values overwrite the slot's every frame, so the rate stored in the
        // file is ignored while a sequence plays.
        path->rate = sub.rate;
        path->scale = sub.scale;
        path->turnPitch = sub.turnPitch;
        path->turnYaw = sub.turnYaw;
        path->turnRoll = sub.turnRoll;
        plays = path->Evaluate(e, t);
    }
    if (!plays) {
        // Once the path has ended, Evaluate keeps returning false and holds at point count - 3.
        // The timer counts frames until it exceeds holdTime; a holdTime of 0 moves on at the first
        // ended frame.
        if (sub.holdTime == 0.0f || g_SequenceHoldTimer > sub.holdTime) {
            g_SequenceHoldTimer = 0.0f;
            // In all-once mode this moves to the next enabled subsequence. Random-once and
            // forced-once just finish. Repeat rewinds only the time, and without a path nothing
            // rewinds.
            if (g_SequencePlayMode == kSeqPlayAllOnce)
                g_SequenceFinished = AdvanceSubsequence(*seq);
            else if (g_SequencePlayMode == kSeqPlayRandomOnce || g_SequencePlayMode == kSeqPlayForcedOnce)
                g_SequenceFinished = true;
            else if (g_SequencePlayMode == kSeqPlayRepeat && path)
                path->time = 0.0f;
        } else {
            g_SequenceHoldTimer += g_FrameTime;
        }
    }
    // The eye then takes the path's target point for this frame, not its eye point.
    if (sub.eyeFromTarget != 0) e = t;
    // For example, with the anchor at (10, 0, 0), a path eye of (3, 2, 0), no offset and h1 = 0.8,
    // the eye lands at (13, 2.8, 0).
    g_Camera.eye = anchor + e + sub.placeOffset + SVec3(0.0f, h1, 0.0f);
    SVec3 target = anchor + sub.placeOffset + sub.targetShift + SVec3(0.0f, h1 + h2, 0.0f);
    // A fixed target stays at the anchor plus offsets and height whatever the path's target points
    // do.
    if (!sub.fixedTarget) target = target + t;
    g_Camera.target = target;
    ApplyCamSeqAdjustments();
}

void ClearCameraSequenceAdjustments() {
    g_SequenceZoom = g_SequenceYaw = g_SequenceElevation = g_SequenceHeight = 0.0f;
}

void ResetCameraSequence() {
    g_CurrentSequence = -1;
    g_SequencePlayMode = kSeqPlayRepeat;
    g_SequenceFinished = false;
    g_SequenceHoldTimer = 0.0f;
}

int32_t GetCurrentCameraSequence() {
    return g_CurrentSequence;
}

bool IsCameraSequenceFinished() {
    return g_SequenceFinished;
}

void SetCameraSequenceAngle(float degrees) {
    SCameraSequence* seq = RunningCamSeq();
    if (!seq) return;
    const int32_t i = seq->currentSubsequence;
    // Only the stored subsequence changes; UpdateCameraSequence copies it to the path on the next
    // frame.
    if (i >= 0 && i < kCameraSubsequenceCount) seq->subsequences[size_t(i)].turnYaw = degrees;
}

void CopySubsequence(int32_t fromSequence, int32_t fromSub, int32_t toSequence, int32_t toSub) {
    const auto valid = [](int32_t seq, int32_t sub) {
        return seq >= 0 && seq < kCameraSequenceCount && sub >= 0 && sub < kCameraSubsequenceCount;
    };
    if (!valid(fromSequence, fromSub) || !valid(toSequence, toSub)) return;
    g_CameraSequences[size_t(toSequence)].subsequences[size_t(toSub)] =
        g_CameraSequences[size_t(fromSequence)].subsequences[size_t(fromSub)];
}

void RandomizeSequenceAngle() {
    SetCameraSequenceAngle(float(RandomInt(0, 180)));
}

void SetSequencePathTime() {
    const SCameraSequence* seq = RunningCamSeq();
    if (!seq) return;
    // 90 s is far past the end at any usual rate, so the next update treats the path as ended and
    // starts the hold.
    if (CCameraPath* path = CamSeqPath(RunningCamSub(*seq))) path->time = 90.0f;
}

std::wstring GetCameraSequenceText() {
    static const wchar_t* const kNames[] = {L"Test",     L"Enter Battle", L"Enter Battle Big Boss",
                                            L"On Alien", L"Selection",    L"Magic",
                                            L"Damage",   L"Dead",         L"Your Party"};
    static const wchar_t* const kModes[] = {L"ALL ONCE", L"RANDOM ONCE", L"REPEAT", L"FORCED SEQ ONCE"};
    std::wstring text = L"Camera Sequence: ";
    // Only ids 0..8 have names; any other id, -1 included, shows as "Undefined".
    text += g_CurrentSequence >= 0 && g_CurrentSequence <= 8 ? kNames[g_CurrentSequence] : L"Undefined";
    text += L"\nCamera Play: ";
    text += g_SequencePlayMode >= 0 && g_SequencePlayMode <= 3 ? kModes[g_SequencePlayMode] : L"Undefined";
    const SCameraSequence* seq = RunningCamSeq();
    text += seq ? plat::Format(L"\nActual Subsequence %d", seq->currentSubsequence)
                : std::wstring(L"\nActual Subsequence: undefined");
    const float hold = seq ? RunningCamSub(*seq).holdTime : 0.0f;
    text += plat::Format(L"\nCamera Is Finish %d, Time To Hold: %.4f", int(g_SequenceFinished),
                         double(hold - g_SequenceHoldTimer));
    return text;
}
