// The game's shared state that every module reads: the game state and the state to return to, the frame
// timing, the active person, the game fonts and the few texture and mesh slots start-up fixes. The shell
// sets them; the modules below it read them here without including the shell.
#pragma once

#include "platform/font/Font.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CPerson;

// Game states.
enum EGameState : int {
    GS_NONE = 0,
    GS_WORLD = 1,
    GS_MAIN_MENU = 2,
    GS_NEW_GAME = 3,
    GS_ENTER_SCENE = 4,
    GS_EXIT_FAILURE = 5,
    GS_BLACK_FADE = 6,
    GS_BLACK = 7,
    GS_CREDITS = 9,
    GS_WORLD_MAP = 10,
    GS_LOGOS = 12,
    GS_LOGOS_2 = 13,
};

void SetGameState(int state);
int GetGameState();
bool TakeGameStateChanged();
void SetReturnState(int state);
int GetReturnState();
void SetSceneToLoad(const std::wstring& name);

// Frame timing, read by every subsystem (the frame time itself is g_FrameTime).
extern float g_RawFrameTime;   // before the 0.1 limit and the speed factor
extern float g_ClockFrameTime; // after the factor; the game clock and the fade
extern float g_GameSpeed;      // 1.0; the developer console sets 4.0
extern float g_FramesPerSecond;
extern uint8_t g_LogoSkip;
extern int g_PlayIntro;
// The person the world's interface acts on, or none; set through SetActivePerson (world/SectorObjects.h).
// Nothing in the game selects an active person: every use clears it (scene loading and unloading, a
// loaded save, the person's removal, shut-down), so it stays empty in play, and the inventory window's
// load, which would open on it, does not reach that path.
extern CPerson* g_ActivePerson;

// Whether the mouse lies inside the back buffer: x below its width + 2 and y below its height + 2. Every
// test of the pointer against the picture (cursor, player control, camera recorder) is this one.
bool IsMouseInsideBackBuffer();

// The frame-time rule: seconds since the previous frame, limited to 0.1, times the speed factor.
void ApplyFrameTime(double elapsedSeconds);

// The game fonts, made at start-up and after every resize (null while not made).
extern plat::font::FontPtr g_hFont20, g_hFont25, g_hFont18, g_hFont22, g_hFont18b, g_hFont15, g_hFont19,
    g_hFontNormal, g_hFontDamage, g_hFontHeader, g_hFont100, g_hFont50, g_hFontExtraSmall, g_hFontCredits,
    g_hFont20Bold;
inline constexpr int kGameFontCount = 15;
// The fifteen in the order they are made.
extern plat::font::FontPtr* const g_GameFonts[kGameFontCount];
// n/768 of the screen height: the factor is held as a single-precision float and the product truncated,
// so n = 20 on a 768-pixel screen gives 19.
int ScaledFontHeight(int n, int screenHeight);
// "Font Normal": the value times the single-precision 1/768, times the screen height, truncated.
int NormalFontHeight(int value, int screenHeight);

// Which game font a text texture was made with, so that the text is made again once a resize has made
// the fonts anew. A font made later never passes for the remembered one, not even at the address of the
// freed one: the stamp holds the font's shared control block, which stays allocated while it does.
class CFontStamp {
public:
    bool Matches(const plat::font::FontPtr& font) const {
        return !made_.owner_before(font) && !font.owner_before(made_);
    }
    void Set(const plat::font::FontPtr& font) { made_ = font; }

private:
    std::weak_ptr<plat::font::Font> made_;
};

// The texture-cache slot and the mesh index start-up fixes.
extern int32_t g_PersonTexture;
extern int32_t g_CompassMesh;

// Cleared while start-up and scene entry load.
extern uint8_t g_LoadingDone;

// 1 when the launcher ended on one of the developer starts rather than "Run Game".
extern uint8_t g_EditorStart;
// Characters typed and editing keys pressed since the last frame (read by the edit box). A key is stored
// as its virtual-key code with kKeyQueueKey set, so that a typed "." (46) is not the Delete key (46).
extern std::vector<uint32_t> g_KeyQueue;
inline constexpr uint32_t kKeyQueueKey = 0x10000;

// The preview mode the developer panel's "Preview mode" starts, read by the world frame, the world map
// and the new game, and the switch that turns the scene triggers off with it.
extern uint8_t g_PreviewMode;
extern uint8_t g_TriggersOff;
