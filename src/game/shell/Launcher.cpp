#include "game/shell/Launcher.h"

#include "game/shell/Settings.h"

// Until the launcher window exists the program takes "Run Game" with the stored choices, which stores
// the settings as that button does.
int RunLauncher() {
    ResetDeveloperOptions();
    SaveSettings();
    return 3;
}
