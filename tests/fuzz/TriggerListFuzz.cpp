// The trigger list stream ("newgame_triggers.dat" and the save game's trigger section). A refused stream
// leaves the list as it was; a list that reads must save and read back the same, and the inside tests
// must cope with whatever shapes it holds.
#include "RecordFuzz.h"

#include "game/story/TriggerList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Setup();
    fuzz::RecordRoundTrip<CTriggerList>(
        data, size,
        [](CTriggerList& list, plat::BinaryReader& ar) {
            list.Serialize(ar);
            return true;
        },
        [](CTriggerList& list, plat::BinaryWriter& ar) { list.Serialize(ar); }, true);
    CTriggerList list;
    plat::BinaryReader ar(data, size);
    try {
        list.Serialize(ar);
    } catch (const plat::ReadError&) {
        return 0;
    }
    for (const float at : {0.0f, 1.5f, -30.0f}) {
        const int32_t hit = list.HitTest(0, at, at, at, SVec3(at, 1, -50), SVec3(at, 1, 50));
        if (hit >= int32_t(list.Size())) fuzz::Broken("a hit test named a trigger past the list");
    }
    if (!list.items.empty()) {
        const int32_t id = list[0].id;
        if (list.IndexOfId(id) != 0) fuzz::Broken("the first trigger is not found by its id");
        list.SetInteger(id, 5);
        if (list.GetInteger(id) != 5) fuzz::Broken("a trigger value does not read back");
    }
    return 0;
}
