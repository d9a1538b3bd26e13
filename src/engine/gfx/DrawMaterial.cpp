#include "engine/gfx/DrawMaterial.h"

void CDrawMaterial::Apply() {
    if (!configured_) {
        configured_ = true;
        material_.SetColor(effect_, fvf_, nullptr, alpha_, twoSided_);
    }
    material_.Apply();
}
