// The actor class: every hero, companion, townsman, trader and monster is one CPerson. It is a scene
// object and carries the rules block (template, statistics, inventory and equipment), the animation set
// with its controller, the AI block, the trader stock, the attached effects and weapon trails, the
// shadow resources and the person record that the persons files and the save game store.
//
// Identity: the object id. Id 0 is the player character, ids 0 to 9 are the heroes ("00.Heroes.bin"),
// persons of scene files have ids of 10 and above, and persons created during play take an id from
// FindFreePersonId (20 and above).
#pragma once

#include "engine/core/Math.h"
#include "engine/core/Mover.h"
#include "engine/effects/EffectInstance.h"
#include "engine/effects/Trail.h"
#include "game/persons/AnimSet.h"
#include "game/persons/PersonAI.h"
#include "game/persons/Rules.h"
#include "game/persons/TraderStock.h"
#include "game/world/GameObj.h"
#include "platform/Binary.h"
#include "platform/Result.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace plat::gfx {
class Texture;
}
namespace plat::mesh {
class Mesh;
}

inline constexpr int32_t kPersonRecordVersion = 36;
inline constexpr int32_t kOldestPersonRecordVersion = 30;
inline constexpr int kSkinTextureCount = 15;
inline constexpr int kPersonEffectCount = 9;
inline constexpr int kOffHandSlot = 8;
// A person outside the party never runs out of ammunition.
inline constexpr int kUnlimitedAmmo = 10000;
// Persons created during play take ids from here on.
inline constexpr int32_t kFirstFreePersonId = 20;

// The attached effect instances, in order.
enum PersonEffect : int {
    kPersonEffectBattleMarker = 0,
    kPersonEffectShield,
    kPersonEffectHead,     // the template's four effects: at the head matrix,
    kPersonEffectWorld,    // the world matrix,
    kPersonEffectOffHand,  // the off-hand matrix
    kPersonEffectMainHand, // and the main-hand matrix
    kPersonEffectOffItem,  // the effects of the two hand items
    kPersonEffectMainItem,
    kPersonEffectBone, // bone-bound, started by nothing
};

// The attachment matrices rebuilt from the bones each frame.
enum PersonAttach : int { kAttachHead = 0, kAttachOffHand, kAttachMainHand };

// The head-look state values.
enum PersonHeadLook : int { kLookSpare = 0, kLookWait, kLookTargetYaw, kLookYaw, kLookTurnSpeed };

class CPerson : public CGameObj, public CPersonRules {
public:
    // Rules block, template index, party slot, appear state, enemy flag, pending experience, level-ups,
    // inventory root and the 13 equipment pointers live in CPersonRules.

    CAnimSet animSet;
    // A reference point of the player's movement control (reset by setting x, y and z to 9999).
    SMover lastPosition;
    std::wstring customName; // shown when not empty; else the template's name
    uint8_t actionFinished = 0;
    int32_t lastActionFrame = 0;
    uint8_t hitsDone[kMoveHits] = {};
    CPerson* actionTarget = nullptr; // not owned
    CItem* actionItem = nullptr;     // not owned
    uint8_t poseRefresh = 255;       // 255 after Allocate: the first pose updates the whole skin
    int32_t sectorIndex = -1;        // the terrain sector whose person list holds the person
    std::shared_ptr<plat::mesh::Mesh> skinnedCopy; // made on first draw, released by Free
    std::unique_ptr<CTrail> trail1;                // main hand; exists after Allocate
    std::unique_ptr<CTrail> trail2;                // off hand; only when the template wields
    std::array<CEffectInstance, kPersonEffectCount> effects;
    int32_t shadowVertices = 0, shadowTriangles = 0;
    int32_t formationRow = -1, formationColumn = -1; // battle formation cell, -1 unplaced
    uint8_t battleMark = 0;
    CPersonAI ai;
    // Set when the route walker reaches a waypoint, cleared when it sets off from it.
    uint8_t arrivedAtWaypoint = 1;
    std::array<SMatrix, 3> attachMatrices{MatrixIdentity(), MatrixIdentity(), MatrixIdentity()};
    int32_t drawnHandItems[2] = {0, 0}; // item types drawn in the off and main hand this frame, -1 none
    std::shared_ptr<plat::gfx::Texture> shadowTexture;
    std::shared_ptr<plat::mesh::Mesh> shadowMesh;
    SVec3 shadowPosition{0.0f, 0.0f, 0.0f}; // where the shadow mesh was built; 10000 after Allocate
    CTraderStock trader;
    SMover initialTransform; // position and heading given at creation
    float provision = 0.0f;  // 0..100
    std::array<int32_t, kSkinTextureCount> skinTextures;
    float headRotation[3] = {};
    float headLook[5] = {};

    CPerson();
    ~CPerson() override;

    // ---- creation, resources, record

    // Sets the template and everything that comes from it (model, script text, animation set, Stand,
    // statistics). Takes no resources. The base object's failure code when the model cannot be set up.
    virtual HRESULT Create(int32_t templateId, float x, float y, float z, float yaw, float objSize);
    // Allocate takes the skin textures, the meshes and the animation sequences from their caches; Free
    // gives back exactly what Allocate took (nothing when the person holds nothing), so the caches'
    // reference counts end as they were. Allocating a person that already holds them takes nothing more.
    void Allocate() override;
    void Free() override;
    bool HoldsResources() const { return holdsResources_; }
    // Re-initialises the person from another template, keeping its record values.
    void ApplyTemplate(int32_t templateId);
    void LoadAnimSet();
    // Writes the animation set back beside the model (SaveModelAnimSet).
    HRESULT SaveAnimSet();
    void SetHeadLookDefaults();

    // The person record (version 36). Reading takes versions 30 to 36 and throws plat::ReadError for a
    // damaged, too old or too new record; the person is then in an undefined state and is discarded by
    // the caller.
    void Store(plat::BinaryWriter& ar);
    void Load(plat::BinaryReader& ar, const std::wstring& scene);
    void Serialize(plat::BinaryWriter& ar);
    void Serialize(plat::BinaryReader& ar);

    // The custom name when it is not empty, else the template's name (empty without a template).
    std::wstring GetName() const;
    const SPersonDef* GetTemplate() const;
    bool IsDying() const { return animSet.IsDying(); }
    bool IsEnemy() const { return enemySide; }
    float GetProvision() const { return provision; }
    void SetProvision(float value);
    // The model path of a template: "..\data\1Persons\" and its model file name without extension.
    static std::wstring TemplateModelPath(int32_t templateId);

    // ---- equipment and inventory

    void ClearEquipSlots();
    void RefreshEquipSlots();
    bool CanEquip(const CItem* item) const;
    bool MeetsSkillRequirement(int32_t itemType) const;
    std::wstring GetEquipBlockText(const CItem* item) const;
    std::wstring GetItemRequirementsText(int32_t itemType) const;
    std::wstring GetRequirementsText(int32_t itemType) const;
    void SetActiveAmmo(CItem* item);
    using CPersonRules::GetAmmoType;
    int32_t GetAmmoCount() const;
    void ConsumeAmmo();
    // The crystals that act in one worn slot (negative: all 13), each with its linked modifier crystal
    // as its attachment.
    void GetSocketedCrystals(int32_t slot, std::vector<CItem*>& out);
    using CPersonRules::GetSocketedCrystals;
    // Hands the person to the inventory window, which rebuilds its equipment pointers.
    void NotifyPartyChanged();

    // ---- item use (PersonItemUse.cpp)

    // One use of the item by this person on the target (none: the person itself): the hit of a weapon,
    // shot or spell, a potion, buff or curse, food, drink or a recipe scroll. The record is the hit's
    // attack record, which the use may halve or scale (the caller sees the change). 1 when the item was
    // used up in one of the counted ways (spells, drinks, food, recipes), else 0. Lowers the item's count
    // but never removes the stack.
    int UseItem(CItem* item, CPerson* target, SAttackInfo& record);
    // UseItem n times with one zero attack record; the sum of the results.
    int UseItemTimes(CItem* item, CPerson* target, int n);
    // UseItem n times with the given record (a missile's hit).
    int UseItemWithRecord(CItem* item, CPerson* target, SAttackInfo& record, int n);
    // Outside battle: stands the person at the camera's eye, facing the camera's target.
    void RestoreStoredPos();

    // ---- person script

    // Merges the trigger function from "Person.script" into the script text (persons without a dialog
    // of their own) and expands the id placeholders.
    void BuildScript();
    static void ExpandScriptIds(std::wstring& text, const CPerson* person);

    // ---- AI program (PersonRoute.cpp) ----

    // Once a frame for a person outside the party: the mode's program and the trigger test.
    void UpdateAI();
    void AIWalk();
    void AIRun();
    void AIFollow();
    void AIFollowRun();
    void AIWait();
    void AIWaitForEnemy();
    void AIGoToRouteStart();
    void AIRoute();
    // One step along the route's curve from waypoint i; true when waypoint i + 1 is reached.
    bool AIMoveAlongRoute(int32_t i, float speed);
    // Releases the person's script thread held by a scripted movement (nothing without a thread).
    void UnblockScript();

    // ==== combat and spell actions (PersonActions.cpp, PersonBattle.cpp) ====

    // Starts an action with the item (usually a catalogue prototype) against the target: the combat move
    // of the item type plays, its sound and cast effects start. A triple or double shot falls back to
    // fewer shots when the ammunition runs short (the item's own type changes). Nothing without an item;
    // without a combat move for the item type the action item is cleared again.
    void BeginAction(CItem* item, CPerson* target);
    // Per frame from the animation step: the hit frames reached since the last call (one per call), each
    // with its miss test, attack record and missile; then the end of the action with its animation,
    // where a multi-shot continues with the next shot.
    void UpdateAction();
    // The catalogue prototype of a weighted random combat move: kind 1 leaves out the plain melee moves,
    // kind 2 the summoning moves, kind 3 takes only those. Prototype 486 (defend) when none is left.
    CItem* PickCombatMove(int32_t kind);
    // Battle entry: pauses the AI, 4 of 10 action points, per-battle counters reset; an enemy also gets
    // full hits and mana.
    void JoinBattleAsEnemy();
    void JoinBattleAsHero();
    // The defend flag: cleared at the start of the person's turn, set by the defend action.
    void ClearTurnFlag() { stats.defending = false; }
    void SetTurnFlag() { stats.defending = true; }
    // Start of a battle turn: lasting effects count down, poison and burning hurt, regeneration heals.
    // `wait` becomes 1.0 when hits changed. True when the person loses the turn (stunned, frozen, ...
    // or dead).
    bool UpdateTurnEffects(float& wait);
    // A bow-like item (category 9) in the off or main hand, or the template's default item there; the
    // person with object id 754 always shoots.
    bool CanShoot() const;
    // The same with a casting item (category 18).
    bool CanCast() const;
    bool IsMeleeOnly() const { return !CanShoot() && !CanCast(); }
    // The Victory animation, when the person fights and its set has one.
    void PlayVictoryAnim();
    // The item type's mana value; 0 for a summoned creature that has risen.
    int32_t ActionRange(const CItem* item) const;
    // (AddActionPoints, SpendActionPoints and ActionPointCost are the rules block's.)

    // ==== update, animation and drawing (PersonUpdate.cpp, PersonDraw.cpp) ====

    // Per frame, in this order: Update, Animate, then the drawing passes. False (the object stays).
    bool Update() override;
    void Animate();
    // Mode 0 solid and 1 blended parts (the scene's draw-list walks), 2 the shadow texture, 3 the second
    // passes. 0 when nothing was drawn.
    HRESULT Render(int32_t mode) override;

protected:
    float SizeFactor() const override { return animSet.sizeFactor; }
    SMatrix Tilt() const override;

public:
    // The inventory's 3D preview: the person at that place and angles (degrees) under the preview's view.
    HRESULT DrawBody(float x, float y, float z, float pitch, float yaw, float roll, int32_t mode);
    // The person seen from the shadow light into its own shadow texture (made on first need, released
    // 40 units from the camera). 0, or the failure; a failure leaves the person without a shadow.
    HRESULT RenderShadowTexture();
    // The shadow texture shown on a mesh that follows the ground under the person (rebuilt when the
    // person moved). 0, or the failure ("Nejde shadow mesh" when the ground gives no mesh).
    HRESULT RenderShadowMesh();
    void DrawBattleMarker();

    void UpdateSectorCell();
    void UpdateAppear();
    void HeadLook();
    // The player's body model follows the body armour worn (the second model for the plate armours).
    void SelectBodyMesh();
    // The person's own copy of the mesh's skinned output; false when it cannot be made (no pose then).
    bool CloneSkinnedMesh(CMesh* mesh);
    void PoseWeapons(int32_t frame, int32_t next, int32_t sequence, float fraction, const CMesh& mesh);
    void UpdateWeaponTrail(CTrail* trail, int32_t itemType, const SMatrix& hand);
    void UpdateWeaponEffects();
    // Mode 1 updates the attached effects, 0 draws them.
    void UpdateEffects(int32_t mode);
    void DressBodyType1(CMesh& body);
    void DressBodyType2(CMesh& body);
    void DrawWeapons(int32_t mode);
    void SaveAttachMatrices();
    void RestoreAttachMatrices();

    // The light's camera and the transforms of the last shadow texture, for the shadow mesh pass.
    SVec3 shadowEye, shadowTarget;
    SMatrix shadowView = MatrixIdentity(), shadowProjection = MatrixIdentity(),
            shadowWorld = MatrixIdentity();
    // Kept by SaveAttachMatrices for the preview draw.
    std::array<SMatrix, 3> savedAttachMatrices{MatrixIdentity(), MatrixIdentity(), MatrixIdentity()};
    SMatrix savedWorldMatrix = MatrixIdentity();

private:
    void PoseSkin(int32_t frame, int32_t next, int32_t sequence, float fraction);
    // The effect a held item shows in the hand (its battle form while a battle runs), 0 none.
    int32_t HandEffectOf(int32_t itemType) const;
    // Where a held item's hand effect sits: the item's model matrix with its grip offset, in the hand.
    SMatrix HandItemEffectMatrix(int hand) const;

public:
    // ==== end of update, animation and drawing ====

private:
    // The AI home position before the AI block, and the route start after it (both directions).
    void AfterRecord(bool afterAi);

    bool holdsResources_ = false;
    // The sequence-cache slots Allocate took, released by Free even when the set was reloaded since.
    std::array<int32_t, kAnimTypeCount> heldAnimSlots_{};
};

// 0 normally, 1 while a save game is read, 2 while one is written. The save game sets it.
extern int32_t g_SaveLoadMode;
// Persons holding their resources.
extern int32_t g_AllocatedPersons;
// The inventory window's "take this hero" (it then rebuilds the person's equipment pointers); while it
// is not set, the person rebuilds them itself.
extern void (*g_pfnInventorySetHero)(CPerson* person);

// A new person in g_AllPersons, or none. A template without a model falls back to template 0.
CPerson* CreatePerson(int32_t templateId, int32_t objectId, float x, float z, float yaw,
                      const std::wstring& sceneName);
// The shadow texture and mesh of every person alive, wherever it is held, are let go: they live in the
// device's default pool, which a reset refuses to keep. Each person makes its own again on its next draw.
void ReleaseEveryPersonShadow();
// Every person alive, wherever it is held (the list the reset above walks), in no particular order.
const std::vector<CPerson*>& EveryLivePerson();
// The smallest id from 20 on that no person in g_AllPersons holds (21 while the list is empty).
int32_t FindFreePersonId();

// `text` gets `label` used as a format with `needed`, after ", " when it is not empty, when `present`
// is below `needed`.
void AppendRequirement(std::wstring& text, const std::wstring& label, int needed, int present);
// The game text of a profession's name (0..6); its level n's title is n texts above. 0 otherwise.
int32_t ProfessionTextId(int32_t profession);

// Every party member's slot becomes its index in the party list.
void RenumberPartySlots();
// The missile type that hit `hit` (0..4) of an action with the item launches: by the item's weapon class
// a melee blow (critical or not), the active ammunition's missile or the item type's own missile of that
// hit, else the type of no weapon class. -1 for the item types that launch nothing.
int32_t ActionMissileType(const CItem& item, int hit, float critical, int32_t ammoType);
