// The world map: the locations the party travels between, the roads that join them, the entry rules and
// scene changes that scripts set, and the player's notes on the local map.
//
// Locations and roads come from "GlobalPoints.pts" in the scenes folder (an archive: locations, then roads
// with their control points and chance encounters). The map is shown full screen in game state 10: a
// scrollable picture with the roads, the shown locations and the party marker. Clicking a location, when
// the script that opened the map permits travel, checks the entry rules, searches a route, turns game time
// forward and moves the marker along the joined road curve; on arrival a question offers to enter the
// location's scene. Scripts can also send the party along a route or enter a location directly.
//
// Roads are uniform Catmull-Rom curves through their control points; a curve's length is measured with ten
// chords per segment, both for road lengths and for the marker's speed.
#pragma once

#include "engine/core/Math.h"
#include "engine/gfx/FontTexture.h"
#include "engine/gfx/Material.h"
#include "game/ui/UI_Button.h"
#include "game/ui/UI_EditBox.h"

#include <cstdint>
#include <string>
#include <vector>

namespace plat {
class BinaryReader;
class BinaryWriter;
} // namespace plat

// One place on the map. A location's node equals its index in the list (routes index by node).
struct SMapLocation {
    std::wstring name;       // key for scripts and saves; shown through TranslatePersonName
    std::wstring secondText; // kept and written back
    std::wstring scene;      // scene folder entered for the location
    int32_t kind = 0;        // marker picture: frame kind + 1 of the city icon sheet
    float x = 0.0f, y = 0.0f;
    int32_t shown = 1; // 0 hidden: not drawn, not clickable, not used by routes
    int32_t node = 0;
    int32_t searchDepth = -1; // route search scratch; not stored
};

// A chance encounter on a road; only the chance is used, the rest is kept and written back.
struct SMapEncounter {
    std::wstring name;
    float chance = 0.0f; // percent
    int32_t valueA = 0, valueB = 0;
    std::wstring secondText;
    int32_t valueC = 32, valueD = 32;
};

// A road between two locations, from its "from" end to its "to" end.
struct SMapPath {
    std::vector<SVec3> points; // control points in map coordinates; z unused
    std::vector<SMapEncounter> encounters;
    int32_t spare = 0;
    int32_t from = 0, to = 0; // nodes of the end locations
    float length = 0.0f;      // curve length; computed after reading
    bool fights = true;
    int32_t triggerA = -1, triggerB = -1; // the trigger areas at the road's ends, one in each end's scene

    void UpdateLength();
};

// An entry rule (location set) or a scene change (changed set); names and scenes upper-case.
struct SMapEntryRule {
    std::wstring location;
    bool onlyThis = false;
    bool cannotEnter = false;
    bool changed = false;
    std::wstring onlyThisDialog;
    std::wstring cannotEnterDialog;
    std::wstring newScene;
    std::wstring oldScene;
};

// A note the player pinned in a scene, shown on the local map.
struct SMapNote {
    float x = 0.0f, y = 0.0f, z = 0.0f;
    std::wstring scene;
    std::wstring text;
};

struct SRouteEntry {
    int32_t previous = -1;
    int32_t node = 0;
    int32_t depth = 0;
    float priority = 0.0f;
};

struct SCurvePointInfo {
    float path = -1.0f;      // index of the road the point comes from
    float distance = 0.0f;   // kept for the record; not read
    float encounter = -1.0f; // index of the road's encounter placed here; -1 none
};

// What "GlobalPoints.pts" holds.
struct SMapPoints {
    std::vector<SMapLocation> locations;
    std::vector<SMapPath> paths;
};

// The world map's part of a save game, read before a load is committed.
struct SMapSaveState {
    int32_t version = 4;
    int32_t markerX = -1000, markerY = -1000;
    int32_t currentLocation = -1;
    std::vector<std::pair<std::wstring, int32_t>> shown; // (location name, shown) in list order
    std::vector<SMapEntryRule> rules;
    std::vector<SMapNote> notes;
};

inline constexpr int32_t kMapNoMarker = -1000;
inline constexpr int32_t kMapSaveVersion = 4;
inline constexpr const wchar_t* kGlobalPointsPath = L"..\\data\\1Scenes\\GlobalPoints.pts";

// Reads a points file; throws plat::ReadError on a damaged file (the caller keeps its lists then). Road
// lengths are computed. Scene names are checked where a scene is entered.
void ReadGlobalPoints(plat::BinaryReader& ar, SMapPoints& out);
void WriteGlobalPoints(plat::BinaryWriter& ar, const SMapPoints& points);
// The save section's body, both ways; reading throws plat::ReadError on damage.
void ReadGlobalMapState(plat::BinaryReader& ar, SMapSaveState& out);

// The length of the Catmull-Rom segment from p1 to p2 (ten chords).
float CatmullRomSegmentLength(const SVec3& p0, const SVec3& p1, const SVec3& p2, const SVec3& p3);
// The uniform Catmull-Rom spline through p0..p3 at t (x and y; z of the result is 0).
SVec3 CatmullRomPoint(const SVec3& p0, const SVec3& p1, const SVec3& p2, const SVec3& p3, float t);

class CUI_GlobalMap {
public:
    // ---- data ----
    // Reads a points file through the data-file access; an unreadable or damaged file leaves the lists.
    // True when the lists were replaced.
    bool LoadPoints(const std::wstring& path);
    // Writes the lists to a plain file (atomically). False when it could not be written.
    bool SavePoints(const std::wstring& path) const;
    // New game: reads "GlobalPoints.pts" again and removes every entry rule and note.
    void ReloadPoints();
    void WriteState(plat::BinaryWriter& ar) const;
    // Makes a read save state live (shown values go through ShowLocationByName).
    void ApplyState(const SMapSaveState& state);
    // Registers the world map's save section.
    static void RegisterSaveSection();

    void ShowLocationByName(const std::wstring& name, int32_t value);
    void ShowLocationById(const std::wstring& idText, int32_t value);
    void SetLocationShownByScene(const std::wstring& scene, int32_t value);
    void EnableFightOnPath(const std::wstring& nameA, const std::wstring& nameB, int32_t flag);
    void CanEnterOnlyThisLocation(const std::wstring& name, const std::wstring& dialog, int32_t flag);
    void CantEnterThisLocation(const std::wstring& name, const std::wstring& dialog, int32_t flag);
    void ChangeLocation(const std::wstring& oldScene, const std::wstring& newScene, int32_t flag);
    // The entry check; false with the refusal dialog's name (maybe empty).
    bool CanEnter(const std::wstring& name, std::wstring& dialog) const;
    // The scene to enter for a location's scene (scene changes applied).
    std::wstring ResolveScene(const std::wstring& scene) const;
    // The display name of the current scene's location; empty when none.
    std::wstring GetCurrentLocationName() const;

    // ---- routes and the travel curve ----
    float CurveLength(const std::vector<SVec3>& points) const;
    void UpdatePathLengths();
    bool FindRoute(int32_t fromNode, int32_t toNode, std::vector<uint16_t>& route);
    void BuildTravelCurve(const std::vector<uint16_t>& route, bool skipEncounters);
    bool RouteFitsExitTrigger(int32_t triggerId) const;
    float LocationDistance(int32_t a, int32_t b) const;

    // ---- the screen and travel ----
    // Start-up: reads the points once and the two layouts. 0 or the layout reader's result.
    HRESULT Load(int offsetX, int offsetY);
    void Update();
    void Render();
    void UpdateTravel();
    void EnterLocation(const std::wstring& scene);
    void EnterLocationByIndex(int32_t index);
    void TravelToLocation(const std::wstring& name);
    void Leave();
    void CenterOnScene(const std::wstring& scene);
    // The local map's note markers and the add-note window's answers; called every frame the local map shows.
    void UpdateNoteMarkers();
    // The add-note window's answer: save (9) writes the text into the edited note, appending a note at the
    // new-note position in the current scene when none is edited; delete (10) removes the edited note.
    static constexpr int kNoteSave = 9, kNoteDelete = 10;
    void ApplyNoteAnswer(int result, const std::wstring& text);
    void UpdateNotesIdle() {}
    // The encounter hook: encounters start nothing.
    bool StartEncounter(int32_t pathIndex, int32_t encounterIndex);
    void StartTravelMotion(float newSpeed);

    // ---- state ----
    std::vector<SMapLocation> locations;
    std::vector<SMapPath> paths;
    std::vector<SMapEntryRule> rules;
    std::vector<SMapNote> notes;
    int32_t currentLocation = -1;
    int32_t markerX = kMapNoMarker, markerY = kMapNoMarker;
    int32_t arrivalTriggers[2] = {-1, -1}; // handed to the scene entry by the last arrival

    std::vector<SRouteEntry> openList;
    std::vector<SVec3> curve; // z: length of the segment starting at the point
    std::vector<SCurvePointInfo> curveInfo;

    // Screen.
    CUI_Button frameButton, leaveButton, mapButton, upButton, downButton, thumbButton;
    CUI_ScrollBar scrollBar;
    CMaterial frameMaterial, mapMaterial;
    int32_t scrollX = 16, scrollY = 16;
    int32_t limitLeft = 0, limitTop = 0, limitRight = 0, limitBottom = 0;
    int32_t viewLeft = 16, viewTop = 16, viewRight = 758, viewBottom = 682;
    int32_t closeLeft = 0, closeTop = 0, closeRight = 0, closeBottom = 0;
    bool dragging = false;
    int32_t dragLastX = 0, dragLastY = 0;
    int32_t mouseMapX = 0, mouseMapY = 0;
    bool mouseOnMap = false;
    int32_t hoveredLocation = -1;
    float zoom = 1.0f, markerScale = 1.0f;
    bool travelling = false;
    int32_t destination = -1, startLocation = -1, scriptedTarget = -1;
    int32_t curveIndex = -1;
    float curveT = 0.0f, speed = 0.0f;
    int32_t partySceneLocation = -1;
    bool leftMap = false;
    float newNoteX = 0.0f, newNoteY = 0.0f, newNoteZ = 0.0f;
    int32_t editedNote = -1;
    int32_t hoveredNote = -1;
    bool pointsRead = false;
    bool loaded = false;

    // Travel permission: set when a script opens the map, cleared on leaving, by TravelToLocation and by
    // the HUD's map button (which opens the map to look only).
    bool travelPermitted = false;
    float markerAngle = 0.0f;
    bool markerMoved = false;
    int32_t hoverSoundLocation = -1;
    bool arrivalAsked = false; // the message box holds the arrival question
    std::wstring hoveredName;
    CFontTexture nameTexture;

private:
    int32_t FindPredecessor(int32_t node, int32_t depth) const;
    void RollEncounters(size_t first, size_t last, int32_t pathIndex);
    int32_t PickEncounterPoint(size_t first, size_t last);
    bool PathUsable(const SMapPath& path) const;
    int32_t HitTestLocation() const;
    bool MouseToMap(int32_t mx, int32_t my, int32_t& outX, int32_t& outY) const;
    void ComputeScrollLimits();
    void PlaceMapButton();
    void DrawPaths();
    void DrawLocations();
    void DrawPartyMarker();
    void StartClickTravel();
    void SetEntryRule(const std::wstring& name, const std::wstring& dialog, int32_t flag, bool onlyThis);
};

extern CUI_GlobalMap g_GlobalMap;

// The add-note window and the local-map bar as the notes use them; their owners fill these in. While a
// field is empty the window counts as hidden, without result and not under the mouse, and is not opened.
struct SMapNoteWindowLink {
    bool (*visible)() = nullptr;
    bool (*underMouse)() = nullptr;
    int (*result)() = nullptr; // -1 none, 9 save, 10 delete, others close
    void (*clearResult)() = nullptr;
    void (*hide)() = nullptr; // hides the window (its close hook runs)
    // Opens it centred on the mouse with its result cleared, the text in its box, the box focused and
    // limited to 32 characters.
    void (*open)(const std::wstring& text) = nullptr;
    std::wstring (*text)() = nullptr; // the box's text
    // One of the local-map bar's two buttons is under the mouse.
    bool (*barUnderMouse)() = nullptr;
};
extern SMapNoteWindowLink g_MapNoteWindow;
// Test seam: the scene entry of the map; none means CWorld::EnterScene (which refuses names that are not
// scenes of the game).
extern void (*g_pfnMapEnterScene)(const std::wstring& name);

// The script functions of the world map.
void ScriptShowLocationByName(int32_t thread);
void ScriptShowLocationByID(int32_t thread);
void ScriptEnableFightOnPath(int32_t thread);
void ScriptEnterLocation(int32_t thread);
void ScriptTravelToLocation(int32_t thread);
void ScriptCanEnterOnlyThisLocation(int32_t thread);
void ScriptCantEnterThisLocation(int32_t thread);
void ScriptChangeLocation(int32_t thread);
