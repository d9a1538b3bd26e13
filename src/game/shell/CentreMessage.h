// The message in the middle of the screen ("Prepare to fight", a location's name, "Game saved"): it
// fades in, holds and fades out, in the 25-point font or, for billboard texts, the large one. A mouse
// button or Escape cancels it.
#pragma once

#include "game/core/CentreMessageState.h"

#include <cstdint>
#include <string>

// The text a message is shown with: the two fight announcements become their game texts.
std::wstring CentreMessageText(const std::wstring& text);

// One frame of the message: cancels it when asked, takes a pending text, advances the phases by the frame
// time (milliseconds). `shownText` and `messageFlag` are the game's. Returns the alpha step (1..16; 16 is
// fully opaque) to draw the shown text with this frame, or 0 when nothing is drawn.
int StepCentreMessage(SCentreMessage& message, std::wstring& shownText, int& messageFlag, float frameTimeMs,
                      bool cancel, int32_t battleState);

// The text the message shows on screen after this frame's step; "" while none shows (also before a
// pending text has been taken, and after a cancel outside the hold).
std::wstring CentreMessageOnScreen();

// The world frame's step: the cancel keys, StepCentreMessage and the drawing at the screen's centre.
void RenderCentreMessage();
// Frees the message's text texture (before the device goes).
void ReleaseCentreMessage();
