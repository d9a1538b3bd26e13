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
// The same body for the given objects, in their order (each written as kind 12 when it is one, else 5).
void WriteSceneObjects(plat::BinaryWriter& ar, const std::vector<const CGameObj*>& objects);
// Reads the body into new objects (not yet in the scene); throws plat::ReadError on a damaged body, with
// nothing left over.
std::vector<CGameObj*> ReadSceneObjects(plat::BinaryReader& ar);

void ClearAllItemObjects();
void TakeItemObjectsOutOfSectors();
void DestroyStaticObjects();
void DestroySectorObjects();

// Editor operations on the sector objects of the current terrain.
// Marks the objects whose x lies in x1..x2 and z in z1..z2 (either corner order) and clears the mark of
// all others; the number marked.
int32_t MarkObjectsInRect(float x1, float z1, float x2, float z2);
// Takes every marked object out of the scene and destroys it; the number removed.
int32_t RemoveMarkedObjects();
// Shifts every sector object and rebuilds its matrix (the objects keep their sector lists).
void MoveAllSceneObjects(float dx, float dy, float dz);
// The folder below the object catalogue that imported objects are named in.
inline constexpr wchar_t kImportedObjectFolder[] = L"..\\data\\1ObjectsOnScene\\_Quorvel\\d\\";
// Places a static object in the current scene for each "gameobj" element of an XML file: integer
// attributes "x", "y", "z", "rotx", "roty", "rotz" (degrees) and "height" (the object's size), and the
// model "name" below kImportedObjectFolder; then loads every mesh. A name that would leave the folder or
// a model that cannot be made is skipped. The number of objects placed, or -1 when the file cannot be read.
int32_t ImportObjectsFromXml(const std::wstring& path);
// Compiles a script file of the current scene's folder, runs one of its functions to its return and
// unloads it. False when the file cannot be compiled or has no such function.
bool RunSceneScriptFunction(const std::wstring& file, const std::wstring& function);
