// The launcher dialog shown before the window opens.
#pragma once

// The dialog's result: 3 "Run Game", 1 developer start, anything else closes the program.
// The launcher window is not built yet: the program starts as "Run Game" with the stored settings.
int RunLauncher();
