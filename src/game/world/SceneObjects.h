// The scene object files: "00.Trees.bin" (static objects), "00.Items.bin" (items lying on the ground) and
// "00.Emitters.bin" (particle emitters), and the operations that empty a scene of these objects.
#pragma once

#include "platform/Binary.h"

#include <memory>
#include <string>
#include <vector>

class CGameObj;
class CItem;

inline constexpr int32_t kSceneObjectsVersion = 5;

// The stored form of one item object, in scene files and save games.
struct SItemObjectRecord {
    float x = 0, y = 0, z = 0;
    float angles[3] = {0, 0, 0}; // degrees
    std::unique_ptr<CItem> item;
    const CItem* borrowedItem = nullptr; // written in place of `item` when that is empty
    int16_t availability = 0;
    int16_t spareValue = 0;
    int32_t objectId = 0;

    void Serialize(plat::BinaryWriter& ar) const;
    void Serialize(plat::BinaryReader& ar);
};

// Static objects of the current scene from its folder.
void LoadSceneObjects(const std::wstring& fileName);
bool SaveSceneObjects(const std::wstring& path);
// The body of "00.Trees.bin": every kind-5 or kind-12 object of the current terrain that is not an item.
void SerializeSceneObjects(plat::BinaryWriter& ar);
// Reads the body into new objects (not yet in the scene); throws plat::ReadError on a damaged body, with
// nothing left over.
std::vector<CGameObj*> ReadSceneObjects(plat::BinaryReader& ar);

void ClearAllItemObjects();
void TakeItemObjectsOutOfSectors();
void DestroyStaticObjects();
void DestroySectorObjects();
