// The item catalogue (one prototype item per item type, for users that need an item of a type without
// an inventory stack), item descriptions and the model matrix of items held or pictured.
#pragma once

#include "engine/core/Math.h"
#include "game/persons/Item.h"

#include <memory>
#include <string>
#include <vector>

inline constexpr int kCatalogueCount = 10000;

// Entry i is a prototype of type i between BuildItemCatalogue and FreeItemCatalogue.
extern std::vector<std::unique_ptr<CItem>> g_ItemCatalogue;

// Frees the old prototypes and makes one of each of the 700 types.
void BuildItemCatalogue();
// Once a frame: every prototype back to its type and a count of 10000.
void RefreshItemCatalogue();
void FreeItemCatalogue();
// The prototype of a type, or none while the catalogue is not built or the type is not a valid id.
CItem* CataloguePrototype(uint32_t type);

// The model matrix of an item type at a scale: the type's scale and rotation, the grip offset when
// asked, then the type's model offset. The identity outside 0..699.
void BuildItemModelMatrix(int64_t type, float scale, SMatrix& out, bool withGripOffset);
