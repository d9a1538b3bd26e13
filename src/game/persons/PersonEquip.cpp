// The person's operations on its inventory tree: equipment pointers, the equip test and the texts that
// explain it, ammunition, socketed crystals and two placement helpers.
#include "engine/core/TextTable.h"
#include "game/persons/GameTables.h"
#include "game/persons/Person.h"
#include "game/persons/PersonTemplates.h"
#include "game/world/Camera.h"
#include "platform/Text.h"

#include <array>

namespace {

// Only the first seven professions carry item requirements.
constexpr int kRequirementProfessions = 7;
constexpr int kFirstProfessionText = 220;
constexpr int kProfessionTextStep = 11;

// Out-of-range types fall back to definition 0 instead of indexing past the table, so a type of -1
// or kItemTypeCount reads ItemDef(0).
const SItemDef& EquipTypeDef(int64_t type) {
    return ItemDef(type >= 0 && type < kItemTypeCount ? type : 0);
}

bool TemplateAllowsCategory(const SPersonDef* def, int category) {
    // Categories past the template's flag table are never allowed.
    return def && category >= 0 && category < kCategoryFlagCount && def->canUseCategory[category] != 0;
}

} // namespace

// Adds a requirement only while it is unmet, so a needed value of 0 is always skipped. The label
// is a format string that receives the needed value, and entries are joined with ", ".
void AppendRequirement(std::wstring& text, const std::wstring& label, int needed, int present) {
    if (present >= needed) return;
    if (!text.empty()) text += L", ";
    text += plat::Format(label, needed);
}

// Profession p's name text is 220 + 11·p and its level titles follow it. For example, profession 2
// has its name at 242, and level 3 gives the title at 245. Professions outside 0..6 get 0.
int32_t ProfessionTextId(int32_t profession) {
    if (profession < 0 || profession >= kRequirementProfessions) return 0;
    return kFirstProfessionText + kProfessionTextStep * profession;
}

// ---- equipment pointers ------------------------------------------------------------------------------

void CPerson::ClearEquipSlots() {
    for (CItem*& e : equipment)
        e = nullptr;
}

// Worn items are inventory children with a negative cell, and their slot picks the equipment
// entry. Children whose slot is out of range are ignored, and if two children share a slot the
// later one wins. The entries borrow raw pointers from the children.
void CPerson::RefreshEquipSlots() {
    ClearEquipSlots();
    for (const auto& child : inventory.children) {
        if (!child || child->cell >= 0) continue;
        if (child->slot >= 0 && child->slot < kEquipmentSlots) equipment[child->slot] = child.get();
    }
}

// ---- the equip test ----------------------------------------------------------------------------------

bool CPerson::MeetsSkillRequirement(int32_t itemType) const {
    if (itemType < 0 || itemType >= kItemTypeCount) return false;
    const SItemDef& d = ItemDef(itemType);
    const SPersonDef* def = GetTemplate();
    bool anyRequired = false;
    for (int p = 0; p < kRequirementProfessions; ++p) {
        const uint8_t needed = d.needProfession[p];
        if (needed == 0) continue;
        anyRequired = true;
        // The level combines the person's own profession level with the template's bonus, when
        // there is a template.
        const auto level =
            static_cast<uint8_t>(stats.professionLevels[p] + (def ? def->professionLevel[p] : 0));
        if (level >= needed) return true;
    }
    return !anyRequired;
}

// Checks run in this order: level, the four attributes, professions, the hero mask, gender, then
// category. A person without a template fails the category check, so it can equip nothing.
bool CPerson::CanEquip(const CItem* item) const {
    if (!item) return false;
    const SItemDef& d = EquipTypeDef(item->TypeIndex());
    const int32_t* total = stats.attributeTotal;
    if (d.needLevel > Level() || d.needAttr1 > total[0] || d.needAttr2 > total[1] || d.needAttr3 > total[2] ||
        d.needAttr4 > total[3])
        return false;
    if (!MeetsSkillRequirement(static_cast<int32_t>(item->TypeIndex()))) return false;
    // Only object ids 0 to 2 are checked against the per-hero usable flags.
    if (objectId >= 0 && objectId <= 2 && !d.usableByHero[objectId]) return false;
    const SPersonDef* def = GetTemplate();
    const int32_t gender = def ? def->gender : 0;
    // A genderOnly of 2 demands gender 1 and a genderOnly of 1 demands gender 0. Any other value
    // places no restriction.
    if (d.genderOnly == 2 && gender != 1) return false;
    if (d.genderOnly == 1 && gender != 0) return false;
    return TemplateAllowsCategory(def, d.category);
}

// The first profession starts with " {n} ", and later ones are joined by text 198. A profession is
// skipped when both its name and its title text are empty.
std::wstring CPerson::GetRequirementsText(int32_t itemType) const {
    std::wstring out;
    const SItemDef& d = EquipTypeDef(itemType);
    for (int p = 0; p < kRequirementProfessions; ++p) {
        const int n = d.needProfession[p];
        if (n == 0) continue;
        const int32_t id = ProfessionTextId(p);
        const std::wstring profession = GameText(id);
        const std::wstring title = GameText(id + n);
        if (profession.empty() && title.empty()) continue;
        if (out.empty())
            out = L" {n} " + profession + L" " + title;
        else
            out += GameText(198) + L"{n} " + profession + L" " + title;
    }
    return out;
}

// Passing 0 as the present value lists every positive requirement whatever the person has. The
// attribute order (1, 3, 2, 4) matches GetEquipBlockText.
std::wstring CPerson::GetItemRequirementsText(int32_t itemType) const {
    const SItemDef& d = EquipTypeDef(itemType);
    std::wstring list;
    AppendRequirement(list, GameText(415), d.needLevel, 0);
    AppendRequirement(list, GameText(416), d.needAttr1, 0);
    AppendRequirement(list, GameText(417), d.needAttr3, 0);
    AppendRequirement(list, GameText(418), d.needAttr2, 0);
    AppendRequirement(list, GameText(419), d.needAttr4, 0);
    return list + GetRequirementsText(itemType);
}

std::wstring CPerson::GetEquipBlockText(const CItem* item) const {
    if (!item || CanEquip(item)) return std::wstring();
    const auto type = static_cast<int32_t>(item->TypeIndex());
    const SItemDef& d = EquipTypeDef(type);
    const int32_t* total = stats.attributeTotal;
    std::wstring list;
    AppendRequirement(list, GameText(415), d.needLevel, Level());
    AppendRequirement(list, GameText(416), d.needAttr1, total[0]);
    AppendRequirement(list, GameText(417), d.needAttr3, total[2]);
    AppendRequirement(list, GameText(418), d.needAttr2, total[1]);
    AppendRequirement(list, GameText(419), d.needAttr4, total[3]);
    // The profession list appears only when no listed profession is reached.
    const std::wstring professions = MeetsSkillRequirement(type) ? std::wstring() : GetRequirementsText(type);
    std::wstring text = GameText(180) + list + professions;
    const SPersonDef* def = GetTemplate();
    if (!TemplateAllowsCategory(def, d.category))
        text += plat::Format(GameText(578), GameText(65 + d.category));
    const int32_t gender = def ? def->gender : 0;
    if (d.genderOnly == 2 && gender != 1)
        text += GameText(206);
    else if (d.genderOnly == 1 && gender != 0)
        text += GameText(207);
    return text;
}

// ---- ammunition --------------------------------------------------------------------------------------

void CPerson::SetActiveAmmo(CItem* item) {
    // The previous ammo moves into the new item's cell while the new item leaves its cell, so the
    // two swap places. With a null item, the previous one only loses its slot.
    if (CItem* previous = equipment[kAmmoSlot]; previous && previous != item) {
        previous->slot = -1;
        if (item) previous->cell = item->cell;
    }
    equipment[kAmmoSlot] = item;
    if (item) {
        item->cell = -1;
        item->slot = kAmmoSlot;
    }
}

int32_t CPerson::GetAmmoCount() const {
    // Persons outside the party never run out. For party members, the count covers the inventory's
    // items of the active ammo's type.
    if (!IsPartyMember()) return kUnlimitedAmmo;
    if (!equipment[kAmmoSlot]) return 0;
    return inventory.CountOfType(equipment[kAmmoSlot]->TypeIndex());
}

void CPerson::ConsumeAmmo() {
    if (!IsPartyMember()) return;
    // Type 0 is "no ammunition": it must not eat a stack of the empty type.
    const int32_t t = GetAmmoType();
    if (t <= 0) return;
    // This takes from the first stack of the type that FindType returns, which need not be the
    // active stack.
    CItem* stack = inventory.FindType(static_cast<uint32_t>(t));
    if (!stack) return;
    stack->count = static_cast<int16_t>(stack->count - 1);
    if (stack->count > 0) return;
    // The comparison is made before RemoveChild, since the pointer may not name a live item
    // afterwards.
    const bool wasActive = stack == equipment[kAmmoSlot];
    inventory.RemoveChild(stack);
    if (wasActive) equipment[kAmmoSlot] = nullptr;
    // If the type is no longer active, another stack of the same type becomes the active ammo.
    if (GetAmmoType() <= 0) {
        if (CItem* next = inventory.FindType(static_cast<uint32_t>(t))) SetActiveAmmo(next);
    }
}

// ---- socketed crystals -------------------------------------------------------------------------------

void CPerson::GetSocketedCrystals(int32_t slot, std::vector<CItem*>& out) {
    out.clear();
    if (slot >= kEquipmentSlots) return;
    // A negative slot scans every slot. For example, -1 scans 0..kEquipmentSlots-1, while 3 scans
    // only slot 3; slots at or above kEquipmentSlots give an empty result.
    const int first = slot < 0 ? 0 : slot;
    const int last = slot < 0 ? kEquipmentSlots - 1 : slot;
    for (int s = first; s <= last; ++s)
        if (CItem* worn = equipment[s]) CollectSocketedCrystals(*worn, out);
}

// ---- placement ---------------------------------------------------------------------------------------

void CPerson::NotifyPartyChanged() {
    // When the inventory hook is set, the person is handed to it; otherwise only the equipment
    // pointers are rebuilt.
    if (g_pfnInventorySetHero)
        g_pfnInventorySetHero(this);
    else
        RefreshEquipSlots();
}

void CPerson::RestoreStoredPos() {
    // Does nothing while the battle state is nonzero.
    if (g_BattleStateForRules != 0) return;
    const SVec3 eye = g_Camera.eye;
    SetPosition(eye.x, eye.y, eye.z);
    // Facing is set after the position and before the matrix update, so the world matrix includes
    // both.
    transform.FacePoint(g_Camera.target.x, g_Camera.target.y, g_Camera.target.z);
    UpdateWorldMatrix();
    transform.changed = 1;
}
