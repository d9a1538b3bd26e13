#include "game/story/Triggers.h"

int CTriggers::resetCount = 0;

void CTriggers::ResetForLocation() {
    ++resetCount;
}
