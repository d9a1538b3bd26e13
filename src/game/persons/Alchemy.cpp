/*
 * Keeps the player's alchemy: a level, five essence amounts, a flag for each known recipe and a
 * bag of items. GetCraftableCount works out how many times a recipe can run from its essence
 * costs, its ingredients in the bag and a recipe-specific limit. Craft runs the recipe that many
 * times in one go and pays through PayRecipe. Saved games reach it through a save section that
 * stages a read record and applies it only on Commit.
 */
#include "game/persons/Alchemy.h"

#include "engine/core/Audio.h"
#include "engine/core/TextTable.h"
#include "game/persons/AlchemyTables.h"
#include "game/persons/GameTables.h"
#include "game/world/SaveSections.h"
#include "platform/Text.h"

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <vector>

CAlchemy g_Alchemy;

namespace {

// The essence (1..5) each of a recipe's five costs is paid from.
constexpr int kAlchemyCostEssence[5] = {2, 1, 3, 5, 4};
// The starting value of the count. If no cost or ingredient lowers it, the recipe counts as not
// craftable.
constexpr int kAlchemyNoLimit = 100000;
constexpr int32_t kAlchemyEssenceCeiling = 250;

const std::initializer_list<int> kArmourUpgradeCategories = {1, 2, 5, 6, 15, 33};
const std::initializer_list<int> kWeaponUpgradeCategories = {8, 9, 10, 11, 12, 13, 14, 18};
const std::initializer_list<int> kJewelleryCategories = {3, 4, 7};

// Null for every recipe other than the two upgrade recipes, and callers use that to skip the
// upgrade branch.
const std::initializer_list<int>* AlchemyUpgradeCategories(int recipe) {
    if (recipe == kRecipeUpgradeArmour) return &kArmourUpgradeCategories;
    if (recipe == kRecipeUpgradeWeapons) return &kWeaponUpgradeCategories;
    return nullptr;
}

bool AlchemyInCategories(const std::initializer_list<int>& categories, int category) {
    return std::find(categories.begin(), categories.end(), category) != categories.end();
}

// Recipes 2 to 12 make one item type: the low 16 bits of the recipe's result type. -1 when those name no
// item type (a recipe the table leaves without a result): such a recipe cannot be made.
int AlchemyMadeType(const SAlchemyDef& def) {
    // For example a result type of 0x00030012 gives 0x12, which is kept if it is below
    // kItemTypeCount.
    const int type = def.resultType & 0xFFFF;
    return type < kItemTypeCount ? type : -1;
}

// A crystal merges only when its table entry names a type to change into (changesInto above 0).
bool IsMergeableCrystal(int type) {
    const SItemDef& def = ItemDef(type);
    return def.category == itemcat::kCrystal && def.changesInto > 0;
}

// A section 17 record as read, before it replaces anything.
struct SAlchemyRecord {
    int32_t level = 1;
    std::array<int32_t, 5> essence{};
    std::array<uint8_t, kKnownRecipeCount> known{};
    bool hasBag = false;
    std::unique_ptr<CItem> bag;
};

// Reads the version, the level, five essences, a counted run of recipe flags and, from version 2,
// the bag. Nothing outside the record changes.
SAlchemyRecord ReadAlchemyRecord(plat::BinaryReader& ar) {
    SAlchemyRecord r;
    const int32_t version = ar.I32();
    r.level = ar.I32();
    for (int32_t& e : r.essence)
        e = ar.I32();
    const uint32_t flags = ar.ReadCount(1);
    for (uint32_t i = 0; i < flags; ++i) {
        const uint8_t flag = ar.U8();
        // The table holds 128 recipes; flags past them name nothing and are read over.
        if (i < uint32_t(kKnownRecipeCount)) r.known[i] = flag;
    }
    if (version >= 2) {
        r.bag = std::make_unique<CItem>();
        r.bag->Serialize(ar);
        r.hasBag = true;
    }
    return r;
}

// Moving the read bag's children replaces the bag's current contents instead of adding to them.
void ApplyAlchemyRecord(CAlchemy& a, SAlchemyRecord& r) {
    a.level = r.level;
    a.essence = r.essence;
    a.known = r.known;
    // A version 1 record has no bag: the bag keeps its contents.
    if (r.hasBag) a.bag.children = std::move(r.bag->children);
}

// Read only stages a record: g_Alchemy changes on Commit, and Discard drops the staged record.
class CAlchemySaveSection final : public ISaveSection {
public:
    void Write(plat::BinaryWriter& ar) override { g_Alchemy.Serialize(ar); }
    void Read(plat::BinaryReader& ar, int32_t) override {
        staged_ = std::make_unique<SAlchemyRecord>(ReadAlchemyRecord(ar));
    }
    void Commit() override {
        if (staged_) ApplyAlchemyRecord(g_Alchemy, *staged_);
        Discard();
    }
    void Discard() override { staged_.reset(); }

private:
    std::unique_ptr<SAlchemyRecord> staged_;
};

CAlchemySaveSection& AlchemySaveSection() {
    static CAlchemySaveSection section;
    return section;
}

} // namespace

// Recipes 0 and 1 are known from the start, and Reset restores the same.
CAlchemy::CAlchemy() {
    known[0] = known[1] = 1;
}

// The bag is not copied: a copy starts with its own default bag, and assignment leaves the
// target's bag as it was.
CAlchemy::CAlchemy(const CAlchemy& other) : level(other.level), essence(other.essence), known(other.known) {}

CAlchemy& CAlchemy::operator=(const CAlchemy& other) {
    level = other.level;
    essence = other.essence;
    known = other.known;
    return *this;
}

void CAlchemy::Reset() {
    level = 1;
    essence = {};
    known = {};
    known[0] = known[1] = 1;
    bag.RemoveAllChildren();
}

void CAlchemy::Serialize(plat::BinaryReader& ar) {
    SAlchemyRecord r = ReadAlchemyRecord(ar);
    ApplyAlchemyRecord(*this, r);
}

void CAlchemy::Serialize(plat::BinaryWriter& ar) const {
    ar.I32(kAlchemyStateVersion);
    ar.I32(level);
    for (const int32_t e : essence)
        ar.I32(e);
    ar.I32(kKnownRecipeCount);
    for (const uint8_t flag : known)
        ar.U8(flag);
    bag.Serialize(ar);
}

// Returns false for an index outside the table or a recipe already known, so only a new recipe is
// learned.
bool CAlchemy::LearnRecipe(int recipe) {
    if (recipe < 0 || recipe >= kKnownRecipeCount || known[size_t(recipe)]) return false;
    known[size_t(recipe)] = 1;
    return true;
}

// Example: a cost of 2 in slot 0 is paid from essence 2, and essence 2 at 7 allows 3 runs. An
// ingredient needing 2 with 5 in the bag allows 2 runs, so the count is 2.
int CAlchemy::GetCraftableCount(int recipe) const {
    if (recipe < 0 || recipe >= kKnownRecipeCount) return 0;
    const SAlchemyDef& def = g_AlchemyDefs[size_t(recipe)];
    if (level < def.alchemyLevel) return 0;

    // Here the result is the total essence gained, not a number of runs; Craft only needs it to be
    // at least 1.
    if (recipe == kRecipeDissolve) {
        // Dissolving pays essences 5 and 4 once and yields the essences of every ingredient in the bag.
        if (Essence(5) < def.essenceCost[3] || Essence(4) < def.essenceCost[4]) return 0;
        int a = 0, b = 0, c = 0;
        bag.SumEssences(a, b, c);
        return std::max(a + b + c, 0);
    }

    if (recipe >= 2 && recipe <= 12 && AlchemyMadeType(def) < 0) return 0;

    int n = kAlchemyNoLimit;
    for (int k = 0; k < 5; ++k) {
        const int32_t cost = def.essenceCost[k];
        if (cost != 0) n = std::min(n, Essence(kAlchemyCostEssence[k]) / cost);
    }
    for (int k = 0; k < 6; ++k) {
        const int32_t type = def.ingredientType[k], need = def.ingredientCount[k];
        if (type >= 0 && need > 0) n = std::min(n, bag.CountOfType(uint32_t(type)) / need);
    }

    // Each mergeable crystal type with at least three items gives total/3 merges, so 7 of one type
    // give 2.
    if (recipe == kRecipeMergeCrystals) {
        std::vector<int> totals(kItemTypeCount, 0);
        bag.CountAllTypes(totals.data());
        int merges = 0;
        for (int t = 0; t < kItemTypeCount; ++t)
            if (IsMergeableCrystal(t) && totals[size_t(t)] >= 3) merges += totals[size_t(t)] / 3;
        n = std::min(n, merges);
    } else if (const auto* categories = AlchemyUpgradeCategories(recipe)) {
        int plain = 0;
        for (const int category : *categories)
            plain += bag.CountOfCategory(category, 0);
        n = std::min(n, plain);
    } else if (recipe == kRecipeCountJewellery) {
        int items = 0;
        for (const int category : kJewelleryCategories)
            items += bag.CountOfCategory(category, -1);
        n = std::min(n, items);
    }
    // A recipe whose costs the table leaves negative can never be made (not a negative count).
    return n == kAlchemyNoLimit ? 0 : std::max(n, 0);
}

// Each cost k comes off the essence that kAlchemyCostEssence[k] names (1-based, hence the -1), n
// times over. Each ingredient slot that has a type consumes n times its count.
void CAlchemy::PayRecipe(int recipe, int n) {
    if (recipe < 0 || recipe >= kAlchemyRecipeCount) return;
    const SAlchemyDef& def = g_AlchemyDefs[size_t(recipe)];
    for (int k = 0; k < 5; ++k)
        essence[size_t(kAlchemyCostEssence[k] - 1)] -= n * def.essenceCost[k];
    for (int k = 0; k < 6; ++k) {
        if (def.ingredientType[k] < 0) continue;
        int amount = n * def.ingredientCount[k];
        bag.ConsumeType(uint32_t(def.ingredientType[k]), amount);
    }
}

// Runs the whole affordable count at once, and the sound plays only when at least one is made.
void CAlchemy::Craft(int recipe) {
    int n = GetCraftableCount(recipe);
    if (n < 1) return;
    g_Audio.PlaySampleUnpositioned(L"Make_Alchemy_Item", false);
    const SAlchemyDef& def = g_AlchemyDefs[size_t(recipe)];

    if (recipe == kRecipeDissolve) {
        essence[4] -= def.essenceCost[3];
        essence[3] -= def.essenceCost[4];
        auto& items = bag.children;
        // Items that are not ingredients, or have no essences, stay in the bag. The index does not
        // advance after an erase, because the next item shifts into its place.
        for (size_t i = 0; i < items.size();) {
            const CItem& item = *items[i];
            const SItemDef& d = ItemDef(item.type);
            if (d.category != itemcat::kIngredient ||
                (d.essence[0] == 0 && d.essence[1] == 0 && d.essence[2] == 0)) {
                ++i;
                continue;
            }
            // The item's first two essence values go to the alchemy's second and first slots, as
            // in AddIngredientEssences, each multiplied by the stack count.
            essence[0] += item.count * d.essence[1];
            essence[1] += item.count * d.essence[0];
            essence[2] += item.count * d.essence[2];
            items.erase(items.begin() + std::ptrdiff_t(i));
        }
        return;
    }
    if (recipe >= 2 && recipe <= 12) {
        PayRecipe(recipe, n);
        // One stack of n items of the recipe's type goes into the bag.
        bag.InsertNewChild(0, uint32_t(AlchemyMadeType(def)), n, 100);
        return;
    }
    if (recipe == kRecipeMergeCrystals) {
        PayRecipe(recipe, n);
        // Totals are counted after paying, then types are taken in index order, turning three
        // crystals into one changesInto item until n merges are done.
        std::vector<int> totals(kItemTypeCount, 0);
        bag.CountAllTypes(totals.data());
        for (int t = 0; t < kItemTypeCount && n > 0; ++t) {
            if (!IsMergeableCrystal(t)) continue;
            while (n > 0 && totals[size_t(t)] >= 3) {
                --n;
                totals[size_t(t)] -= 3;
                int three = 3;
                bag.ConsumeType(uint32_t(t), three);
                bag.InsertNewChild(0, uint32_t(ItemDef(t).changesInto), 1, 1);
            }
        }
        return;
    }
    if (const auto* categories = AlchemyUpgradeCategories(recipe)) {
        PayRecipe(recipe, n);
        // Marks the first n un-upgraded items of the recipe's categories, in bag order.
        for (const auto& item : bag.children) {
            if (n <= 0) break;
            if (item->upgrade != 0 || !AlchemyInCategories(*categories, item->Category())) continue;
            item->upgrade = 1;
            --n;
        }
    }
    // Any other recipe (the jewellery recipe among them) makes nothing.
}

// A count of 1 takes the singular text, except for dissolving. For example, recipe 5 with count 3
// formats GameText(452) with 3. Other recipes and counts of 0 or less give an empty text.
std::wstring CAlchemy::GetRecipeText(int recipe, int count) const {
    if (count <= 0) return {};
    int single = -1, several = -1;
    if (recipe == kRecipeDissolve)
        single = several = 444;
    else if (recipe >= 2 && recipe <= 12)
        single = 451, several = 452;
    else if (recipe == kRecipeMergeCrystals)
        single = 447, several = 448;
    else if (recipe >= 16 && recipe <= 19)
        single = 449, several = 450;
    else
        return {};
    if (count == 1 && recipe != kRecipeDissolve) return GameText(single);
    return plat::Format(GameText(several), count);
}

// Sums every stack of the type, so an amount of 0 or less is always met.
bool CAlchemy::HasIngredient(uint32_t type, int amount) const {
    int total = 0;
    for (const auto& item : bag.children)
        if (item->type == type) total += item->count;
    return total >= amount;
}

// Adds one item's essences, not multiplied by its count, and only when none of the three would
// pass 250. Essence 248 plus a value of 5 refuses the whole item.
bool CAlchemy::AddIngredientEssences(const CItem* item) {
    if (!item || item->Category() != itemcat::kIngredient) return false;
    const SItemDef& d = ItemDef(item->type);
    if (essence[1] + d.essence[0] > kAlchemyEssenceCeiling ||
        essence[0] + d.essence[1] > kAlchemyEssenceCeiling ||
        essence[2] + d.essence[2] > kAlchemyEssenceCeiling)
        return false;
    essence[1] += d.essence[0];
    essence[0] += d.essence[1];
    essence[2] += d.essence[2];
    return true;
}

// The scroll's minValue is the recipe index. A recipe the alchemy refuses returns 0 and leaves the
// scroll as it was, while a learned one takes one off the count.
int UseRecipeScroll(CItem* item) {
    if (!item || item->count <= 0 || item->Category() != itemcat::kRecipe) return 0;
    if (!g_Alchemy.LearnRecipe(ItemDef(item->type).minValue)) return 0;
    g_Audio.PlaySampleUnpositioned(L"Item_Learn", false);
    item->count = int16_t(item->count - 1);
    return 1;
}

void RegisterAlchemySaveSection() {
    RegisterSaveSection(kSaveSectionAlchemy, &AlchemySaveSection());
}
