// The state of the message in the middle of the screen, which the battle and the scripts read and set;
// the shell's world frame shows it (shell/CentreMessage.h).
#pragma once

#include <cstdint>
#include <string>

struct SCentreMessage {
    std::wstring pendingText; // set by ShowMessage, taken by the next frame
    float fadeTime = 0.0f;    // milliseconds
    float holdTime = 0.0f;    // milliseconds
    float elapsed = 0.0f;     // milliseconds into the fade
    float holdRemaining = 0.0f;
    uint8_t fadingIn = 0, holding = 0, fadingOut = 0;
    uint8_t largeStyle = 0;
};
extern SCentreMessage g_CentreMessage;
