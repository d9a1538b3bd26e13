/*
 * Builds the new-game trigger list and saves it as 1Scenes/newgame_triggers.dat under `root`. The
 * list holds the circle at the town's well, then the world map's road-end triggers, then the
 * battle triggers. Each group is added to the same CTriggerList before one Save writes them all.
 */
#include "DemoTriggers.h"

#include "DemoBattle.h"
#include "DemoWorldMap.h"

#include "game/story/TriggerList.h"
#include "platform/Fs.h"

#include <stdexcept>

namespace {

// The well finishes the elder's quest: once the quest runs (flag 1), the hero is paid and the flag moves
// on to 2, so the well pays only once.
const wchar_t* const kDemoWellScript = L"func Event(id, a, b, c)\r\n"
                                       L"{\r\n"
                                       L"    var step;\r\n"
                                       L"    step = GetFlagInteger(\"demo\", \"quest\");\r\n"
                                       L"    if (step == 1)\r\n"
                                       L"    {\r\n"
                                       L"        QuestFinished(1);\r\n"
                                       L"        PersonAddGold(0, 25);\r\n"
                                       L"        SetFlagInteger(\"demo\", \"quest\", 2);\r\n"
                                       L"        SetBillboardText(\"The well is clear again.\", 3000.0);\r\n"
                                       L"        RohozkaToTrigger(5, 102);\r\n"
                                       L"    }\r\n"
                                       L"}\r\n";

} // namespace

void WriteDemoTriggers(const std::filesystem::path& root) {
    CTriggerList list;
    // Id 102 is also the id the well script passes in its closing RohozkaToTrigger call. The
    // circle is centred at x -6, z -6 with radius 4.
    list.AddCircle(L"ludia05 town", L"well", 102, 1, -6.0f, 0.0f, -6.0f, 4.0f, kDemoWellScript);
    AddDemoWorldMapTriggers(list);
    AddDemoBattleTriggers(list);
    const std::filesystem::path folder = root / "1Scenes";
    std::error_code ec;
    // A failure here is dropped through `ec`. If the folder is missing, Save fails below and that
    // throws instead.
    std::filesystem::create_directories(folder, ec);
    if (!list.Save(plat::fs::FromNative((folder / "newgame_triggers.dat").string())))
        throw std::runtime_error("cannot write 1Scenes/newgame_triggers.dat");
}
