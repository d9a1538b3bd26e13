#include "DemoBattle.h"

#include "DemoPersons.h"

#include "game/persons/Person.h"
#include "game/story/TriggerList.h"

#include <memory>
#include <vector>

namespace {

constexpr int32_t kBanditTemplate = 4;
constexpr int32_t kBanditA = 30, kBanditB = 31;
constexpr int32_t kAmbushTrigger = 202;
// The ambush springs a few steps into the yard from the road's arrival point (z 50), so the party meets
// it soon after it comes in.
constexpr float kAmbushZ = 36.0f;
// Facing +z: toward the party coming down from the north gate.
constexpr float kBanditHeading = 4.712389f;

// The ambush fires once; a party that fled is not ambushed again.
const wchar_t* const kDemoAmbushScript = L"func Event(id, a, b, c)\r\n"
                                         L"{\r\n"
                                         L"    if (GetFlagInteger(\"demo\", \"ambush\") == 0)\r\n"
                                         L"    {\r\n"
                                         L"        if (CanRunBattle(30) == 1)\r\n"
                                         L"        {\r\n"
                                         L"            SetFlagInteger(\"demo\", \"ambush\", 1);\r\n"
                                         L"            RunBattle(30);\r\n"
                                         L"        }\r\n"
                                         L"    }\r\n"
                                         L"}\r\n";

std::unique_ptr<CPerson> DemoBandit(int32_t id, int32_t partner, float x, float z) {
    auto p = DemoPerson(kBanditTemplate, id, x, z, kBanditHeading);
    p->sceneName = L"ludia07 garbiar";
    p->ai.mode = kAIIdle;
    p->ai.group.push_back(partner);
    return p;
}

} // namespace

void WriteDemoTanneryPersons(const std::filesystem::path& root) {
    std::vector<std::unique_ptr<CPerson>> tannery;
    tannery.push_back(DemoBandit(kBanditA, kBanditB, 0.0f, -12.0f));
    tannery.push_back(DemoBandit(kBanditB, kBanditA, 3.0f, -14.0f));
    WritePersons(root, "1Scenes\\ludia07 garbiar\\00.Persons2.bin", tannery);
}

void AddDemoBattleTriggers(CTriggerList& list) {
    list.AddCircle(L"ludia07 garbiar", L"ambush", kAmbushTrigger, 1, 0.0f, 0.0f, kAmbushZ, 8.0f,
                   kDemoAmbushScript);
}
