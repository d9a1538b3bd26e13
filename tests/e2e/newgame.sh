#!/usr/bin/env bash
# The main road on the demo data set: the main menu's New game, the loading screen, the world in the
# start scene; the forward key walks the hero and the camera goes with him, a click on the ground walks
# him there, the townsman walks his route; the in-game menu's save window saves the game, and the
# console, which has no save word, answers "Save Probe" as an unknown word and writes nothing; a second
# run loads that save through the menu's load window and the hero stands where he was saved. Checked on
# the game tape (VAEL_TAPE), on screenshot pixels and on the save folder.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
e2e_begin newgame "$1"
mkdir -p "$work/saves"
e2e_demo_data
e2e_first_mode

at() { bmp_at "$@"; }
# The blue channel above both others: sky. Green above both: grass.
sky() { local c=($1); [ "${c[2]}" -gt "${c[0]}" ] && [ "${c[2]}" -gt "${c[1]}" ]; }
grass() { local c=($1); [ "${c[1]}" -gt "${c[0]}" ] && [ "${c[1]}" -gt "${c[2]}" ]; }

run() { e2e_run "$1" "$2"; }
# Fields of one frame's tape line as numbers: hero FRAME TAPE, eye FRAME TAPE, state FRAME TAPE.
hero() { tape_list "$2" "$1" hero; }
eye() { tape_list "$2" "$1" eye; }
state() { tape_num "$2" "$1" state; }
# The distance of two points in the ground plane, and whether it is above a limit.
flat() { awk -v a="$1" -v b="$2" 'BEGIN { split(a, p, " "); split(b, q, " "); printf "%.4f", sqrt((p[1]-q[1])^2 + (p[3]-q[3])^2) }'; }
above() { awk -v d="$1" -v l="$2" 'BEGIN { exit !(d > l) }'; }

# The logos are cut short by a key; New game is the first entry of the main menu (the mouse stays on it
# while the button takes the press). The town's first visit describes it in the dialog window, which the
# key 1 (its "continue" choice) closes. After the walks the in-game menu saves the game as "e2e"; then the
# console is opened, "Save Probe" typed and entered, and the console pictured before and after Return.
{
  cat <<SCRIPT
frame 260 key press SPACE
frame 722 mouse move 404 310
frame 726 mouse click left
frame 760 mouse move 512 700
frame 790 key press 1
frame 800 screenshot world.bmp
frame 810 key down W
frame 860 key up W
frame 880 mouse move 512 560
frame 882 mouse click left
SCRIPT
  e2e_menu_save 1150 e2e
  cat <<SCRIPT
frame 1250 key press GRAVE
frame 1252 text "Save Probe"
frame 1256 screenshot typed.bmp
frame 1258 key press RETURN
frame 1262 screenshot answered.bmp
frame 1264 key press GRAVE
frame 1300 close
SCRIPT
} >"$work/one.txt"
run "$work/one.txt" "$work/one.jsonl" || fail "the first run did not end with status 0"
tape=$work/one.jsonl
[ -s "$tape" ] || fail "no tape"
# New game (3), the scene entry (4), the world (1), in that order after the main menu.
sequence=$(sed -n 's/.*"state":\([0-9]*\).*/\1/p' "$tape" | uniq | tr '\n' ' ')
case "$sequence" in *"2 3 4 1 "*) ;; *) fail "states: $sequence (expected the main menu, 3, 4, 1)" ;; esac
grep -q '"state":1,.*"scene":"ludia05 town"' "$tape" || fail "the world state is not in ludia05 town"
[ "$(state 805 "$tape")" = 1 ] || fail "not in the world by frame 805"
grep -q '"state":4.*' "$tape" && [ -s "$work/bin/world.bmp" ] || fail "no scene entry or no screenshot"

# The forward key: the hero moved, the camera's eye stands above him at the end.
before=$(hero 809 "$tape") after=$(hero 861 "$tape")
moved=$(flat "$before" "$after")
above "$moved" 3 || fail "the forward key moved the hero $moved (from $before to $after)"
follow=$(flat "$after" "$(eye 861 "$tape")")
above "$follow" 0.01 && fail "the camera's eye is $follow away from the hero after the walk"
# The click on the ground: the hero walks (the flag), moves on, and stops.
grep -q '"frame":88[3-9],.*"walking":1' "$tape" || fail "the click on the ground started no walk"
clicked=$(flat "$(hero 882 "$tape")" "$(hero 1090 "$tape")")
above "$clicked" 1 || fail "the click walked the hero only $clicked"
sed -n '1091p' "$tape" | grep -q '"walking":0' || fail "the hero is still walking 4 seconds after the click"
# The townsman (the scene's other persons) walks: some person's place changes while the hero stands.
persons() { sed -n "$(( $1 + 1 ))p" "$2" | sed -n 's/.*"persons":\(.*\),"camera".*/\1/p'; }
p1=$(persons 1090 "$tape") p2=$(persons 1140 "$tape")
[ -n "$p1" ] && [ "$p1" != "[]" ] || fail "the tape lists no persons"
[ "$p1" != "$p2" ] || fail "no person of the scene moved between frames 1090 and 1140"

# The picture: sky above, grass below, the house on the left differs from both.
shot=$work/bin/world.bmp
sky "$(at "$shot" 512 100)" || fail "no sky at the top: $(at "$shot" 512 100)"
grass "$(at "$shot" 700 700)" || fail "no terrain at the bottom: $(at "$shot" 700 700)"
house=$(at "$shot" 150 300)
differ "$house" "$(at "$shot" 512 100)" && differ "$house" "$(at "$shot" 700 700)" ||
  fail "no house at the left: $house"

# The save: the menu's save window was open, the save written and announced, and the hero's place when
# it was written (he stands since the click walk ended).
[ "$(windows 1180)" = '"LoadSaveMenu.gui"' ] || fail "the save window is not open at frame 1180: $(windows 1180)"
[ -n "$(first '"message":"Game saved"' 1200 1299)" ] || fail "no \"Game saved\" after the save: $(line 1240)"
[ -s "$work/saves/e2e.save" ] || fail "the save window did not write saves/e2e.save: $(ls "$work/saves")"
saved=$(hero 1240 "$tape")

# The console has no save word: "Save Probe" is an unknown word, answered with a red line in the console
# and no file. The typed line is white; the answer adds the red.
red() { bmp_count "$work/bin/$1" 252 772 124 644 'R > 180 && G < 80 && B < 80'; }
for shot in typed answered; do [ -s "$work/bin/$shot.bmp" ] || fail "no screenshot $shot.bmp"; done
[ "$(red answered.bmp)" -gt $(($(red typed.bmp) + 40)) ] ||
  fail "the console shows no red answer: $(red answered.bmp) red pixels, $(red typed.bmp) before Return"
[ ! -e "$work/saves/Probe.save" ] || fail "the console's \"Save Probe\" wrote saves/Probe.save"
[ "$(ls "$work/saves" | grep -c '\.save$')" = 1 ] || fail "the save folder holds more than e2e.save: $(ls "$work/saves")"

# A new run loads it through the in-game menu's load window (its newest and only save) and the hero
# stands where he was saved.
{
  cat <<SCRIPT
frame 260 key press SPACE
frame 722 mouse move 404 310
frame 726 mouse click left
frame 760 mouse move 512 700
frame 790 key press 1
SCRIPT
  e2e_menu_load 800
  echo "frame 950 close"
} >"$work/two.txt"
run "$work/two.txt" "$work/two.jsonl" || fail "the second run did not end with status 0"
tape=$work/two.jsonl
[ "$(windows 820)" = '"LoadSaveMenu.gui"' ] || fail "the load window is not open at frame 820: $(windows 820)"
[ -n "$(first '"message":"Game loaded"' 826 949)" ] || fail "no \"Game loaded\" after the load: $(line 900)"
start=$(hero 799 "$tape")
loaded=$(hero 949 "$tape")
above "$(flat "$start" "$saved")" 1 || fail "the second run starts where the first was saved; nothing to show"
above "$(flat "$loaded" "$saved")" 0.05 && fail "after the load the hero stands at $loaded, saved at $saved"
echo "e2e newgame: ok"
