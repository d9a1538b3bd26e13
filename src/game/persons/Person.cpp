#include "game/persons/Person.h"

#include "game/world/Scene.h"

void RenumberPartySlots() {
    int32_t next = 1;
    for (CPerson* p : g_Party)
        p->partySlot = p->objectId == 0 ? 0 : next++;
}
