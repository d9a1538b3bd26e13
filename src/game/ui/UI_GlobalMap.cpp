#include "game/ui/UI_GlobalMap.h"

CUI_GlobalMap g_GlobalMap;
