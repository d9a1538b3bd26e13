// Debug drawing of the bounding box (the CBoundingBox::Draw... members are defined here, beside the
// device code, so that the box itself stays a plain geometry record).
//
// The sphere and cylinder markers are the shared primitive meshes drawn by the primitive drawing module;
// it points these hooks at its marker functions when it starts. While they are empty the two markers draw
// nothing.
#pragma once

#include "engine/core/BoundingBox.h"
#include "platform/Result.h"

#include <cstdint>

// Centre x, y, z, size, effect number: the shared sphere scaled by size, drawn with that effect.
extern HRESULT (*g_pfnDrawMarkerMesh)(float x, float y, float z, float size, int32_t effect);
// Base x, y, z, radius, height: the shared cylinder standing upright on the base point.
extern HRESULT (*g_pfnDrawMarkerMeshRotated)(float x, float y, float z, float radius, float height);

// The effect the sphere marker is drawn with (a see-through ghost look).
inline constexpr int32_t kBoxSphereEffect = 21;
// Larger spheres would cover the scene; they are not drawn.
inline constexpr float kBoxSphereMaxRadius = 20.0f;
