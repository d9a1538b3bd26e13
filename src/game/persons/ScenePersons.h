// The persons' part of a scene entry and exit: placing the scene's persons in it, taking them out, and
// removing every person of the game.
#pragma once

void RemoveAllPersons();
void PlaceScenePersons();
void RemoveScenePersons();
void RandomizeScenePersonFrames();
