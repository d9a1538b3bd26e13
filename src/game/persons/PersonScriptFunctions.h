// The operations story scripts use on persons, and the script functions that call them.
//
// Persons are named by object id (0 is the player character); an operation on an id that names no
// person does nothing, and a query answers its documented "absent" value. The scripted movements
// (walk, run, follow, wait, wait for an enemy, trade with a waiting person) hold the person's own script
// thread until the AI ends the movement and releases it.
//
// Where an operation needs a window or a list that plugs in at start-up (the trade and inventory windows,
// the spline list), it goes through a hook below; a hook left empty makes that part of the operation do
// nothing, while the operation's effect on the persons still happens.
#pragma once

#include "engine/core/Math.h"
#include "game/world/SplineList.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CItem;
class CPerson;

// The spline list's lookup by name: fills the control points in order; false when there is no spline of
// that name. The world's spline list (FindSplineListPoints) unless a test puts another in.
extern bool (*g_pfnFindSplinePoints)(const std::wstring& name, std::vector<SSplineControlPoint>& points);
// The inventory window's search for a free cell for the stack in the receiver's backpack: the cell, or -1
// when the backpack has no room.
extern int32_t (*g_pfnFindFreeBackpackCell)(const CPerson& receiver, const CItem& stack);
// Drops a stack that found no room on the ground near the party, without a message.
extern void (*g_pfnDropItemOnGround)(std::unique_ptr<CItem> stack);
// Opens the inventory window in trade mode (1 the hero only sells, 2 only buys, 4 both) between the two
// persons; a waiting person (or none) is released when the trade closes. True when the window is shown.
extern bool (*g_pfnOpenTradeWindow)(CPerson* trader, CPerson* hero, int32_t mode, CPerson* waiting);
namespace PersonOps {

inline constexpr int32_t kTradeSellOnly = 1;
inline constexpr int32_t kTradeBuyOnly = 2;
inline constexpr int32_t kTradeBoth = 4;
// GetPersonsDistance's answer when either person is missing.
inline constexpr int32_t kNoDistance = 1000000;

// ---- player control and camera
// Marks the camera to take the ground height at once, then HeroPlace at (x, z) searching from 1000.
void HeroToPos(float x, float z);
// The player character at (x, ground + 1.6, z), the ground searched from `startHeight` (kept when
// nothing is hit); the camera eye moves there too.
void HeroPlace(float x, float z, float startHeight);
void HeroToTrigger(int32_t triggerId);
void HeroRotateToPerson(int32_t id);

// ---- placing and turning
void PersonToPos(int32_t id, float x, float z);
void PersonToTrigger(int32_t id, int32_t triggerId);
void PersonToInitPos(int32_t id);
void PersonToWP(int32_t id, int32_t n);
void PersonStorePos(int32_t id);
void PersonPlacetoStoredPos(int32_t id);
void PersonRemove(int32_t id);
void PersonRotateto(int32_t id, float x, float z);
void PersonRotatetoPerson(int32_t id, int32_t targetId);
void PersonRotatetoTrigger(int32_t id, int32_t triggerId);

// ---- scripted movement (these hold the person's script until the movement ends)
void PersonGoto(int32_t id, float x, float z, float distance);
void PersonRunto(int32_t id, float x, float z, float distance);
void PersonGotoPerson(int32_t id, int32_t targetId, float distance);
void PersonRuntoPerson(int32_t id, int32_t targetId, float distance);
void PersonGotoTrigger(int32_t id, int32_t triggerId);
void PersonRuntoTrigger(int32_t id, int32_t triggerId);
void PersonGotoStoredPos(int32_t id);
void PersonRuntoStoredPos(int32_t id);
void PersonFollow(int32_t id, int32_t targetId, float distance);
void PersonFollowRun(int32_t id, int32_t targetId, float distance);
void PersonWait(int32_t id, int32_t milliseconds);
void PersonWaitForEnemy(int32_t id, int32_t radius);
void PersonSetMoveTimeOut(int32_t id, float milliseconds);
void PersonRemoveAfterGoto(int32_t id);
void PersonClearRemoveAfterGoto(int32_t id);

// ---- routes
void PersonGoWayPoints(int32_t id, int32_t first, int32_t last, int32_t loop);
void PersonResumeWP(int32_t id);
void PersonCopyWaypoints(int32_t fromId, int32_t toId);
void PersonCopyWayPointsFromSpline(int32_t id, const std::wstring& splineName);
// The spline part of the above: one waypoint per control point, look targets carried forward.
void CopyWaypointsFromSpline(CPerson& person, const std::vector<SSplineControlPoint>& points);

// ---- AI state
void PersonStop(int32_t id);
void PersonPause(int32_t id);
void PersonUnpause(int32_t id);
void PersonSetAnim(int32_t id, int32_t fileAnimation);
void PersonSetAnimFrame(int32_t id, int32_t fileAnimation, int32_t frame);
void PersonEnableTrigger(int32_t id, int32_t on);
void PersonSetTriggerRadius(int32_t id, float radius);
void PersonSetTriggerFunc(int32_t id, const std::wstring& function);
void PersonSetDialog(int32_t id, const std::wstring& dialog);
void PersonEnableFight(int32_t id, int32_t on);

// ---- statistics
void PersonSetHITS(int32_t id, int32_t value);
int32_t PersonGetHITS(int32_t id);
// Hit points (not the mana), -1 for a missing person: story scripts read it that way.
int32_t PersonGetMana(int32_t id);
// Mana (not the hit points), -1 for a missing person.
int32_t PersonGetHealth(int32_t id);
int32_t PersonGetThirdPool(int32_t id);
int32_t PersonGetLevel(int32_t id);
int32_t PersonGetExperience(int32_t id);
// Professions 0 (mage), 1 and 2: raises the person's level of the profession to `level` when it is
// lower, and queues the profession's hint.
void PersonSetProfession(int32_t id, int32_t profession, int32_t level);
int32_t PersonGetProfession(int32_t id, int32_t profession);
int32_t PersonIsDead(int32_t id);
// Leaves the person alive with one hit point.
void PersonKill(int32_t id);
int32_t KillAllInGroup(int32_t id);
int32_t GetLivePersonsCount(int32_t templateIndex);
void PersonSetProvision(int32_t id, float value);

// ---- gold and items
// The amount goes to the player character whatever the id; a positive amount queues the reward hint.
void PersonAddGold(int32_t id, int32_t amount);
int32_t PersonGetGold(int32_t id);
int32_t PersonSetGold(int32_t id, int32_t amount);
int32_t PersonGetItemQuantity(int32_t id, int32_t itemType);
void PersonEquipPerson(int32_t fromId, int32_t toId, int32_t itemType);
void PersonEquipPerson2(int32_t fromId, int32_t toId, int32_t itemType, int32_t count);
void MoveRareItemsToRidado();
// Hands a stack to the receiver: a free backpack cell, else the ground near the party.
void GiveStackTo(CPerson& receiver, std::unique_ptr<CItem> stack);

// ---- trading
// Mode 1 (the hero only sells), 2 (only buys) or 4 (both); true when the window was shown.
bool Trade(int32_t traderId, int32_t heroId, int32_t mode);
// The hero first. The waiting person's script is held until the trade closes. The script function
// always trades both ways; the mode is open to other callers.
void TradeAsync(int32_t heroId, int32_t traderId, int32_t waitingId, int32_t mode = kTradeBoth);

// ---- queries
int32_t GetPersonByName(const std::wstring& name);
int32_t GetPersonsDistance(int32_t id, int32_t otherId);
int32_t IsFemale(int32_t id);

// ---- creation
// A person made from the template with that object id at (x, z), turned by the angle in degrees, of
// that scene; its script gets its ids put in. The script handle of the person, 0 on failure (logged).
int32_t CreateGamePerson(int32_t templateId, int32_t objectId, float x, float z, float angleDegrees,
                         const std::wstring& scene);

} // namespace PersonOps

// The script functions on persons (registered by RegisterScriptHostFunctions).
void ScriptCreateGamePerson(int32_t thread);
void ScriptHeroToTrigger(int32_t thread);
void ScriptHeroToPos(int32_t thread);
void ScriptHeroPause(int32_t thread);
void ScriptHeroUnpause(int32_t thread);
void ScriptHeroRotateToPerson(int32_t thread);
void ScriptHeroTakePerson(int32_t thread);
void ScriptHeroLeavePerson(int32_t thread);
void ScriptPersonCopyWaypoints(int32_t thread);
void ScriptPersonToTrigger(int32_t thread);
void ScriptPersonEnableTrigger(int32_t thread);
void ScriptPersonToPos(int32_t thread);
void ScriptPersonToInitPos(int32_t thread);
void ScriptPersonToWP(int32_t thread);
void ScriptPersonGoto(int32_t thread);
void ScriptPersonGotoTrigger(int32_t thread);
void ScriptPersonRunto(int32_t thread);
void ScriptPersonRuntoTrigger(int32_t thread);
void ScriptPersonGotoPerson(int32_t thread);
void ScriptPersonRuntoPerson(int32_t thread);
void ScriptPersonGoWayPoints(int32_t thread);
void ScriptGetLivePersonsCount(int32_t thread);
void ScriptPersonRemoveAfterGoto(int32_t thread);
void ScriptPersonClearRemoveAfterGoto(int32_t thread);
void ScriptPersonSetMoveTimeOut(int32_t thread);
void ScriptPersonFollow(int32_t thread);
void ScriptPersonFollowRun(int32_t thread);
void ScriptPersonRotatetoPerson(int32_t thread);
void ScriptPersonRotateto(int32_t thread);
void ScriptPersonRotatetoTrigger(int32_t thread);
void ScriptPersonSetAnim(int32_t thread);
void ScriptPersonSetAnimFrame(int32_t thread);
void ScriptPersonSetTriggerRadius(int32_t thread);
void ScriptPersonSetTriggerFunc(int32_t thread);
void ScriptPersonSetDialog(int32_t thread);
void ScriptPersonKill(int32_t thread);
void ScriptPersonStop(int32_t thread);
void ScriptPersonResumeWP(int32_t thread);
void ScriptPersonPause(int32_t thread);
void ScriptPersonUnpause(int32_t thread);
void ScriptPersonRunScript(int32_t thread);
void ScriptPersonWait(int32_t thread);
void ScriptPersonWaitForEnemy(int32_t thread);
void ScriptPersonRemove(int32_t thread);
void ScriptPersonEquipPerson(int32_t thread);
void ScriptPersonAddGold(int32_t thread);
void ScriptPersonGetGold(int32_t thread);
void ScriptPersonSetGold(int32_t thread);
void ScriptPersonSetHITS(int32_t thread);
void ScriptPersonGetHITS(int32_t thread);
void ScriptPersonSetAL(int32_t thread);
void ScriptPersonGetAL(int32_t thread);
void ScriptPersonSetFL(int32_t thread);
void ScriptPersonGetFL(int32_t thread);
void ScriptPersonSetMJ(int32_t thread);
void ScriptPersonGetMJ(int32_t thread);
void ScriptPersonIsDead(int32_t thread);
void ScriptGetHeroIdByIndex(int32_t thread);
void ScriptPersonGetLevel(int32_t thread);
void ScriptPersonGetExperience(int32_t thread);
void ScriptPersonGetMana(int32_t thread);
void ScriptPersonGetHealth(int32_t thread);
void ScriptPersonGetStamina(int32_t thread);
void ScriptGetPCID(int32_t thread);
void ScriptGetPersonByName(int32_t thread);
void ScriptGetPersonsDistance(int32_t thread);
void ScriptPersonStorePos(int32_t thread);
void ScriptPersonGotoStoredPos(int32_t thread);
void ScriptPersonRuntoStoredPos(int32_t thread);
void ScriptPersonPlacetoStoredPos(int32_t thread);
void ScriptMoveRareItemsToRidado(int32_t thread);
void ScriptPersonGetItemQuantity(int32_t thread);
void ScriptPersonEquipPerson2(int32_t thread);
void ScriptPersonCopyWayPointsFromSpline(int32_t thread);
void ScriptPersonEnableFight(int32_t thread);
void ScriptPersonSetProvision(int32_t thread);
void ScriptTradeBuy(int32_t thread);
void ScriptTradeSell(int32_t thread);
void ScriptTrade(int32_t thread);
void ScriptTradeAsync(int32_t thread);
void ScriptIsFemale(int32_t thread);
void ScriptKillAllInGroup(int32_t thread);
