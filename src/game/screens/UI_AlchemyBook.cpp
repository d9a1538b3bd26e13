/*
 * Shows the known alchemy recipes as a two-page book: index pages that list the recipes by group,
 * with dotted lines to each recipe's page number, then one page per recipe with its description,
 * ingredients, essence costs and a line to craft it. Rebuild collects the known recipes through
 * AddRecipe, which keeps groups in first-seen order and names sorted, and every addition reruns
 * Layout to assign index positions and page numbers. Texts that never change live in a fixed pool
 * of font textures addressed by slot. Per-page texts are cached in two page sides, one for even
 * and one for odd pages, and remade when the page a side shows changes. Update turns pages and
 * crafts, and Render draws the current spread.
 */
#include "game/screens/UI_AlchemyBook.h"

#include "engine/core/Audio.h"
#include "engine/core/ControlCore.h"
#include "engine/core/Html.h"
#include "engine/core/TextTable.h"
#include "engine/gfx/Renderer.h"
#include "game/core/GameShell.h"
#include "game/core/GameState.h"
#include "game/persons/Alchemy.h"
#include "game/persons/AlchemyTables.h"
#include "platform/Text.h"

#include <algorithm>

CUI_AlchemyBook g_AlchemyBook;

namespace {

// Left and right page of a spread, from the window's corner.
constexpr int kBookLeftPageX = 70, kBookRightPageX = 390, kBookPageWidth = 280;
// Page bounds are in the 1024 x 768 design space that HitTestIndex maps the mouse into.
constexpr int kBookPageTop = 50, kBookPageBottom = 450;
// Room kept free right of an index line's dots for its page number.
constexpr int kBookPageNumberRoom = 42;
// This markup is put in front of each laid-out recipe text before CreateFromFont.
constexpr const wchar_t* kBookTextMarkup = L"{:6}{:o}";

// Design units across to back-buffer pixels, truncated.
int BookPixelsAcross(int designWidth) {
    // Example: 200 design units on a 1600-pixel-wide back buffer give 312.5, truncated to 312
    // pixels.
    return static_cast<int>(static_cast<double>(designWidth) / 1024.0 * static_cast<double>(g_ScreenWidth));
}

std::wstring BookFontFace() {
    // The comparison with None ignores case; an empty font file or None falls back to the face
    // name.
    if (g_FontFile.empty() || plat::EqualsNoCase(g_FontFile, L"None")) return g_FontFace;
    return g_FontFile;
}

} // namespace

// Pads with one dot fewer than would fit. Example: width 100, text 70 and a dot of 4 give k = 7,
// so 6 dots are added. A k of 0 or 1 returns the text unchanged, and so does a missing font or a
// zero-width dot, which would otherwise divide by zero.
std::wstring FillWithDots(const std::wstring& text, const plat::font::Font* font, int width) {
    if (!font) return text;
    const int dot = plat::font::MeasureText(*font, L".").cx;
    if (dot <= 0) return text;
    const int textWidth = plat::font::MeasureText(*font, text).cx;
    const int k = std::max(0, width - textWidth) / dot;
    if (k <= 1) return text;
    return text + std::wstring(static_cast<size_t>(k - 1), L'.');
}

// The side goes back to showing no recipe and no footer page, so DrawRecipePage and DrawPage
// remake its texts the next time they run.
void CUI_AlchemyBook::SPageSide::Release() {
    recipe = -1;
    description.Release();
    ingredients.Release();
    requirements.Release();
    craftText.clear();
    craft.Release();
    footerPage = -1;
    footer.Release();
}

CUI_AlchemyBook::CUI_AlchemyBook() {
    typeName = L"CUI_AlchemyBook";
    layoutName = L"AlchemyBook.gui";
    holdsWorld = true;
}

CUI_AlchemyBook::~CUI_AlchemyBook() = default;

// Loading drops every pooled and cached text, because the fonts those texts were made with are
// recreated here.
HRESULT CUI_AlchemyBook::Load(int px, int py) {
    CUI_Window::Load();
    SetRect(px, py, kWidth, kHeight, true);
    SetCloseButton(true, 715, 8);

    for (auto& t : pool)
        t.reset();
    for (auto& cache : pageNumbers)
        for (auto& t : cache)
            t.reset();
    // Font heights are fractions of the back-buffer height: at 768 lines the small fonts are 18
    // pixels and the large ones 22.
    const double H = static_cast<double>(g_ScreenHeight);
    const auto makeFont = [&](int which, double scale, int weight, bool underline) {
        plat::font::FontDesc d;
        d.face = BookFontFace();
        d.height = static_cast<int>(H * scale);
        d.weight = weight;
        d.underline = underline;
        d.pitch = plat::font::Pitch::Variable;
        fonts[size_t(which)] = plat::font::CreateFont(d);
    };
    const int normal = plat::font::kWeightNormal;
    makeFont(kFontSmall, 0.0234375, normal, false);
    makeFont(kFontSmallUnderlined, 0.0234375, normal, true);
    makeFont(kFontLarge, 0.028645834, normal, false);
    makeFont(kFontLargeUnderlined, 0.028645834, normal, true);
    makeFont(kFontLargeBold, 0.028645834, plat::font::kWeightBold, false);

    CGuiScript script;
    const HRESULT hr = script.Open(L"AlchemyBook.gui");
    if (Failed(hr)) {
        g_Html.Error(L"Cannot open object script file AlchemyBook.gui!", hr, "UI_AlchemyBook", __LINE__);
        return hr;
    }
    background.CreateFromScript(script, L"BDialog", L"", L"");
    previousArrow.CreateFromScript(script, L"BPreviousArrow", L"", kSoundPageMove);
    nextArrow.CreateFromScript(script, L"BNextArrow", L"", kSoundPageMove);
    // The script's button positions are relative to the window, so the window's corner is added to
    // each.
    for (CUI_Button* b : {&background, &previousArrow, &nextArrow}) {
        b->x += static_cast<float>(px);
        b->y += static_cast<float>(py);
    }
    SetupUIMaterialFromScript(material, script);
    // The book starts with no categories and stays empty until OnOpen rebuilds it.
    ClearPages();
    return 0;
}

// ---- the text pool ----------------------------------------------------------------------------------

uint16_t CUI_AlchemyBook::ShadowValue() const {
    return g_TextColorCodes[5];
}

// Takes the first free slot. When all kTextPoolSize slots are in use, nothing is rendered and -1
// comes back, which PoolText and DrawText treat as no text.
int CUI_AlchemyBook::CreateText(const std::wstring& text, int font, uint16_t textValue,
                                uint16_t shadowValue) {
    for (size_t i = 0; i < pool.size(); ++i) {
        if (pool[i]) continue;
        auto t = std::make_unique<CFontTexture>();
        t->CreateTextureFor2DText(text, GetFont(font), textValue, shadowValue);
        pool[i] = std::move(t);
        return static_cast<int>(i);
    }
    return -1;
}

// The caller's slot is always reset to -1, even when it was out of range, so a stale index cannot
// be used again.
void CUI_AlchemyBook::ReleaseText(int& slot) {
    if (slot >= 0 && slot < kTextPoolSize) pool[size_t(slot)].reset();
    slot = -1;
}

CFontTexture* CUI_AlchemyBook::PoolText(int slot) const {
    return slot >= 0 && slot < kTextPoolSize ? pool[size_t(slot)].get() : nullptr;
}

// Page numbers are cached per number and per look. There are two looks, highlighted and everything
// else, and a page outside the cache is shown as 0.
CFontTexture* CUI_AlchemyBook::GetPageNumberText(int page, int look) {
    if (page < 0 || page >= kPageNumberCacheSize) page = 0;
    const size_t l = look == kLookHighlighted ? 1 : 0;
    auto& slot = pageNumbers[l][size_t(page)];
    if (!slot) {
        slot = std::make_unique<CFontTexture>();
        slot->CreateTextureFor2DText(plat::Format(L"%i", page), GetFont(kFontSmall),
                                     l ? g_TextColorCodes[8] : uint16_t(0), ShadowValue());
    }
    return slot.get();
}

// Heights come back in design units so Layout can compare them with page rects: the measured
// height of "T" plus 2 pixels, scaled to 768 lines. A measured 20 becomes 22, which at 960 lines
// is 17.6, truncated to 17. A missing font or unset screen height gives 0.
int CUI_AlchemyBook::FontHeight(int font) const {
    const plat::font::Font* f = GetFont(font);
    if (!f || g_ScreenHeight <= 0) return 0;
    const int pixels = plat::font::MeasureText(*f, L"T").cy + 2;
    return static_cast<int>(static_cast<double>(pixels) / static_cast<double>(g_ScreenHeight) * 768.0);
}

// ---- the pages --------------------------------------------------------------------------------------

void CUI_AlchemyBook::ClearPages() {
    // Every pooled text and cached page number is freed along with the categories, so the slot
    // indices held in recipe lines become empty with them.
    categories.clear();
    for (auto& t : pool)
        t.reset();
    for (auto& cache : pageNumbers)
        for (auto& t : cache)
            t.reset();
    for (SPageSide& side : sides_)
        side.Release();
    totalPageCount = 0;
}

// Recipes are added in index order, and each AddRecipe reruns Layout.
void CUI_AlchemyBook::Rebuild() {
    ClearPages();
    for (int r = 0; r < kKnownRecipeCount; ++r)
        if (g_Alchemy.IsKnown(r)) AddRecipe(r);
}

// A recipe whose name already appears in its group is skipped, so two recipes sharing a name and
// group show once. The new line goes in front of the first name that sorts after it.
void CUI_AlchemyBook::AddRecipe(int recipe) {
    if (recipe < 0 || recipe >= kKnownRecipeCount) return;
    const SAlchemyDef& def = g_AlchemyDefs[size_t(recipe)];
    auto cat = std::find_if(categories.begin(), categories.end(),
                            [&](const SBookCategory& c) { return c.name == def.group; });
    if (cat == categories.end()) {
        categories.push_back(SBookCategory{});
        categories.back().name = def.group;
        cat = categories.end() - 1;
    }
    auto& lines = cat->lines;
    const auto nameOf = [](const SBookRecipeLine& l) -> const std::wstring& {
        return g_AlchemyDefs[size_t(l.recipe)].name;
    };
    if (std::any_of(lines.begin(), lines.end(),
                    [&](const SBookRecipeLine& l) { return nameOf(l) == def.name; }))
        return;
    // std::wstring compares its wchar_t units, which is the ordinal order of the code points.
    const auto at = std::find_if(lines.begin(), lines.end(),
                                 [&](const SBookRecipeLine& l) { return nameOf(l) > def.name; });
    SBookRecipeLine line;
    line.recipe = recipe;
    lines.insert(at, line);
    Layout();
}

// Even pages stand on the left and odd pages on the right, both offset by the window's position.
SRectI CUI_AlchemyBook::GetPageRect(int page) const {
    const int left = x + ((page & 1) ? kBookRightPageX : kBookLeftPageX);
    return {left, y + kBookPageTop, left + kBookPageWidth, y + kBookPageBottom};
}

// Categories and their lines are walked down the pages, moving to the next page when the next
// header or line would pass the page bottom. Page 0 keeps room for the title, and so does any page
// that a line (not a header) starts. Each recipe then gets its own page after the index, in index
// order: with two index pages and five recipes, the recipes take pages 2..6 and totalPageCount is
// 7.
void CUI_AlchemyBook::Layout() {
    const int ht = FontHeight(kFontLargeBold), hc = FontHeight(kFontLarge), hl = FontHeight(kFontSmall);
    int p = 0;
    SRectI page = GetPageRect(p);
    int cy = page.top + ht + kHeaderSpacing;
    const uint16_t shadow = ShadowValue();
    for (SBookCategory& cat : categories) {
        if (cy + hc > page.bottom) {
            page = GetPageRect(++p);
            cy = page.top;
        }
        cat.page = p;
        cat.rect = {page.left, cy, page.right, cy + hc};
        // A text does not depend on where it stands: a pass renders only those an earlier pass has not,
        // so the pool holds one set at any number of recipes.
        if (!PoolText(cat.headerText)) cat.headerText = CreateText(cat.name, kFontLarge, 0, shadow);
        cy += kHeaderSpacing + hc;
        for (SBookRecipeLine& line : cat.lines) {
            if (cy + hl > page.bottom) {
                page = GetPageRect(++p);
                cy = page.top + ht + kHeaderSpacing;
            }
            line.indexPage = p;
            line.rect = {page.left + kLineIndent, cy, page.right, cy + hl};
            const std::wstring& name = g_AlchemyDefs[size_t(line.recipe)].name;
            if (!PoolText(line.nameText)) line.nameText = CreateText(name, kFontLargeBold, 0, shadow);
            // The plain and highlighted dotted texts are remade together whenever either is
            // missing, so both always carry the same number of dots.
            if (!PoolText(line.lineText) || !PoolText(line.lineTextHighlighted)) {
                ReleaseText(line.lineText);
                ReleaseText(line.lineTextHighlighted);
                // The width left for the name and its dots leaves out the indent and the
                // page-number room, converted from design units to the pixels the font measures
                // in.
                const int w = BookPixelsAcross(page.right - page.left - kLineIndent - kBookPageNumberRoom);
                const std::wstring dotted = FillWithDots(name, GetFont(kFontSmall), w);
                line.lineText = CreateText(dotted, kFontSmall, 0, shadow);
                line.lineTextHighlighted = CreateText(dotted, kFontSmall, g_TextColorCodes[8], shadow);
            }
            cy += hl + kLineSpacing;
        }
    }
    indexPageCount = p + 1;
    int n = indexPageCount;
    for (SBookCategory& cat : categories)
        for (SBookRecipeLine& line : cat.lines)
            line.ownPage = n++;
    totalPageCount = n;
    // Both sides are released because the recipe on each page may have moved.
    for (SPageSide& side : sides_)
        side.Release();
}

// Works only while the left page is an index page. The mouse is mapped to the 1024 x 768 design
// space and tested against the lines of both pages of the spread. The result is the hovered line's
// recipe page, or -1.
int CUI_AlchemyBook::HitTestIndex() const {
    if (currentPage >= indexPageCount) return -1;
    const int mx = static_cast<int>(static_cast<double>(g_MouseX) / std::max(g_ScreenWidth, 1) * 1024.0);
    const int my = static_cast<int>(static_cast<double>(g_MouseY) / std::max(g_ScreenHeight, 1) * 768.0);
    for (const SBookCategory& cat : categories)
        for (const SBookRecipeLine& line : cat.lines)
            if ((line.indexPage == currentPage || line.indexPage == currentPage + 1) &&
                line.rect.Contains(mx, my))
                return line.ownPage;
    return -1;
}

// A linear search; index pages and pages past the last recipe give null.
const SBookRecipeLine* CUI_AlchemyBook::FindRecipeOnPage(int page) const {
    for (const SBookCategory& cat : categories)
        for (const SBookRecipeLine& line : cat.lines)
            if (line.ownPage == page) return &line;
    return nullptr;
}

void CUI_AlchemyBook::GetCraftTextPos(int page, int& cx, int& cy) const {
    const SRectI r = GetPageRect(page);
    cx = (r.left + r.right) / 2 - 15;
    cy = r.bottom - 42;
}

// Three spaced dots are the fallback when the recipe is out of range or the prefix and list
// together are empty.
std::wstring CUI_AlchemyBook::BuildIngredientsText(int recipe) {
    if (recipe < 0 || recipe >= kAlchemyRecipeCount) return L". . .";
    const SAlchemyDef& def = g_AlchemyDefs[size_t(recipe)];
    std::wstring text = def.listPrefix + def.IngredientList();
    return text.empty() ? L". . ." : text;
}

std::wstring CUI_AlchemyBook::BuildRequirementsText(int recipe) {
    if (recipe < 0 || recipe >= kAlchemyRecipeCount) return {};
    const SAlchemyDef& def = g_AlchemyDefs[size_t(recipe)];
    // Essence costs are kept in the order of essences 2, 1, 3, 5, 4; the text lists 2, 4, 1, 5, 3.
    return plat::Format(GameText(459), def.essenceCost[0], def.essenceCost[4], def.essenceCost[1],
                        def.essenceCost[3], def.essenceCost[2], def.alchemyLevel);
}

// ---- opening and closing ----------------------------------------------------------------------------

int CUI_AlchemyBook::OnOpen() {
    // The fixed headings are remade at every opening, the book is rebuilt from the recipes known
    // at that moment, and it opens on the first spread.
    const uint16_t shadow = ShadowValue();
    title.Release();
    title.CreateTextureFor2DText(GameText(453), GetFont(kFontLargeBold), 0, shadow);
    ingredientsHeader.Release();
    ingredientsHeader.CreateTextureFor2DText(GameText(454), GetFont(kFontLargeUnderlined), 0, shadow);
    requirementsHeader.Release();
    requirementsHeader.CreateTextureFor2DText(GameText(455), GetFont(kFontLargeUnderlined), 0, shadow);
    descriptionHeader.Release();
    descriptionHeader.CreateTextureFor2DText(GameText(456), GetFont(kFontLargeUnderlined), 0, shadow);
    currentPage = 0;
    Rebuild();
    hoveredTarget = -1;
    g_Audio.PlaySampleUnpositioned(L"Alchemy_Book_Open", false);
    return 0;
}

int CUI_AlchemyBook::OnClose() {
    // However the book closes (another window's opener closes it too), the inventory stops waiting.
    waiting = false;
    // Releasing the headings and the whole pool here means no texture the book made outlives the
    // closed window.
    for (CFontTexture* t : {&title, &ingredientsHeader, &requirementsHeader, &descriptionHeader})
        t->Release();
    ClearPages();
    return 0;
}

bool CUI_AlchemyBook::OnCancel() {
    waiting = false;
    return true;
}

// ---- per frame --------------------------------------------------------------------------------------

CFontTexture* CUI_AlchemyBook::CraftLine(int page, const SBookRecipeLine& line) {
    // There is no craft line when nothing can be crafted. The texture is cached per page side and
    // remade only when the text for the current count differs from the cached one. Both pages of a
    // spread can show a line at once, since they use different sides.
    const int c = g_Alchemy.GetCraftableCount(line.recipe);
    if (c == 0) return nullptr;
    SPageSide& side = sides_[size_t(page & 1)];
    const std::wstring text = g_Alchemy.GetRecipeText(line.recipe, c);
    if (!side.craft.texture || side.craftText != text) {
        side.craft.Release();
        side.craft.CreateTextureFor2DText(text, GetFont(kFontSmallUnderlined), 0, ShadowValue());
        side.craftText = text;
    }
    return &side.craft;
}

bool CUI_AlchemyBook::MouseOverCraftLine(int page, const CFontTexture& craft) const {
    int cx = 0, cy = 0;
    GetCraftTextPos(page, cx, cy);
    return craft.IsMouseOver(float(cx), float(cy), kTextCentredAtTop);
}

int CUI_AlchemyBook::Update() {
    if (!loaded || !visible) return CUI_Window::Update();
    background.Update(0);
    previousArrow.Update(0);
    nextArrow.Update(0);
    // The arrows move two pages at a time, which keeps currentPage even so it always names the
    // left page. With 7 pages, the spreads start at 0, 2, 4 and 6.
    if (previousArrow.state == kButtonPressed) {
        previousArrow.Acknowledge();
        if (currentPage > 0) currentPage -= 2;
    }
    if (nextArrow.state == kButtonPressed) {
        nextArrow.Acknowledge();
        if (currentPage < totalPageCount - 2) currentPage += 2;
    }

    // Hovering plays the select sound once for each newly hovered line. A click jumps to the
    // spread holding that recipe's page, so page 5 opens the spread at 4.
    const int t = HitTestIndex();
    if (t == -1) {
        hoveredTarget = -1;
    } else {
        if (t != hoveredTarget) {
            hoveredTarget = t;
            g_Audio.PlaySampleUnpositioned(kSoundMenuSelect, false);
        }
        if (g_pApplication) g_pApplication->SetCursorType(4);
        if (g_MouseWentDown[0]) {
            g_Audio.PlaySampleUnpositioned(kSoundPageMove, false);
            currentPage = t / 2 * 2;
        }
    }

    for (int n = currentPage; n <= currentPage + 1 && visible; ++n) {
        const SBookRecipeLine* line = FindRecipeOnPage(n);
        if (!line) continue;
        // CraftLine runs every frame for both recipe pages in view, so the craft texture follows
        // the craftable count while the book is open.
        CFontTexture* craft = CraftLine(n, *line);
        if (!craft || !MouseOverCraftLine(n, *craft)) continue;
        if (g_pApplication) g_pApplication->SetCursorType(4);
        if (g_MouseWentDown[0]) {
            const int recipe = line->recipe;
            waiting = false;
            craftedRecipe = recipe;
            g_Alchemy.Craft(recipe);
            Hide(true);
        }
    }
    return CUI_Window::Update();
}

// An empty or out-of-range slot draws nothing.
void CUI_AlchemyBook::DrawText(int slot, float px, float py, int alignment) {
    CFontTexture* t = PoolText(slot);
    if (t && t->texture) t->Draw2D(px, py, alignment, 0xFFFFFFFFu);
}

int CUI_AlchemyBook::Render() {
    if (!loaded || !visible) return 0;
    BeginUIPictures(material);
    const auto texture = UITexture(material);
    background.Render(texture, 0xFFFFFFFFu);
    // An arrow is drawn only when there are more than two pages and another spread lies in its
    // direction; its disabled flag follows the same test.
    const bool showPrevious = totalPageCount > 2 && currentPage != 0;
    const bool showNext = !(totalPageCount <= 2 || currentPage + 2 >= totalPageCount);
    previousArrow.disabled = !showPrevious;
    nextArrow.disabled = !showNext;
    if (showPrevious) previousArrow.Render(texture, 0xFFFFFFFFu);
    if (showNext) nextArrow.Render(texture, 0xFFFFFFFFu);
    DrawPage(currentPage);
    DrawPage(currentPage + 1);
    EndUIPictures();
    return CUI_Window::Render();
}

// Page 0 carries the title above its index. Every page from 1 to the last gets a footer with its
// number, made once per side and remade when the side shows another page. A page at or past
// totalPageCount draws nothing, because no recipe has that page.
void CUI_AlchemyBook::DrawPage(int n) {
    const SRectI r = GetPageRect(n);
    if (n == 0 && title.texture)
        title.Draw2D(float((r.left + r.right) / 2), float(r.top), kTextCentredAtTop, 0xFFFFFFFFu);
    if (n < indexPageCount)
        DrawIndexPage(n);
    else
        DrawRecipePage(n);
    if (n > 0 && n < totalPageCount) {
        SPageSide& side = sides_[size_t(n & 1)];
        if (side.footerPage != n) {
            side.footer.Release();
            side.footer.CreateTextureFor2DText(plat::Format(GameText(458), n), GetFont(kFontSmall), 0,
                                               ShadowValue());
            side.footerPage = n;
        }
        if (side.footer.texture)
            side.footer.Draw2D(float(r.left + 130), float(r.bottom + 8), kTextCentred, 0xFFFFFFFFu);
    }
}

// A hovered line uses the highlighted textures. When its recipe can also be crafted, the line and
// its number shift one unit down and right.
void CUI_AlchemyBook::DrawIndexPage(int n) {
    const int h = HitTestIndex();
    for (const SBookCategory& cat : categories)
        if (cat.page == n)
            DrawText(cat.headerText, float(cat.rect.left), float(cat.rect.top), kTextAtTopLeft);
    for (const SBookCategory& cat : categories)
        for (const SBookRecipeLine& line : cat.lines) {
            if (line.indexPage != n) continue;
            const bool hovered = h == line.ownPage;
            const int d = hovered && g_Alchemy.GetCraftableCount(line.recipe) != 0 ? 1 : 0;
            CFontTexture* number = GetPageNumberText(line.ownPage, hovered ? kLookHighlighted : kLookNormal);
            if (number && number->texture)
                number->Draw2D(float(line.rect.right - kLineIndent + d), float(line.rect.top + d),
                               kTextAtTopLeft, 0xFFFFFFFFu);
            DrawText(hovered ? line.lineTextHighlighted : line.lineText, float(line.rect.left + d),
                     float(line.rect.top + d), kTextAtTopLeft);
        }
}

void CUI_AlchemyBook::DrawRecipePage(int n) {
    // Each page side caches the description, ingredients and requirements for one recipe. The
    // laid-out width is the page width less 15 design units, converted to pixels.
    const SBookRecipeLine* line = FindRecipeOnPage(n);
    if (!line) return;
    const SRectI r = GetPageRect(n);
    const SAlchemyDef& def = g_AlchemyDefs[size_t(line->recipe)];
    SPageSide& side = sides_[size_t(n & 1)];
    if (side.recipe != line->recipe) {
        // The three laid-out texts of a page are made when the page comes into view.
        const int wt = BookPixelsAcross(r.right - r.left - 15);
        const plat::font::Font* small = GetFont(kFontSmall);
        side.description.Release();
        side.description.CreateFromFont(wt, kBookTextMarkup + def.title, 0, small, 0);
        side.ingredients.Release();
        side.ingredients.CreateFromFont(wt, kBookTextMarkup + BuildIngredientsText(line->recipe), 0, small,
                                        0);
        side.requirements.Release();
        side.requirements.CreateFromFont(wt, kBookTextMarkup + BuildRequirementsText(line->recipe), 0, small,
                                         0);
        side.recipe = line->recipe;
    }
    // The headings and texts stand at fixed offsets from the page's top and bottom, and only the
    // name is centred.
    const float left = float(r.left);
    DrawText(line->nameText, float((r.left + r.right) / 2), float(r.top), kTextCentredAtTop);
    if (descriptionHeader.texture)
        descriptionHeader.Draw2D(left, float(r.top + 38), kTextAtTopLeft, 0xFFFFFFFFu);
    if (side.description.texture)
        side.description.Draw2D(left, float(r.top + 64), kTextAtTopLeft, 0xFFFFFFFFu);
    if (ingredientsHeader.texture)
        ingredientsHeader.Draw2D(left, float(r.bottom - 251), kTextAtTopLeft, 0xFFFFFFFFu);
    if (side.ingredients.texture)
        side.ingredients.Draw2D(left, float(r.bottom - 224), kTextAtTopLeft, 0xFFFFFFFFu);
    if (requirementsHeader.texture)
        requirementsHeader.Draw2D(left, float(r.bottom - 160), kTextAtTopLeft, 0xFFFFFFFFu);
    if (side.requirements.texture)
        side.requirements.Draw2D(left, float(r.bottom - 133), kTextAtTopLeft, 0xFFFFFFFFu);
    if (CFontTexture* craft = CraftLine(n, *line)) {
        int cx = 0, cy = 0;
        GetCraftTextPos(n, cx, cy);
        // The craft line shifts two units down and right while the mouse is over it.
        const int d = MouseOverCraftLine(n, *craft) ? 2 : 0;
        if (craft->texture) craft->Draw2D(float(cx + d), float(cy + d), kTextCentredAtTop, 0xFFFFFFFFu);
    }
}
