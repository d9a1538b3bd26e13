// The end of a battle: the experience shares, the result screen that counts them up point by point with
// every hero's portrait, level and experience bar beside the loot list, the hand-over of the loot to the
// party, and the scene's after-battle dialog.
#include "game/battle/Battle.h"
#include "game/core/GameState.h"

#include "engine/core/ControlCore.h"
#include "engine/core/Mover.h"
#include "engine/core/TextTable.h"
#include "engine/core/Utils.h"
#include "game/persons/Person.h"
#include "game/persons/PersonTemplates.h"
#include "game/screens/UI_Inventory.h"
#include "game/screens/UI_Items.h"
#include "game/ui/UI_ColorBar.h"
#include "game/world/Scene.h"
#include "platform/Text.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

namespace {

constexpr int kResultKeyEscape = 0x01;
constexpr int kResultKeySpace = 0x39;
constexpr uint32_t kResultWhite = 0xFFFFFFFFu;
constexpr uint32_t kResultRed = 0xFFFF0000u;
// Seconds the screen shows before a key or click may end it.
constexpr float kResultMinimumTime = 1.0f;
// A hurried count-up gives up after this many extra passes.
constexpr int kResultHurryPasses = 10;
// Experience ticks of one count-up pass at most (a pass runs once a frame, and ten more when hurried).
constexpr int kResultMaxTicksPerPass = 5000;

// The three changing lines of one hero block, rendered again only when their text changes.
struct SResultBlockTexts {
    std::wstring level, percent, levelUp;
    CFontTexture levelTexture, percentTexture, levelUpTexture;
};
// One per block of the screen (at most the party, then the bystanders).
std::array<SResultBlockTexts, 20> g_ResultBlockTexts;

void ResultRenderText(CFontTexture& texture, const std::wstring& text, const plat::font::Font* font) {
    texture.Release();
    if (font) texture.CreateFromFont(400, text, 0, font, 0);
}

// Draws a line from its cache, rendering it first when it changed.
void ResultDrawLine(CFontTexture& texture, std::wstring& cached, const std::wstring& text, float x, float y,
                    uint32_t colour) {
    if (text != cached) {
        cached = text;
        ResultRenderText(texture, text, g_hFont18.get());
    }
    if (texture.texture) texture.Draw2D(x, y, kTextAtTopLeft, colour);
}

void ResultReleaseBlockTexts() {
    for (SResultBlockTexts& b : g_ResultBlockTexts) {
        b.levelTexture.Release();
        b.percentTexture.Release();
        b.levelUpTexture.Release();
        b.level.clear();
        b.percent.clear();
        b.levelUp.clear();
    }
}

bool ResultIsSummoned(const CPerson* p) {
    return p->appearState == 1 || p->appearState == 2;
}

void ResultDrawBlock(const CPerson* p, int slot, float x, float y, bool withLevelUp) {
    SResultBlockTexts& texts = g_ResultBlockTexts[static_cast<size_t>(slot) % g_ResultBlockTexts.size()];
    const SPersonDef* def = p->GetTemplate();
    g_DialogIcons.DrawIcon(def ? def->portrait : 0, x, y);
    ResultDrawLine(texts.levelTexture, texts.level, plat::Format(GameText(438), p->Level()), x + 95.0f,
                   y + 40.0f, kResultWhite);
    const float progress = p->ExperienceProgress();
    g_ColorBar.DrawBattle(2, 5, x + 95.0f, y + 60.0f, progress, 100.0f);
    ResultDrawLine(texts.percentTexture, texts.percent, plat::Format(L"%.1f", static_cast<double>(progress)),
                   x + 140.0f, y + 60.0f, kResultWhite);
    if (!withLevelUp || p->levelUps == 0) return;
    const int text = p->levelUps == 1 ? 435 : p->levelUps == 2 ? 436 : 437;
    ResultDrawLine(texts.levelUpTexture, texts.levelUp, GameText(text), x, y + 85.0f, kResultRed);
}

} // namespace

void GetEndScreenSlot(int& n, float& x, float& y) {
    x = n % 2 == 0 ? 40.0f : 280.0f;
    y = 140.0f + 120.0f * static_cast<float>(n / 2);
    ++n;
}

void CBattle::BeginEndScreen() {
    experienceTickTime = 0.0f;
    experienceTickPeriod = 0.02f;
    endScreenSkip = false;
    endScreenTime = 0.0f;
    const int titleText = result == kBattleDefeat ? 431 : result == kBattleFlight ? 432 : 430;
    ResultRenderText(endScreenTitle, GameText(titleText), g_hFont25.get());
    ResultRenderText(endScreenHeadingLeft, GameText(433), g_hFont18.get());
    ResultRenderText(endScreenHeadingRight, GameText(434), g_hFont18.get());

    for (CPerson* h : heroes) {
        h->pendingExperience = 0;
        h->levelUps = 0;
    }
    if (result == kBattleDefeat || heroes.empty()) return;

    float sum = 0.0f;
    if (result == kBattleFlight) {
        for (const CPerson* e : enemies)
            sum += 2.0f * static_cast<float>(e->GetExperienceReward());
    } else {
        for (const CPerson* d : dead)
            if (!d->IsPartyMember()) sum += static_cast<float>(d->GetExperienceReward());
    }
    const float share = sum / static_cast<float>(heroes.size());
    for (size_t i = 0; i < heroes.size(); ++i) {
        int points = static_cast<int>(share * RandomFloat(0.85f, 1.15f));
        // The first hero's share always takes two seconds to count up; the others keep its pace.
        if (i == 0 && points > 0) experienceTickPeriod = 2.0f / static_cast<float>(points);
        if (result == kBattleFlight) points = -points;
        heroes[i]->SetPendingExperience(points);
    }
}

void CBattle::UpdateEndScreen() {
    endScreenTime += g_FrameTime;
    if (endScreenTime > kResultMinimumTime &&
        (g_KeyState[kResultKeySpace] == KEY_WENT_DOWN || g_KeyState[kResultKeyEscape] == KEY_WENT_DOWN ||
         g_MouseButton[0] || g_MouseButton[1]))
        endScreenSkip = true;

    // One experience point for every hero each tick period; true when nobody has points left.
    const auto allDone = [this] {
        return std::all_of(heroes.begin(), heroes.end(),
                           [](const CPerson* h) { return ResultIsSummoned(h) || h->pendingExperience == 0; });
    };
    const auto countUp = [this, &allDone] {
        experienceTickTime += g_FrameTime;
        const float period = experienceTickPeriod > 0.0f ? experienceTickPeriod : 0.02f;
        // A huge share makes the period so small that taking it off the accumulator changes nothing: the
        // ticks of one pass are bounded, and the time beyond the bound is dropped.
        int ticks = 0;
        while (experienceTickTime >= period && ticks < kResultMaxTicksPerPass && !allDone()) {
            experienceTickTime -= period;
            ++ticks;
            for (CPerson* h : heroes)
                if (!ResultIsSummoned(h)) h->TickPendingExperience();
        }
        if (experienceTickTime >= period) experienceTickTime = std::fmod(experienceTickTime, period);
        return allDone();
    };
    bool done = countUp();
    if (!endScreenSkip) return;
    for (int pass = 0; !done && pass < kResultHurryPasses; ++pass) {
        experienceTickTime = 1.0f;
        done = countUp();
    }

    endScreenShown = false;
    endScreenTitle.Release();
    endScreenHeadingLeft.Release();
    endScreenHeadingRight.Release();
    ResultReleaseBlockTexts();
    if (result != kBattleFlight) g_Inventory.DistributeLoot();
}

void CBattle::RenderHud() {
    if (!endScreenShown) return;
    if (endScreenTitle.texture) endScreenTitle.Draw2D(512.0f, 40.0f, kTextCentred, kResultWhite);
    if (endScreenHeadingLeft.texture) endScreenHeadingLeft.Draw2D(362.0f, 80.0f, kTextCentred, kResultWhite);
    if (endScreenHeadingRight.texture)
        endScreenHeadingRight.Draw2D(662.0f, 80.0f, kTextCentred, kResultWhite);
    g_Inventory.DrawLoot(600.0f, 100.0f);

    int slot = 0;
    float x = 0.0f, y = 0.0f;
    for (const CPerson* h : heroes) {
        if (!h || !h->IsPartyMember()) continue;
        const int block = slot;
        GetEndScreenSlot(slot, x, y);
        ResultDrawBlock(h, block, x, y, true);
    }
    slot += slot % 2;
    for (const CPerson* b : bystanders) {
        if (!b || !b->IsPartyMember()) continue;
        const int block = slot;
        GetEndScreenSlot(slot, x, y);
        ResultDrawBlock(b, block, x, y, false);
    }
}

std::wstring CBattle::ComposeLevelUpNotice() const {
    std::wstring names;
    int count = 0;
    for (const CPerson* h : heroes) {
        if (!h || h->levelUps == 0) continue;
        if (count++ > 0) names += L", ";
        names += h->GetName();
    }
    if (count == 0) return std::wstring();
    return names + GameText(count == 1 ? 439 : 440);
}
