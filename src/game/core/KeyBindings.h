// The key bindings of the fifteen movement and window actions, and the per-frame key tests.
#pragma once

#include <cstdint>
#include <string>

enum EKeyAction : int {
    KA_StrafeLeft,
    KA_StrafeRight,
    KA_MoveUp,
    KA_MoveDown,
    KA_RotateLeft,
    KA_RotateRight,
    KA_Run,
    KA_RunToggle,
    KA_OpenFormations,
    KA_OpenQuests,
    KA_OpenJournal,
    KA_OpenCamp,
    KA_OpenLocalMap,
    KA_OpenWorldMap,
    KA_OpenInventory,
    kKeyActionCount
};

inline constexpr uint8_t kUnboundKey = 0xEE;

struct SKeyBindings {
    uint8_t keys[kKeyActionCount][2];
};

extern SKeyBindings g_KeyBindings; // all unbound until the settings are loaded
extern bool g_RunToggle;
// Whether the developer console is open (it blocks the window keys).
extern bool (*g_pfnIsConsoleOpen)();

void SetDefaultKeyBindings();
// "Keyboard " + action name + "0" or "1".
std::wstring KeyBindingValueName(int action, int key);

bool IsAltHeld();
bool IsCtrlHeld();
bool IsStrafeLeftDown();
bool IsStrafeRightDown();
bool IsMoveUpDown();
bool IsMoveDownDown();
bool IsRotateLeftDown();
bool IsRotateRightDown();
bool IsRunning();
bool IsOpenFormationsPressed();
bool IsOpenQuestsPressed();
bool IsOpenJournalPressed();
bool IsOpenCampPressed();
bool IsOpenLocalMapPressed();
bool IsOpenWorldMapPressed();
bool IsOpenInventoryPressed();

void UpdateRunToggle();
std::wstring GetKeyName(uint8_t code);
uint8_t GetFirstPressedKey();
float SpeedToSlider(float speed);
float SliderToSpeed(float position);
