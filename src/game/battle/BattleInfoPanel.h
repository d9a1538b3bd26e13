// The two info panels along the bottom corners of the battle screen while a hero chooses a command or
// a target: the left one shows the acting hero, the right one the target or the person under the mouse,
// or, when there is none, what the selected command will do. The command menu's render draws them on
// the panel picture of g_BattleInfo.
#pragma once

#include "engine/gfx/FontTexture.h"
#include "game/ui/UI_Button.h"

#include <array>
#include <string>
#include <vector>

class CPerson;

// The texts of one person's panel, rendered anew every frame the panels are drawn.
struct SInfoPanelTexts {
    CFontTexture name;
    CFontTexture actionLabel, actionValue;
    CFontTexture hitsLabel, hitsValue, hitsMax;
    CFontTexture manaLabel, manaValue, manaMax;
    CFontTexture expLabel, expValue;
    CFontTexture levelLabel, levelValue;
    // A person outside the party: the command item's name and the damage it would do.
    CFontTexture line1, line2;
    bool partyMember = false;
    bool showsDamage = false;
};

class CBattleInfoPanel {
public:
    // Both panels, when shown and a hero is set.
    void Render();
    void DrawPersonInfo(int panel, CPerson* p);
    void DrawBars(int panel, CPerson* p);
    void DrawCommandInfo(const SRectF& rect);

    // The body lines of the selected command (what DrawCommandInfo renders), with its title and
    // subtitle; exposed for the tests.
    void BuildCommandText(std::wstring& title, std::wstring& subtitle,
                          std::vector<std::wstring>& lines) const;

    CPerson* hero = nullptr;  // the acting hero
    CPerson* other = nullptr; // the target, or the person under the mouse
    bool shown = false;       // the battle chooses a command or a target
    bool hasSubtitle = false;
    SRectF leftRect{0.0f, 560.0f, 240.0f, 768.0f};
    SRectF rightRect{784.0f, 560.0f, 1024.0f, 768.0f};
    std::array<SInfoPanelTexts, 2> panels;
    CFontTexture commandTitle, commandSubtitle, commandBody;
};

extern CBattleInfoPanel g_BattleInfoPanel;
