#include "DemoPersons.h"

#include "DemoBattle.h"

#include "game/persons/Person.h"
#include "game/persons/PersonFiles.h"
#include "game/persons/PersonTemplates.h"
#include "platform/Fs.h"

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace stdfs = std::filesystem;

namespace {

constexpr float kHalfPi = 1.5707964f;

} // namespace

// A person as creation makes it, without the model catalogue creation would read: the record stores
// only the model path, and the game loads the model when it reads the file.
std::unique_ptr<CPerson> DemoPerson(int32_t templateId, int32_t id, float x, float z, float yaw) {
    const SPersonDef& def = g_PersonDefs[static_cast<size_t>(templateId)];
    if (def.modelName.empty()) throw std::runtime_error("demo person template without a model");
    auto p = std::make_unique<CPerson>();
    p->templateIndex = templateId;
    p->name = CPerson::TemplateModelPath(templateId);
    p->objectId = id;
    p->kind = kObjPerson;
    p->size = 1.8f;
    p->scriptFile = def.scriptText;
    p->SetPosition(x, 0.0f, z);
    p->SetRotation(0.0f, yaw, 0.0f);
    p->initialTransform.position = {x, 0.0f, z};
    p->initialTransform.yaw = yaw;
    p->animSet.SetAnimation(kAnimStand, false);
    p->stats.InitFromTemplate(def);
    p->RecomputeStats();
    p->stats.hits = p->stats.maxHits;
    p->stats.mana = p->stats.maxMana;
    return p;
}

void WritePersons(const stdfs::path& root, const std::string& dataPath,
                  const std::vector<std::unique_ptr<CPerson>>& persons) {
    std::vector<CPerson*> list;
    for (const auto& p : persons)
        list.push_back(p.get());
    plat::BinaryWriter w;
    WritePersonsFile(w, list);
    std::string native = dataPath;
    for (char& c : native)
        if (c == '\\') c = '/';
    std::error_code ec;
    stdfs::create_directories((root / native).parent_path(), ec);
    if (!plat::fs::WriteFileAtomic(plat::fs::FromNative((root / native).string()), w.Buffer().data(),
                                   w.Size()))
        throw std::runtime_error("cannot write " + dataPath);
}

namespace {

// The hero: the player character, standing south of the town's centre and facing north (-z), with some
// gold, bread and a short sword in the main hand; in the pack herbs for the alchemy bag, a cap to put on
// and a runed axe with a fire crystal in its first socket; three attribute points still to spend. It
// fights: the fight flag makes it cheer after a won battle and counts its wounds in the camp's
// recovery.
std::unique_ptr<CPerson> Hero() {
    auto hero = DemoPerson(0, 0, 0.0f, 20.0f, kHalfPi);
    hero->partySlot = 0;
    hero->ai.fightEnabled = true;
    hero->stats.gold = 100;
    hero->stats.freePoints = 3;
    hero->inventory.InsertNewChild(1000, 60, 2, 50)->cell = 0;
    hero->inventory.InsertNewChild(1000, 40, 1, 50)->slot = kMainHandSlot;
    hero->inventory.InsertNewChild(1000, 100, 3, 50)->cell = 1;
    CItem* axe = hero->inventory.InsertNewChild(1000, 44, 1, 50);
    axe->cell = 2;
    axe->InsertNewChild(0, 46, 1, 50)->slot = 0;
    hero->inventory.InsertNewChild(1000, 45, 1, 50)->cell = 3;
    hero->RecomputeStats();
    return hero;
}

// The townsman walks a loop of four waypoints around the square, clear of the house and the well.
std::unique_ptr<CPerson> Townsman() {
    auto p = DemoPerson(3, 12, -12.0f, 12.0f, 0.0f);
    p->ai.mode = kAIWaypoint;
    const SVec3 corners[4] = {{-12, 0, 12}, {-12, 0, -14}, {2, 0, -14}, {2, 0, 12}};
    for (const SVec3& c : corners) {
        SWaypoint w;
        w.pos = c;
        w.moveKind = 3; // walk
        p->ai.waypoints.push_back(w);
    }
    p->ai.routeFirst = 0;
    p->ai.routeLast = 3;
    p->ai.routeLoop = 1;
    return p;
}

std::unique_ptr<CPerson> Elder() {
    auto p = DemoPerson(1, 10, 5.0f, 10.0f, kHalfPi * 2.0f);
    p->ai.mode = kAIIdle;
    p->ai.dialogName = L"town_elder";
    return p;
}

// The trader sells potions (and buys them back), bread, swords and recipe scrolls; it buys drinks,
// food and ingredients at half price.
std::unique_ptr<CPerson> Trader() {
    auto p = DemoPerson(2, 11, -8.0f, 2.0f, 0.0f);
    p->ai.mode = kAIIdle;
    p->ai.dialogName = L"town_trader";
    CTraderStock& t = p->trader;
    t.trades = true;
    for (int category : {20, 23, 26})
        t.categoryFlags[category] = 1;
    t.priceFactorA = 1.0f;
    t.priceFactorB = 0.5f;
    struct Ware {
        int32_t type, count, maximum, mode;
    };
    for (const Ware& w : {Ware{7, 5, 5, 2}, Ware{60, 10, 10, 0}, Ware{40, 1, 1, 0}, Ware{101, 1, 1, 0}}) {
        SStockEntry e;
        e.itemType = w.type;
        e.count = w.count;
        e.maximum = w.maximum;
        e.mode = w.mode;
        e.period = 24.0f;
        t.entries.push_back(e);
    }
    return p;
}

} // namespace

void WriteDemoPersons(const stdfs::path& root) {
    std::vector<std::unique_ptr<CPerson>> heroes;
    heroes.push_back(Hero());
    WritePersons(root, "1Scenes\\00.Heroes.bin", heroes);

    std::vector<std::unique_ptr<CPerson>> town;
    town.push_back(Elder());
    town.push_back(Trader());
    town.push_back(Townsman());
    for (auto& p : town)
        p->sceneName = L"ludia05 town";
    WritePersons(root, "1Scenes\\ludia05 town\\00.Persons2.bin", town);
    WritePersons(root, "1Scenes\\battle01 forest\\00.Persons2.bin", {});
    WriteDemoTanneryPersons(root);
}
