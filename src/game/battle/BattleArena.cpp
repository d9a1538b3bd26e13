// The arena: the world's persons leave the scene for the battle and come back afterwards, and both
// sides are lined up in rows across the middle line z = 0.
#include "engine/core/Utils.h"
#include "engine/effects/EffectList.h"
#include "engine/script/ScriptHost.h"
#include "game/battle/Battle.h"
#include "game/persons/Person.h"
#include "game/persons/Persons.h"
#include "game/ui/UI_FormationMenu.h"
#include "game/world/Camera.h"
#include "game/world/GameObj.h"
#include "game/world/Scene.h"
#include "game/world/SectorObjects.h"
#include "game/world/Terrain.h"

#include <algorithm>
#include <numbers>

namespace {

// The id of the person that always stands in the middle of its side.
constexpr int32_t kArenaMiddlePersonId = 61;
// Set while the enemies are laid out: each row position becomes the person's formation place.
bool g_ArenaRecordFormation = false;

// Takes the world's persons out of the scene for a battle, lines bystanders, heroes and enemies up
// in rows on both sides of the middle line z = 0, and puts the world persons back afterwards.
// PrepareArena saves each scene person and its transform in two parallel lists and empties the
// scene. PlaceArenaPersons and PlaceParticipants then add and arrange the battle persons.
// ReleaseArena removes summoned creatures and clears the scene again, and RestoreArenaPersons
// walks the saved lists by index to bring the world persons back. LayoutRow builds each row, and
// ArenaFaceSide moves it to its side, sets its ground height and turns it across the line.
float ArenaGroundHeight(float x, float z) {
    float h = 0.0f;
    int32_t cx = 0, cz = 0;
    if (g_CurrentTerrain && g_CurrentTerrain->GetHeight(x, z, h, cx, cz)) return h;
    // When there is no terrain, or the terrain reports no height at this point, the height is 0.
    return 0.0f;
}

// Takes every person out of the current terrain's sector lists and empties the placed persons.
void ArenaClearScenePersons() {
    // Only objects of kind kObjPerson leave the sector lists; other objects stay, and null sector
    // lists are skipped.
    if (g_CurrentTerrain)
        for (auto& list : g_CurrentTerrain->sectorLists)
            if (list) std::erase_if(list->objects, [](const CGameObj* o) { return o->kind == kObjPerson; });
    g_ScenePersons.clear();
}

void ArenaApplyObjectLods() {
    // Every object in every sector picks its level of detail again once the arena is arranged.
    if (!g_CurrentTerrain) return;
    for (auto& list : g_CurrentTerrain->sectorLists)
        if (list)
            for (CGameObj* o : list->objects)
                o->SelectLod();
}

// A caster ranks above a non-caster, a shooter above one that neither shoots nor casts.
bool ArenaMoreRanged(const CPerson* a, const CPerson* b) {
    // A caster outranks any non-caster. Otherwise a shooter outranks only a person that neither
    // shoots nor casts, so two persons of the same class give false.
    if (a->CanCast() && !b->CanCast()) return true;
    return a->CanShoot() && !b->CanShoot() && !b->CanCast();
}

} // namespace

// ---- leaving and restoring the world -----------------------------------------------------------------

void CBattle::PrepareArena() {
    // The lists are parallel: savedTransforms[i] belongs to movedPersons[i], and
    // RestoreArenaPersons reads them by the same index.
    savedTransforms.clear();
    movedPersons.clear();
    for (CPerson* p : g_ScenePersons) {
        movedPersons.push_back(p);
        savedTransforms.push_back(p->transform);
    }
    // The scene is emptied only after every transform has been saved.
    ArenaClearScenePersons();
}

void CBattle::PlaceArenaPersons() {
    for (CPerson* p : battlePersons)
        AddObjectToScene(p);
}

void CBattle::ReleaseArena() {
    for (CPerson* p : battlePersons) {
        p->ai.held = 0;
        p->stats.ResetCounters();
    }
    // The hover pointer is dropped before the summoned creatures leave the scene.
    g_HoverObject = nullptr;
    // A creature still dying is in no summoned list, but it goes too.
    RemoveSummonedCreatures();
    summoned.clear();
    ArenaClearScenePersons();
}

bool CBattle::IsRemovedAfterBattle(const CPerson* person) const {
    // With respawn set, nobody stays removed, not even the dead.
    if (respawn) return false;
    return std::find(dead.begin(), dead.end(), person) != dead.end();
}

void CBattle::RestoreArenaPersons() {
    // A lost battle that does not end the game gives every party member full hits back.
    if (result == kBattleDefeat && dontExitAtDead)
        for (CPerson* hero : g_Party)
            hero->stats.hits = hero->stats.maxHits;
    // The loop stops at the shorter of the two parallel lists.
    for (size_t i = 0; i < movedPersons.size() && i < savedTransforms.size(); ++i) {
        CPerson* p = movedPersons[i];
        const SObjectTransform& saved = savedTransforms[i];
        // A removed person is not put back into the scene. If it has returnAfterBattle set, it
        // only gets its old transform back, and any script thread it runs is unloaded and marked
        // -1.
        if (IsRemovedAfterBattle(p)) {
            if (p->ai.returnAfterBattle) p->transform.Assign(saved);
            if (p->ai.scriptThread >= 0) g_ScriptVM.UnloadThread(p->ai.scriptThread);
            p->ai.scriptThread = -1;
            continue;
        }
        p->transform.position = saved.position;
        // The saved position comes back one unit higher, with the saved rotation.
        p->transform.position.y += 1.0f;
        p->transform.pitch = saved.pitch;
        p->transform.yaw = saved.yaw;
        p->transform.roll = saved.roll;
        p->transform.UpdateMatrix();
        if (p->ai.returnAfterBattle && p->stats.hits <= 0) p->stats.hits = p->stats.maxHits;
        // Only persons that fought go idle and move to their home position and rotation if they
        // have one. Waypoints, when present, set waypoint mode instead.
        if (std::find(battlePersons.begin(), battlePersons.end(), p) != battlePersons.end()) {
            p->ai.mode = kAIIdle;
            if (p->ai.homePosSet) {
                p->transform.position = p->ai.homePos;
                p->transform.pitch = p->ai.homeRot.x;
                p->transform.yaw = p->ai.homeRot.y;
                p->transform.roll = p->ai.homeRot.z;
                p->transform.UpdateMatrix();
                if (p->ai.hasPath) p->ai.mode = kAIIdle;
            }
            if (!p->ai.waypoints.empty()) p->ai.mode = kAIWaypoint;
        }
        AddObjectToScene(p);
        p->ai.held = 0;
        p->ai.heightOffsetOn = 0;
        p->battleMark = 0;
    }
    savedTransforms.clear();
    movedPersons.clear();
    respawn = false;
    const size_t before = g_Party.size();
    // Party members with appearState 1 or 2 leave the party, and slots are renumbered only if
    // someone left.
    std::erase_if(g_Party, [](const CPerson* p) { return p->appearState == 1 || p->appearState == 2; });
    if (g_Party.size() != before) RenumberPartySlots();
}

// ---- placing -----------------------------------------------------------------------------------------

void CBattle::PlaceParticipants() {
    SortParticipants(true);
    // arenaSide is the sign ArenaFaceSide multiplies z by: +1 puts the heroes at positive z and
    // the enemies at negative z, and -1 swaps them.
    arenaSide = RandomInt(0, 2) == 0 ? 1.0f : -1.0f;
    LayoutRows(bystanders, kArenaBystanderOffset, false);
    PlaceHeroes(heroes, kArenaSideOffset, false);
    // With attackOnce the heroes are laid out a second time by the enemy rules (melee in front) on
    // their own side, and no formation places are recorded.
    if (attackOnce) {
        PlaceEnemies(heroes, kArenaSideOffset, false);
        PlaceEnemies(enemies, kArenaSideOffset, true);
    } else {
        // While the flag is set, LayoutRow stores each enemy's column and row as its formation
        // place. It is set only around this call.
        g_ArenaRecordFormation = true;
        PlaceEnemies(enemies, kArenaSideOffset, true);
        g_ArenaRecordFormation = false;
    }
    SortParticipants(false);
    for (CPerson* p : battlePersons) {
        p->arrivedAtWaypoint = 0;
        p->RefreshEquipSlots();
        // A person without hits is shown at the first frame of the dead animation; everyone else
        // stands.
        if (p->stats.hits <= 0)
            p->animSet.SetAnimationAtFrame(kAnimDead, 0);
        else
            p->animSet.SetAnimation(kAnimStand, false);
    }
    if (g_Camera.mode != CAM_MAP) g_Camera.mode = CAM_FOLLOW_MOUSE;
    ArenaApplyObjectLods();
}

void CBattle::LayoutRow(BattleList& list, int32_t first, int32_t last, int32_t row) {
    static constexpr float kRowX[4][4] = {
        {0.0f}, {-1.0f, 1.0f}, {-2.0f, 0.0f, 2.0f}, {-3.0f, -1.0f, 1.0f, 3.0f}};
    // An empty or out-of-range span changes nothing, so a list of zero persons adds no row.
    if (first < 0 || last >= int32_t(list.size()) || first > last) return;
    const int32_t count = last - first + 1;
    for (int32_t i = first; i <= last; ++i) {
        CPerson* p = list[size_t(i)];
        const int32_t n = i - first;
        // kRowX centres a row of up to four at spacing 2; three persons get x -2, 0 and 2. A
        // longer row keeps its current x and only gets its z below.
        if (count <= 4) {
            p->transform.position = SVec3{kRowX[count - 1][n], 0.0f, 0.0f};
            p->transform.UpdateMatrix();
        }
        if (g_ArenaRecordFormation) {
            p->formationColumn = n;
            p->formationRow = row;
        }
    }
    for (int32_t i = first; i <= last; ++i) {
        CPerson* p = list[size_t(i)];
        p->transform.position.z = float(row) * kArenaRowSpacing;
        p->transform.UpdateMatrix();
    }
}

namespace {

// The z, ground height and heading step shared by every side's placing.
void ArenaFaceSide(BattleList& list, float offset, bool enemySide, float arenaSide) {
    // sign is arenaSide for the heroes' side and its negation for the enemies' side, so the two
    // sides always end up on opposite sides of z = 0.
    const float sign = arenaSide * (enemySide ? -1.0f : 1.0f);
    const float half = std::numbers::pi_v<float> / 2.0f;
    const bool positive = arenaSide > 0.0f;
    // Each side faces across the line. At arenaSide +1 the heroes get yaw pi/2 and the enemies
    // 3pi/2; at -1 the two are swapped.
    const float yaw = enemySide ? (positive ? 3.0f * half : half) : (positive ? half : 3.0f * half);
    for (CPerson* p : list) {
        SObjectTransform& t = p->transform;
        // Example: with a row spacing of 2 and an offset of 4, a hero in row 1 at arenaSide -1
        // gets z = (2 + 4) * -1 = -6.
        t.position.z = (t.position.z + offset) * sign;
        // The ground height is read at the new x and z, so it must come after the z change.
        t.position.y = ArenaGroundHeight(t.position.x, t.position.z);
        t.UpdateMatrix();
        t.pitch = 0.0f;
        t.roll = 0.0f;
        t.yaw = yaw;
        t.UpdateMatrix();
    }
}

} // namespace

void CBattle::LayoutRows(BattleList& list, float offset, bool enemySide) {
    const int32_t n = int32_t(list.size());
    // Up to three persons form one row. Four to eight give a front row of four and a second row
    // with the rest, and more give rows of four, four and the rest. Example: six persons give x
    // -3, -1, 1, 3 in row 0 and x -1, 1 in row 1.
    if (n <= 3) {
        LayoutRow(list, 0, n - 1, 0);
    } else if (n <= 8) {
        LayoutRow(list, 0, 3, 0);
        LayoutRow(list, 4, n - 1, 1);
    } else {
        LayoutRow(list, 0, 3, 0);
        LayoutRow(list, 4, 7, 1);
        LayoutRow(list, 8, n - 1, 2);
    }
    ArenaFaceSide(list, offset, enemySide, arenaSide);
}

void CBattle::PlaceInColumn(CPerson* person, int32_t column, int32_t row) {
    static constexpr float kColumnX[4] = {-3.0f, -1.0f, 1.0f, 3.0f};
    // A column outside 0..3 puts the person at x 0.
    const float x = column >= 0 && column < 4 ? kColumnX[column] : 0.0f;
    person->transform.position = SVec3{x, 0.0f, float(row) * kArenaRowSpacing};
    person->transform.UpdateMatrix();
}

void CBattle::PlaceHeroes(BattleList& list, float offset, bool enemySide) {
    g_FormationMenu.RebuildFormation();
    for (int32_t row = 0; row < CUI_FormationMenu::kRows; ++row) {
        BattleList inRow;
        for (int32_t column = 0; column < CUI_FormationMenu::kColumns; ++column) {
            // A formation cell holds a party index. A negative cell, or one past the end of the
            // party, is empty.
            const int cell = g_FormationMenu.GetCell(column, row);
            if (cell >= 0 && size_t(cell) < g_Party.size()) inRow.push_back(g_Party[size_t(cell)]);
        }
        // A row of exactly two keeps each person's own formationColumn. Rows with any other count
        // are centred by LayoutRow.
        if (inRow.size() == 2) {
            for (CPerson* p : inRow)
                PlaceInColumn(p, p->formationColumn, row);
        } else if (!inRow.empty()) {
            LayoutRow(inRow, 0, int32_t(inRow.size()) - 1, row);
        }
    }
    ArenaFaceSide(list, offset, enemySide, arenaSide);
}

void CBattle::PlaceEnemies(BattleList& list, float offset, bool enemySide) {
    // Melee fighters to the front, casters and shooters behind.
    for (size_t i = 0; i + 1 < list.size(); ++i)
        for (size_t j = i + 1; j < list.size(); ++j)
            if (ArenaMoreRanged(list[i], list[j])) std::swap(list[i], list[j]);
    // The person with id kArenaMiddlePersonId is swapped to index size / 2 after the sort. In a
    // list of five, that is index 2.
    const auto middle = std::find_if(list.begin(), list.end(),
                                     [](const CPerson* p) { return p->objectId == kArenaMiddlePersonId; });
    if (middle != list.end()) std::iter_swap(middle, list.begin() + ptrdiff_t(list.size() / 2));

    // Placeholders fill the front row behind the last melee fighter so that ranged persons start behind.
    CPerson placeholder;
    size_t realFront = 0;
    size_t inserted = 0;
    // Example: melee, melee, caster, caster, caster finds its first non-melee person at index 2
    // and inserts 4 - 2 = 2 placeholders there. The front row becomes melee, melee and two
    // placeholders, so all casters start in row 1. When index 0 is already non-melee, four
    // placeholders fill row 0.
    for (size_t i = 0; i < list.size() && i < 4; ++i) {
        if (list[i]->IsMeleeOnly()) continue;
        realFront = i;
        inserted = 4 - i;
        list.insert(list.begin() + ptrdiff_t(i), inserted, &placeholder);
        break;
    }
    // The placeholders take part in the layout so that the rows break at the right place. Then
    // every pointer to the local placeholder is erased.
    LayoutRows(list, offset, enemySide);
    std::erase(list, &placeholder);
    // The real front persons were spaced as part of a row of four, so they are laid out again as a
    // centred row of their own count and faced again. Example: two melee fighters move from x -3,
    // -1 to x -1, 1.
    if (inserted > 0 && realFront > 0) {
        BattleList front(list.begin(), list.begin() + ptrdiff_t(realFront));
        LayoutRow(front, 0, int32_t(realFront) - 1, 0);
        ArenaFaceSide(front, offset, enemySide, arenaSide);
    }
}
