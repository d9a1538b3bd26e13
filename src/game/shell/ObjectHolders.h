// The one place that knows every holder of a person, a scene object or an item above its own layer:
// whatever keeps such a pointer from one frame to the next either looks the object up by id when it needs
// it, or is listed here and let go when the object leaves the game or its scene is unloaded. The world
// calls in through its hook (SectorObjects.h) just before it destroys an object, and at every scene
// unload; an item calls in through its own (Item.h) as it is destroyed.
#pragma once

class CGameObj;
class CItem;

// Forgets every reference to the object (still alive during the call); none: every reference into the
// scene being unloaded (its objects are destroyed, its persons leave it).
void ForgetObjectEverywhere(const CGameObj* object);

// Forgets every reference to an item kept from one frame to the next (the item is still alive during
// the call): the inventory's drag and cursor, the battle's command and its menu's entries, a missile's.
void ForgetItemEverywhere(const CItem* item);

// Start-up hands ForgetObjectEverywhere to the world and ForgetItemEverywhere to the items; shut-down
// takes them back.
void InstallObjectHolderHooks();
void RemoveObjectHolderHooks();
