#include "game/ui/UI_Window.h"

#include "engine/core/ControlCore.h"
#include "engine/core/Html.h"
#include "engine/core/TextTable.h"
#include "engine/core/Tooltip.h"
#include "engine/gfx/Renderer.h"
#include "game/screens/UI_Inventory.h"
#include "game/screens/UI_ItemInfo.h"

#include <algorithm>

std::vector<CUI_Window*> g_WindowList;
CMaterial g_UIBaseMaterial;
SItemDrag g_ItemDrag;
bool g_bClickTaken = false;
bool g_HudWindowsClosedMark = false;

namespace {
bool g_UIBaseMaterialLoaded = false;
constexpr int kKeyEscape = 0x01;

// The game's windows are globals of many files, and at exit some of them may be destroyed after the
// stack and the item drag. The mark below is destroyed just before them (it is defined after them), so a
// window's destructor that runs later knows that there is nothing left to leave.
bool g_WindowListGone = false;
struct WindowListEndMark {
    ~WindowListEndMark() { g_WindowListGone = true; }
} g_WindowListEndMark;

ptrdiff_t StackIndexOf(const CUI_Window* window) {
    const auto it = std::find(g_WindowList.begin(), g_WindowList.end(), window);
    return it == g_WindowList.end() ? -1 : it - g_WindowList.begin();
}

// Takes the window out of the stack; nothing happens when it is not there.
void RemoveFromStack(const CUI_Window* window) {
    const ptrdiff_t i = StackIndexOf(window);
    if (i >= 0) g_WindowList.erase(g_WindowList.begin() + i);
}
} // namespace

CUI_Window::CUI_Window() = default;

// A window that goes away leaves everything that holds it across frames: the stack and the item drag
// (whose item stays on the cursor with no window to go back to).
CUI_Window::~CUI_Window() {
    if (g_WindowListGone) return;
    RemoveFromStack(this);
    if (g_ItemDrag.source == this) g_ItemDrag.source = nullptr;
}

// ---- the hooks a window without its own keeps ----------------------------------------------------

int CUI_Window::OnOpen() {
    return 0;
}
int CUI_Window::OnClose() {
    return 0;
}
bool CUI_Window::OnCancel() {
    return true;
}
int CUI_Window::OnLoaded() {
    return 0;
}
int CUI_Window::OnUnregister() {
    return 0;
}
int CUI_Window::OnMove(int, int) {
    return 0;
}
int CUI_Window::OnMoved() {
    return 0;
}
bool CUI_Window::CanDragItemFrom() {
    return true;
}
bool CUI_Window::OnItemDrop() {
    // Ending the drag here without putting the item anywhere would lose it.
    CUI_Window* source = g_ItemDrag.source;
    return source && source->OnItemReturned(g_ItemDrag.item);
}
int CUI_Window::OnReserved(int, int, int) {
    return 0;
}
bool CUI_Window::OnItemReturned(CItem*) {
    return false;
}

// ---- life -------------------------------------------------------------------------------------------

HRESULT CUI_Window::Load() {
    if (!IsRegistered()) g_WindowList.push_back(this);
    CGuiScript script;
    const HRESULT hr = script.Open(L"UIBase.gui");
    if (Failed(hr)) {
        LOG_ERROR(L"Cannot open object script file UIBase.gui!", hr);
        return hr;
    }
    if (!g_UIBaseMaterialLoaded) {
        g_UIBaseMaterialLoaded = true;
        SetupUIMaterialFromScript(g_UIBaseMaterial, script);
    }
    closeButton.CreateFromScript(script, L"BClose", kSoundMenuSelect, kSoundMenuPress);
    x = y = width = height = 0;
    loaded = true;
    visible = false;
    OnLoaded();
    return 0;
}

void CUI_Window::Unregister() {
    RemoveFromStack(this);
    OnUnregister();
}

// ---- geometry -------------------------------------------------------------------------------------

void CUI_Window::SetRect(int nx, int ny, int w, int h, bool notify) {
    const int oldX = x, oldY = y;
    x = nx;
    y = ny;
    width = w;
    height = h;
    windowRect = {x, y, x + width, y + height};
    titleStrip = {x, y, x + width, y + 24};
    if (notify) {
        OnMove(x - oldX, y - oldY);
        OnMoved();
    }
}

void CUI_Window::GetRect(int& ox, int& oy, int& ow, int& oh) const {
    ox = x;
    oy = y;
    ow = width;
    oh = height;
}

void CUI_Window::SetPositionClamped(int nx, int ny) {
    if (nx + width > 1024)
        nx = 1024 - width;
    else if (nx < 0)
        nx = 0;
    if (ny + height > 768)
        ny = 768 - height;
    else if (ny < 0)
        ny = 0;
    SetRect(nx, ny, width, height, true);
}

void CUI_Window::MoveBy(int dx, int dy) {
    SetPositionClamped(x + dx, y + dy);
}

void CUI_Window::CenterAt(int px, int py) {
    SetPositionClamped(px - width / 2, py - height / 2);
}

void CUI_Window::CenterOnScreen() {
    const double cx = static_cast<double>(g_ScreenWidth / 2) / std::max(g_ScreenWidth, 1) * 1024.0;
    const double cy = static_cast<double>(g_ScreenHeight / 2) / std::max(g_ScreenHeight, 1) * 768.0;
    CenterAt(static_cast<int>(cx), static_cast<int>(cy));
}

void CUI_Window::CenterOnMouse() {
    int mx = 0, my = 0;
    GetMouseScreenPos(mx, my);
    CenterAt(mx, my);
}

void CUI_Window::SetCloseButton(bool enabled, int dx, int dy) {
    closeButtonEnabled = enabled;
    closeDx = dx;
    closeDy = dy;
}

void CUI_Window::GetCloseButton(bool& enabled, int& dx, int& dy) const {
    enabled = closeButtonEnabled;
    dx = closeDx;
    dy = closeDy;
}

void CUI_Window::ScreenToWindow(int& px, int& py) const {
    px -= x;
    py -= y;
}
void CUI_Window::WindowToScreen(int& px, int& py) const {
    px += x;
    py += y;
}
void CUI_Window::ScreenRectToWindow(SRectI& r) const {
    r = {r.left - x, r.top - y, r.right - x, r.bottom - y};
}
void CUI_Window::WindowRectToScreen(SRectI& r) const {
    r = {r.left + x, r.top + y, r.right + x, r.bottom + y};
}

// ---- visibility ------------------------------------------------------------------------------------

void CUI_Window::Show(bool show) {
    titleDragging = false;
    visible = show;
    if (show) {
        OnOpen();
        BringWindowToFront(this);
    }
}

int CUI_Window::Hide(bool hide) {
    titleDragging = false;
    visible = !hide;
    return hide ? OnClose() : 0;
}

bool CUI_Window::IsUnderMouse() const {
    return GetTopWindowUnderMouse() == this;
}
bool CUI_Window::IsRegistered() const {
    return StackIndexOf(this) >= 0;
}
bool CUI_Window::IsTopWindow() const {
    return !g_WindowList.empty() && g_WindowList.back() == this;
}

// ---- per frame -------------------------------------------------------------------------------------

void CUI_Window::PlaceCloseButton() {
    closeButton.x = static_cast<float>(x + closeDx - 10);
    closeButton.y = static_cast<float>(y + closeDy - 8);
}

int CUI_Window::Update() {
    if (!loaded || !visible) return 0;
    if (closeButtonEnabled) {
        PlaceCloseButton();
        closeButton.Update(0.0f);
        const bool over = closeButton.IsMouseOver(0.0f);
        if (over && IsUnderMouse()) SetTooltip(L"{:h} " + GameText(9), 0);
        // A window above this one that lies under the mouse owns the click, even where it covers the
        // close button.
        if (over && g_MouseReleased[0] && !IsCoveredAtMouse(this)) {
            closeButton.Acknowledge();
            g_MouseReleased[0] = 0;
            g_MouseWentDown[0] = 0;
            if (OnCancel()) Hide(true);
        }
        if (visible && g_KeyState[kKeyEscape] == KEY_RELEASED && closable) {
            g_KeyState[kKeyEscape] = KEY_UP;
            if (OnCancel()) Hide(true);
        }
    }
    if (draggable) {
        int mx = 0, my = 0;
        GetMouseScreenPos(mx, my);
        if (g_MouseWentDown[0] && titleStrip.Contains(mx, my)) {
            titleDragging = true;
            dragAnchorX = mx;
            dragAnchorY = my;
        }
        if (g_MouseReleased[0]) titleDragging = false;
        if (titleDragging) {
            MoveBy(mx - dragAnchorX, my - dragAnchorY);
            dragAnchorX = mx;
            dragAnchorY = my;
        }
    }
    if (g_ItemDrag.dragging && g_MouseReleased[0] && IsUnderMouse() && !g_ItemDrag.justStarted) {
        if (OnItemDrop()) EndItemDrag();
    }
    return 0;
}

int CUI_Window::Render() {
    if (!loaded || !visible) return 0;
    BeginUIPictures(g_UIBaseMaterial);
    if (closeButtonEnabled) {
        PlaceCloseButton();
        closeButton.Update(0.0f);
        closeButton.Render(UITexture(g_UIBaseMaterial), 0xFFFFFFFFu);
    }
    EndUIPictures();
    return 0;
}

// ---- the stack -------------------------------------------------------------------------------------

void RaiseStayOnTopWindows() {
    std::vector<CUI_Window*> raised;
    std::erase_if(g_WindowList, [&](CUI_Window* w) {
        if (!w->stayOnTop) return false;
        raised.push_back(w);
        return true;
    });
    g_WindowList.insert(g_WindowList.end(), raised.begin(), raised.end());
}

void UpdateAllWindows() {
    g_ItemDrag.justStarted = false;
    RaiseStayOnTopWindows();
    for (size_t i = g_WindowList.size(); i-- > 0;) {
        if (i >= g_WindowList.size()) continue; // a window's update may unregister windows
        CUI_Window* w = g_WindowList[i];
        if (!w->loaded || !(w->visible || w->updateWhenHidden)) continue;
        // A window covered at the mouse by one above it does not see that window's click; the flags
        // come back for the windows below and the world.
        const bool covered = IsCoveredAtMouse(w);
        const uint8_t released = g_MouseReleased[0], wentDown = g_MouseWentDown[0];
        if (covered) {
            g_MouseReleased[0] = 0;
            g_MouseWentDown[0] = 0;
        }
        w->Update();
        if (covered) {
            g_MouseReleased[0] = released;
            g_MouseWentDown[0] = wentDown;
        }
    }
}

void RenderAllWindows() {
    for (size_t i = 0; i < g_WindowList.size(); ++i) {
        CUI_Window* w = g_WindowList[i];
        if (w->loaded && (w->visible || w->renderWhenHidden)) w->Render();
    }
}

void BringWindowToFront(CUI_Window* window) {
    const ptrdiff_t i = StackIndexOf(window);
    if (i < 0) return;
    g_WindowList.erase(g_WindowList.begin() + i);
    g_WindowList.push_back(window);
}

void CloseAllWindowsExcept(const CUI_Window* window) {
    for (size_t i = g_WindowList.size(); i-- > 0;) {
        if (i >= g_WindowList.size()) continue;
        CUI_Window* w = g_WindowList[i];
        if (w != window && w->closable && w->visible && w->loaded) w->Hide(true);
    }
}

bool IsAnyWindowOpen() {
    if (g_Inventory.HitTestPartyBar() >= 0) return true;
    return std::any_of(g_WindowList.begin(), g_WindowList.end(),
                       [](const CUI_Window* w) { return w->holdsWorld && w->loaded && w->visible; });
}

void CloseOtherWindows(CUI_Window* window) {
    CloseAllWindowsExcept(window);
    g_HudWindowsClosedMark = true;
}

int CountVisibleWindowsExcept(const CUI_Window* window) {
    int n = 0;
    for (const CUI_Window* w : g_WindowList)
        if (w != window && w->visible) ++n;
    return n;
}

CUI_Window* GetTopWindowUnderMouse() {
    int mx = 0, my = 0;
    GetMouseScreenPos(mx, my);
    CUI_Window* found = nullptr;
    // The item information window's crystal panel lies outside its rectangle; it counts at the window's
    // own place in the stack, so a window above it still covers it.
    for (CUI_Window* w : g_WindowList)
        if (w->loaded && w->visible &&
            (w->windowRect.Contains(mx, my) || (w == &g_Quantity && g_Quantity.CrystalPanelUnderMouse())))
            found = w;
    return found;
}

bool IsCoveredAtMouse(const CUI_Window* window) {
    const CUI_Window* top = GetTopWindowUnderMouse();
    if (!top || top == window) return false;
    return StackIndexOf(top) > StackIndexOf(window);
}

CUI_Window* GetTopVisibleWindow() {
    for (size_t i = g_WindowList.size(); i-- > 0;)
        if (g_WindowList[i]->loaded && g_WindowList[i]->visible) return g_WindowList[i];
    return nullptr;
}

CUI_Window* FindWindowByTypeName(const std::wstring& name) {
    for (CUI_Window* w : g_WindowList)
        if (w->typeName == name) return w;
    return nullptr;
}

void ListWindowTypeNames(std::vector<std::wstring>& out) {
    out.clear();
    for (const CUI_Window* w : g_WindowList)
        out.push_back(w->typeName);
}

// ---- item drag -------------------------------------------------------------------------------------

bool BeginItemDrag(CItem* item, CUI_Window* source) {
    g_ItemDrag.dragging = true;
    g_ItemDrag.justStarted = true;
    g_ItemDrag.item = item;
    g_ItemDrag.source = source;
    if (source && !source->CanDragItemFrom()) {
        g_ItemDrag.dragging = false;
        return false;
    }
    return true;
}

void EndItemDrag() {
    g_ItemDrag.dragging = false;
    g_ItemDrag.item = nullptr;
    g_ItemDrag.source = nullptr;
}

void ResetWindowSystem() {
    // A window left open would show again as soon as a later load put it back on the stack.
    for (CUI_Window* w : g_WindowList)
        w->visible = false;
    g_WindowList.clear();
    g_ItemDrag = SItemDrag();
    g_bClickTaken = false;
    g_UIBaseMaterial = CMaterial();
    g_UIBaseMaterialLoaded = false;
}
