// Putting the game's shared state back as start-up has it, for the fixtures of the programs that link the
// game: what a test that moved the camera, changed the game state or ran the whole game ends with.
#pragma once

namespace testsupport {

// The camera, the map view's zoom, the camera sequence's play state and the battle's adjustments to it,
// the current scene's settings and the projection they feed, as the game has them before the first
// scene's settings are read.
void ResetSceneView();
// The game state and the state to return to as at start-up, with no change waiting to be seen and no
// view marked changed for the next frame.
void ResetGameState();
// After a run of the whole game ends with its shut-down: what the program's exit would not care about,
// but a later test in the process would see. The windows leave the stack, the new game's scene table
// is emptied, the view and the game state are as at start-up, and the scripts' battle count and the
// last battle's result are those of a process that fought none.
void EndGameRun();

} // namespace testsupport
