// The world map's data: the points file, the save section, the shown values, the fight switches, the entry
// rules and the scene changes.
#include "engine/core/GMegaFile.h"
#include "engine/core/Html.h"
#include "game/ui/UI_GlobalMap.h"
#include "game/ui/UI_InGameMenu.h"
#include "game/world/PersonLookup.h"
#include "game/world/SaveSections.h"
#include "game/world/Scene.h"
#include "platform/Binary.h"
#include "platform/Fs.h"
#include "platform/Text.h"

#include <algorithm>
#include <memory>

// The single world map object; the save section below writes from it and applies staged state to
// it.
CUI_GlobalMap g_GlobalMap;

// ---- the points file ---------------------------------------------------------------------------------

void ReadGlobalPoints(plat::BinaryReader& ar, SMapPoints& out) {
    // Parsing fills a local value that replaces `out` only at the end, so a ReadError thrown
    // partway leaves `out` unchanged.
    SMapPoints read;
    ar.I32(); // file version: any
    // Smallest location record: version, empty name, kind, x, y.
    const uint32_t locationCount = ar.ReadCount(17);
    read.locations.reserve(locationCount);
    // One working record carries the later fields of a record over to an older record after it.
    SMapLocation work;
    for (uint32_t i = 0; i < locationCount; ++i) {
        // Example: a version 2 record with scene X followed by a version 1 record gives the second
        // record scene X too.
        const int32_t version = ar.I32();
        work.name = ar.String();
        work.kind = ar.I32();
        work.x = ar.F32();
        work.y = ar.F32();
        if (version >= 2) {
            work.secondText = ar.String();
            work.scene = ar.String();
            work.shown = ar.I32();
            work.node = ar.I32();
        }
        read.locations.push_back(work);
    }
    // Smallest road record: version, point count, spare, from, to.
    const uint32_t pathCount = ar.ReadCount(20);
    read.paths.reserve(pathCount);
    for (uint32_t i = 0; i < pathCount; ++i) {
        SMapPath path;
        const int32_t version = ar.I32();
        // Twelve bytes per point: three floats.
        const uint32_t pointCount = ar.ReadCount(12);
        path.points.resize(pointCount);
        for (SVec3& p : path.points) {
            p.x = ar.F32();
            p.y = ar.F32();
            p.z = ar.F32();
        }
        path.spare = ar.I32();
        path.from = ar.I32();
        path.to = ar.I32();
        // Road versions 1 and 2 keep the SMapPath default for fights.
        if (version >= 3) path.fights = ar.U8() != 0;
        if (version >= 2) {
            const uint32_t encounterCount = ar.ReadCount(17);
            path.encounters.reserve(encounterCount);
            // The carried-over encounter record starts afresh for each road, so the older fields
            // carry over only among one road's encounters.
            SMapEncounter work2;
            for (uint32_t e = 0; e < encounterCount; ++e) {
                const int32_t encounterVersion = ar.I32();
                work2.name = ar.String();
                work2.chance = ar.F32();
                work2.valueA = ar.I32();
                work2.valueB = ar.I32();
                if (encounterVersion >= 2) work2.secondText = ar.String();
                if (encounterVersion >= 3) {
                    work2.valueC = ar.I32();
                    work2.valueD = ar.I32();
                }
                path.encounters.push_back(work2);
            }
        }
        if (version >= 4) {
            path.triggerA = ar.I32();
            path.triggerB = ar.I32();
        }
        // This runs after all of the road's points are read.
        path.UpdateLength();
        read.paths.push_back(std::move(path));
    }
    out = std::move(read);
}

void WriteGlobalPoints(plat::BinaryWriter& ar, const SMapPoints& points) {
    // The file version is 1, but each record is written at its newest version (location 2, road 4,
    // encounter 3), so the reader takes every optional branch.
    ar.I32(1);
    ar.I32(static_cast<int32_t>(points.locations.size()));
    for (const SMapLocation& l : points.locations) {
        ar.I32(2);
        ar.String(l.name);
        ar.I32(l.kind);
        ar.F32(l.x);
        ar.F32(l.y);
        ar.String(l.secondText);
        ar.String(l.scene);
        ar.I32(l.shown);
        ar.I32(l.node);
    }
    ar.I32(static_cast<int32_t>(points.paths.size()));
    for (const SMapPath& p : points.paths) {
        ar.I32(4);
        ar.I32(static_cast<int32_t>(p.points.size()));
        for (const SVec3& v : p.points) {
            ar.F32(v.x);
            ar.F32(v.y);
            ar.F32(v.z);
        }
        ar.I32(p.spare);
        ar.I32(p.from);
        ar.I32(p.to);
        ar.U8(p.fights ? 1 : 0);
        ar.I32(static_cast<int32_t>(p.encounters.size()));
        for (const SMapEncounter& e : p.encounters) {
            ar.I32(3);
            ar.String(e.name);
            ar.F32(e.chance);
            ar.I32(e.valueA);
            ar.I32(e.valueB);
            ar.String(e.secondText);
            ar.I32(e.valueC);
            ar.I32(e.valueD);
        }
        ar.I32(p.triggerA);
        ar.I32(p.triggerB);
    }
}

bool CUI_GlobalMap::LoadPoints(const std::wstring& path) {
    // Quiet: the loading screen shows no line for it.
    std::unique_ptr<CDataFile> file = OpenDataFile(path, true);
    if (!file) return false;
    // Example: handle length 1000, position 400 and entry size 250 give a 250-byte buffer, then
    // cut to what Read actually returned.
    const uint64_t length = file->Length(), position = file->Position();
    const uint64_t rest = length > position ? length - position : 0;
    // An archive entry's handle reads on into the next entries: only the entry's own bytes count.
    std::vector<uint8_t> bytes(static_cast<size_t>(std::min<uint64_t>(rest, GetDataFileSize(path))));
    bytes.resize(file->Read(bytes.data(), bytes.size()));
    CloseDataFile(&file);
    // Parsing goes to a local value, so a damaged file keeps the map's current locations and
    // paths.
    SMapPoints read;
    try {
        plat::BinaryReader ar(bytes);
        ReadGlobalPoints(ar, read);
    } catch (const plat::ReadError& e) {
        LOG_ERROR(L"The world map file " + path + L" is damaged (" + plat::AnsiToWide(e.what()) +
                      L") and was not read",
                  E_FAIL);
        return false;
    }
    locations = std::move(read.locations);
    paths = std::move(read.paths);
    return true;
}

bool CUI_GlobalMap::SavePoints(const std::wstring& path) const {
    plat::BinaryWriter ar;
    WriteGlobalPoints(ar, SMapPoints{locations, paths});
    return plat::fs::WriteFileAtomic(path, ar.Buffer().data(), ar.Size());
}

void CUI_GlobalMap::ReloadPoints() {
    // The load result is not checked: pointsRead is set and rules and notes are cleared either
    // way, and on failure the previous locations and paths stay.
    LoadPoints(kGlobalPointsPath);
    pointsRead = true;
    rules.clear();
    notes.clear();
}

// ---- the save section --------------------------------------------------------------------------------

void CUI_GlobalMap::WriteState(plat::BinaryWriter& ar) const {
    // The section holds the marker and current location, each location's name and shown value, the
    // rules at rule version 2, and the notes; ReadGlobalMapState reads it back by version.
    ar.I32(kMapSaveVersion);
    ar.I32(markerX);
    ar.I32(markerY);
    ar.I32(currentLocation);
    ar.I32(static_cast<int32_t>(locations.size()));
    for (const SMapLocation& l : locations) {
        ar.String(l.name);
        // Only name and shown are saved; ApplyState matches them back by name to the locations
        // loaded from the points file.
        ar.I32(l.shown);
    }
    ar.I32(static_cast<int32_t>(rules.size()));
    for (const SMapEntryRule& r : rules) {
        ar.I32(2);
        ar.String(r.location);
        ar.U8(r.onlyThis ? 1 : 0);
        ar.U8(r.cannotEnter ? 1 : 0);
        ar.String(r.onlyThisDialog);
        ar.String(r.cannotEnterDialog);
        ar.U8(r.changed ? 1 : 0);
        ar.String(r.newScene);
        ar.String(r.oldScene);
    }
    ar.I32(static_cast<int32_t>(notes.size()));
    for (const SMapNote& n : notes) {
        ar.F32(n.x);
        ar.F32(n.y);
        ar.F32(n.z);
        ar.String(n.scene);
        ar.String(n.text);
    }
}

// A version 1 section stops after the current location; version 2 adds shown values, 3 rules, and
// 4 notes.
void ReadGlobalMapState(plat::BinaryReader& ar, SMapSaveState& out) {
    SMapSaveState read;
    const int32_t version = ar.I32();
    read.version = version;
    read.markerX = ar.I32();
    read.markerY = ar.I32();
    read.currentLocation = ar.I32();
    if (version >= 2) {
        const uint32_t count = ar.ReadCount(5);
        read.shown.reserve(count);
        for (uint32_t i = 0; i < count; ++i) {
            std::wstring name = ar.String();
            const int32_t shown = ar.I32();
            read.shown.emplace_back(std::move(name), shown);
        }
    }
    if (version >= 3) {
        const uint32_t count = ar.ReadCount(8);
        read.rules.reserve(count);
        // As in the points file, one working rule carries the fields of a version 2 rule over to a
        // version 1 rule after it.
        SMapEntryRule work;
        for (uint32_t i = 0; i < count; ++i) {
            const int32_t ruleVersion = ar.I32();
            work.location = ar.String();
            work.onlyThis = ar.U8() != 0;
            work.cannotEnter = ar.U8() != 0;
            work.onlyThisDialog = ar.String();
            work.cannotEnterDialog = ar.String();
            if (ruleVersion >= 2) {
                work.changed = ar.U8() != 0;
                work.newScene = ar.String();
                work.oldScene = ar.String();
            }
            read.rules.push_back(work);
        }
    }
    if (version >= 4) {
        const uint32_t count = ar.ReadCount(14);
        read.notes.reserve(count);
        for (uint32_t i = 0; i < count; ++i) {
            SMapNote n;
            n.x = ar.F32();
            n.y = ar.F32();
            n.z = ar.F32();
            n.scene = ar.String();
            n.text = ar.String();
            read.notes.push_back(std::move(n));
        }
    }
    out = std::move(read);
}

void CUI_GlobalMap::ApplyState(const SMapSaveState& state) {
    markerX = state.markerX;
    markerY = state.markerY;
    currentLocation = state.currentLocation;
    // ShowLocationByName ignores saved names with no matching location and notifies the in-game
    // menu for each match.
    for (const auto& [name, shown] : state.shown)
        ShowLocationByName(name, shown);
    // Sections of older saves do not hold rules or notes: the running game keeps its own then.
    if (state.version >= 3) rules = state.rules;
    if (state.version >= 4) notes = state.notes;
}

namespace {

// Read only stages the parsed state; the map changes only on Commit, and Discard drops what was
// staged.
class CGlobalMapSaveSection final : public ISaveSection {
public:
    void Write(plat::BinaryWriter& ar) override { g_GlobalMap.WriteState(ar); }
    void Read(plat::BinaryReader& ar, int32_t /*fileVersion*/) override {
        SMapSaveState read;
        ReadGlobalMapState(ar, read);
        staged_ = std::move(read);
        hasStaged_ = true;
    }
    void Commit() override {
        // With nothing staged, Commit changes nothing; either way the staged state is then
        // cleared.
        if (hasStaged_) g_GlobalMap.ApplyState(staged_);
        Discard();
    }
    void Discard() override {
        staged_ = SMapSaveState();
        hasStaged_ = false;
    }

private:
    SMapSaveState staged_;
    bool hasStaged_ = false;
};

CGlobalMapSaveSection g_GlobalMapSaveSection;

} // namespace

// The `::` picks the free function, which this member of the same name would otherwise hide.
void CUI_GlobalMap::RegisterSaveSection() {
    ::RegisterSaveSection(kSaveSectionWorldMap, &g_GlobalMapSaveSection);
}

// ---- shown locations and fights ----------------------------------------------------------------------

void CUI_GlobalMap::ShowLocationByName(const std::wstring& name, int32_t value) {
    // Only the first location whose name matches, ignoring case, changes and notifies the menu;
    // with no match nothing happens.
    for (SMapLocation& l : locations) {
        if (!plat::EqualsNoCase(l.name, name)) continue;
        l.shown = value;
        g_InGameMenu.NotifyMapChanged();
        return;
    }
}

// Example: node 65 gives the text L"A", and so does node 0x10041.
void CUI_GlobalMap::ShowLocationById(const std::wstring& idText, int32_t value) {
    for (SMapLocation& l : locations) {
        // The node as a one-character text: ids and nodes agree on their low 16 bits.
        const std::wstring nodeText(1, static_cast<wchar_t>(static_cast<uint16_t>(l.node)));
        if (nodeText != idText) continue;
        l.shown = value;
        g_InGameMenu.NotifyMapChanged();
        return;
    }
}

// Unlike the two setters above, it does not notify the in-game menu; only the first location of
// the scene changes.
void CUI_GlobalMap::SetLocationShownByScene(const std::wstring& scene, int32_t value) {
    for (SMapLocation& l : locations) {
        if (!plat::EqualsNoCase(l.scene, scene)) continue;
        l.shown = value;
        return;
    }
}

// Every road joining the two named locations, in either direction, takes the switch: a nonzero
// flag enables fights and 0 disables them.
void CUI_GlobalMap::EnableFightOnPath(const std::wstring& nameA, const std::wstring& nameB, int32_t flag) {
    const int32_t count = static_cast<int32_t>(locations.size());
    for (SMapPath& p : paths) {
        // A road whose ends are not locations of the list joins nothing that can be named.
        if (p.from < 0 || p.from >= count || p.to < 0 || p.to >= count) continue;
        const std::wstring& a = locations[size_t(p.from)].name;
        const std::wstring& b = locations[size_t(p.to)].name;
        if ((plat::EqualsNoCase(a, nameA) && plat::EqualsNoCase(b, nameB)) ||
            (plat::EqualsNoCase(a, nameB) && plat::EqualsNoCase(b, nameA)))
            p.fights = flag != 0;
    }
}

// ---- entry rules and scene changes -------------------------------------------------------------------

void CUI_GlobalMap::SetEntryRule(const std::wstring& name, const std::wstring& dialog, int32_t flag,
                                 bool onlyThis) {
    // Rules are keyed by the upper-case name, and CanEnter upper-cases its name the same way.
    const std::wstring upper = plat::ToUpper(name);
    for (SMapEntryRule& r : rules) {
        if (r.location != upper) continue;
        // On an existing rule, a nonzero flag lifts the chosen restriction but keeps the rule and
        // its dialog; 0 sets the restriction and stores the dialog.
        bool& set = onlyThis ? r.onlyThis : r.cannotEnter;
        if (flag != 0) {
            set = false;
        } else {
            set = true;
            (onlyThis ? r.onlyThisDialog : r.cannotEnterDialog) = dialog;
        }
        return;
    }
    // Lifting a restriction of a location that has no rule needs no new rule.
    if (flag != 0) return;
    SMapEntryRule r;
    r.location = upper;
    (onlyThis ? r.onlyThis : r.cannotEnter) = true;
    (onlyThis ? r.onlyThisDialog : r.cannotEnterDialog) = dialog;
    rules.push_back(std::move(r));
}

void CUI_GlobalMap::CanEnterOnlyThisLocation(const std::wstring& name, const std::wstring& dialog,
                                             int32_t flag) {
    SetEntryRule(name, dialog, flag, true);
}

void CUI_GlobalMap::CantEnterThisLocation(const std::wstring& name, const std::wstring& dialog,
                                          int32_t flag) {
    SetEntryRule(name, dialog, flag, false);
}

bool CUI_GlobalMap::CanEnter(const std::wstring& name, std::wstring& dialog) const {
    const std::wstring upper = plat::ToUpper(name);
    // Example: with onlyThis rules for A and B, entering A passes this check, while entering C
    // fails with A's dialog.
    const auto elsewhere = std::find_if(rules.begin(), rules.end(), [&](const SMapEntryRule& r) {
        return r.onlyThis && r.location != upper;
    });
    if (elsewhere != rules.end()) {
        // The dialog is written before the own-rule check, so it may be filled even when entry is
        // allowed.
        dialog = elsewhere->onlyThisDialog;
        const bool ownRule = std::any_of(rules.begin(), rules.end(), [&](const SMapEntryRule& r) {
            return r.onlyThis && r.location == upper;
        });
        if (!ownRule) return false;
    }
    // The first cannotEnter rule for this location blocks entry and supplies its dialog.
    for (const SMapEntryRule& r : rules) {
        if (r.location == upper && r.cannotEnter) {
            dialog = r.cannotEnterDialog;
            return false;
        }
    }
    return true;
}

// Flag 0 records that oldScene now leads to newScene; any nonzero flag only removes an earlier
// change.
void CUI_GlobalMap::ChangeLocation(const std::wstring& oldScene, const std::wstring& newScene, int32_t flag) {
    const std::wstring oldUpper = plat::ToUpper(oldScene);
    const std::wstring newUpper = plat::ToUpper(newScene);
    // Only the first change rule naming either scene on either side is erased. Example: after A→B,
    // ChangeLocation(B, C, 0) erases A→B and adds B→C.
    const auto same = std::find_if(rules.begin(), rules.end(), [&](const SMapEntryRule& r) {
        return r.changed && (r.newScene == oldUpper || r.newScene == newUpper || r.oldScene == oldUpper ||
                             r.oldScene == newUpper);
    });
    if (same != rules.end()) rules.erase(same);
    if (flag != 0) return;
    SMapEntryRule r;
    r.changed = true;
    r.newScene = newUpper;
    r.oldScene = oldUpper;
    rules.push_back(std::move(r));
}

// The first change rule whose old scene matches decides and returns its stored upper-case name;
// with no match, `scene` comes back unchanged.
std::wstring CUI_GlobalMap::ResolveScene(const std::wstring& scene) const {
    for (const SMapEntryRule& r : rules)
        if (r.changed && plat::EqualsNoCase(r.oldScene, scene)) return r.newScene;
    return scene;
}

std::wstring CUI_GlobalMap::GetCurrentLocationName() const {
    // That one scene always gives an empty name. Elsewhere the last location whose scene matches
    // gives the translated name, or the result is empty when none matches.
    if (plat::EqualsNoCase(g_CurrentSceneName, L"interier01 vazenie")) return std::wstring();
    std::wstring result;
    for (const SMapLocation& l : locations)
        if (plat::EqualsNoCase(l.scene, g_CurrentSceneName)) result = TranslatePersonName(l.name);
    return result;
}
