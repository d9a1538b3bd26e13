// The alchemy recipe book: the recipes the party knows, shown as an open book of two pages. The first
// pages are an index (the recipes under their category names, each line the name filled with dots up
// to its page number); every recipe then has a page of its own with its description, ingredients and
// requirements and, while the party can make it, a craft line. A click on the craft line makes the
// recipe and closes the book.
//
// The inventory opens the book from its alchemy page: it shows the window, calls BeginSelection and
// waits while IsWaiting is true; GetCraftedRecipe then tells which recipe was made (-1 when the book
// was closed without crafting). Closing the book in any way ends the wait.
//
// The layout exists only while the book is open: each opening rebuilds it from the known recipes.
#pragma once

#include "engine/gfx/FontTexture.h"
#include "engine/gfx/Material.h"
#include "game/ui/UI_Window.h"
#include "platform/font/Font.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

struct SBookRecipeLine {
    int recipe = 0;    // 0..127
    SRectI rect;       // design units
    int indexPage = 0; // where the line is listed
    int ownPage = 0;   // the recipe's own page
    // Pool slots of the line's texts (-1 none): the name for the recipe page, the index line in the
    // normal and in the highlighted look.
    int nameText = -1;
    int lineText = -1;
    int lineTextHighlighted = -1;
};

struct SBookCategory {
    std::wstring name;
    int page = 0;
    SRectI rect;
    int headerText = -1;                // pool slot
    std::vector<SBookRecipeLine> lines; // in name order
};

class CUI_AlchemyBook : public CUI_Window {
public:
    static constexpr int kWidth = 736, kHeight = 490;
    static constexpr int kTextPoolSize = 4096;
    static constexpr int kPageNumberCacheSize = 1024;
    static constexpr int kLineIndent = 32;
    static constexpr int kHeaderSpacing = 3; // after the title and after a category header
    static constexpr int kLineSpacing = 3;   // after a recipe line
    enum EBookFont { kFontSmall, kFontSmallUnderlined, kFontLarge, kFontLargeUnderlined, kFontLargeBold };
    enum EBookLook { kLookNormal, kLookHighlighted };

    CUI_AlchemyBook();
    ~CUI_AlchemyBook() override;

    // Places the window at (x, y), makes the fonts and reads "AlchemyBook.gui". 0 or the reader's result.
    HRESULT Load(int px, int py);
    int Update() override;
    int Render() override;
    int OnOpen() override;
    int OnClose() override;
    bool OnCancel() override;

    // For the inventory.
    void BeginSelection() {
        waiting = true;
        craftedRecipe = -1;
    }
    bool IsWaiting() const { return waiting; }
    int GetCraftedRecipe() const { return craftedRecipe; }

    // Empties the categories and every text of the pool and the page-number caches; the total page
    // count becomes 0.
    void ClearPages();
    // The book again from the recipes the party knows now.
    void Rebuild();
    // Lists a recipe under its category (appended when new) in name order and lays the book out again;
    // a second recipe of the same name in that category is not listed.
    void AddRecipe(int recipe);
    void Layout();
    SRectI GetPageRect(int page) const;
    // The own page of the index line under the mouse on the shown spread, -1.
    int HitTestIndex() const;
    const SBookRecipeLine* FindRecipeOnPage(int page) const;
    void GetCraftTextPos(int page, int& cx, int& cy) const;
    static std::wstring BuildIngredientsText(int recipe);
    // Game text 459 with the costs in essences 2, 4, 1, 5 and 3 and the alchemy level.
    static std::wstring BuildRequirementsText(int recipe);
    // Renders a line into the first free pool slot; the slot, or -1 with the pool full.
    int CreateText(const std::wstring& text, int font, uint16_t textValue, uint16_t shadowValue);
    void ReleaseText(int& slot);
    CFontTexture* PoolText(int slot) const;
    CFontTexture* GetPageNumberText(int page, int look);
    // A font's line height in design units.
    int FontHeight(int font) const;
    const plat::font::Font* GetFont(int font) const { return fonts[size_t(font)].get(); }

    CMaterial material;
    CUI_Button background, previousArrow, nextArrow;
    int currentPage = 0;
    int indexPageCount = 0;
    int totalPageCount = 0;
    int hoveredTarget = -1;
    std::vector<SBookCategory> categories;
    std::array<std::unique_ptr<CFontTexture>, kTextPoolSize> pool;
    std::array<std::array<std::unique_ptr<CFontTexture>, kPageNumberCacheSize>, 2> pageNumbers;
    std::array<plat::font::FontPtr, 5> fonts;
    CFontTexture title, ingredientsHeader, requirementsHeader, descriptionHeader;
    bool waiting = false;
    int craftedRecipe = -1;

private:
    // What one side of the spread shows of a recipe page, rendered again only when it changes.
    struct SPageSide {
        int recipe = -1;
        CFontTexture description, ingredients, requirements;
        std::wstring craftText;
        CFontTexture craft;
        int footerPage = -1;
        CFontTexture footer;
        void Release();
    };
    void DrawPage(int page);
    void DrawIndexPage(int page);
    void DrawRecipePage(int page);
    // The craft line of a recipe page for its current count; null when the party cannot make it.
    CFontTexture* CraftLine(int page, const SBookRecipeLine& line);
    bool MouseOverCraftLine(int page, const CFontTexture& craft) const;
    void DrawText(int slot, float px, float py, int alignment);
    uint16_t ShadowValue() const;
    std::array<SPageSide, 2> sides_;
};

extern CUI_AlchemyBook g_AlchemyBook;

// The text followed by as many dots as fill `width` pixels in the font, less one; the text alone when
// there is no room (or no font).
std::wstring FillWithDots(const std::wstring& text, const plat::font::Font* font, int width);
