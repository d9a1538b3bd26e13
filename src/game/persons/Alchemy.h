// The party's alchemy: its level, five essence stocks, the recipes it knows and the ingredient bag.
//
// Recipes are the entries of g_AlchemyDefs. An ingredient's three essence values (A, B, C in the item
// table's order) feed essences 2, 1 and 3; a recipe's five costs (in the recipe table's order) are paid
// from essences 2, 1, 3, 5 and 4. Essences are numbered 1..5 here as in the texts; `essence[0]` holds
// essence 1.
//
// The save game stores the state as section 17 (version 2): level, essences, a count and one byte per
// recipe, then the bag's item record. Loading stages the record and only a successful load as a whole
// makes it live.
#pragma once

#include "game/persons/Item.h"
#include "platform/Binary.h"

#include <array>
#include <cstdint>
#include <string>

inline constexpr int kKnownRecipeCount = 128;
inline constexpr int32_t kAlchemyStateVersion = 2;
// Recipe numbers with their own crafting rules.
inline constexpr int kRecipeDissolve = 0;
inline constexpr int kRecipeMergeCrystals = 15;
inline constexpr int kRecipeUpgradeArmour = 17;
inline constexpr int kRecipeUpgradeWeapons = 18;
inline constexpr int kRecipeCountJewellery = 19;

class CAlchemy {
public:
    int32_t level = 1;
    std::array<int32_t, 5> essence{}; // essence[k - 1] is essence k
    std::array<uint8_t, kKnownRecipeCount> known{};
    CItem bag; // its children are the bag's contents

    CAlchemy();
    // Copies the level, the essences and the known recipes; the bag stays as it is.
    CAlchemy(const CAlchemy& other);
    CAlchemy& operator=(const CAlchemy& other);
    CAlchemy(CAlchemy&&) = delete;

    // Back to the start-up state: level 1, no essences, recipes 0 and 1 known, the bag empty.
    void Reset();

    // The save record. Reading throws plat::ReadError on a damaged record and leaves this state as it
    // was; a version 1 record has no bag and leaves the bag's contents alone. Flags past the 128 kept
    // are read over.
    void Serialize(plat::BinaryReader& ar);
    void Serialize(plat::BinaryWriter& ar) const;

    bool IsKnown(int recipe) const {
        return recipe >= 0 && recipe < kKnownRecipeCount && known[size_t(recipe)];
    }
    // False for a recipe outside 0..127 or one already known.
    bool LearnRecipe(int recipe);

    // How many times the recipe can be made from the essences and the bag (0 when it cannot).
    int GetCraftableCount(int recipe) const;
    // Makes the recipe as many times as it can be made; plays the crafting sound when it can be made
    // at all.
    void Craft(int recipe);
    // Pays n times the recipe's essence costs and ingredients.
    void PayRecipe(int recipe, int n);
    // The line the recipe book shows for making `count` of the recipe; empty for a count below 1.
    std::wstring GetRecipeText(int recipe, int count) const;

    // The bag's direct children of the type hold at least the amount together.
    bool HasIngredient(uint32_t type, int amount) const;
    // Adds an ingredient's essences unless one of the three would pass 250; false for anything that is
    // not an ingredient.
    bool AddIngredientEssences(const CItem* item);

    // Essence k (1..5); 0 outside.
    int32_t Essence(int k) const { return k >= 1 && k <= 5 ? essence[size_t(k - 1)] : 0; }
};

extern CAlchemy g_Alchemy;

// The recipe-scroll use of an item (category 27): learns the recipe the item type's minValue names,
// plays "Item_Learn" and takes one off the stack. 1 when it was learned, 0 when the recipe was already
// known (the scroll is then kept) or the item is not a recipe scroll with a count.
int UseRecipeScroll(CItem* item);

// Installs the alchemy's save section (section 17) with the save game; called once at start-up.
void RegisterAlchemySaveSection();
