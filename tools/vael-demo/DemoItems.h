// The demo's item models: small shapes for the sword, the potion, the bread, the herb and the recipe
// scroll, held in the hand, lying on the ground and shown as pictures in the item windows.
#pragma once

#include <filesystem>

struct SItemDef;

// Writes "1ObjectsOnScene\items\" with each model's ".mesh", ".obj_model" and the shared "items.tga"
// below `root` (the archivable data root). Throws std::runtime_error on a write failure.
void WriteDemoItemModels(const std::filesystem::path& root);

// Where the tannery's healing potion lies (y 0).
inline constexpr float kDemoTanneryPotionX = 5.0f, kDemoTanneryPotionZ = 24.0f;

// Writes the items lying on the ground: the town's "00.Items.bin" (three herbs at (-3, 0, 12), the recipe
// scroll at (2, 0, 14)) and the tannery's (a healing potion), below `root` (the archivable data root).
// Throws std::runtime_error on a write failure.
void WriteDemoLyingItems(const std::filesystem::path& root);

// The poses of a type's pictures for one of the demo's models (by its file name without folder, e.g.
// L"sword"): the model stands upright in the middle of the type's grid cells, as tall as they allow.
// A name the demo has no model for leaves the poses alone.
void SetDemoItemPictureViews(SItemDef& def, const wchar_t* model);
