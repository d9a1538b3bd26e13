// The window base class and the window stack.
//
// Every movable window of the game is a global object of a class derived from CUI_Window; it joins the
// stack g_WindowList (index 0 the bottom) the first time it is loaded. Once a frame the game state's
// update calls UpdateAllWindows (top first) and its render pass RenderAllWindows (bottom first). There
// are no modal windows and no focus: code that must wait for a window tests it every frame.
//
// Coordinates are in the 1024 x 768 design space.
#pragma once

#include "engine/gfx/Material.h"
#include "game/ui/UI_Button.h"
#include "platform/Result.h"

#include <string>
#include <vector>

class CItem;
class CUI_Window;

struct SRectI {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
};

struct SItemDrag {
    bool dragging = false;
    bool justStarted = false; // the drag began during the current update pass
    CItem* item = nullptr;
    CUI_Window* source = nullptr;
};

extern std::vector<CUI_Window*> g_WindowList;
extern CMaterial g_UIBaseMaterial;
extern SItemDrag g_ItemDrag;
// A button took this frame's left click; the frame clears it first thing.
extern bool g_bClickTaken;

class CUI_Window {
public:
    CUI_Window();
    // Leaves the stack and the item drag, so that nothing holds the window after it is gone.
    virtual ~CUI_Window();
    CUI_Window(const CUI_Window&) = delete;
    CUI_Window& operator=(const CUI_Window&) = delete;

    // Overrides call the base at their end. Both return 0.
    virtual int Update();
    virtual int Render();
    // The hooks; the comments give what the base does.
    virtual int OnOpen();               // 0
    virtual int OnClose();              // 0
    virtual bool OnCancel();            // true: the close button or Escape may close the window
    virtual int OnLoaded();             // 0
    virtual int OnUnregister();         // 0
    virtual int OnMove(int dx, int dy); // 0
    virtual int OnMoved();              // 0
    virtual bool CanDragItemFrom();     // true
    // A dragged item was released over this window; true ends the drag. The base window has no place
    // for items: it hands the item back to the window it came from (OnItemReturned), and when that
    // cannot take it, the item stays on the cursor.
    virtual bool OnItemDrop();
    virtual int OnReserved(int a, int b, int c); // 0
    // A drag that began here ended over a window without a place for the item: the item goes back where
    // it was taken from. True when it did; the base has nowhere to put it and says false.
    virtual bool OnItemReturned(CItem* item);

    // The first step of every window's own load: joins the stack, reads "UIBase.gui" (the shared frame
    // picture once per run, the close button), then hidden and loaded at (0, 0, 0, 0).
    HRESULT Load();
    void Unregister();

    void SetRect(int x, int y, int width, int height, bool notify);
    void GetRect(int& x, int& y, int& width, int& height) const;
    void SetPositionClamped(int x, int y);
    void MoveBy(int dx, int dy);
    void CenterAt(int px, int py);
    void CenterOnScreen();
    void CenterOnMouse();
    void SetCloseButton(bool enabled, int dx, int dy);
    void GetCloseButton(bool& enabled, int& dx, int& dy) const;

    void Show(bool show);
    int Hide(bool hide);
    bool IsVisible() const { return visible; }
    bool IsUnderMouse() const;
    bool IsRegistered() const;
    bool IsTopWindow() const;
    const std::wstring& GetTypeName() const { return typeName; }
    void ScreenToWindow(int& x, int& y) const;
    void WindowToScreen(int& x, int& y) const;
    void ScreenRectToWindow(SRectI& r) const;
    void WindowRectToScreen(SRectI& r) const;

    bool visible = false;
    bool loaded = false;
    bool updateWhenHidden = false;
    bool renderWhenHidden = false;
    bool stayOnTop = false;
    bool draggable = false;
    bool closable = true;
    bool holdsWorld = false; // a game window: while visible the world waits (IsAnyWindowOpen)
    int x = 0, y = 0, width = 0, height = 0;
    SRectI windowRect;
    SRectI titleStrip;
    bool closeButtonEnabled = false;
    int closeDx = 0, closeDy = 0;
    bool titleDragging = false;
    int dragAnchorX = 0, dragAnchorY = 0;
    std::wstring typeName = L"UI_Window";
    std::wstring layoutName; // the window's own layout file, "" for none (the game tape lists it)
    CUI_Button closeButton;

protected:
    void PlaceCloseButton();
};

void UpdateAllWindows();
void RenderAllWindows();
void RaiseStayOnTopWindows();
void BringWindowToFront(CUI_Window* window);
void CloseAllWindowsExcept(const CUI_Window* window);
int CountVisibleWindowsExcept(const CUI_Window* window);
CUI_Window* GetTopWindowUnderMouse();
CUI_Window* GetTopVisibleWindow();
CUI_Window* FindWindowByTypeName(const std::wstring& name);
void ListWindowTypeNames(std::vector<std::wstring>& out);
// True when a window higher in the stack than this one lies under the mouse: a click there is that
// window's, not this one's.
bool IsCoveredAtMouse(const CUI_Window* window);

bool BeginItemDrag(CItem* item, CUI_Window* source);
void EndItemDrag();

// Hides and empties the stack, the drag and the click flag and forgets the shared frame picture, so that
// the next load reads it again (start and end of a test; the program never calls it).
void ResetWindowSystem();

// Game windows that hold the world still while visible (the formation, quest, item information, camp,
// journal, inventory, alchemy, dialog, in-game options and load/save windows) set this in their
// constructor; IsAnyWindowOpen asks for them.
// IsAnyWindowOpen: one of them is visible (the world's input, picking and the hint queue wait then).
bool IsAnyWindowOpen();
// Every opener of a window closes the others first: CloseAllWindowsExcept(window), then the HUD's mark
// of closed windows is set.
void CloseOtherWindows(CUI_Window* window);
// The HUD's mark of closed windows: set by CloseOtherWindows, cleared by the inventory while it shows.
extern bool g_HudWindowsClosedMark;
