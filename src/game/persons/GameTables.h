// The static item-type table, indexed by item type id.
//
// Only the fields that the world's item objects read exist so far; the characters subsystem brings the
// rest of the record and the table's files.
#pragma once

#include <array>
#include <cstdint>
#include <string>

struct SItemDef {
    std::wstring modelName; // the model drawn for the item in the world
    int32_t effect = 61;
    int32_t overlayEffect = -1;
    float groundScale = 1.0f;
    std::array<float, 3> groundRotation{}; // pitch, yaw, roll in degrees
    std::array<float, 3> groundOffset{};
    int32_t groundSpin = 0;
    std::array<float, 3> groundSpinRate{}; // per angle, times the shared spin angle

    void Reset() { *this = SItemDef(); }
};

inline constexpr int kItemTypeCount = 700;
extern std::array<SItemDef, kItemTypeCount> g_ItemDefs;

// The person templates, indexed by a person's template index. Only the model exists so far.
struct SPersonDef {
    std::wstring modelName; // the model path, with the extension ".obj_model"
};

inline constexpr int kPersonTemplateCount = 256;
extern std::array<SPersonDef, kPersonTemplateCount> g_PersonDefs;
