/*
 * Builds and draws the local map's markers for one frame. CurrentLocalMapView takes a snapshot of
 * the device viewport, the renderer's view and projection matrices and the mouse.
 * CollectLocalMapMarkers projects the hero, the scene's persons and the flagged active triggers
 * through that view. It returns a list of sprite frames together with the cursor and tooltip the
 * mouse asks for. RenderLocalMapMarkers applies the cursor and tooltip, draws each marker and then
 * hands over to the world map's note handling.
 */
#include "game/ui/UI_LocalMap.h"

#include "engine/core/ControlCore.h"
#include "engine/core/Tooltip.h"
#include "engine/effects/SpriteSheets.h"
#include "engine/gfx/Renderer.h"
#include "game/core/GameShell.h"
#include "game/core/GameState.h"
#include "game/persons/Person.h"
#include "game/persons/TraderStock.h"
#include "game/story/Triggers.h"
#include "game/ui/UI_GlobalMap.h"
#include "game/world/PersonLookup.h"
#include "game/world/Scene.h"

// Read on every collection: 0 skips persons who do not trade, and any other value shows them too.
int g_bMarkAllOnLocalMap = 0;

namespace {
constexpr float kLocalMapDegreesPerRadian = 57.29578f;
// The hover square of a person marker: the point +- this many pixels.
constexpr int kLocalMapHoverHalf = 10;

// Uses an identity world matrix, so p must already be in world space. Callers use only the
// projected x and y.
SVec3 LocalMapProject(const SLocalMapView& view, const SVec3& p) {
    return Project(p, view.viewport, view.projection, view.view, MatrixIdentity());
}
} // namespace

SLocalMapFrame CollectLocalMapMarkers(const SLocalMapView& view) {
    SLocalMapFrame out;
    if (const CPerson* hero = GetPlayerCharacter()) {
        const SVec3 s = LocalMapProject(view, hero->transform.position);
        // The yaw is in radians. It becomes degrees and is turned around 180, so yaw 0 draws at
        // 180 degrees and a yaw of about 1.5708 draws at 180 - 90 = 90.
        out.markers.push_back({kMapMarkerHero, static_cast<int>(s.x), static_cast<int>(s.y), kMapMarkerPlain,
                               180.0f - hero->transform.yaw * kLocalMapDegreesPerRadian});
    }
    for (const CPerson* p : g_ScenePersons) {
        // Being in the scene's list is being present in the scene.
        if (!p || p->IsPartyMember() || p->templateIndex == kMapUnmarkedTemplate) continue;
        const bool trader = p->trader.trades;
        if (g_bMarkAllOnLocalMap == 0 && !trader) continue;
        const SVec3 s = LocalMapProject(view, p->transform.position);
        const int px = static_cast<int>(s.x), py = static_cast<int>(s.y);
        // The marker keeps the truncated pixel, while the hover test below compares against the
        // untruncated projection.
        SLocalMapMarker m{trader ? kMapMarkerTrader : kMapMarkerPerson, px, py, kMapMarkerPlain, 0.0f};
        // The hover square: left and top inclusive, right and bottom exclusive (in float pixels, as
        // projected).
        if (float(view.mouseX) >= s.x - kLocalMapHoverHalf && float(view.mouseX) < s.x + kLocalMapHoverHalf &&
            float(view.mouseY) >= s.y - kLocalMapHoverHalf && float(view.mouseY) < s.y + kLocalMapHoverHalf) {
            out.fingerCursor = true;
            out.hasTooltip = true;
            out.tooltip = TradeInfoText(p->trader, p->GetName());
            // Every person under the mouse gets the hover mode, but only the last one in list
            // order leaves its tooltip.
            m.mode = kMapMarkerHover;
        }
        out.markers.push_back(m);
    }
    for (const STrigger& t : g_Triggers.active.items) {
        // Triggers with a zero flag are skipped. The marker sits at the trigger's point a.
        if (t.flag == 0) continue;
        const SVec3 s = LocalMapProject(view, t.a);
        out.markers.push_back(
            {kMapMarkerTrigger, static_cast<int>(s.x), static_cast<int>(s.y), kMapMarkerPlain, 0.0f});
    }
    return out;
}

SLocalMapView CurrentLocalMapView() {
    SLocalMapView view;
    if (g_pDevice) {
        plat::gfx::Viewport dv;
        // When there is no device or GetViewport fails, the viewport keeps SViewport's defaults.
        // The matrices and mouse are still copied.
        if (Succeeded(g_pDevice->GetViewport(dv))) {
            view.viewport.x = dv.x;
            view.viewport.y = dv.y;
            view.viewport.width = dv.width;
            view.viewport.height = dv.height;
            view.viewport.minZ = dv.minZ;
            view.viewport.maxZ = dv.maxZ;
        }
    }
    view.view = g_matView;
    view.projection = g_matProj;
    view.mouseX = g_MouseX;
    view.mouseY = g_MouseY;
    return view;
}

void RenderLocalMapMarkers() {
    const SLocalMapFrame frame = CollectLocalMapMarkers(CurrentLocalMapView());
    // Cursor and tooltip come from the same collected frame, set before any marker is drawn.
    if (frame.fingerCursor && g_pApplication) g_pApplication->SetCursorType(4);
    if (frame.hasTooltip) SetTooltip(frame.tooltip, 0);
    for (const SLocalMapMarker& m : frame.markers)
        DrawSpriteFrame(m.frame, kSheetCityIcons, static_cast<float>(m.x), static_cast<float>(m.y), m.mode,
                        m.angle);
    // The world map's note work runs after the markers, on every frame the local map draws.
    g_GlobalMap.UpdateNotesIdle();
    g_GlobalMap.UpdateNoteMarkers();
}
