// The picture readers share one body: decode, and a decoded picture must have the size it claims.
#pragma once

#include "FuzzSupport.h"

#include "platform/image/Image.h"

namespace fuzz {

inline void CheckLevel(const plat::image::Level& l) {
    if (l.width == 0 || l.height == 0) Broken("a picture that read has no size");
}

} // namespace fuzz
