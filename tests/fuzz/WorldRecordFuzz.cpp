// The small records of saves and scene folders, each read, written and read again: an object record (as
// a scene object file and a person record hold it), the game clock, the world map's state, the party's
// alchemy and the scene settings ("00.Terrain.info"). What reads must write, read back whole and write
// the same bytes again, so nothing a record holds changes or is lost on later saves; a refused record
// leaves what it was read into as it was. The first byte picks the record.
#include "RecordFuzz.h"

#include "game/persons/Alchemy.h"
#include "game/ui/UI_GlobalMap.h"
#include "game/world/GameObj.h"
#include "game/world/GameTime.h"
#include "game/world/ObjModel.h"
#include "game/world/SceneSettings.h"

#include <vector>

namespace {

void SetupWorldRecordFuzz() {
    static bool done = false;
    if (done) return;
    done = true;
    fuzz::Setup();
    // A model that object records can name ("..\data\1ObjectsOnScene\tree").
    CObjModel tree;
    plat::BinaryWriter w;
    tree.Serialize(w);
    fuzz::PutData("1ObjectsOnScene/tree.obj_model", w.Buffer().data(), w.Size());
    g_ObjModelLibrary.LoadAll();
}

template <class T> void PlainRoundTrip(const uint8_t* data, size_t size) {
    fuzz::RecordRoundTrip<T>(
        data, size,
        [](T& record, plat::BinaryReader& ar) {
            record.Serialize(ar);
            return true;
        },
        [](T& record, plat::BinaryWriter& ar) { record.Serialize(ar); }, true);
}

// The world map's state is read into a staged record and made live over the map's own locations.
void MapStateRoundTrip(const uint8_t* data, size_t size) {
    const auto fresh = [] {
        SMapLocation town, field;
        town.name = L"Town", town.scene = L"town", town.node = 0;
        field.name = L"Field", field.scene = L"field", field.node = 1, field.shown = 0;
        g_GlobalMap.locations = {town, field};
        g_GlobalMap.rules.clear();
        g_GlobalMap.notes.clear();
        g_GlobalMap.markerX = g_GlobalMap.markerY = kMapNoMarker;
        g_GlobalMap.currentLocation = -1;
    };
    fuzz::RecordRoundTrip<SMapSaveState>(
        data, size,
        [&](SMapSaveState& state, plat::BinaryReader& ar) {
            ReadGlobalMapState(ar, state);
            return true;
        },
        [&](SMapSaveState& state, plat::BinaryWriter& ar) {
            fresh();
            g_GlobalMap.ApplyState(state);
            g_GlobalMap.WriteState(ar);
        },
        true);
}

// The scene settings are the current scene's globals: a refused file leaves them as they were.
std::vector<uint8_t> WrittenSceneSettings() {
    plat::BinaryWriter ar;
    SerializeSceneSettings(ar);
    return ar.Buffer();
}

void SceneSettingsRoundTrip(const uint8_t* data, size_t size) {
    g_SceneSettings = SSceneSettings();
    const std::vector<uint8_t> before = WrittenSceneSettings();
    plat::BinaryReader ar(data, size);
    try {
        SerializeSceneSettings(ar);
    } catch (const plat::ReadError&) {
        if (WrittenSceneSettings() != before) fuzz::Broken("refused scene settings changed the settings");
        return;
    }
    const std::vector<uint8_t> first = WrittenSceneSettings();
    const SSceneSettings read = g_SceneSettings;
    plat::BinaryReader back(first);
    try {
        SerializeSceneSettings(back);
    } catch (const plat::ReadError&) {
        fuzz::Broken("written scene settings cannot be read back");
    }
    if (!back.AtEnd()) fuzz::Broken("written scene settings are not read to their end");
    // Names come back with every character (the music names' extensions are cut once, on the first read).
    if (g_SceneSettings.music != read.music || g_SceneSettings.footsteps != read.footsteps ||
        g_SceneSettings.residentBattles != read.residentBattles ||
        g_SceneSettings.loadingPicture != read.loadingPicture)
        fuzz::Broken("scene settings names changed on a save and load");
    if (WrittenSceneSettings() != first) fuzz::Broken("scene settings changed on their round trip");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SetupWorldRecordFuzz();
    if (size == 0) return 0;
    const uint8_t* body = data + 1;
    const size_t length = size - 1;
    switch (data[0] % 5) {
    case 0:
        PlainRoundTrip<CGameObj>(body, length);
        break;
    case 1:
        PlainRoundTrip<CGameTime>(body, length);
        break;
    case 2:
        MapStateRoundTrip(body, length);
        break;
    case 3:
        PlainRoundTrip<CAlchemy>(body, length);
        break;
    default:
        SceneSettingsRoundTrip(body, length);
        break;
    }
    return 0;
}
