// vael: no-unity (file-local names shared with its unity neighbours)
#include "game/shell/Launcher.h"

#include "engine/core/Audio.h"
#include "engine/core/GMegaFile.h"
#include "engine/core/Html.h"
#include "engine/core/Registry.h"
#include "engine/core/TextTable.h"
#include "engine/gfx/ManagedTextures.h"
#include "game/core/Globals.h"
#include "game/core/Settings.h"
#include "platform/PixelWindow.h"
#include "platform/Shell.h"
#include "platform/Text.h"
#include "platform/font/Font.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace gfx = plat::gfx;
namespace font = plat::font;

// Only stores the chosen level as the managed textures' quality; both the Run Game path and the
// windowless start call it before settings are saved.
void ApplyTextureResolution(int textureResolution) {
    g_ManagedTextures.quality = textureResolution;
}

// Any index outside the items, including -1, leaves the list with no selection; for example,
// Select(5) on a three-entry list sets selected to -1.
void SLauncherList::Select(int index) {
    selected = index >= 0 && index < static_cast<int>(items.size()) ? index : -1;
}

// The output is cleared first, so a false return always leaves it empty; false is also returned
// when the selected entry is itself an empty string.
bool GetComboSelText(const SLauncherList& list, std::wstring& out) {
    out.clear();
    if (list.selected < 0 || list.selected >= static_cast<int>(list.items.size())) return false;
    out = list.items[list.selected];
    return !out.empty();
}

namespace {

// Decides only whether a mode's entry ends in 32 or 16; every format not matched here is listed as
// 16.
bool IsThirtyTwoBit(gfx::Format f) {
    return f == gfx::Format::A8R8G8B8 || f == gfx::Format::X8R8G8B8 || f == static_cast<gfx::Format>(35);
}

// The version line: the word "Version" and this build's number. (Game text 604 is the battle's
// "Prepare to fight" in every text table, so the word does not come from there.)
std::wstring VersionLine() {
    return L"Version: 1.37";
}

} // namespace

// Fills the dialog's texts and lists from the game text table and the stored settings; it must run
// before the window opens, because the window reads the caption and lists straight from this
// dialog.
void CLauncherDlg::OnInitDialog(const std::vector<gfx::DisplayMode>& modes,
                                const std::array<int, 6>& standardModes) {
    caption = L"VAEL";
    shadows.items = {GameText(595), GameText(596), GameText(597)};

    makerLink.caption = std::wstring(kMakerAddress);
    // The link target is the caption with a web scheme put in front.
    makerLink.target = L"http://" + makerLink.caption;

    // When game text 4 is empty, the second link falls back to one of two fixed addresses, chosen
    // by how game text 60 reads.
    secondLink.caption = GameText(4);
    if (secondLink.caption.empty())
        secondLink.caption =
            std::wstring(GameText(60) == L"Ort betreten" ? kPublisherAddress : kGameAddress); // German table
    secondLink.target = L"http://" + secondLink.caption;

    // Each display mode becomes one entry, so entry indexes match the indexes of modes; an 800 by
    // 600 X8R8G8B8 mode reads 800x600x32.
    resolution.items.clear();
    for (const gfx::DisplayMode& m : modes)
        resolution.items.push_back(plat::Format(IsThirtyTwoBit(m.format) ? L"%dx%dx32" : L"%dx%dx16",
                                                static_cast<int>(m.width), static_cast<int>(m.height)));
    // The texture list holds the shadow list's three texts in reverse order.
    textures.items = {GameText(597), GameText(596), GameText(595)};

    // A stored resolution that is negative or past the list falls back to the second standard
    // mode; if that index is also out of range, Select leaves the list unselected.
    const int standard1024 = standardModes[1];
    if (g_VideoResolution < 0) g_VideoResolution = standard1024;
    if (g_VideoResolution >= static_cast<int>(resolution.items.size())) g_VideoResolution = standard1024;

    resolution.Select(g_VideoResolution);
    shadows.Select(g_ShadowQuality);
    textures.Select(g_TextureResolution);

    runGameText = GameText(593);
    closeText = GameText(600);
    resolutionGroup = GameText(594);
    shadowGroup = GameText(598);
    textureGroup = GameText(602);
    updateText = GameText(599);
    versionLine = VersionLine();
}

// Copies the three selections into the settings as they stand, -1 included when nothing is
// selected, applies the texture level and saves before returning the run result.
int CLauncherDlg::OnRunGame() {
    g_ShadowQuality = shadows.selected;
    g_VideoResolution = resolution.selected;
    g_TextureResolution = textures.selected;
    ApplyTextureResolution(g_TextureResolution);
    ResetDeveloperOptions();
    SaveSettings();
    return kLauncherRunGame;
}

int CLauncherDlg::OnCancel() {
    return kLauncherClose;
}

// ---------------------------------------------------------------------------------------------------------
// The window

namespace {

// Virtual-key codes compared with the message's virtualKey.
constexpr uint32_t kVkTab = 0x09, kVkReturn = 0x0D, kVkEscape = 0x1B, kVkSpace = 0x20, kVkPrior = 0x21,
                   kVkNext = 0x22, kVkEnd = 0x23, kVkHome = 0x24, kVkUp = 0x26, kVkDown = 0x28;

// The dialog was laid out in dialog units of an 8-point face: 1.5 pixels across, 1.625 down.
int Px(int du) {
    return du * 3 / 2;
}
int Py(int du) {
    return du * 13 / 8;
}

constexpr int kDialogWidth = 214, kDialogHeight = 247;
constexpr int kMaxDropRows = 8;
constexpr int kDropRowHeight = 16;

constexpr uint32_t kFace = 0xD4D0C8, kShadow = 0x808080, kDark = 0x404040, kLight = 0xFFFFFF,
                   kText = 0x000000, kGrayText = 0x808080, kSelection = 0x0A246A, kWhite = 0xFFFFFF;
constexpr uint32_t kLinkColor = 0x0000FF, kLinkVisited = 0x800080, kLinkHover = 0x800080;

using SRect = CLauncherWindow::SRect;

// Far edges are computed from x + w and y + h rather than from the pixel width, so controls that
// touch in units also touch in pixels; right and bottom are exclusive.
SRect DialogRect(int x, int y, int w, int h) {
    return {Px(x), Py(y), Px(x + w), Py(y + h)};
}

// Where each control sits (x, y, width, height in dialog units); the lists' closed boxes are 12 high.
const SRect& LayoutOf(int control) {
    // Indexed by the control number that ControlAt, IsButton and the other tests use, so entries
    // follow the Control order; the Run Game box becomes pixels 6,208 to 315,251.
    static const std::array<SRect, CLauncherWindow::kControlCount> rects = {
        DialogRect(4, 128, 206, 27),  // Run Game
        DialogRect(7, 162, 86, 8),    // second link
        DialogRect(117, 162, 86, 8),  // maker link
        DialogRect(16, 189, 75, 12),  // resolution
        DialogRect(124, 188, 75, 12), // shadows
        DialogRect(16, 225, 75, 12),  // texture quality
        DialogRect(124, 233, 75, 12), // Close
    };
    return rects[control];
}

// The version line runs from its place above "Close" to the dialog's right edge.
constexpr int kVersionX = 143, kVersionY = 222, kVersionW = kDialogWidth - 2 - 143, kVersionH = 8;

// Buttons take the focus and act on release, links only act on release, and lists open a drop-down
// (see HandleMessage).
bool IsButton(int c) {
    return c == CLauncherWindow::kRunGame || c == CLauncherWindow::kClose;
}
bool IsLink(int c) {
    return c == CLauncherWindow::kSecondLink || c == CLauncherWindow::kMakerLink;
}
bool IsList(int c) {
    return c == CLauncherWindow::kResolution || c == CLauncherWindow::kShadows ||
           c == CLauncherWindow::kTextures;
}

// Keyboard order of the controls that take the focus.
constexpr std::array<CLauncherWindow::Control, 5> kTabOrder = {
    CLauncherWindow::kRunGame, CLauncherWindow::kResolution, CLauncherWindow::kShadows,
    CLauncherWindow::kTextures, CLauncherWindow::kClose};

// Drawing on the 32-bit bitmap.

void Fill(font::Dib& dib, const SRect& r, uint32_t color) {
    // Clips to the bitmap first, so callers may pass rectangles partly or wholly off it; an empty
    // or inverted rectangle draws nothing.
    const int left = std::max(r.left, 0), top = std::max(r.top, 0);
    const int right = std::min(r.right, dib.Width()), bottom = std::min(r.bottom, dib.Height());
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x)
            dib.SetPixel(x, y, color);
}

// One pixel thick, with the end coordinate exclusive.
void HLine(font::Dib& dib, int x0, int x1, int y, uint32_t color) {
    Fill(dib, {x0, y, x1, y + 1}, color);
}
void VLine(font::Dib& dib, int x, int y0, int y1, uint32_t color) {
    Fill(dib, {x, y0, x + 1, y1}, color);
}

// A raised (or, pressed, sunken) three-dimensional edge.
void Edge(font::Dib& dib, const SRect& r, bool sunken) {
    // Raised means white top and left, dark bottom and right and a grey inner line; sunken puts
    // grey top-left and white bottom-right and drops the inner line.
    const uint32_t topLeft = sunken ? kShadow : kLight, bottomRight = sunken ? kLight : kDark;
    HLine(dib, r.left, r.right, r.top, topLeft);
    VLine(dib, r.left, r.top, r.bottom, topLeft);
    HLine(dib, r.left, r.right, r.bottom - 1, bottomRight);
    VLine(dib, r.right - 1, r.top, r.bottom, bottomRight);
    if (!sunken) {
        HLine(dib, r.left + 1, r.right - 1, r.bottom - 2, kShadow);
        VLine(dib, r.right - 2, r.top + 1, r.bottom - 1, kShadow);
    }
}

void FocusFrame(font::Dib& dib, const SRect& r) {
    // Setting every second pixel along the border gives a dotted frame.
    for (int x = r.left; x < r.right; x += 2) {
        dib.SetPixel(x, r.top, kText);
        dib.SetPixel(x, r.bottom - 1, kText);
    }
    for (int y = r.top; y < r.bottom; y += 2) {
        dib.SetPixel(r.left, y, kText);
        dib.SetPixel(r.right - 1, y, kText);
    }
}

enum class Align { Left, Center };

// Text vertically centred in the rectangle and cut at its edges.
void Text(font::Dib& dib, const font::Font* f, const SRect& r, std::wstring_view text, uint32_t color,
          uint32_t background, Align align, bool underline = false) {
    if (!f || text.empty()) return;
    const font::Extent size = font::MeasureText(*f, text);
    // A 60-pixel text centred in a 100-pixel rectangle starting at 10 begins at 10 + 20 = 30; a
    // text wider than its rectangle starts left of it and is cut by the clip.
    const int x = align == Align::Center ? r.left + (r.right - r.left - size.cx) / 2 : r.left;
    const int y = r.top + (r.bottom - r.top - size.cy) / 2;
    const int clip[4] = {std::max(r.left, 0), std::max(r.top, 0), std::min(r.right, dib.Width()),
                         std::min(r.bottom, dib.Height())};
    dib.DrawText(*f, x, y, text, color, background, clip);
    if (underline) {
        // The underline sits one pixel below the baseline and is drawn only when that row still
        // lies inside the rectangle.
        const int base = y + f->GetMetrics().ascent + 1;
        if (base < r.bottom) HLine(dib, std::max(x, r.left), std::min(x + size.cx, r.right), base, color);
    }
}

// The picture at the top: the game's name on a plain dusk-coloured field (text cells are opaque, so the
// field is one colour).
void Banner(font::Dib& dib, const SRect& r, const font::Font* title, const font::Font* small) {
    constexpr uint32_t kField = 0x2E1C3C;
    Fill(dib, r, kField);
    HLine(dib, r.left, r.right, r.bottom - 1, kDark);
    // The title takes from 34 pixels above the middle to 12 below it, and the subtitle the 18
    // pixels under that.
    const int middle = (r.top + r.bottom) / 2;
    Text(dib, title, {r.left, middle - 34, r.right, middle + 12}, L"VAEL", 0xE8D8A0, kField, Align::Center);
    Text(dib, small, {r.left, middle + 12, r.right, middle + 30}, L"Ostrevan", 0xC8B880, kField,
         Align::Center);
}

void GroupBox(font::Dib& dib, const font::Font* f, const SRect& r, std::wstring_view caption) {
    // The frame starts 6 pixels below the top, so its upper line runs through the caption's
    // height.
    const int top = r.top + 6;
    // An etched frame: a grey line with a white one inside-right of it.
    HLine(dib, r.left, r.right - 1, top, kShadow);
    HLine(dib, r.left + 1, r.right, top + 1, kLight);
    HLine(dib, r.left, r.right - 1, r.bottom - 2, kShadow);
    HLine(dib, r.left, r.right, r.bottom - 1, kLight);
    VLine(dib, r.left, top, r.bottom - 1, kShadow);
    VLine(dib, r.left + 1, top + 1, r.bottom - 2, kLight);
    VLine(dib, r.right - 2, top, r.bottom - 1, kShadow);
    VLine(dib, r.right - 1, top, r.bottom, kLight);
    if (f && !caption.empty()) {
        const font::Extent size = font::MeasureText(*f, caption);
        const SRect label{r.left + 8, r.top, std::min(r.left + 8 + size.cx, r.right - 8), r.top + 13};
        // Filling the label with the face colour cuts a gap in the etched top line before the
        // caption is drawn; the label stops 8 pixels short of the right edge.
        Fill(dib, label, kFace);
        Text(dib, f, label, caption, kText, kFace, Align::Left);
    }
}

} // namespace

// Creates the body font and a larger bold title font from one reused description; openAddress
// starts as the desktop opener that Press calls for links.
CLauncherWindow::CLauncherWindow(CLauncherDlg& dialog) : openAddress(plat::OpenWithDesktop), dialog_(dialog) {
    font::FontDesc desc;
    desc.face = L"Liberation Sans";
    desc.height = -11;
    font_ = font::CreateFont(desc);
    desc.height = -40;
    desc.weight = font::kWeightBold;
    desc.face = L"Liberation Serif";
    titleFont_ = font::CreateFont(desc);
}

CLauncherWindow::~CLauncherWindow() {
    Close();
}

int CLauncherWindow::Width() const {
    return Px(kDialogWidth);
}
int CLauncherWindow::Height() const {
    return Py(kDialogHeight);
}

// On failure the platform's error text is kept for LastError and the half-made window is dropped,
// so Close and PresentIfDirty see none; on success the window becomes the event target and the
// first picture is shown at once.
bool CLauncherWindow::Open() {
    window_ = std::make_unique<plat::PixelWindow>();
    if (!window_->Create(dialog_.caption, Width(), Height())) {
        lastError_ = window_->LastError();
        window_.reset();
        return false;
    }
    plat::SetEventWindow(window_->Handle());
    Invalidate();
    PresentIfDirty();
    return true;
}

void CLauncherWindow::Close() {
    if (!window_) return;
    // The event target is cleared only if it still is this window, leaving another window's
    // registration alone.
    if (plat::GetEventWindow() == window_->Handle()) plat::SetEventWindow(nullptr);
    window_.reset();
}

bool CLauncherWindow::ProcessMessages() {
    plat::Message m;
    // Stops handling messages as soon as Ended() is true and leaves later ones queued; RunLauncher
    // clears them after closing.
    while (!Ended() && plat::PeekMessage(m))
        HandleMessage(m);
    PresentIfDirty();
    return Ended();
}

void CLauncherWindow::PresentIfDirty() {
    if (!dirty_ || !window_ || Ended()) return;
    // The whole dialog is painted into a fresh 32-bit bitmap whenever anything changed; there is
    // no partial repaint.
    font::Dib picture(Width(), Height(), 32);
    Paint(picture);
    window_->Present(picture);
    dirty_ = false;
}

SRect CLauncherWindow::VersionRect() const {
    return DialogRect(kVersionX, kVersionY, kVersionW, kVersionH);
}

int CLauncherWindow::VersionTextWidth() const {
    return font_ ? font::MeasureText(*font_, dialog_.versionLine).cx : 0;
}

SRect CLauncherWindow::ControlRect(Control control) const {
    return LayoutOf(control);
}

// Returns null for buttons and links, so callers that dereference the result must pass a list
// control.
SLauncherList* CLauncherWindow::ListOf(int control) {
    switch (control) {
    case kResolution:
        return &dialog_.resolution;
    case kShadows:
        return &dialog_.shadows;
    case kTextures:
        return &dialog_.textures;
    default:
        return nullptr;
    }
}

int CLauncherWindow::DropRows() const {
    // With no open list there are no rows.
    if (openList_ < 0) return 0;
    const auto* list = const_cast<CLauncherWindow*>(this)->ListOf(openList_);
    const SRect& box = LayoutOf(openList_);
    // Rows are the smallest of the entry count, eight, and the rows that fit on the roomier side;
    // the texture box spans pixels 365 to 385 of 401, so 1 row fits below and 22 above, and a
    // three-entry list shows 3 rows.
    const int below = (Height() - box.bottom) / kDropRowHeight, above = box.top / kDropRowHeight;
    const int fit = std::max(below, above);
    return std::min({static_cast<int>(list->items.size()), kMaxDropRows, fit});
}

bool CLauncherWindow::DropOpensUpwards() const {
    const SRect& box = LayoutOf(openList_);
    // Opens upwards whenever the rows plus two border pixels would pass the window's bottom; for
    // the texture box, 385 + 3 * 16 + 2 = 435 > 401.
    return box.bottom + DropRows() * kDropRowHeight + 2 > Height();
}

SRect CLauncherWindow::DropRect() const {
    if (openList_ < 0) return {};
    const SRect& box = LayoutOf(openList_);
    // The two extra pixels hold the one-pixel border above and below the rows.
    const int h = DropRows() * kDropRowHeight + 2;
    return DropOpensUpwards() ? SRect{box.left, box.top - h, box.right, box.top}
                              : SRect{box.left, box.bottom, box.right, box.bottom + h};
}

SRect CLauncherWindow::DropItemRect(int row) const {
    const SRect r = DropRect();
    // Out-of-range rows, or no open list, give an empty rectangle that contains no point.
    if (openList_ < 0 || row < 0 || row >= DropRows()) return {};
    const int top = r.top + 1 + row * kDropRowHeight;
    return {r.left + 1, top, r.right - 1, top + kDropRowHeight};
}

int CLauncherWindow::ControlAt(int x, int y) const {
    // The first control in index order that contains the point wins; -1 means none.
    for (int c = 0; c < kControlCount; ++c)
        if (LayoutOf(c).Contains(x, y)) return c;
    return -1;
}

void CLauncherWindow::OpenDropDown(int control) {
    SLauncherList* list = ListOf(control);
    // Empty lists and non-list controls never open, so a non-negative openList_ always names a
    // list with entries.
    if (!list || list->items.empty()) return;
    openList_ = control;
    hotItem_ = list->selected;
    const int rows = DropRows();
    // The selected entry shows in the last visible row, or the list starts at its top.
    firstRow_ =
        std::clamp(list->selected - rows + 1, 0, std::max(0, static_cast<int>(list->items.size()) - rows));
    Invalidate();
}

void CLauncherWindow::CloseDropDown(bool accept) {
    if (openList_ < 0) return;
    // Only an accepted close with a hot entry changes the selection; either way the hot entry and
    // scroll are reset.
    if (accept && hotItem_ >= 0) ListOf(openList_)->Select(hotItem_);
    openList_ = -1;
    hotItem_ = -1;
    firstRow_ = 0;
    Invalidate();
}

void CLauncherWindow::MoveSelection(int control, int step) {
    SLauncherList* list = ListOf(control);
    if (!list || list->items.empty()) return;
    const int last = static_cast<int>(list->items.size()) - 1;
    // From no selection, a step down takes the first entry and a step up the last.
    const int from = list->selected < 0 ? (step > 0 ? -1 : last + 1) : list->selected;
    // With five entries, nothing selected and step -1, the start is 5 and the result 4; steps of
    // plus or minus the count act as End and Home through the clamp.
    list->Select(std::clamp(from + step, 0, last));
    Invalidate();
}

void CLauncherWindow::ScrollDropDown(int rows) {
    if (openList_ < 0) return;
    const int count = static_cast<int>(ListOf(openList_)->items.size());
    // The first row stays between 0 and the last start that still fills every row.
    firstRow_ = std::clamp(firstRow_ + rows, 0, std::max(0, count - DropRows()));
    Invalidate();
}

void CLauncherWindow::Press(Control control) {
    switch (control) {
    case kRunGame:
        result_ = dialog_.OnRunGame();
        break;
    case kClose:
        result_ = dialog_.OnCancel();
        break;
    case kSecondLink:
    case kMakerLink: {
        SLauncherLink& link = control == kMakerLink ? dialog_.makerLink : dialog_.secondLink;
        // With an empty opener the link is only marked visited.
        if (openAddress) openAddress(link.target);
        link.visited = true;
        Invalidate();
        break;
    }
    default:
        break;
    }
}

bool CLauncherWindow::HandleMessage(const plat::Message& m) {
    if (Ended()) return true;
    switch (m.type) {
    case plat::MessageType::Close:
        // Closing the window counts as Close.
        result_ = dialog_.OnCancel();
        break;
    case plat::MessageType::Paint:
        Invalidate();
        break;
    case plat::MessageType::MouseMove: {
        if (openList_ >= 0) {
            for (int row = 0; row < DropRows(); ++row)
                if (DropItemRect(row).Contains(m.x, m.y) && hotItem_ != firstRow_ + row) {
                    hotItem_ = firstRow_ + row;
                    Invalidate();
                }
        }
        const int over = ControlAt(m.x, m.y);
        if (over != hovered_) {
            // Only links change look on hover, so other hover changes do not repaint.
            if (IsLink(over) || IsLink(hovered_)) Invalidate();
            hovered_ = over;
            if (window_) window_->SetHandCursor(IsLink(over));
        }
        if (pressed_ >= 0) Invalidate(); // a held button pops out while the cursor is off it
        break;
    }
    case plat::MessageType::LButtonDown: {
        if (openList_ >= 0) {
            // A click while a drop-down is open only closes it (taking the entry under the cursor).
            bool onItem = false;
            for (int row = 0; row < DropRows(); ++row)
                if (DropItemRect(row).Contains(m.x, m.y)) {
                    hotItem_ = firstRow_ + row;
                    onItem = true;
                }
            CloseDropDown(onItem);
            break;
        }
        const int c = ControlAt(m.x, m.y);
        if (IsList(c)) {
            focus_ = static_cast<Control>(c);
            OpenDropDown(c);
        } else if (IsButton(c) || IsLink(c)) {
            // Links are pressed but never take the focus.
            if (IsButton(c)) focus_ = static_cast<Control>(c);
            pressed_ = c;
            Invalidate();
        }
        break;
    }
    case plat::MessageType::LButtonUp: {
        const int was = pressed_;
        pressed_ = -1;
        if (was >= 0) {
            Invalidate();
            // The press fires only when button-down and button-up land on the same control;
            // releasing elsewhere cancels it.
            if (ControlAt(m.x, m.y) == was) Press(static_cast<Control>(was));
        }
        break;
    }
    case plat::MessageType::MouseWheel: {
        // One notch per 120 units; smaller deltas truncate to 0 and are ignored. A forward
        // (positive) turn scrolls the open list towards its top, or moves a focused list's
        // selection up.
        const int notches = m.wheelDelta / 120;
        if (notches == 0) break;
        if (openList_ >= 0)
            ScrollDropDown(-notches);
        else if (IsList(focus_))
            MoveSelection(focus_, notches > 0 ? -1 : 1);
        break;
    }
    case plat::MessageType::KeyDown: {
        const uint32_t vk = m.virtualKey;
        if (openList_ >= 0) {
            const int count = static_cast<int>(ListOf(openList_)->items.size());
            const int rows = DropRows();
            int step = 0;
            if (vk == kVkUp) step = -1;
            if (vk == kVkDown) step = 1;
            if (vk == kVkPrior) step = -rows;
            if (vk == kVkNext) step = rows;
            if (vk == kVkHome) step = -count;
            if (vk == kVkEnd) step = count;
            if (step != 0) {
                // From no hot entry, a downward key starts at the first entry and an upward one at
                // the last; the clamp lets Home and End, steps of the whole count, reach the ends,
                // and the first row then follows so the hot entry stays visible.
                hotItem_ =
                    std::clamp(hotItem_ < 0 ? (step > 0 ? 0 : count - 1) : hotItem_ + step, 0, count - 1);
                if (hotItem_ < firstRow_) firstRow_ = hotItem_;
                if (hotItem_ >= firstRow_ + rows) firstRow_ = hotItem_ - rows + 1;
                Invalidate();
            } else if (vk == kVkReturn) {
                CloseDropDown(true);
            } else if (vk == kVkEscape || vk == kVkTab) {
                // Escape and Tab close without taking the hot entry.
                CloseDropDown(false);
            }
            break;
        }
        if (vk == kVkEscape) {
            result_ = dialog_.OnCancel();
        } else if (vk == kVkReturn) {
            // Return starts the game from anywhere but the Close button: the choices on screen are what
            // the player means to start with.
            Press(focus_ == kClose ? kClose : kRunGame);
        } else if (vk == kVkSpace && IsButton(focus_)) {
            Press(focus_);
        } else if (vk == kVkTab) {
            const auto at = std::find(kTabOrder.begin(), kTabOrder.end(), focus_);
            // Tab wraps after the last control, and a focus outside the order also restarts at Run
            // Game.
            focus_ = at == kTabOrder.end() || at + 1 == kTabOrder.end() ? kTabOrder.front() : *(at + 1);
            Invalidate();
        } else if (IsList(focus_)) {
            // Keys change a closed list's selection directly, without opening it.
            const int count = static_cast<int>(ListOf(focus_)->items.size());
            if (vk == kVkUp) MoveSelection(focus_, -1);
            if (vk == kVkDown) MoveSelection(focus_, 1);
            if (vk == kVkHome) MoveSelection(focus_, -count);
            if (vk == kVkEnd) MoveSelection(focus_, count);
        }
        break;
    }
    case plat::MessageType::SysKeyDown:
        // Alt+Down opens a focused list, as drop-down lists do.
        if (m.virtualKey == kVkDown && IsList(focus_)) OpenDropDown(focus_);
        break;
    default:
        break;
    }
    return Ended();
}

void CLauncherWindow::Paint(font::Dib& dib) {
    const font::Font* f = font_.get();
    // Painted back to front, with the open drop-down last, so it covers whatever lies under it.
    Fill(dib, {0, 0, dib.Width(), dib.Height()}, kFace);
    // The banner rectangle is wider than the dialog; Fill clips it to the bitmap.
    Banner(dib, DialogRect(0, 0, 218, 123), titleFont_.get(), f);

    GroupBox(dib, f, DialogRect(4, 177, 93, 31), dialog_.resolutionGroup);
    GroupBox(dib, f, DialogRect(112, 177, 93, 31), dialog_.shadowGroup);
    GroupBox(dib, f, DialogRect(4, 213, 93, 31), dialog_.textureGroup);
    Text(dib, f, VersionRect(), dialog_.versionLine, kText, kFace, Align::Left);

    for (int c : {kRunGame, kClose}) {
        const SRect& r = LayoutOf(c);
        // Shown sunken only while it is held and the cursor is on it, the same test the release
        // uses.
        const bool down = pressed_ == c && hovered_ == c;
        Fill(dib, r, kFace);
        if (focus_ == c) {
            // The focused button has the dark outer frame of the button Return would press.
            Edge(dib, r, false);
            HLine(dib, r.left, r.right, r.top, kText);
            HLine(dib, r.left, r.right, r.bottom - 1, kText);
            VLine(dib, r.left, r.top, r.bottom, kText);
            VLine(dib, r.right - 1, r.top, r.bottom, kText);
            Edge(dib, {r.left + 1, r.top + 1, r.right - 1, r.bottom - 1}, down);
        } else {
            Edge(dib, r, down);
        }
        // The bool adds one pixel, shifting the label right and down while pressed.
        const SRect label{r.left + 3 + down, r.top + 3 + down, r.right - 3 + down, r.bottom - 3 + down};
        Text(dib, f, label, c == kRunGame ? dialog_.runGameText : dialog_.closeText, kText, kFace,
             Align::Center);
        if (focus_ == c) FocusFrame(dib, {r.left + 4, r.top + 4, r.right - 4, r.bottom - 4});
    }

    for (int c : {kSecondLink, kMakerLink}) {
        const SLauncherLink& link = c == kMakerLink ? dialog_.makerLink : dialog_.secondLink;
        const bool hover = hovered_ == c;
        const uint32_t color = hover ? kLinkHover : link.visited ? kLinkVisited : kLinkColor;
        Text(dib, f, LayoutOf(c), link.caption, color, kFace, Align::Center, hover);
    }

    for (int c : {kResolution, kShadows, kTextures}) {
        const SRect& r = LayoutOf(c);
        const SLauncherList& list = *ListOf(c);
        Fill(dib, r, kWhite);
        Edge(dib, r, true);
        HLine(dib, r.left + 1, r.right - 1, r.top + 1, kDark);
        VLine(dib, r.left + 1, r.top + 1, r.bottom - 1, kDark);
        // The arrow button is square, its width equal to the box's inner height.
        const int arrowWidth = r.bottom - r.top - 4;
        const SRect arrow{r.right - 2 - arrowWidth, r.top + 2, r.right - 2, r.bottom - 2};
        Fill(dib, arrow, kFace);
        Edge(dib, arrow, openList_ == c);
        const int ax = arrow.CenterX(), ay = arrow.CenterY() - 1;
        // Four rows of 7, 5, 3 and 1 pixels form a downward triangle.
        for (int i = 0; i < 4; ++i)
            HLine(dib, ax - 3 + i, ax + 4 - i, ay + i, kText);
        const SRect field{r.left + 3, r.top + 3, arrow.left - 1, r.bottom - 3};
        std::wstring text;
        GetComboSelText(list, text);
        // The highlight leaves the closed box while its drop-down is open.
        const bool focused = focus_ == c && openList_ < 0;
        if (focused) Fill(dib, field, kSelection);
        Text(dib, f, {field.left + 2, field.top, field.right, field.bottom}, text, focused ? kWhite : kText,
             focused ? kSelection : kWhite, Align::Left);
        if (focused) FocusFrame(dib, field);
    }

    if (openList_ >= 0) {
        const SRect r = DropRect();
        const SLauncherList& list = *ListOf(openList_);
        Fill(dib, r, kWhite);
        HLine(dib, r.left, r.right, r.top, kText);
        HLine(dib, r.left, r.right, r.bottom - 1, kText);
        VLine(dib, r.left, r.top, r.bottom, kText);
        VLine(dib, r.right - 1, r.top, r.bottom, kText);
        for (int row = 0; row < DropRows(); ++row) {
            const int item = firstRow_ + row;
            // Stops at the list's end when fewer entries remain than rows.
            if (item >= static_cast<int>(list.items.size())) break;
            const SRect ir = DropItemRect(row);
            const bool hot = item == hotItem_;
            if (hot) Fill(dib, ir, kSelection);
            Text(dib, f, {ir.left + 2, ir.top, ir.right, ir.bottom}, list.items[item], hot ? kWhite : kText,
                 hot ? kSelection : kWhite, Align::Left);
        }
        // More entries than rows: a thin bar on the right shows where the visible part lies.
        const int count = static_cast<int>(list.items.size()), rows = DropRows();
        if (count > rows && rows > 0) {
            const int track = r.bottom - r.top - 2;
            // With 12 entries, 8 rows, a 130-pixel track and first row 3, the bar starts 130 * 3 /
            // 12 = 32 pixels down and is 130 * 8 / 12 = 86 high; it is never shorter than 4.
            const int top = r.top + 1 + track * firstRow_ / count, height = std::max(4, track * rows / count);
            Fill(dib, {r.right - 4, top, r.right - 1, top + height}, kGrayText);
        }
    }
}

// ---------------------------------------------------------------------------------------------------------

bool LauncherWindowWanted() {
    const char* skip = std::getenv("VAEL_NO_LAUNCHER");
    // A non-empty value other than 0, such as 1, skips the window; an empty value or 0 leaves the
    // choice to whether the display is interactive.
    if (skip && *skip && std::string_view(skip) != "0") return false;
    return plat::InteractiveDisplay();
}

int RunLauncher(const std::vector<gfx::DisplayMode>& modes, const std::array<int, 6>& standardModes) {
    return RunLauncher(modes, standardModes, LauncherWindowWanted());
}

int RunLauncher(const std::vector<gfx::DisplayMode>& modes, const std::array<int, 6>& standardModes,
                bool windowWanted) {
    if (!windowWanted) {
        // Nobody can answer the window: start as "Run Game" would with the choices stored last time.
        ApplyTextureResolution(g_TextureResolution);
        ResetDeveloperOptions();
        SaveSettings();
        return kLauncherRunGame;
    }

    // OnInitDialog runs before the window is built, because the window reads the dialog's caption
    // and lists.
    CLauncherDlg dialog;
    dialog.OnInitDialog(modes, standardModes);
    CLauncherWindow window(dialog);
    // The failure goes both to the game's log and to standard error before kLauncherFailed is
    // returned.
    if (!window.Open()) {
        LOG_ERROR(L"Cannot open the launcher: " + plat::Utf8ToWide(window.LastError()), E_FAIL);
        std::fprintf(stderr, "vael: cannot open the launcher window: %s\n", window.LastError().c_str());
        return kLauncherFailed;
    }
    // Waits for further events between passes instead of spinning, until the window reports an
    // end.
    while (!window.ProcessMessages())
        plat::WaitForEvents(100);
    window.Close();
    // Nothing the launcher window received belongs to the game's window.
    plat::ClearMessages();
    return window.Result();
}

// ---------------------------------------------------------------------------------------------------------
// The developer start panel

namespace {

// Kept as entry 0 of the savegame list, so any index above 0 is a real file.
constexpr std::wstring_view kNoSaveGame = L"[don't load savegame]";

// Returns the first case-insensitive match, or -1.
int IndexOfNoCase(const std::vector<std::wstring>& items, std::wstring_view text) {
    for (size_t i = 0; i < items.size(); ++i)
        if (plat::EqualsNoCase(items[i], text)) return static_cast<int>(i);
    return -1;
}

} // namespace

void CDevStartDlg::OnInitDialog() {
    std::vector<std::wstring> folders;
    scenes.items.clear();
    // Folder names come back with a closing backslash, which substr removes; the scene stored in
    // the registry is reselected, else the first.
    ListDataFolders(g_strDataDir + L"1Scenes\\", folders);
    for (const std::wstring& f : folders)
        scenes.items.push_back(f.substr(0, f.size() - 1)); // without the closing backslash
    const int scene = IndexOfNoCase(scenes.items, RegistryGetString(L"EditorLoadScene"));
    scenes.Select(scene >= 0 ? scene : 0);

    gfxSets.items.clear();
    folders.clear();
    ListDataFolders(g_strDataDir + L"1ObjectsOnScene\\", folders);
    for (std::wstring f : folders) {
        // Trailing backslashes and spaces are trimmed, and only names starting with an underscore
        // become sets.
        while (!f.empty() && (f.back() == L'\\' || f.back() == L' '))
            f.pop_back();
        if (!f.empty() && f.front() == L'_') gfxSets.items.push_back(f);
    }
    const std::wstring stored = RegistryGetString(L"EditorLoadSada");
    // With nothing stored, the first set is selected and written back through OnGfxSetChanged; a
    // stored name that is not found leaves the list unselected and the registry untouched.
    if (stored.empty()) {
        gfxSets.Select(0);
        OnGfxSetChanged();
    } else {
        gfxSets.Select(IndexOfNoCase(gfxSets.items, stored));
    }

    saveGames.items = {std::wstring(kNoSaveGame)};
    std::vector<std::wstring> saves;
    ListDataFiles(g_strSavesDir, L".save", saves);
    saveGames.items.insert(saveGames.items.end(), saves.begin(), saves.end());
    saveGames.Select(0);

    quickLoad = g_UseQuickLoad;
    dontLoadTrees = g_UseQuickLoad2;
    skipMainMenu = g_SkipMainMenu;
    playMusic = g_CanPlayMusic;
    useLogFile = g_UseLogFile;
}

void CDevStartDlg::OnGfxSetChanged() {
    std::wstring text;
    GetComboSelText(gfxSets, text);
    // Writes only while a set is selected.
    if (gfxSets.selected >= 0) RegistrySetString(L"EditorLoadSada", text);
}

void CDevStartDlg::Apply() {
    GetComboSelText(scenes, g_EditorLoadScene);
    g_UseQuickLoad = quickLoad;
    g_UseQuickLoad2 = dontLoadTrees;
    g_SkipMainMenu = skipMainMenu;
    g_CanPlayMusic = playMusic;
    g_UseLogFile = useLogFile;
    // The one music flag switches music, speech and effects together.
    g_Audio.SetMusicOn(g_CanPlayMusic);
    g_Audio.SetSpeechOn(g_CanPlayMusic);
    g_Audio.SetSfxOn(g_CanPlayMusic);
    SaveSettings();
    // Cleared first, so entry 0 or no selection leaves no name.
    saveGameName.clear();
    if (saveGames.selected > 0) GetComboSelText(saveGames, saveGameName);
}

int CDevStartDlg::OnGameEditor() {
    Apply();
    return 4;
}

int CDevStartDlg::OnRunGameLevel() {
    Apply();
    return 1;
}

int CDevStartDlg::OnPreviewMode() {
    g_PreviewMode = 1;
    g_TriggersOff = 1;
    Apply();
    return kLauncherRunGame;
}
