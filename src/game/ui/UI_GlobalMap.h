// The world map.
//
// Least form until the world-map screen exists: what the world's new game and scene entry use of it. The
// map has no locations yet, so the current location has no name, and no travel sets arrival triggers.
#pragma once

#include <cstdint>
#include <string>

class CUI_GlobalMap {
public:
    // Reloads the locations and clears the entry rules and notes; there are none yet.
    void ReloadPoints() {}
    // The display name of the current location; empty while the map has no locations.
    std::wstring GetCurrentLocationName() const { return std::wstring(); }

    int32_t currentLocation = -1;          // index of the location the party stands in; -1 none
    int32_t arrivalTriggers[2] = {-1, -1}; // the two triggers of the last travel; -1 none
};

extern CUI_GlobalMap g_GlobalMap;
