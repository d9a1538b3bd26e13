// Item stacks: one stack of one item type with its count, condition and per-instance values, and an
// ordered list of contained items it owns. Every inventory (a person's, the alchemy bag, an item lying
// in a scene, the catalogue's prototypes) is a tree of these.
//
// Searches and counts cover the subtree below an item but never the item itself; at each node the
// direct children are examined in order before any deeper level.
#pragma once

#include "engine/core/Math.h"
#include "platform/Binary.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

inline constexpr uint8_t kItemStackRecordVersion = 17;
// Nesting deeper than this is refused when a record is read (inventories are a few levels deep).
inline constexpr int kMaxItemDepth = 32;
// The smallest possible record: a version 16 item without children.
inline constexpr size_t kMinItemRecordSize = 19;

class CItem;

// Draws a count with the interface's digit sheet (value, x, y, digit width, digit height); set by the
// interface.
extern void (*g_pfnDrawItemCount)(int value, float x, float y, float digitWidth, float digitHeight);

// Called as an item is destroyed (still alive during the call): whatever above the persons keeps it from
// one frame to the next lets go of it. Start-up sets it.
extern void (*g_pfnItemDestroyed)(const CItem* item);

class CItem {
public:
    uint32_t type = 0; // ids 0..699 are valid; readers take any other value as type 0
    int16_t count = 1;
    int16_t condition = 50;
    int16_t upgrade = 0;         // 1 upgraded, 0 plain
    int16_t uses = 0;            // uses spent (crystals)
    int16_t slot = -1;           // equipment slot, -1 not equipped
    int16_t cell = -1;           // backpack cell, -1 none
    bool fixed = false;          // cannot be taken out of its equipment slot
    CItem* self = this;          // the item itself while it lives: every constructor sets it; never copied
    CItem* attachment = nullptr; // the item linked to this one (a socketed crystal's partner); not owned
    std::vector<std::unique_ptr<CItem>> children;

    CItem() = default;
    // An item of the type (a type of 700 or more becomes 0).
    explicit CItem(uint32_t type);
    // A stack of the type. Count and condition keep their full value within the record's 16 bits.
    CItem(uint32_t type, int count, int condition = 50);
    // Copies the values and the attachment reference and deep-copies the children.
    CItem(const CItem& other);
    // Copies the values (not the attachment) and replaces the children by deep copies of the other's.
    CItem& operator=(const CItem& other) {
        Assign(other);
        return *this;
    }
    CItem(CItem&&) = delete;
    ~CItem();
    void Assign(const CItem& other);

    // The record, version 17, children recursively. Reading takes every older version; a damaged record
    // (short, a child count the data cannot hold, nesting beyond kMaxItemDepth) throws plat::ReadError
    // and leaves the item as it was.
    void Serialize(plat::BinaryReader& ar);
    void Serialize(plat::BinaryWriter& ar) const;

    // Tree operations.
    void RemoveAllChildren() { children.clear(); }
    // Index below 0 means 0, past the end appends. Returns the new item.
    CItem* InsertNewChild(int index, uint32_t type, int count, int condition);
    // Deletes the item when it is in the subtree; false when it is not.
    bool RemoveChild(const CItem* item);
    // Takes the first item of the type out of its list without deleting it.
    std::unique_ptr<CItem> DetachType(uint32_t type);
    CItem* FindType(uint32_t type);
    CItem* FindCategory(int category);
    // The node whose direct child the item is; none for an empty argument.
    CItem* FindParentOf(const CItem* item);
    int CountOfType(uint32_t type) const;
    // Upgrade -1 counts upgraded and plain items alike.
    int CountOfCategory(int category, int upgrade) const;
    // Adds each descendant's count into the entry of its type (700 entries).
    void CountAllTypes(int* totals) const;
    // For each ingredient below: e1 += count x essence 0, e2 += count x essence 1, e3 += count x essence 2.
    void SumEssences(int& e1, int& e2, int& e3) const;
    // Takes `amount` units of the type out of the subtree, deleting emptied stacks; the amount left is
    // the part that was not found.
    void ConsumeType(uint32_t type, int& amount);
    // Adds the weight of this item and its subtree; equipped items are skipped when asked.
    void AddWeight(float& total, bool skipEquipped);
    // One more use on every crystal directly in the item.
    void CountCrystalUse();
    bool IsNotContainer() const;

    // Value queries on the item's type.
    std::wstring GetName() const;
    std::wstring GetAltName() const;
    int GetMinValue() const;
    int GetMaxValue() const;
    int GetManaCost() const;
    int GetActionCost() const;
    // The type's table value of the index (0..6, defences by damage kind); +2 for an upgraded item at
    // indices 0 and 1. Indices outside the table give 0.
    int GetTableValue(int index) const;
    void GetCriticalHit(int& chance, float& bonus) const;
    int16_t GetWeaponClass() const;
    // Whether this crystal fits into the target item.
    bool CrystalFits(const CItem* target) const;

    // The description text of the item windows: the highlighted name, the socket line (game text 563
    // with the crystals in the item and the sockets) and the fixed note (game text 575).
    std::wstring BuildDescription() const;

    // The item's picture in the virtual 1024 x 768 screen: the type's model posed by its picture set
    // (placement 1 the equipment-slot set, any other the general one), over an optional background,
    // with the shown count when it is above 1.
    void DrawIcon(float left, float top, float right, float bottom, uint32_t background, float scale,
                  float angleOffset, int placement, int shownCount) const;
    // The type's model at a world matrix (an item in a person's hand): pass selector 0 draws the model
    // with its effect (or the override above 0) and its overlay pass, 2 the shadow pass. False when the
    // model is not loaded.
    bool DrawModel(int passSelector, const SMatrix& world, float modelScale, int32_t effectOverride) const;

    // The category of the item's type.
    int Category() const;

    // The type used for table lookups: the stored type below 700, else 0.
    uint32_t TypeIndex() const { return type < 700 ? type : 0; }
    // The entry still refers to this item (the weight walk drops entries that do not).
    bool IsLive() const { return self == this; }

private:
    void ReadRecord(plat::BinaryReader& ar, int depth);
    int BonusPercentValue(bool maximum) const;
};

// Removes every occurrence of the item from a plain list of references; deletes nothing.
void RemovePointerFromArray(std::vector<CItem*>& list, const CItem* item);
// The item exists, has a child and is a container.
bool IsFilledContainer(const CItem* item);
