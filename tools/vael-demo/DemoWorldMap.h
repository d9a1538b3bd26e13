// The demo's world map: "1Scenes\GlobalPoints.pts" (the town and the tannery joined by one road), the
// frame and map pictures of the map screen, and the two road-end triggers that open the map.
#pragma once

#include <filesystem>

class CTriggerList;

// Writes the points file and the two pictures below `root` (the archivable data root); the pictures
// replace the plain atlases painted from the layouts. Throws std::runtime_error on a write failure.
void WriteDemoWorldMap(const std::filesystem::path& root);
// Adds the road-end triggers 101 (town) and 201 (tannery) to the new-game trigger list.
void AddDemoWorldMapTriggers(CTriggerList& list);
