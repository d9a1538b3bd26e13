// The game tape: one JSON object per frame, written after the frame is drawn, for end-to-end tests.
//
//   {"frame":12,"time":0.24,"state":2,"windows":["MessageBox.gui"],"message":"","scene":"","hero":null}
//
// frame counts the frames that ran a game state (from 0), time is the sum of their frame times before the
// speed factor (seconds), state the game-state number, windows the layout names (or type names) of the
// visible windows of the window stack from bottom to top, message the text of the message in the middle
// of the screen while it shows ("" otherwise), scene the current scene ("" for none), hero
// the active person's position [x, y, z] or null (no scene, or nobody placed). With a hero the line goes
// on with its heading (the yaw, radians), whether it walks to a clicked point, the other persons of the
// scene by object id, and the camera:
//
//   ..."hero":[1,0,2],"heading":0.5,"walking":0,"persons":[{"id":11,"at":[4,0,9]}],
//   "camera":{"eye":[..],"target":[..],"mode":3}
#pragma once

#include <string>
#include <vector>

struct SGameTapeFrame {
    long frame = 0;
    double time = 0;
    int state = 0;
    std::wstring message;
    std::wstring scene;
};

// The line for a frame as the tape holds it (the window list is read from the stack).
std::string FormatGameTapeLine(const SGameTapeFrame& frame);
// Appends this frame's line when the tape is on (VAEL_TAPE); the first call opens it.
void WriteGameTapeFrame(double frameTime, int state);

// The story's part of a frame's line: the quests' states, the hero's gold and hit points (null without a
// hero) and the game clock (year, month, day, hour, minute), as fields put before the closing brace:
//   ,"quests":[[1,255],[2,1]],"gold":125,"hp":30,"clock":[376,1,1,11,10]
std::string FormatGameTapeStory();

// The sound's part, put before the closing brace: the file name of the music track that plays ("" for
// none) and the names of the sounds started since the previous line, in the order they started:
//   ,"music":"town_day.ogg","sounds":["Step_Grass","Hint"]
std::string FormatGameTapeSound(const std::wstring& music, const std::vector<std::wstring>& sounds);
// The film's part: null when no film is open, else its time and the seconds of its sound track handed to
// the output (0 when it plays silent):  ,"film":{"at":1.2400,"sound":1.2000}
std::string FormatGameTapeFilm();
std::string WithGameTapeStory(std::string line);

// The inventory's fields (the party's attributes and free points, the player character's pack and
// equipment, the open inventory's page, bag, essences and dragged item, the tooltip), put after the
// story's; see GameTapeInventory.cpp.
std::string FormatGameTapeInventory();
// While the world map shows (game state 10), its scroll and its scroll limits (left, top, right, bottom),
// in back-buffer pixels, put after the inventory's fields; "" in any other state:
//   ,"worldmap":{"scroll":[16,3],"limits":[-1250,-1340,16,16]}
std::string FormatGameTapeWorldMap(int state);
// A text as a JSON string (UTF-8, quotes, backslashes and control characters escaped).
std::string GameTapeJsonString(const std::wstring& text);
