// The effect-template library, read into the template table and then evaluated the way playing does.
#include "FuzzSupport.h"

#include "engine/effects/RohozkaTemp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Setup();
    const std::vector<uint8_t> bytes(data, data + size);
    if (DecodeEffectTemplates(bytes)) {
        std::vector<const CRohozkaTrack*> out;
        for (const CRohozka& root : g_EffectTemplates) {
            const float d = root.GetDuration();
            for (int32_t type = 0; type < kTrackTypeCount; ++type)
                root.SelectTracks(d * 0.5f, type, out);
            SMatrix parent = MatrixIdentity(), world;
            root.GetTransform(d * 0.5f, parent, world);
        }
        EncodeEffectTemplates();
    }
    return 0;
}
