// The records of a person file and a save game's person: statistics, lasting effects, the AI record
// with its routes, the animation state, and the animation set file of a model (".obj_model_anim"). The
// first byte picks the record.
#include "RecordFuzz.h"

#include "game/persons/AnimSet.h"
#include "game/persons/PersonAI.h"
#include "game/persons/PersonStats.h"

namespace {

template <class T> void PersonRecordRoundTrip(const uint8_t* data, size_t size) {
    fuzz::RecordRoundTrip<T>(
        data, size,
        [](T& record, plat::BinaryReader& ar) {
            record.Serialize(ar);
            return true;
        },
        [](T& record, plat::BinaryWriter& ar) { record.Serialize(ar); });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Setup();
    if (size == 0) return 0;
    const uint8_t* body = data + 1;
    const size_t length = size - 1;
    switch (data[0] % 5) {
    case 0:
        PersonRecordRoundTrip<SPersonStats>(body, length);
        break;
    case 1:
        PersonRecordRoundTrip<SPersonSkills>(body, length);
        break;
    case 2:
        PersonRecordRoundTrip<CPersonAI>(body, length);
        break;
    case 3:
        PersonRecordRoundTrip<CAnimSet>(body, length);
        break;
    default:
        fuzz::RecordRoundTrip<CAnimSet>(
            body, length,
            [](CAnimSet& set, plat::BinaryReader& ar) {
                set.SerializeState(ar);
                return true;
            },
            [](CAnimSet& set, plat::BinaryWriter& ar) { set.SerializeState(ar); });
        break;
    }
    return 0;
}
