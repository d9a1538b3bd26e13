// A developer check of the scene-object models: every object model of a data folder and its sub-folders
// with its mesh, and the polygon count of each. Nothing in the game runs it.
#pragma once

#include <string>
#include <vector>

// The check's report, one line per entry; CheckObjectModels appends to it.
extern std::vector<std::wstring> g_ObjectCheckList;

// For each ".obj_model" file of `folder` (a data path ending in "\") whose name holds neither "coll.obj"
// nor "ground.obj": loads the model record and its ".mesh"; a model that cannot be read or whose mesh
// has no polygons adds "WrongObject:" and its path, every other one "PocetPoligonov je: " with the count
// and its path. Then the sub-folders, depth first.
void CheckObjectModels(const std::wstring& folder);
