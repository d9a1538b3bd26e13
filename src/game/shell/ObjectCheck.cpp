/*
 * Checks every scene-object model under a data folder for developer use, collecting one report
 * line per model in g_ObjectCheckList. CheckObjectModels lists the folder's model files, loads
 * each model with its mesh, appends one line to the shared list, and then recurses into
 * sub-folders, so the list keeps growing across calls.
 */
#include "game/shell/ObjectCheck.h"

#include "engine/core/GMegaFile.h"
#include "engine/gfx/Mesh.h"
#include "game/core/Globals.h"
#include "game/world/ObjModel.h"
#include "platform/Text.h"

std::vector<std::wstring> g_ObjectCheckList;

void CheckObjectModels(const std::wstring& folder) {
    std::vector<std::wstring> files;
    ListDataFiles(folder, L".obj_model", files);
    for (const std::wstring& name : files) {
        // Collision and ground models are checked with the models they belong to.
        if (name.find(L"coll.obj") != std::wstring::npos || name.find(L"ground.obj") != std::wstring::npos)
            continue;
        const std::wstring path = folder + name;
        CObjModel model;
        CMesh mesh;
        // The mesh path swaps the ".obj_model" ending for ".mesh", so "tree.obj_model" in the
        // folder becomes "tree.mesh" beside it.
        mesh.path = path.substr(0, path.size() - std::wstring_view(L".obj_model").size()) + L".mesh";
        const bool modelRead = Succeeded(model.LoadByName(path));
        const bool meshRead = Succeeded(mesh.Load());
        // A mesh that loads but has zero faces is reported as wrong, like one that fails to load.
        if (!modelRead || !meshRead || mesh.faceCount <= 0)
            g_ObjectCheckList.push_back(L"WrongObject:" + path);
        else
            g_ObjectCheckList.push_back(L"PocetPoligonov je: " + IntToString(mesh.faceCount) + L" " + path);
    }
    std::vector<std::wstring> folders;
    ListDataFolders(folder, folders);
    for (const std::wstring& sub : folders)
        CheckObjectModels(folder + sub);
}
