// The per-frame passes over the current scene: updating emitters, persons and animated objects, standing
// persons on the ground, rebuilding the near objects' matrices, distances, levels of detail and
// visibility, finding the object under the mouse, building the draw order, and drawing the scene (sky,
// terrain, objects by their sectors' draw trees, billboard trees, effects and shadows).
//
// The terrain keeps its sector lists sorted, visible first and then by distance to the camera. Only the
// first g_NearSectorCount of them get full object work, the first g_DetailSectorCount distances and
// levels of detail, and the band from g_DetailSectorCount up to g_BillboardSectorEnd billboard trees.
// Every pass cuts those counts to the sectors the terrain has.
#pragma once

#include "engine/core/Math.h"
#include "game/world/SceneSettings.h" // the three sector counts

#include <cstddef>
#include <cstdint>

class CGameObj;
namespace plat::mesh {
class Mesh;
}
class CPerson;
class CSectorObjects;
struct SSceneSlot;

// The sky's turn angle in degrees, 0..360.
extern float g_SkyAngle;
// Developer switches: persons neither updated nor animated; scene objects not drawn.
extern bool g_FreezePersons;
extern bool g_DrawSceneObjects;

// What the passes call in modules of their own (the persons, the scene effects, the HUD), which start-up
// installs. Each hook left empty does nothing (draws nothing, answers "no"), so a test runs the passes
// without those modules.
struct SScenePassHooks {
    // Persons: whether one is alive (hit points above 0; none: every person is), its animation step, and
    // its shadow texture and shadow mesh.
    bool (*personAlive)(const CPerson& person) = nullptr;
    void (*animatePerson)(CPerson& person) = nullptr;
    void (*renderPersonShadowTexture)(CPerson& person) = nullptr;
    void (*renderPersonShadowMesh)(CPerson& person) = nullptr;
    // The billboard-tree batch of one sector: its per-frame update and its drawing.
    void (*updateTreeBatch)(CSectorObjects& sector) = nullptr;
    void (*drawTreeBatch)(CSectorObjects& sector) = nullptr;
    // After the objects: leaf cards and weapon trails (normal pass only), the running effects, missiles,
    // the weather's two emitters (unless in the map view) and the sprite particles.
    void (*drawSceneEffects)(bool normalPass, bool weatherEmitters) = nullptr;
    // The interface: the mouse over the HUD.
    bool (*mouseOverHud)() = nullptr;
};
extern SScenePassHooks g_ScenePassHooks;

// The sorted-sector ranges of this frame, cut to the terrain's sectors.
struct SSectorRanges {
    int32_t nearCount = 0;   // full object work and drawing
    int32_t detailCount = 0; // distances, levels of detail, shadow meshes; billboard band start
    int32_t billboardEnd = 0;
};
SSectorRanges CurrentSectorRanges();

// ---- the passes, in the order the world frame calls them ----------------------------------------------

void UpdateSceneObjects();
void PlacePersonsOnTerrain();
void UpdateSectorObjectMatrices();
void UpdateObjectDistances();
void ShowPersonsInBattle();
void AnimatePersons();
void UpdateHoverObject();
void BuildSectorDrawOrder();
void RenderPersonShadowTextures();
// The whole scene into the current target; the water passes call it with g_RenderPass 1 or 2.
void RenderScenePass();

// ---- also used -------------------------------------------------------------------------------------

// Pick modes.
enum : int32_t {
    kPickWorld = 0,    // items and persons around the camera
    kPickWithId = 1,   // any object with an object id
    kPickBattle = 2,   // the scene's persons
    kPickScripted = 3, // objects with a trigger
};
// The object under the mouse, or none.
CGameObj* PickSceneObject(int32_t mode);
// Sets the point's height from the current terrain (unchanged off the terrain).
void GetTerrainHeight(SVec3& point);
void DrawAnimatedObjects();
void DrawSky(SSceneSlot& slot);
// Every loaded level-of-detail mesh of the objects whose model overrides its effect takes that effect.
void ApplyModelEffectOverrides();
// Debug drawing: each vertex normal of the mesh as a green line of the given length from its vertex,
// in the mesh's own coordinates. Returns how many were drawn (0 for a mesh without normals).
size_t DrawMeshNormals(const plat::mesh::Mesh& mesh, float length = 1.0f);
