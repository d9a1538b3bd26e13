// The after-each-test check of the game's global state, installed in the game's and the tools' test
// programs: when the program starts (before any test) it notes the form of the global state a test could
// leave behind (the battle, the game state, the window stack and the windows, the camera and the map
// view, the scene slots, the persons, the script threads, the object-holder hooks); after every test it
// compares, fails the test that left something otherwise, naming each difference, and puts that state
// back, so that the next test starts as the first one did and one leak does not fail every later test.
#pragma once

namespace testsupport {

// The check the listener runs when a test ends: one non-fatal failure of the current test listing what
// differs from the start-up form, then that state back to it. Nothing when all is as it was.
void CheckGameStateAsAtStart();

} // namespace testsupport
