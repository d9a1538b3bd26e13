// The load and save window: the save games of the save folder, newest first, six rows at a time, with
// the preview picture stored beside the selected save. In load mode the action button loads the selected
// save; in save mode the list starts with a row for a new save, the selected row's name is edited in
// place and the action button queues the save (asking first when a save of that name exists).
#pragma once

#include "engine/gfx/FontTexture.h"
#include "engine/gfx/Material.h"
#include "game/ui/UI_EditBox.h"
#include "game/ui/UI_Window.h"

#include <cstdint>
#include <string>
#include <vector>

struct SSaveEntry {
    std::wstring name;     // the file name without ".save"
    std::wstring dateText; // "dd.mm.yyyy hh:mm:ss" of the file's last write, in UTC
    int64_t fileTime = 0;  // the last write, nanoseconds since 1970 (0 for the new-save row)
};

// "dd.mm.yyyy hh:mm:ss" of a time in nanoseconds since 1970, without a change of time zone.
std::wstring FormatSaveDate(int64_t fileTime);
// Newest first; entries with equal times keep their order.
void SortSavesByTime(std::vector<SSaveEntry>& entries);
// The "*.save" files of a folder (folders skipped), each with its date; sorted newest first. Empty when
// the folder cannot be read.
std::vector<SSaveEntry> ListSaveGames(const std::wstring& folder);
// Creates the save folder when it is missing.
void EnsureSaveFolder();

class CUI_LoadSaveMenu : public CUI_Window {
public:
    static constexpr int kVisibleRows = 6;

    CUI_LoadSaveMenu();

    HRESULT Load();
    int Update() override;
    int Render() override;
    int OnOpen() override;
    int OnClose() override;
    int OnMove(int dx, int dy) override;

    void OpenLoad();
    void OpenSave();
    // Rescans the folder; false when it holds no save, else the newest save's name.
    bool GetNewestSave(std::wstring& name);
    void RescanSaves();
    void LoadPreview();
    void DrawList();
    void UpdateListLayout();
    int HitTestList() const;
    bool IsRowVisible(int index) const {
        return index >= firstVisible && index < firstVisible + kVisibleRows;
    }
    // The path a typed or listed name saves to or loads from; empty (logged) when the name cannot be a
    // save file (SaveGamePathForName).
    static std::wstring PathForName(const std::wstring& name);

    CMaterial material;
    CUI_Button background, actionButton, cancelButton, upArrow, downArrow, preview;
    CUI_EditBox nameBox;
    int32_t previewTexture = -1;
    std::vector<SSaveEntry> entries;
    int firstVisible = 0;
    int selected = -1;
    int rowHeight = 56;
    int dateOffset = 26;
    int pageStep = 1;
    SRectI listRect;
    CFontTexture listTexture;
    std::wstring pendingSaveName;
    bool loadMode = true;
    bool listChanged = false;
    bool placeNameBox = false;

    // Busy while the overwrite question of a save is open: no other save is written meanwhile.
    bool IsBusy() const;

private:
    void SelectBy(int delta);
    void ActLoad();
    void ActSave();
};

extern CUI_LoadSaveMenu g_LoadSaveMenu;
