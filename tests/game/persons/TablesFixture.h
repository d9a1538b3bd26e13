// A game folder with every game table back at its defaults before and after each test.
#pragma once

#include "game/persons/AlchemyTables.h"
#include "game/persons/GameTables.h"
#include "game/persons/Missile.h"
#include "game/persons/PersonStats.h"
#include "game/persons/PersonTemplates.h"
#include "game/persons/ScaledValues.h"
#include "platform/Binary.h"
#include "support/GameFolder.h"

#include <string>
#include <vector>

namespace personstest {

inline void ResetAllTables() {
    ResetItemTypes();
    ResetPersonTemplates();
    ResetAlchemyTable();
    ResetSpellTable();
    ResetMissileTable();
    ResetScaledValueTable();
    for (auto& array : g_ProfessionModifiers)
        array.fill(0);
    g_ExperienceTable.fill(0);
}

class TablesTest : public testsupport::GameFolderTest {
protected:
    void SetUp() override {
        GameFolderTest::SetUp();
        ResetAllTables();
    }
    void TearDown() override {
        ResetAllTables();
        GameFolderTest::TearDown();
    }
    // Path of a file in the data root as the game names it.
    static std::wstring Data(const std::wstring& name) { return L"..\\data\\" + name; }
    void WriteData(const std::string& name, const plat::BinaryWriter& w) {
        dir.Write("data/" + name, w.Buffer());
    }
    std::vector<uint8_t> ReadData(const std::string& name) {
        const std::string text = dir.Read("data/" + name);
        return std::vector<uint8_t>(text.begin(), text.end());
    }
};

} // namespace personstest
