/*
 * Models item stacks as a tree in which each CItem owns its children through unique_ptr and holds
 * only a type id plus per-stack values (count, condition, slot, cell, upgrade, uses, fixed). Every
 * rule value is looked up in the item-type table through ItemDef, then adjusted by the stack's
 * upgrade or by the types of its attachment or children. Reading goes through ReadRecord into a
 * scratch item that Serialize then moves in, while writing always uses kItemStackRecordVersion.
 * The searches, counts and consumption walk the descendants only, never the node they start from.
 */
#include "game/persons/Item.h"

#include "game/persons/GameTables.h"

#include <algorithm>
#include <cmath>
#include <limits>

// When set, each destructor calls it with the item first, before the children go, so a parent is
// reported before every item of its subtree.
void (*g_pfnItemDestroyed)(const CItem* item) = nullptr;

namespace {

// Ids at or past kItemTypeCount become 0, e.g. 700 gives 0 while 699 stays.
uint32_t ValidItemType(uint32_t type) {
    return type < kItemTypeCount ? type : 0;
}

// Fits an int into the 16-bit record fields, e.g. 40000 gives 32767 and -40000 gives -32768.
int16_t ClampToRecord(int value) {
    return static_cast<int16_t>(
        std::clamp<int>(value, std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max()));
}

// Rounds toward zero, so -2.7 gives -2 and 2.7 gives 2.
float Trunc(float v) {
    return std::trunc(v);
}

// Depth-first search in the tree's order: the direct children of a node, then each child's subtree.
template <class Match> CItem* FindInTree(CItem& root, const Match& match) {
    for (auto& child : root.children)
        if (match(*child)) return child.get();
    // Subtrees are searched one child at a time, so a deep match under the first child wins over a
    // shallow match under a later child.
    for (auto& child : root.children)
        if (CItem* found = FindInTree(*child, match)) return found;
    return nullptr;
}

// The same search, handing back the list and position of the match.
template <class Match>
bool FindSlotInTree(CItem& root, const Match& match, std::vector<std::unique_ptr<CItem>>*& list,
                    size_t& index) {
    for (size_t i = 0; i < root.children.size(); ++i)
        if (match(*root.children[i])) {
            // The pointer is into the owning node's vector and stays usable only until that vector
            // changes.
            list = &root.children;
            index = i;
            return true;
        }
    for (auto& child : root.children)
        if (FindSlotInTree(*child, match, list, index)) return true;
    return false;
}

// Pre-order over the descendants; the root itself is not visited.
template <class Visit> void ForEachDescendant(const CItem& root, const Visit& visit) {
    for (const auto& child : root.children) {
        visit(*child);
        ForEachDescendant(*child, visit);
    }
}

} // namespace

CItem::CItem(uint32_t itemType) : type(ValidItemType(itemType)) {}

// An out-of-range type becomes 0, and count and condition are clamped to 16 bits.
CItem::CItem(uint32_t itemType, int stackCount, int stackCondition)
    : type(ValidItemType(itemType)), count(ClampToRecord(stackCount)),
      condition(ClampToRecord(stackCondition)) {}

CItem::CItem(const CItem& other)
    : type(other.type), count(other.count), condition(other.condition), upgrade(other.upgrade),
      uses(other.uses), slot(other.slot), cell(other.cell), fixed(other.fixed), attachment(other.attachment) {
    children.reserve(other.children.size());
    // Children are deep-copied and null entries are dropped; self is not among the copied fields.
    for (const auto& child : other.children)
        if (child) children.push_back(std::make_unique<CItem>(*child));
}

CItem::~CItem() {
    if (g_pfnItemDestroyed) g_pfnItemDestroyed(this);
    // The children are destroyed before type and self are overwritten, so the hook sees each child
    // while its parent still holds its own values.
    children.clear();
    type = 0xFFFFFFFFu;
    self = nullptr;
}

void CItem::Assign(const CItem& other) {
    if (&other == this) return;
    type = other.type;
    count = other.count;
    condition = other.condition;
    fixed = other.fixed;
    cell = other.cell;
    slot = other.slot;
    upgrade = other.upgrade;
    uses = other.uses;
    // The copies are built before children is replaced, because other may sit inside this item's
    // subtree and would be destroyed by the replacement. attachment is not assigned here.
    std::vector<std::unique_ptr<CItem>> copies;
    copies.reserve(other.children.size());
    for (const auto& child : other.children)
        if (child) copies.push_back(std::make_unique<CItem>(*child));
    children = std::move(copies);
}

// ---- the record

void CItem::ReadRecord(plat::BinaryReader& ar, int depth) {
    const uint8_t version = ar.U8();
    type = ar.U16();
    // From version 16 the fields are 16-bit. Version 16 has no fixed byte, so fixed keeps whatever
    // value the caller seeded.
    if (version >= 16) {
        count = ar.I16();
        condition = ar.I16();
        slot = ar.I16();
        cell = ar.I16();
        upgrade = ar.I16();
        uses = ar.I16();
        if (version >= 17) fixed = ar.U8() != 0;
    } else {
        // Older records store count and condition as bytes and the rest as 32-bit values. For
        // example, version 14 reads slot, cell, 12 skipped bytes and uses, and it leaves upgrade
        // at 0.
        count = ar.U8();
        condition = ar.U8();
        ar.Skip(12);
        slot = version >= 11 ? static_cast<int16_t>(ar.I32()) : -1;
        cell = version >= 12 ? static_cast<int16_t>(ar.I32()) : -1;
        if (version == 13 || version == 14) ar.Skip(12);
        upgrade = version >= 15 ? static_cast<int16_t>(ar.I32()) : 0;
        uses = version >= 14 ? static_cast<int16_t>(ar.I32()) : 0;
    }
    // A negative upgrade is floored to 0.
    if (upgrade < 0) upgrade = 0;
    children.clear();
    // A negative child count reads as 0.
    const uint32_t n = ar.Count(static_cast<uint32_t>(std::max(ar.I32(), 0)), kMinItemRecordSize);
    // Children are allowed only while the next depth stays below kMaxItemDepth; otherwise the read
    // fails here.
    if (n > 0 && depth + 1 >= kMaxItemDepth) ar.Fail("items nested too deeply");
    children.reserve(n);
    for (uint32_t i = 0; i < n; ++i) {
        auto child = std::make_unique<CItem>();
        child->ReadRecord(ar, depth + 1);
        children.push_back(std::move(child));
    }
}

void CItem::Serialize(plat::BinaryReader& ar) {
    // Read into a fresh item so that a damaged record changes nothing here.
    CItem read;
    read.fixed = fixed; // a version 16 record leaves it as it was
    read.ReadRecord(ar, 0);
    // The fields are taken over only after the whole record and its subtree have been read;
    // attachment is left as it was.
    type = read.type;
    count = read.count;
    condition = read.condition;
    slot = read.slot;
    cell = read.cell;
    upgrade = read.upgrade;
    uses = read.uses;
    fixed = read.fixed;
    children = std::move(read.children);
}

void CItem::Serialize(plat::BinaryWriter& ar) const {
    ar.U8(kItemStackRecordVersion);
    // Only the low 16 bits of type are written, matching the U16 that ReadRecord reads back.
    ar.U16(static_cast<uint16_t>(type));
    ar.I16(count);
    ar.I16(condition);
    ar.I16(slot);
    ar.I16(cell);
    ar.I16(upgrade);
    ar.I16(uses);
    ar.U8(fixed ? 1 : 0);
    // Every child is written, however many there are: the count field is 32 bits wide.
    ar.I32(static_cast<int32_t>(children.size()));
    for (const auto& child : children)
        child->Serialize(ar);
}

// ---- tree operations

CItem* CItem::InsertNewChild(int index, uint32_t itemType, int stackCount, int stackCondition) {
    // The index is clamped, so a negative value inserts at the front and, e.g., 9 with 3 children
    // appends at position 3.
    const size_t at = index < 0 ? 0 : std::min(static_cast<size_t>(index), children.size());
    auto item = std::make_unique<CItem>(itemType, stackCount, stackCondition);
    CItem* raw = item.get();
    children.insert(children.begin() + static_cast<std::ptrdiff_t>(at), std::move(item));
    // The pointer stays valid while the new item remains in the tree.
    return raw;
}

bool CItem::RemoveChild(const CItem* item) {
    std::vector<std::unique_ptr<CItem>>* list = nullptr;
    size_t index = 0;
    // The search covers the whole subtree and not just the direct children. Erasing destroys the
    // item with its subtree, and the root itself cannot be removed.
    if (!item || !FindSlotInTree(
                     *this, [item](const CItem& c) { return &c == item; }, list, index))
        return false;
    list->erase(list->begin() + static_cast<std::ptrdiff_t>(index));
    return true;
}

std::unique_ptr<CItem> CItem::DetachType(uint32_t itemType) {
    std::vector<std::unique_ptr<CItem>>* list = nullptr;
    size_t index = 0;
    if (!FindSlotInTree(
            *this, [itemType](const CItem& c) { return c.type == itemType; }, list, index))
        return nullptr;
    // Ownership of the first match, in search order, passes to the caller, and the entry is
    // removed from its parent's list.
    std::unique_ptr<CItem> found = std::move((*list)[index]);
    list->erase(list->begin() + static_cast<std::ptrdiff_t>(index));
    return found;
}

CItem* CItem::FindType(uint32_t itemType) {
    return FindInTree(*this, [itemType](const CItem& c) { return c.type == itemType; });
}

CItem* CItem::FindCategory(int category) {
    return FindInTree(*this, [category](const CItem& c) { return c.Category() == category; });
}

CItem* CItem::FindParentOf(const CItem* item) {
    if (!item) return nullptr;
    // Returns the direct owner, which is this node when the item is one of its own children.
    for (const auto& child : children)
        if (child.get() == item) return this;
    for (const auto& child : children)
        if (CItem* parent = child->FindParentOf(item)) return parent;
    return nullptr;
}

int CItem::CountOfType(uint32_t itemType) const {
    int total = 0;
    ForEachDescendant(*this, [&](const CItem& c) {
        // Counts are summed over every descendant, including the contents of nested containers.
        if (c.type == itemType) total += c.count;
    });
    return total;
}

int CItem::CountOfCategory(int category, int wantedUpgrade) const {
    int total = 0;
    ForEachDescendant(*this, [&](const CItem& c) {
        // A wantedUpgrade of -1 matches any upgrade.
        if (c.Category() == category && (wantedUpgrade == -1 || c.upgrade == wantedUpgrade)) total += c.count;
    });
    return total;
}

void CItem::CountAllTypes(int* totals) const {
    // Adds to the totals without clearing them first, and it needs kItemTypeCount entries;
    // out-of-range types add into entry 0.
    ForEachDescendant(*this, [totals](const CItem& c) { totals[ValidItemType(c.type)] += c.count; });
}

void CItem::SumEssences(int& e1, int& e2, int& e3) const {
    ForEachDescendant(*this, [&](const CItem& c) {
        // Only ingredient stacks count, and the results are added to what e1, e2 and e3 already
        // hold.
        if (c.Category() != itemcat::kIngredient) return;
        const SItemDef& def = ItemDef(c.type);
        e1 += c.count * def.essence[0];
        e2 += c.count * def.essence[1];
        e3 += c.count * def.essence[2];
    });
}

void CItem::ConsumeType(uint32_t itemType, int& amount) {
    // Takes from direct children first, without advancing i after an erase. For example, 5 wanted
    // from stacks of 3 and 4 erases the first stack and leaves 2 in the second.
    for (size_t i = 0; i < children.size();) {
        CItem& child = *children[i];
        if (child.type != itemType) {
            ++i;
            continue;
        }
        if (child.count >= amount) {
            child.count = static_cast<int16_t>(child.count - amount);
            if (child.count < 1) children.erase(children.begin() + static_cast<std::ptrdiff_t>(i));
            amount = 0;
            return;
        }
        amount -= child.count;
        children.erase(children.begin() + static_cast<std::ptrdiff_t>(i));
    }
    // Nested stacks are searched only while some amount is still owed.
    for (size_t i = 0; i < children.size() && amount != 0; ++i)
        children[i]->ConsumeType(itemType, amount);
}

void CItem::AddWeight(float& total, bool skipEquipped) {
    // Type 0 and out-of-range types weigh nothing, and skipEquipped leaves out stacks with a slot
    // of 0 or more. The weight is added onto total.
    if (type < kItemTypeCount && type != 0 && (slot < 0 || !skipEquipped))
        total += static_cast<float>(count) * g_ItemDefs[type].weight;
    // i advances only past kept entries, because an erase shifts the later entries down.
    for (size_t i = 0; i < children.size();) {
        if (children[i]->IsLive()) {
            children[i]->AddWeight(total, skipEquipped);
            ++i;
        } else {
            // Not an item of this tree: drop the entry without touching what it points at.
            (void)children[i].release();
            children.erase(children.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
}

void CItem::CountCrystalUse() {
    // Only direct crystal children are counted; deeper ones are not.
    for (auto& child : children)
        if (child->Category() == itemcat::kCrystal) ++child->uses;
}

bool CItem::IsNotContainer() const {
    return Category() != itemcat::kContainer;
}

int CItem::Category() const {
    return ItemDef(type).category;
}

// ---- value queries

std::wstring CItem::GetName() const {
    // Only upgrade 1 adds the suffix.
    return ItemDef(type).name + (upgrade == 1 ? L" +1" : L"");
}

std::wstring CItem::GetAltName() const {
    return ItemDef(type).altName + (upgrade == 1 ? L" +1" : L"");
}

int CItem::BonusPercentValue(bool maximum) const {
    const SItemDef& def = ItemDef(type);
    // Upgrade 1 adds 1 to the base value.
    const int v = (maximum ? def.maxValue : def.minValue) + (upgrade == 1 ? 1 : 0);
    auto valueOf = [maximum](const CItem& other) {
        const SItemDef& d = ItemDef(other.type);
        return static_cast<float>(maximum ? d.maxValue : d.minValue);
    };
    if (Category() == itemcat::kCrystal) {
        // An attachment of type 343 to 345 adds its value as a percent of v, e.g. v 20 and 50
        // gives 20 + 10 = 30.
        if (attachment && attachment->type >= 343 && attachment->type <= 345)
            return v + static_cast<int>(Trunc(valueOf(*attachment) * static_cast<float>(v) * 0.01f));
        return v;
    }
    float share = 0.0f;
    // Children of type 350 to 352 add their percents together, e.g. v 10 with 25 and 15 gives 10 +
    // trunc(4.0) = 14.
    for (const auto& child : children)
        if (child->type >= 350 && child->type <= 352) share += valueOf(*child) * 0.01f;
    return v + static_cast<int>(Trunc(static_cast<float>(v) * share));
}

int CItem::GetMinValue() const {
    return BonusPercentValue(false);
}
int CItem::GetMaxValue() const {
    return BonusPercentValue(true);
}

int CItem::GetManaCost() const {
    const int cost = ItemDef(type).manaCost;
    // The cost is replaced rather than raised: an attachment of type 346 to 348 with maxValue 80
    // on a cost of 10 gives trunc(8.0) = 8.
    if (Category() == itemcat::kCrystal && attachment && attachment->type >= 346 && attachment->type <= 348)
        return static_cast<int>(
            Trunc(static_cast<float>(ItemDef(attachment->type).maxValue) * static_cast<float>(cost) * 0.01f));
    return cost;
}

int CItem::GetActionCost() const {
    return ItemDef(type).actionCost;
}

int CItem::GetTableValue(int index) const {
    if (index < 0 || index >= 7) return 0;
    // Upgrade 1 adds 2 to entries 0 and 1 only; an index outside 0..6 gives 0.
    return ItemDef(type).tableValue[index] + (upgrade == 1 && index <= 1 ? 2 : 0);
}

void CItem::GetCriticalHit(int& chance, float& bonus) const {
    const SItemDef& def = ItemDef(type);
    chance = def.criticalChance;
    for (const auto& child : children)
        if (child->type >= 353 && child->type <= 355) chance += ItemDef(child->type).minValue;
    bonus = def.criticalBonus;
}

int16_t CItem::GetWeaponClass() const {
    const int category = Category();
    // Crystal categories always use class 2; only category 34 takes the record's class, and all
    // others give 0.
    if (category == itemcat::kCrystal || category == itemcat::kCrystalSpell) return 2;
    if (category == itemcat::kWeaponClassed) return ItemDef(type).weaponClass;
    return 0;
}

bool CItem::CrystalFits(const CItem* target) const {
    // A target of category 0 never fits. Otherwise the target fits when its category equals
    // crystalTarget or falls in the group chosen by crystalClass.
    if (!target || Category() != itemcat::kCrystal || target->Category() == 0) return false;
    const SItemDef& def = ItemDef(type);
    const int category = target->Category();
    if (category == def.crystalTarget) return true;
    auto among = [category](std::initializer_list<int> list) {
        return std::find(list.begin(), list.end(), category) != list.end();
    };
    switch (def.crystalClass) {
    case 1:
        return among({8, 9, 10, 11, 12, 13, 14, 18});
    case 2:
        return among({1, 2, 5, 6, 15, 33});
    case 3:
        return among({3, 4, 7});
    default:
        return false;
    }
}

void RemovePointerFromArray(std::vector<CItem*>& list, const CItem* item) {
    // Removes every occurrence of the pointer, not only the first.
    list.erase(std::remove(list.begin(), list.end(), item), list.end());
}

bool IsFilledContainer(const CItem* item) {
    // Null gives false, and so does an empty container.
    return item && !item->children.empty() && item->Category() == itemcat::kContainer;
}
