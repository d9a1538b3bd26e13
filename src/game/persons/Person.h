// The actor class: every hero, companion, townsman, trader and monster.
//
// Only the identity that the world's lists and lookups use exists so far (kind 1, party slot, display
// name, the sector the person stands on); the characters subsystem brings the rest.
#pragma once

#include "game/persons/PersonAI.h"
#include "game/world/GameObj.h"

#include <string>

class CPerson : public CGameObj {
public:
    int32_t partySlot = -1; // -1 not in the party; 0 the player character
    int32_t templateIndex = 0;
    std::wstring customName;
    std::wstring templateName;
    int32_t sectorIndex = -1;
    CPersonAI ai;

    CPerson() { kind = kObjPerson; }

    // The custom name when it is not empty, else the template's name.
    std::wstring GetName() const { return customName.empty() ? templateName : customName; }
};

// Numbers the party members' slots 1, 2, ... in party order after the player character (slot 0).
void RenumberPartySlots();
