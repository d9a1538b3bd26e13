// The one place that knows every holder of a person or a scene object above the world: whatever keeps
// such a pointer from one frame to the next either looks the object up by id when it needs it, or is
// listed here and let go when the object leaves the game or its scene is unloaded. The world calls in
// through its hook (SectorObjects.h) just before it destroys an object, and at every scene unload.
#pragma once

class CGameObj;

// Forgets every reference to the object (still alive during the call); none: every reference into the
// scene being unloaded (its objects are destroyed, its persons leave it).
void ForgetObjectEverywhere(const CGameObj* object);

// Start-up hands ForgetObjectEverywhere to the world; shut-down takes it back.
void InstallObjectHolderHooks();
void RemoveObjectHolderHooks();
