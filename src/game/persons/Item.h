// One stack of items of one item type, with the stacks it contains.
//
// Only the record and the identity that the world's item objects need exist so far; the characters
// subsystem brings the operations on stacks.
#pragma once

#include "platform/Binary.h"

#include <cstdint>
#include <memory>
#include <vector>

class CItem {
public:
    static constexpr uint8_t kVersion = 17;
    static constexpr int32_t kMaxChildren = 200;

    uint32_t type = 0; // ids 0..699 are valid; readers take anything else as 0
    CItem* self;       // the item itself while it lives; never copied
    int16_t count = 1;
    int16_t condition = 50;
    int16_t upgrade = 0;
    int16_t uses = 0;
    int16_t slot = -1;
    int16_t cell = -1;
    bool fixed = false;
    CItem* attachment = nullptr;
    std::vector<std::unique_ptr<CItem>> children;

    CItem() : self(this) {}
    explicit CItem(uint32_t typeId, int16_t n = 1) : type(typeId), self(this), count(n) {}
    ~CItem() { self = nullptr; }
    CItem(const CItem&) = delete;
    CItem& operator=(const CItem&) = delete;

    // The type used for table lookups: the stored type below 700, else 0.
    uint32_t TypeIndex() const { return type < 700 ? type : 0; }
    bool IsLive() const { return self == this; }

    // The item record (version 17; older layouts are read). Reading throws plat::ReadError on a short or
    // impossible record (more than 200 children, or nesting deeper than 32 levels).
    void Serialize(plat::BinaryWriter& ar) const;
    void Serialize(plat::BinaryReader& ar, int depth = 0);
};
