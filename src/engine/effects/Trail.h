// A weapon trail: the ribbon a swung blade leaves behind.
//
// Least form until the visual-effects subsystem exists: a person owns its trails and keeps them across
// allocations, but a trail collects and draws nothing yet.
#pragma once

#include <cstdint>

class CTrail {
public:
    // The trail setting of the animation slot last fed (0 none).
    int32_t setting = 0;
};
