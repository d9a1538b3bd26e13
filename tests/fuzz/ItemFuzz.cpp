// Item records (an item with its children, as person files and save games hold them) and trader stock
// lists. The first byte picks the record.
#include "RecordFuzz.h"

#include "game/persons/Item.h"
#include "game/persons/TraderStock.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Setup();
    if (size == 0) return 0;
    switch (data[0] % 2) {
    case 0:
        fuzz::RecordRoundTrip<CItem>(
            data + 1, size - 1,
            [](CItem& item, plat::BinaryReader& ar) {
                item.Serialize(ar);
                return true;
            },
            [](CItem& item, plat::BinaryWriter& ar) { item.Serialize(ar); }, true);
        break;
    default:
        fuzz::RecordRoundTrip<CTraderStock>(
            data + 1, size - 1,
            [](CTraderStock& stock, plat::BinaryReader& ar) {
                stock.Serialize(ar);
                return true;
            },
            [](CTraderStock& stock, plat::BinaryWriter& ar) { stock.Serialize(ar); });
        break;
    }
    return 0;
}
