#!/usr/bin/env bash
# The main road on the demo data set: the main menu's New game, the loading screen, the world in the
# start scene; the forward key walks the hero and the camera goes with him, a click on the ground walks
# him there, the townsman walks his route; the console saves the game; a second run loads that save and
# the hero stands where he was saved. Checked on the game tape (VAEL_TAPE) and on screenshot pixels.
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
# key 1 (its "continue" choice) closes.
cat >"$work/one.txt" <<SCRIPT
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
frame 1100 key press GRAVE
frame 1102 text "Save e2e"
frame 1104 key press RETURN
frame 1106 key press GRAVE
frame 1150 close
SCRIPT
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

# The save: written, and the hero's place when it was written.
[ -s "$work/saves/e2e.save" ] || fail "the console did not write saves/e2e.save"
saved=$(hero 1105 "$tape")

# A new run loads it from the console and the hero stands where he was saved.
cat >"$work/two.txt" <<SCRIPT
frame 260 key press SPACE
frame 722 mouse move 404 310
frame 726 mouse click left
frame 760 mouse move 512 700
frame 790 key press 1
frame 800 key press GRAVE
frame 802 text "Load e2e"
frame 804 key press RETURN
frame 806 key press GRAVE
frame 900 close
SCRIPT
run "$work/two.txt" "$work/two.jsonl" || fail "the second run did not end with status 0"
start=$(hero 799 "$work/two.jsonl")
loaded=$(hero 899 "$work/two.jsonl")
above "$(flat "$start" "$saved")" 1 || fail "the second run starts where the first was saved; nothing to show"
above "$(flat "$loaded" "$saved")" 0.05 && fail "after the load the hero stands at $loaded, saved at $saved"
echo "e2e newgame: ok"
