#!/usr/bin/env bash
# The world map on the demo data set: in the town, the HUD's map button opens the map (game state 10)
# full screen: the painted map in the window, the wooden frame round it; Escape leaves it and the party
# stands where it stood. Checked on the game tape and on screenshot pixels.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
e2e_begin worldmap "$1"
e2e_demo_data
e2e_first_mode

# The demo map's parchment: light, red above blue by a margin. The frame's wood: dark, red above blue.
parchment() { local c=($1); [ "${c[0]}" -gt 150 ] && [ "${c[0]}" -gt $((c[2] + 30)) ]; }
wood() { local c=($1); [ "${c[0]}" -lt 110 ] && [ "${c[0]}" -gt "${c[2]}" ] && [ "${c[0]}" -gt 20 ]; }

# New game as in the main road; in the town the mouse goes to the HUD's map button (970, 560) and
# clicks it; the map is photographed, then Escape returns to the town.
cat >"$work/map.txt" <<SCRIPT
frame 260 key press SPACE
frame 722 mouse move 404 310
frame 726 mouse click left
frame 760 mouse move 512 700
frame 790 key press 1
frame 810 mouse move 988 578
frame 814 mouse click left
frame 850 mouse move 600 300
frame 860 screenshot map.bmp
frame 870 key press ESCAPE
frame 900 screenshot back.bmp
frame 920 close
SCRIPT
e2e_run "$work/map.txt" "$work/map.jsonl" || fail "the run did not end with status 0"
tape=$work/map.jsonl
[ -s "$tape" ] || fail "no tape"
[ "$(tape_num "$tape" 805 state)" = 1 ] || fail "not in the world by frame 805"
[ "$(tape_num "$tape" 855 state)" = 10 ] ||
  fail "the map button did not open the map (state $(tape_num "$tape" 855 state) at frame 855)"
[ "$(tape_num "$tape" 895 state)" = 1 ] || fail "Escape did not return to the world"
[ "$(tape_list "$tape" 805 hero)" = "$(tape_list "$tape" 895 hero)" ] || fail "looking at the map moved the party"
sed -n '816,$p' "$tape" | grep -q '"state":4' && fail "leaving the map entered a scene again"

shot=$work/bin/map.bmp
[ -s "$shot" ] || fail "no screenshot of the map"
for p in "100 100" "400 600" "200 500"; do
  parchment "$(bmp_at "$shot" $p)" || fail "no map picture at ($p): $(bmp_at "$shot" $p)"
done
for p in "900 400" "6 300" "400 730"; do
  wood "$(bmp_at "$shot" $p)" || fail "no frame at ($p): $(bmp_at "$shot" $p)"
done
parchment "$(bmp_at "$work/bin/back.bmp" 100 100)" && fail "the map still shows after Escape"
echo "e2e worldmap: ok"
