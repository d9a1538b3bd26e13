#include "game/persons/Item.h"

void CItem::Serialize(plat::BinaryWriter& ar) const {
    ar.U8(kVersion);
    ar.U16(static_cast<uint16_t>(type));
    ar.I16(count);
    ar.I16(condition);
    ar.I16(slot);
    ar.I16(cell);
    ar.I16(upgrade);
    ar.I16(uses);
    ar.U8(fixed ? 1 : 0);
    const bool tooMany = children.size() > static_cast<size_t>(kMaxChildren);
    ar.I32(tooMany ? 0 : static_cast<int32_t>(children.size()));
    if (!tooMany)
        for (const auto& c : children)
            c->Serialize(ar);
}

void CItem::Serialize(plat::BinaryReader& ar, int depth) {
    if (depth > 32) ar.Fail("item records nested too deeply");
    const uint8_t v = ar.U8();
    type = ar.U16();
    if (v >= 16) {
        count = ar.I16();
        condition = ar.I16();
        slot = ar.I16();
        cell = ar.I16();
        upgrade = ar.I16();
        uses = ar.I16();
        if (v >= 17) fixed = ar.U8() != 0;
    } else {
        count = static_cast<int8_t>(ar.U8());
        condition = static_cast<int8_t>(ar.U8());
        ar.Skip(12);
        slot = v >= 11 ? static_cast<int16_t>(ar.U32()) : -1;
        cell = v >= 12 ? static_cast<int16_t>(ar.U32()) : -1;
        if (v == 13 || v == 14) ar.Skip(12);
        upgrade = v >= 15 ? static_cast<int16_t>(ar.U32()) : 0;
        uses = v >= 14 ? static_cast<int16_t>(ar.U32()) : 0;
    }
    if (upgrade < 0) upgrade = 0;
    children.clear();
    const int32_t n = ar.I32();
    if (n < 0 || n > kMaxChildren) ar.Fail("impossible item child count");
    for (int32_t i = 0; i < n; ++i) {
        auto child = std::make_unique<CItem>();
        child->Serialize(ar, depth + 1);
        children.push_back(std::move(child));
    }
}
