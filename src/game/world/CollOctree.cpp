#include "game/world/CollOctree.h"

#include <algorithm>

CCollOctree g_CollOctree;

void CCollOctree::AddObject(CGameObj* object) {
    if (object && !Contains(object)) objects.push_back(object);
}

void CCollOctree::RemoveObject(CGameObj* object) {
    std::erase(objects, object);
}

void CCollOctree::ClearAll() {
    objects.clear();
}

bool CCollOctree::Contains(const CGameObj* object) const {
    return std::find(objects.begin(), objects.end(), object) != objects.end();
}

bool CCollOctree::GetGroundHeight(float, float, float, float&) const {
    return false;
}

bool CCollOctree::RayGroundPoint(const SVec3&, const SVec3&, SVec3&, float&) const {
    return false;
}
