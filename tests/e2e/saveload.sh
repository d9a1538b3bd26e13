#!/usr/bin/env bash
# Saving and loading as a player does it on the demo data set. In the town the save window takes the
# name "My Autosave [1]" typed over its new-save row and writes it. The party walks out of the south
# gate and travels to the tannery, whose arrival writes the autosave while the hero stands in the gate's
# map trigger. That autosave, loaded from the in-game menu and again by Continue after the in-game Exit,
# puts the party back in the tannery, in the world, and the trigger the hero stands in does not open the
# world map. Last the load list's second row, "My Autosave [1]", loads the town back as the player's own
# save it is: announced as loaded, without the town's arrival greeting. Checked on the game tape (state,
# scene, windows, message) and on the save folder.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
e2e_begin saveload "$1"
e2e_demo_data
e2e_first_mode
E2E_TIMEOUT=${E2E_TIMEOUT:-600}
mkdir -p "$work/saves"

# New game as in the other scripts; key 1 closes the town's greeting. The in-game menu's save window
# takes the name (e2e_menu_save). W then walks the hero south into the gate's trigger (the map opens), a
# click on the tannery's marker travels there and Y answers the arrival question, as in battle.sh. The
# load window opens on its newest save, the autosave, and Return loads it (e2e_menu_load). The in-game
# Exit (y 465, demo InGameOptions.gui) with Y leads to the main menu, whose Continue (y 394) opens the
# load window again. Last Down selects the second row.
cat >"$work/script.txt" <<SCRIPT
frame 260 key press SPACE
frame 720 mouse move 404 310
frame 722 mouse click left
frame 760 mouse move 512 700
frame 790 key press 1
$(e2e_menu_save 830 "My Autosave [1]")
frame 920 key down W
frame 1640 key up W
frame 1680 mouse move 576 470
frame 1686 mouse click left
frame 1920 key press Y
$(e2e_menu_load 2250)
frame 2420 key press ESCAPE
frame 2430 mouse move 500 480
frame 2432 mouse click left
frame 2450 key press Y
frame 2520 mouse move 512 394
frame 2522 mouse click left
frame 2560 key press RETURN
$(e2e_menu_load 2720 1)
frame 2900 close
SCRIPT
e2e_run "$work/script.txt" "$work/tape.jsonl" || fail "the program did not end with status 0"
tape=$work/tape.jsonl
[ -s "$tape" ] || fail "no tape"

message() { line "$1" | sed -n 's/.*"message":"\([^"]*\)".*/\1/p'; }

# The typed name is saved under that name.
[ "$(windows 878)" = '"LoadSaveMenu.gui"' ] || fail "the save window is not open: $(windows 878)"
[ -f "$work/saves/My Autosave [1].save" ] || fail "no save \"My Autosave [1].save\": $(ls "$work/saves")"
[ -n "$(first '"message":"Game saved"' 880 1000)" ] || fail "the save was not announced: $(message 900)"
[ "$(windows 900)" = "" ] || fail "a window stays open after the save: $(windows 900)"

# The arrival in the tannery, and its autosave.
[ "$(state 1630)" = 10 ] || fail "the south gate did not open the world map: state $(state 1630)"
arrived=$(first '"scene":"ludia07 garbiar"' 1920 2240)
[ -n "$arrived" ] || fail "the party did not arrive in the tannery"
[ -f "$work/saves/Autosave.save" ] || fail "no autosave of the arrival: $(ls "$work/saves")"

# A load of the autosave puts the party in the tannery, in the world, for good: from FROM to TO no
# frame shows another scene or another state (the world map is state 10).
stays_in_tannery() { # FROM TO WHAT
  local f
  for f in $(seq "$1" 10 "$2"); do
    [ "$(state "$f")" = 1 ] || fail "$3: state $(state "$f") at frame $f"
    [ "$(scene "$f")" = "ludia07 garbiar" ] || fail "$3: scene \"$(scene "$f")\" at frame $f"
  done
  [ -z "$(first '"state":10,' "$1" "$2")" ] || fail "$3: the world map opened at frame $(first '"state":10,' "$1" "$2")"
}
[ "$(windows 2273)" = '"LoadSaveMenu.gui"' ] || fail "Load opened no load window: $(windows 2273)"
[ "$(windows 2285)" = "" ] || fail "the load window stayed open: $(windows 2285)"
stays_in_tannery 2290 2410 "the autosave loaded in the game"
# A message comes up on the load: an autosave's load starts the scene's own arrival script again, whose
# text replaces "Game loaded".
[ -n "$(first '"message":"[^"]' 2276 2300)" ] || fail "no message after the in-game load"

[ "$(state 2500)" = 2 ] || fail "Exit did not lead to the main menu: state $(state 2500)"
[ "$(windows 2555)" = '"LoadSaveMenu.gui"' ] || fail "Continue opened no load window: $(windows 2555)"
[ "$(windows 2565)" = "" ] || fail "the load window stayed open: $(windows 2565)"
stays_in_tannery 2570 2710 "the autosave loaded by Continue"

# The second row of the list is the typed name's save, which loads the town. Its name holds the word
# "Autosave", yet it is no autosave: the town's arrival script does not run again.
[ "$(windows 2745)" = '"LoadSaveMenu.gui"' ] || fail "Load opened no load window: $(windows 2745)"
[ -n "$(first '"message":"Game loaded"' 2748 2890)" ] || fail "\"My Autosave [1]\" was not loaded"
[ -z "$(first '"message":"Welcome to Ludia."' 2748 2890)" ] ||
  fail "loading \"My Autosave [1]\" greeted the town again at frame $(first '"message":"Welcome to Ludia."' 2748 2890)"
[ "$(scene 2850)" = "ludia05 town" ] || fail "\"My Autosave [1]\" did not bring back the town: $(scene 2850)"
[ "$(state 2850)" = 1 ] || fail "not in the world after loading \"My Autosave [1]\": state $(state 2850)"
echo "e2e saveload: ok"
