/*
 * Holds two keys for each movement and window action, and answers the per-frame key questions by
 * reading g_KeyState. Movement tests look for a held key and window tests for a key released this
 * frame. Both give false while Alt is held. Running combines the Run key with a toggle that
 * UpdateRunToggle flips or ties to Caps Lock.
 */
#include "game/core/KeyBindings.h"

#include "engine/core/ControlCore.h"
#include "platform/Input.h"
#include "platform/Text.h"

#include <algorithm>

// Every slot starts unbound until SetDefaultKeyBindings or the stored settings fill it.
SKeyBindings g_KeyBindings = [] {
    SKeyBindings b;
    for (auto& action : b.keys)
        action[0] = action[1] = kUnboundKey;
    return b;
}();
bool g_RunToggle = false;
bool (*g_pfnIsConsoleOpen)() = nullptr;

namespace {

// Kept in EKeyAction order. Each name becomes part of a stored value name, so KA_Run's second key
// is stored as "Keyboard Run1".
constexpr const wchar_t* kActionNames[kKeyActionCount] = {
    L"StrafeLeft",  L"StrafeRight", L"MoveUp",       L"MoveDown",       L"RotateLeft",
    L"RotateRight", L"Run",         L"RunToggle",    L"OpenFormations", L"OpenQuests",
    L"OpenJournal", L"OpenCamp",    L"OpenLocalMap", L"OpenWorldMap",   L"OpenInventory",
};

// RunToggle's pair is kCapsLock and kUnboundKey, so by default it has a single key and follows the
// Caps Lock light.
constexpr uint8_t kDefaultKeys[kKeyActionCount][2] = {
    {0xCB, 0x1E}, {0xCD, 0x20}, {0xC8, 0x11}, {0xD0, 0x1F}, {0x10, 0xD3},
    {0x12, 0xCF}, {0x2A, 0x36}, {0x3A, 0xEE}, {0x21, 0x02}, {0x14, 0x03},
    {0x24, 0x04}, {0x2E, 0x05}, {0x32, 0x06}, {0x35, 0x07}, {0x17, 0x08},
};

constexpr uint8_t kCapsLock = 0x3A;

bool ActionKeyHas(int action, uint8_t state) {
    return g_KeyState[g_KeyBindings.keys[action][0]] == state ||
           g_KeyState[g_KeyBindings.keys[action][1]] == state;
}

bool Held(int action) {
    return !IsAltHeld() && ActionKeyHas(action, KEY_HELD);
}

// A null console hook counts as a closed console.
bool Released(int action) {
    if ((g_pfnIsConsoleOpen && g_pfnIsConsoleOpen()) || IsAltHeld()) return false;
    return ActionKeyHas(action, KEY_RELEASED);
}

} // namespace

void SetDefaultKeyBindings() {
    for (int a = 0; a < kKeyActionCount; ++a) {
        g_KeyBindings.keys[a][0] = kDefaultKeys[a][0];
        g_KeyBindings.keys[a][1] = kDefaultKeys[a][1];
    }
}

std::wstring KeyBindingValueName(int action, int key) {
    return std::wstring(L"Keyboard ") + kActionNames[action] + (key == 0 ? L"0" : L"1");
}

bool IsAltHeld() {
    return g_KeyState[0x38] == KEY_HELD || g_KeyState[0xB8] == KEY_HELD;
}
bool IsCtrlHeld() {
    return g_KeyState[0x9D] == KEY_HELD || g_KeyState[0x1D] == KEY_HELD;
}
bool IsStrafeLeftDown() {
    return Held(KA_StrafeLeft);
}
bool IsStrafeRightDown() {
    return Held(KA_StrafeRight);
}
bool IsMoveUpDown() {
    return Held(KA_MoveUp);
}
bool IsMoveDownDown() {
    return Held(KA_MoveDown);
}
bool IsRotateLeftDown() {
    return Held(KA_RotateLeft);
}
bool IsRotateRightDown() {
    return Held(KA_RotateRight);
}
// The inequality acts as an exclusive or: with the toggle on, holding Run walks. Alt does not
// block this test.
bool IsRunning() {
    return ActionKeyHas(KA_Run, KEY_HELD) != g_RunToggle;
}
bool IsOpenFormationsPressed() {
    return Released(KA_OpenFormations);
}
bool IsOpenQuestsPressed() {
    return Released(KA_OpenQuests);
}
bool IsOpenJournalPressed() {
    return Released(KA_OpenJournal);
}
bool IsOpenCampPressed() {
    return Released(KA_OpenCamp);
}
bool IsOpenLocalMapPressed() {
    return Released(KA_OpenLocalMap);
}
bool IsOpenWorldMapPressed() {
    return Released(KA_OpenWorldMap);
}
bool IsOpenInventoryPressed() {
    return Released(KA_OpenInventory);
}

// The Caps Lock rule runs after the flip, so it overrides the flip whenever Caps Lock is bound.
void UpdateRunToggle() {
    const uint8_t* keys = g_KeyBindings.keys[KA_RunToggle];
    if (g_KeyState[keys[0]] == KEY_WENT_DOWN || g_KeyState[keys[1]] == KEY_WENT_DOWN)
        g_RunToggle = !g_RunToggle;
    // With Caps Lock bound, the toggle follows the Caps Lock light.
    if (keys[0] == kCapsLock || keys[1] == kCapsLock) g_RunToggle = plat::input::IsCapsLockOn();
}

std::wstring GetKeyName(uint8_t code) {
    if (code == kUnboundKey) return L" ??? ";
    return plat::Utf8ToWide(plat::input::KeyName(code));
}

// Returns the first key, in KeyTable order, that went down this frame, or kUnboundKey when none
// did.
uint8_t GetFirstPressedKey() {
    for (const plat::input::KeyCode& k : plat::input::KeyTable())
        if (g_KeyState[k.code] == KEY_WENT_DOWN) return k.code;
    return kUnboundKey;
}

float SpeedToSlider(float speed) {
    if (speed < 0.3f) return 0.0f;
    return (std::min(speed, 3.0f) - 0.3f) * 0.37037036f;
}

float SliderToSpeed(float position) {
    if (position < 0.0f) return 0.3f;
    return std::min(position, 1.0f) * 2.7f + 0.3f;
}
