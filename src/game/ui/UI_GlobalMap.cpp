// The world-map screen: scrolling, hovering and clicking locations, the journey of the party marker along
// the travel curve and the arrival question.
#include "game/ui/UI_GlobalMap.h"
#include "game/core/GameShell.h"
#include "game/core/GameState.h"

#include "engine/core/Audio.h"
#include "engine/core/ControlCore.h"
#include "engine/core/Html.h"
#include "engine/core/Mover.h"
#include "engine/core/TextTable.h"
#include "engine/core/Tooltip.h"
#include "engine/effects/SpriteSheets.h"
#include "engine/gfx/Primitives.h"
#include "engine/gfx/Renderer.h"
#include "game/core/PlayerControlState.h"
#include "game/core/Settings.h"
#include "game/core/WorldEntry.h"
#include "game/screens/UI_ItemInfo.h"
#include "game/story/Dialogs.h"
#include "game/story/Triggers.h"
#include "game/ui/UI_AddNote.h"
#include "game/ui/UI_MessageBox.h"
#include "game/world/GameTime.h"
#include "game/world/PersonLookup.h"
#include "game/world/Scene.h"
#include "platform/Text.h"

#include <algorithm>
#include <cmath>

// When set, every scene entry from the map goes through this hook instead of the world entry.
void (*g_pfnMapEnterScene)(const std::wstring& name) = nullptr;
SMapNoteWindowLink g_MapNoteWindow;

namespace {

// The add-note window and the local-map bar behind the notes' link.
SMapNoteWindowLink GlobalMapAddNoteLink() {
    // Every field wraps g_AddNote or the local-map bar. open centres the note window on the mouse,
    // clears its old result, shows it, sets the note's text and then limits it to 32 characters.
    SMapNoteWindowLink link;
    link.visible = [] { return g_AddNote.IsVisible(); };
    link.underMouse = [] { return g_AddNote.IsVisible() && g_AddNote.IsUnderMouse(); };
    link.result = [] { return g_AddNote.GetResult(); };
    link.clearResult = [] { g_AddNote.ClearResult(); };
    link.hide = [] { g_AddNote.Hide(true); };
    link.open = [](const std::wstring& text) {
        g_AddNote.CenterOnMouse();
        g_AddNote.ClearResult();
        g_AddNote.Show(true);
        g_AddNote.noteBox.SetText(L"");
        g_AddNote.noteBox.SetText(text);
        g_AddNote.noteBox.focused = true;
        g_AddNote.noteBox.SetMaxLength(32);
    };
    link.text = [] { return g_AddNote.noteBox.GetText(); };
    link.barUnderMouse = [] { return g_LocalMapBar.IsUnderMouse(); };
    return link;
}

} // namespace

namespace {

constexpr uint8_t kMapKeyEscape = 0x01;
constexpr uint8_t kMapKeySix = 0x07;
constexpr uint32_t kMapPathColor = 0x20FFFFFFu;
constexpr int kMapCursorHand = 3, kMapCursorFinger = 4;
// A curve segment's length divided by this speed is the time that segment takes; see UpdateTravel.
constexpr float kMapTravelSpeed = 100.0f;
// Game time skipped per unit of curve length; for example, a curve of length 400 skips 20.
constexpr float kMapTimePerLength = 0.05f;
constexpr int32_t kNoteFrame = 23;

void GlobalMapEnterScene(const std::wstring& scene) {
    if (g_pfnMapEnterScene) {
        g_pfnMapEnterScene(scene);
        return;
    }
    g_pWorldEntry->EnterScene(scene);
}

void GlobalMapSetCursor(int type) {
    if (g_pApplication) g_pApplication->SetCursorType(type);
}

// Map and screen positions as whole numbers; data or a projection behind the camera may give values no
// int holds (or not a number), which end up far off the screen instead.
int32_t GlobalMapTrunc(float v) {
    // v == v is false only for NaN, which gives 0. Other values are clamped to ±1e9 and truncated
    // toward zero, so 3.7 gives 3, -3.7 gives -3, and 1e12 gives 1e9.
    if (!(v == v)) return 0;
    return static_cast<int32_t>(std::clamp(v, -1.0e9f, 1.0e9f));
}

// At least 1, so the conversions that divide by the screen size never divide by zero.
float GlobalMapWidth() {
    return static_cast<float>(std::max(g_ScreenWidth, 1));
}
float GlobalMapHeight() {
    return static_cast<float>(std::max(g_ScreenHeight, 1));
}

// The window counts as visible only when the link has a visible function and that function says
// so.
bool GlobalMapNoteWindowVisible() {
    return g_MapNoteWindow.visible && g_MapNoteWindow.visible();
}

} // namespace

// ---- loading -----------------------------------------------------------------------------------------

HRESULT CUI_GlobalMap::Load(int offsetX, int offsetY) {
    // The note link is rebuilt on every Load, while the point list is read only once across loads.
    g_MapNoteWindow = GlobalMapAddNoteLink();
    if (!pointsRead) {
        LoadPoints(kGlobalPointsPath);
        pointsRead = true;
    }
    CGuiScript script;
    HRESULT hr = script.Open(L"GlobalMap.gui");
    if (Failed(hr)) {
        g_Html.Error(L"Cannot open object script file GlobalMap.gui!", hr, "UI_GlobalMap", 464);
        return hr;
    }
    frameButton.CreateFromScript(script, L"BDialog", L"", L"");
    leaveButton.CreateFromScript(script, L"BMap", kSoundMenuSelect, kSoundMenuPress);
    upButton.CreateFromScript(script, L"BUpArrow", L"", L"");
    downButton.CreateFromScript(script, L"BDownArrow", L"", L"");
    thumbButton.CreateFromScript(script, L"BSButton", L"", L"");
    viewLeft = 16, viewTop = 16, viewRight = 758, viewBottom = 682;
    scrollX = scrollY = 16;
    for (CUI_Button* b : {&frameButton, &leaveButton, &upButton, &downButton, &thumbButton}) {
        b->x += static_cast<float>(offsetX);
        b->y += static_cast<float>(offsetY);
    }
    // A look's size counts both of its edges.
    const int32_t frameRight =
        static_cast<int32_t>(frameButton.x + frameButton.rects[kButtonIdle].width + 1.0f);
    // The close corner is the 32 × 32 square at the frame's top-right; for example, a frame at x 0
    // whose look is 1023 wide gives the span 992..1024.
    closeLeft = frameRight - 32;
    closeTop = static_cast<int32_t>(frameButton.y);
    closeRight = frameRight;
    closeBottom = closeTop + 32;
    scrollBar.SetTrackRect(float(993 + offsetX), float(443 + offsetY), float(1002 + offsetX),
                           float(702 + offsetY));
    // One wheel or arrow step is a fixed fraction of the screen height in pixels.
    scrollBar.SetStep(static_cast<float>(g_ScreenHeight) * 0.36197916f);
    scrollBar.SetButtons(&thumbButton, &upButton, &downButton);
    leaveButton.SetText(GameText(24), g_hFont20.get(), kButtonCaptionColor, false);
    SetupUIMaterialFromScript(frameMaterial, script);

    CGuiScript mapScript;
    hr = mapScript.Open(L"TheMap.gui");
    if (Failed(hr)) {
        g_Html.Error(L"Cannot open object script file TheMap.gui!", hr, "UI_GlobalMap", 513);
        return hr;
    }
    mapButton.CreateFromScript(mapScript, L"TheMap", L"", L"");
    SetupUIMaterialFromScript(mapMaterial, mapScript);
    // The first location starts the view near its half-scaled position; for example, a location at
    // (400, 300) gives a scroll of (-184, -134). Update later clamps this into the limits.
    if (!locations.empty()) {
        scrollX = 16 - GlobalMapTrunc(locations[0].x / 2.0f);
        scrollY = 16 - GlobalMapTrunc(locations[0].y / 2.0f);
    }
    loaded = true;
    return 0;
}

// ---- the frame ---------------------------------------------------------------------------------------

void CUI_GlobalMap::ComputeScrollLimits() {
    // The limits are in screen pixels and follow zoom and screen size. For example, at zoom 1 on
    // 1024 × 768 the map may scroll from -1250 to 16 horizontally and from -1340 to 16 vertically.
    const float w = GlobalMapWidth(), h = GlobalMapHeight();
    limitLeft = static_cast<int32_t>(zoom * -1250.0f / 1024.0f * w);
    limitTop = static_cast<int32_t>(h * (zoom * -1340.0f / 768.0f));
    limitRight = static_cast<int32_t>(w / 64.0f);
    limitBottom = static_cast<int32_t>(h / 48.0f);
}

void CUI_GlobalMap::PlaceMapButton() {
    // The max keeps the upper bound at least as large as the lower one, which std::clamp needs
    // when the zoom or screen makes the limits cross.
    scrollX = std::clamp(scrollX, limitLeft, std::max(limitLeft, limitRight));
    scrollY = std::clamp(scrollY, limitTop, std::max(limitTop, limitBottom));
    // The scroll is converted from screen pixels to the 1024 × 768 design space; for example, a
    // scroll of -512 on a 2048-wide screen puts the map at x = -256.
    mapButton.x = static_cast<float>(scrollX) / GlobalMapWidth() * 1024.0f;
    mapButton.y = static_cast<float>(scrollY) / GlobalMapHeight() * 768.0f;
}

bool CUI_GlobalMap::MouseToMap(int32_t mx, int32_t my, int32_t& outX, int32_t& outY) const {
    // Outside the view, the outputs are left unchanged. Inside it, they are the mouse minus the
    // map's truncated origin, which is a zoomed map position; HitTestLocation divides by zoom.
    if (mx < viewLeft || mx >= viewRight || my < viewTop || my >= viewBottom) return false;
    const int32_t mapX = -static_cast<int32_t>(-mapButton.x);
    const int32_t mapY = -static_cast<int32_t>(-mapButton.y);
    outX = mx - mapX;
    outY = my - mapY;
    return true;
}

int32_t CUI_GlobalMap::HitTestLocation() const {
    if (!mouseOnMap) return -1;
    const float px = static_cast<float>(mouseMapX) / zoom, py = static_cast<float>(mouseMapY) / zoom;
    // The half size of a location's square is truncated; for example, a markerScale of 1.5 gives
    // 25.5, which becomes 25. The first shown location in list order whose square holds the point
    // wins.
    const float h = static_cast<float>(static_cast<int32_t>(17.0f * markerScale));
    for (size_t i = 0; i < locations.size(); ++i) {
        const SMapLocation& l = locations[i];
        if (l.shown == 0) continue;
        if (px >= l.x - h && px < l.x + h && py >= l.y - h && py < l.y + h) return static_cast<int32_t>(i);
    }
    return -1;
}

void CUI_GlobalMap::Update() {
    const bool entered = TakeGameStateChanged();
    leftMap = false;
    ReleaseCursor();
    // The arrival question was answered Yes.
    if (arrivalAsked && !g_MessageBox.IsVisible() && g_MessageBox.result != kAnswerNone) {
        arrivalAsked = false;
        const int answer = g_MessageBox.result;
        g_MessageBox.result = kAnswerNone;
        if (answer == kAnswerYes) {
            EnterLocationByIndex(destination);
            partySceneLocation = destination;
            return;
        }
    }
    // The limits are recomputed before placing, so each frame clamps the scroll for the current
    // zoom and screen size.
    ComputeScrollLimits();
    PlaceMapButton();

    int32_t mx = 0, my = 0;
    GetMouseScreenPos(mx, my);
    mouseOnMap = MouseToMap(mx, my, mouseMapX, mouseMapY);
    frameButton.Update(0.0f);
    leaveButton.Update(0.0f);
    mapButton.Update(0.0f);
    scrollBar.Update();

    // The drag adds the mouse's move since the last frame. It starts when the right button goes
    // down inside the view, and it ends when that button is released anywhere. The new scroll is
    // clamped on the next frame.
    if (dragging) {
        scrollX += mx - dragLastX;
        scrollY += my - dragLastY;
        dragLastX = mx;
        dragLastY = my;
    }
    const bool inView = mx >= viewLeft && mx < viewRight && my >= viewTop && my < viewBottom;
    if (g_MouseWentDown[1] && inView) {
        dragging = true;
        dragLastX = mx;
        dragLastY = my;
    }
    if (g_MouseReleased[1]) dragging = false;

    // Releasing either key presses the leave button as a click would, and both keys are cleared so
    // the release is seen only once.
    if (g_KeyState[kMapKeyEscape] == KEY_RELEASED || g_KeyState[kMapKeySix] == KEY_RELEASED) {
        g_KeyState[kMapKeyEscape] = 0;
        g_KeyState[kMapKeySix] = 0;
        leaveButton.pressHoldTime = kButtonHoldTime;
        leaveButton.SetState(kButtonPressed);
    }
    // The press is acknowledged even while a message box or note window blocks leaving. Once the
    // state has been left, the current location's resolved scene is entered unless it is the scene
    // already shown, or the current scene is the red planet.
    if (leaveButton.state == kButtonPressed) {
        leaveButton.Acknowledge();
        if (!g_MessageBox.IsVisible() && !GlobalMapNoteWindowVisible()) {
            Leave();
            if (currentLocation >= 0 && size_t(currentLocation) < locations.size()) {
                const std::wstring scene = ResolveScene(locations[size_t(currentLocation)].scene);
                if (!plat::EqualsNoCase(scene, g_CurrentSceneName) &&
                    !plat::EqualsNoCase(g_CurrentSceneName, L"red planet")) {
                    leftMap = true;
                    GlobalMapEnterScene(scene);
                }
            }
            return;
        }
    }

    hoveredLocation = HitTestLocation();
    // The hover sound plays when the hovered location changes to another location, so leaving a
    // marker and coming back plays it again.
    if (hoveredLocation != -1 && hoveredLocation != hoverSoundLocation)
        g_Audio.PlaySampleUnpositioned(kSoundMenuSelect, false);
    hoverSoundLocation = hoveredLocation;
    if (inView && hoveredLocation == -1 && dragging) GlobalMapSetCursor(kMapCursorHand);
    if (inView && hoveredLocation != -1 && !dragging) GlobalMapSetCursor(kMapCursorFinger);

    // After a state change, the current location is the first one whose resolved scene is the
    // current scene; only then are the party location and the view set too. With no match it falls
    // back to 0, or to -1 when there are no locations.
    if (entered) {
        currentLocation = 0;
        for (size_t i = 0; i < locations.size(); ++i) {
            if (!plat::EqualsNoCase(ResolveScene(locations[i].scene), g_CurrentSceneName)) continue;
            currentLocation = static_cast<int32_t>(i);
            partySceneLocation = currentLocation;
            CenterOnScene(g_CurrentSceneName);
            break;
        }
        if (locations.empty()) currentLocation = -1;
    }

    if (g_MouseWentDown[0] && mouseOnMap && hoveredLocation != -1 && travelPermitted && !travelling &&
        !g_MessageBox.IsVisible() && !GlobalMapNoteWindowVisible())
        StartClickTravel();

    // A target of a list read again since (new game) is gone.
    if (scriptedTarget >= static_cast<int32_t>(locations.size())) scriptedTarget = -1;
    // A scripted journey starts from the current location's node, or from -1 without one. It skips
    // the entry check and the time skip that a click's journey has. When no route is found, the
    // target is dropped.
    if (scriptedTarget != -1 && !travelling) {
        std::vector<uint16_t> route;
        const int32_t from = currentLocation >= 0 && size_t(currentLocation) < locations.size()
                                 ? locations[size_t(currentLocation)].node
                                 : -1;
        if (FindRoute(from, locations[size_t(scriptedTarget)].node, route)) {
            BuildTravelCurve(route, false);
            destination = scriptedTarget;
            startLocation = currentLocation;
            StartTravelMotion(kMapTravelSpeed);
            travelling = true;
        } else {
            scriptedTarget = -1;
        }
    }

    // Unlike the leave button, the close corner acts even while a message box or note window is
    // open.
    if (mx >= closeLeft && mx < closeRight && my >= closeTop && my < closeBottom) {
        GlobalMapSetCursor(kMapCursorFinger);
        if (g_MouseWentDown[0]) {
            Leave();
            if (currentLocation >= 0 && size_t(currentLocation) < locations.size()) {
                // The close corner enters the location's own scene: scene changes do not apply here.
                const std::wstring& scene = locations[size_t(currentLocation)].scene;
                if (!plat::EqualsNoCase(scene, g_CurrentSceneName)) {
                    leftMap = true;
                    GlobalMapEnterScene(scene);
                }
            }
        }
    }
}

// When the party's scene location has a route to the target, the running trigger's exit must fit
// that route first. A location that refuses entry opens its dialog, if it has one, and nothing
// else happens. The route from the current location is then built and checked again; if it fails
// that second check, the click does nothing. If that route is missing, or the first check failed,
// an OK message box is shown instead. For example, a successful journey whose curve is 300 long
// skips 15 units of game time.
void CUI_GlobalMap::StartClickTravel() {
    const SMapLocation& target = locations[size_t(hoveredLocation)];
    bool ok = true;
    std::vector<uint16_t> route;
    if (partySceneLocation >= 0 && size_t(partySceneLocation) < locations.size() &&
        FindRoute(locations[size_t(partySceneLocation)].node, target.node, route)) {
        BuildTravelCurve(route, false);
        ok = RouteFitsExitTrigger(g_Triggers.runningTrigger);
    }
    std::wstring dialog;
    if (!CanEnter(target.name, dialog)) {
        if (!dialog.empty()) g_Dialogs.OpenDialog(dialog, 0);
        return;
    }
    const int32_t from = currentLocation >= 0 && size_t(currentLocation) < locations.size()
                             ? locations[size_t(currentLocation)].node
                             : -1;
    if (ok && FindRoute(from, target.node, route)) {
        BuildTravelCurve(route, false);
        if (!RouteFitsExitTrigger(g_Triggers.runningTrigger)) return;
        destination = hoveredLocation;
        startLocation = currentLocation;
        const int32_t length = GlobalMapTrunc(CurveLength(curve));
        StartTravelMotion(kMapTravelSpeed);
        travelling = true;
        g_GameTime.SkipTime(static_cast<float>(length) * kMapTimePerLength);
        return;
    }
    g_MessageBox.Open(GameText(61), GameText(60), kModeOk);
    g_MessageBox.CenterOnScreen();
    g_MessageBox.Show(true);
}

// Starts at the first curve point with no progress into its segment.
void CUI_GlobalMap::StartTravelMotion(float newSpeed) {
    curveIndex = 0;
    curveT = 0.0f;
    speed = newSpeed;
}

// Only the first location whose resolved scene matches is used; with no match the scroll is left
// as it is. The view's centre minus the location's zoomed position is converted from design units
// to pixels. For example, a view 742 wide gives halfW 371, so a location at x 500, at zoom 1 on a
// 1024-wide screen, gives a scrollX of -129 before clamping.
void CUI_GlobalMap::CenterOnScene(const std::wstring& scene) {
    for (const SMapLocation& l : locations) {
        if (!plat::EqualsNoCase(ResolveScene(l.scene), scene)) continue;
        const int32_t halfW = (viewRight - viewLeft) / 2, halfH = (viewBottom - viewTop) / 2;
        scrollX =
            GlobalMapTrunc((static_cast<float>(halfW) - l.x * zoom) * (1.0f / 1024.0f) * GlobalMapWidth());
        scrollY =
            GlobalMapTrunc((static_cast<float>(halfH) - l.y * zoom) * (1.0f / 768.0f) * GlobalMapHeight());
        PlaceMapButton();
        return;
    }
}

// ---- leaving and entering ----------------------------------------------------------------------------

void CUI_GlobalMap::Leave() {
    // The change flag is taken at once, as Update does at its start.
    travelPermitted = false;
    SetGameState(GetReturnState());
    TakeGameStateChanged();
}

void CUI_GlobalMap::EnterLocation(const std::wstring& scene) {
    leftMap = true;
    GlobalMapEnterScene(ResolveScene(scene));
}

// The map is left even when the index is out of range. The scene is entered only when it resolves
// to a scene other than the current one.
void CUI_GlobalMap::EnterLocationByIndex(int32_t index) {
    leftMap = true;
    Leave();
    if (index < 0 || size_t(index) >= locations.size()) return;
    const std::wstring& scene = locations[size_t(index)].scene;
    if (!plat::EqualsNoCase(ResolveScene(scene), g_CurrentSceneName)) EnterLocation(scene);
}

// Only the first shown location with that name, compared without case, is used; hidden or unknown
// names change nothing. Update then starts the journey the next time the map runs.
void CUI_GlobalMap::TravelToLocation(const std::wstring& name) {
    for (size_t i = 0; i < locations.size(); ++i) {
        if (locations[i].shown == 0 || !plat::EqualsNoCase(locations[i].name, name)) continue;
        scriptedTarget = static_cast<int32_t>(i);
        SetReturnState(GetGameState());
        SetGameState(GS_WORLD_MAP);
        travelPermitted = false;
        return;
    }
}

bool CUI_GlobalMap::StartEncounter(int32_t /*pathIndex*/, int32_t /*encounterIndex*/) {
    // Chance encounters start no battle.
    return false;
}

// ---- travel ------------------------------------------------------------------------------------------

void CUI_GlobalMap::UpdateTravel() {
    // The marker turns 50 degrees per unit of frame time, and its angle stays within [-1, 359). It
    // is drawn every frame, travelling or not.
    markerAngle += g_FrameTime * 50.0f;
    while (markerAngle >= 359.0f)
        markerAngle -= 360.0f;
    DrawPartyMarker();

    if (curveIndex < 0) {
        travelling = false;
        return;
    }
    const int32_t count = static_cast<int32_t>(curve.size());
    // The end is reached at the last point, which an empty curve reaches at once. Without any
    // movement during the journey, only curveIndex is reset, and the check above ends travel on
    // the next frame. Otherwise the last path's triggers are armed. A scripted journey enters its
    // destination directly; a clicked one asks the Yes/No question that Update answers. Either way
    // the destination becomes the current location before the answer.
    if (curveIndex >= count - 1) {
        curveIndex = -1;
        if (!markerMoved) return;
        const int32_t lastPath = curveInfo.empty() ? -1 : static_cast<int32_t>(curveInfo.back().path);
        if (lastPath >= 0 && size_t(lastPath) < paths.size()) {
            arrivalTriggers[0] = paths[size_t(lastPath)].triggerA;
            arrivalTriggers[1] = paths[size_t(lastPath)].triggerB;
        }
        markerMoved = false;
        travelling = false;
        markerX = kMapNoMarker;
        if (scriptedTarget != -1) {
            currentLocation = destination;
            scriptedTarget = -1;
            EnterLocationByIndex(destination);
            return;
        }
        const std::wstring name = destination >= 0 && size_t(destination) < locations.size()
                                      ? TranslatePersonName(locations[size_t(destination)].name)
                                      : std::wstring(L"location");
        g_MessageBox.Open(plat::Format(GameText(62), name), GameText(60), kModeYesNo);
        g_MessageBox.CenterOnScreen();
        g_MessageBox.Show(true);
        g_MessageBox.result = kAnswerNone;
        arrivalAsked = true;
        currentLocation = destination;
        return;
    }
    const size_t i = size_t(curveIndex);
    // An encounter is offered only at the start of a segment and never on a scripted journey.
    if (curveInfo[i].encounter != -1.0f && curveT == 0.0f && scriptedTarget == -1)
        StartEncounter(static_cast<int32_t>(curveInfo[i].path), static_cast<int32_t>(curveInfo[i].encounter));
    markerMoved = true;
    // A segment of no length is passed in one frame.
    curveT += curve[i].z > 0.0f && speed > 0.0f ? g_FrameTime / (curve[i].z / speed) : 2.0f;
    // Crossing 1 moves on to the next segment without moving the marker this frame.
    if (curveT > 1.0f) {
        curveT = 0.0f;
        ++curveIndex;
        return;
    }
    const size_t last = curve.size() - 1;
    // At the curve's ends, the first and last points stand in for the missing neighbours.
    const SVec3 p = CatmullRomPoint(curve[i == 0 ? 0 : i - 1], curve[i], curve[i + 1],
                                    curve[std::min(i + 2, last)], curveT);
    markerX = GlobalMapTrunc(p.x * zoom);
    markerY = GlobalMapTrunc(p.y * zoom);
}

// ---- drawing -----------------------------------------------------------------------------------------

void CUI_GlobalMap::DrawPartyMarker() {
    int32_t x = 0, y = 0;
    float angle = 0.0f;
    if (markerX != kMapNoMarker) {
        x = markerX, y = markerY;
        angle = markerAngle;
    } else if (currentLocation >= 0 && size_t(currentLocation) < locations.size()) {
        x = GlobalMapTrunc(locations[size_t(currentLocation)].x * zoom);
        y = GlobalMapTrunc(locations[size_t(currentLocation)].y * zoom);
    } else {
        return;
    }
    // A zoomed map position plus the map origin, both in design units, is scaled to screen pixels.
    const float px = static_cast<float>(
        GlobalMapTrunc((static_cast<float>(x) + mapButton.x) / 1024.0f * GlobalMapWidth()));
    const float py = static_cast<float>(
        GlobalMapTrunc((static_cast<float>(y) + mapButton.y) / 768.0f * GlobalMapHeight()));
    DrawSpriteFrame(0, kSheetCityIcons, px, py, 0, angle);
}

void CUI_GlobalMap::DrawPaths() {
    const float w = GlobalMapWidth(), h = GlobalMapHeight();
    const int32_t count = static_cast<int32_t>(locations.size());
    for (const SMapPath& path : paths) {
        // A path is drawn only when both of its locations exist and are shown.
        if (path.from < 0 || path.to < 0 || path.from >= count || path.to >= count) continue;
        if (locations[size_t(path.from)].shown == 0 || locations[size_t(path.to)].shown == 0) continue;
        std::vector<SVec3> pixels;
        pixels.reserve(path.points.size());
        for (const SVec3& p : path.points)
            pixels.emplace_back((p.x * zoom + mapButton.x) / 1024.0f * w,
                                (p.y * zoom + mapButton.y) / 768.0f * h, 0.0f);
        for (size_t s = 0; s + 1 < pixels.size(); ++s) {
            const size_t last = pixels.size() - 1;
            const SVec3& p0 = pixels[s == 0 ? 0 : s - 1];
            const SVec3& p3 = pixels[std::min(s + 2, last)];
            SVec3 previous = pixels[s];
            // The 1.09 bound lets the accumulated float t still reach about 1.0, giving 11 samples
            // per segment; the first sample lies on pixels[s], so its chord has no length.
            for (float t = 0.0f; t <= 1.09f; t += 0.1f) {
                const SVec3 p = CatmullRomPoint(p0, pixels[s], pixels[s + 1], p3, t);
                // A soft road: the chord nine times shifted by a pixel, then once unshifted.
                for (int dx = -1; dx <= 1; ++dx)
                    for (int dy = -1; dy <= 1; ++dy)
                        DrawLine2D(previous.x + float(dx), previous.y + float(dy), p.x + float(dx),
                                   p.y + float(dy), kMapPathColor);
                DrawLine2D(previous.x, previous.y, p.x, p.y, kMapPathColor);
                previous = p;
            }
        }
    }
}

void CUI_GlobalMap::DrawLocations() {
    const float w = GlobalMapWidth(), h = GlobalMapHeight();
    const float mapX = static_cast<float>(static_cast<int32_t>(mapButton.x));
    const float mapY = static_cast<float>(static_cast<int32_t>(mapButton.y));
    for (size_t i = 0; i < locations.size(); ++i) {
        const SMapLocation& l = locations[i];
        if (l.shown == 0) continue;
        const float px = (static_cast<float>(GlobalMapTrunc(l.x * zoom)) + mapX) / 1024.0f * w;
        const float py = (static_cast<float>(GlobalMapTrunc(l.y * zoom)) + mapY) / 768.0f * h;
        // Location icons use frame kind + 1, next to the party marker's frame 0, and variant 2
        // marks the hovered one.
        DrawSpriteFrame(l.kind + 1, kSheetCityIcons, px, py,
                        static_cast<int32_t>(i) == hoveredLocation ? 2 : 0, 0.0f);
    }
}

void CUI_GlobalMap::Render() {
    if (!g_pDevice) return;
    BeginUIPictures(mapMaterial);
    const int savedResolution = g_TextureResolution;
    // The map is drawn at resolution 3 when the setting is 2, and the setting is restored right
    // after.
    if (g_TextureResolution == 2) g_TextureResolution = 3;
    const SGfxRect& mapLook = mapButton.rects[kButtonIdle];
    mapButton.RenderInRect(UITexture(mapMaterial), mapButton.x, mapButton.y,
                           mapButton.x + (mapLook.width + 1.0f) * zoom,
                           mapButton.y + (mapLook.height + 1.0f) * zoom, 0xFFFFFFFFu);
    g_TextureResolution = savedResolution;
    DrawPaths();
    DrawLocations();
    // Travel advances and the marker is drawn only here, over the locations and under the frame.
    UpdateTravel();
    BeginUIPictures(frameMaterial);
    const auto frameTexture = UITexture(frameMaterial);
    for (CUI_Button* b : {&frameButton, &leaveButton, &thumbButton, &upButton, &downButton})
        b->Render(frameTexture, 0xFFFFFFFFu);
    if (hoveredLocation >= 0 && size_t(hoveredLocation) < locations.size() && !travelling &&
        !GlobalMapNoteWindowVisible()) {
        const std::wstring name = TranslatePersonName(locations[size_t(hoveredLocation)].name);
        // The name texture is remade only when the hovered name changes.
        if (name != hoveredName) {
            hoveredName = name;
            nameTexture.CreateTextureFor2DText(name, g_hFont20.get(), 0x0DD8, 0xF000);
        }
        nameTexture.Draw2D(795.0f, 200.0f, kTextAtTopLeft, 0xFFFFFFFFu);
        SetTooltipFormatted(name);
    }
    EndUIPictures();
}

// ---- notes -------------------------------------------------------------------------------------------

void CUI_GlobalMap::ApplyNoteAnswer(int result, const std::wstring& text) {
    // Saving with no valid edited note appends a new note at the stored ground point in the
    // current scene and edits that one. Deleting clears the edited index. Any other result leaves
    // the notes unchanged.
    if (result == kNoteSave) {
        if (editedNote < 0 || size_t(editedNote) >= notes.size()) {
            notes.push_back(SMapNote{newNoteX, newNoteY, newNoteZ, g_CurrentSceneName, std::wstring()});
            editedNote = static_cast<int32_t>(notes.size()) - 1;
        }
        notes[size_t(editedNote)].text = text;
    } else if (result == kNoteDelete) {
        if (editedNote >= 0 && size_t(editedNote) < notes.size()) notes.erase(notes.begin() + editedNote);
        editedNote = -1;
    }
}

void CUI_GlobalMap::UpdateNoteMarkers() {
    const SMapNoteWindowLink& window = g_MapNoteWindow;
    const int result = window.result ? window.result() : -1;
    // With no answer pending, or no result function, the current scene's notes are projected to
    // screen and drawn. Each has a 20 × 20 hit square, and the last note under the mouse becomes
    // the hovered one.
    if (result == -1) {
        plat::gfx::Viewport deviceViewport;
        if (g_pDevice) g_pDevice->GetViewport(deviceViewport);
        const SViewport viewport{deviceViewport.x,      deviceViewport.y,    deviceViewport.width,
                                 deviceViewport.height, deviceViewport.minZ, deviceViewport.maxZ};
        hoveredNote = -1;
        for (size_t i = 0; i < notes.size(); ++i) {
            const SMapNote& n = notes[i];
            if (n.scene != g_CurrentSceneName) continue;
            const SVec3 p = Project(SVec3(n.x, n.y, n.z), viewport, g_matProj, g_matView, MatrixIdentity());
            const float px = static_cast<float>(GlobalMapTrunc(p.x));
            const float py = static_cast<float>(GlobalMapTrunc(p.y));
            const float mx = static_cast<float>(g_MouseX), my = static_cast<float>(g_MouseY);
            const bool under = mx >= px - 10.0f && mx < px + 10.0f && my >= py - 10.0f && my < py + 10.0f;
            if (under) {
                GlobalMapSetCursor(kMapCursorFinger);
                hoveredNote = static_cast<int32_t>(i);
                SetTooltip(L"{:b}" + n.text, 0);
            }
            DrawSpriteFrame(kNoteFrame, kSheetCityIcons, px, py, under ? 2 : 0, 0.0f);
        }
        // While the window is open, the edited note stays the one it was opened on.
        if (!GlobalMapNoteWindowVisible()) editedNote = hoveredNote;
        const bool windowUnderMouse = window.underMouse && window.underMouse();
        const bool barUnderMouse = window.barUnderMouse && window.barUnderMouse();
        // A left release outside the note window and the local-map bar, and within two pixels past
        // the screen, opens the window. It shows the hovered note's text, or is empty for a new
        // note at the ground point recorded here.
        if (g_MouseReleased[0] && !windowUnderMouse && g_MouseX <= g_ScreenWidth + 2 &&
            g_MouseY <= g_ScreenHeight + 2 && !barUnderMouse && window.open) {
            const SVec3& ground = g_PlayerControl.groundPick;
            newNoteX = ground.x, newNoteY = ground.y, newNoteZ = ground.z;
            window.open(hoveredNote >= 0 ? notes[size_t(hoveredNote)].text : std::wstring());
        }
        return;
    }
    // The answer is applied, then the window is hidden and its result cleared, so it is applied
    // only once.
    ApplyNoteAnswer(result, window.text ? window.text() : std::wstring());
    if (window.hide) window.hide();
    if (window.clearResult) window.clearResult();
}
