#!/usr/bin/env bash
# The world map on the demo data set: in the town, the HUD's map button opens the map (game state 10)
# full screen: the painted map in the window, the wooden frame round it; the map dragged with the right
# button to its top-left scroll limit and back to its bottom-right one still fills the window with the
# picture; Escape leaves it and the party stands where it stood. Checked on the game tape and on
# screenshot pixels.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
e2e_begin worldmap "$1"
e2e_demo_data
e2e_first_mode

# The demo map's parchment: light, red above blue by a margin. The frame's wood: dark, red above blue.
parchment() { local c=($1); [ "${c[0]}" -gt 150 ] && [ "${c[0]}" -gt $((c[2] + 30)) ]; }
wood() { local c=($1); [ "${c[0]}" -lt 110 ] && [ "${c[0]}" -gt "${c[2]}" ] && [ "${c[0]}" -gt 20 ]; }

# The input lines of three right-button drags, each from (FROM_X, FROM_Y) to (TO_X, TO_Y) in the window,
# from frame FRAME on; then the mouse rests over the frame's wood (900, 300), away from the window, for a
# screenshot: drags FRAME FROM_X FROM_Y TO_X TO_Y.
drags() {
  local f=$1
  for _ in 1 2 3; do
    echo "frame $f mouse move $2 $3"
    echo "frame $((f + 2)) mouse down right"
    echo "frame $((f + 4)) mouse move $(( ($2 + $4) / 2 )) $(( ($3 + $5) / 2 ))"
    echo "frame $((f + 6)) mouse move $4 $5"
    echo "frame $((f + 8)) mouse up right"
    f=$((f + 10))
  done
  echo "frame $f mouse move 900 300"
}

# New game as in the main road; in the town the mouse goes to the HUD's map button (970, 560) and
# clicks it; the map is photographed; it is dragged to its top-left limit and photographed, then to its
# bottom-right limit and photographed; then Escape returns to the town.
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
$(drags 862 740 660 20 20)
frame 896 screenshot topleft.bmp
$(drags 898 20 20 740 660)
frame 932 screenshot bottomright.bmp
frame 940 key press ESCAPE
frame 970 screenshot back.bmp
frame 990 close
SCRIPT
e2e_run "$work/map.txt" "$work/map.jsonl" || fail "the run did not end with status 0"
tape=$work/map.jsonl
[ -s "$tape" ] || fail "no tape"
[ "$(tape_num "$tape" 805 state)" = 1 ] || fail "not in the world by frame 805"
[ "$(tape_num "$tape" 855 state)" = 10 ] ||
  fail "the map button did not open the map (state $(tape_num "$tape" 855 state) at frame 855)"
[ "$(tape_num "$tape" 965 state)" = 1 ] || fail "Escape did not return to the world"
[ "$(tape_list "$tape" 805 hero)" = "$(tape_list "$tape" 965 hero)" ] || fail "looking at the map moved the party"
sed -n '816,$p' "$tape" | grep -q '"state":4' && fail "leaving the map entered a scene again"

shot=$work/bin/map.bmp
[ -s "$shot" ] || fail "no screenshot of the map"
for p in "100 100" "400 600" "200 500"; do
  parchment "$(bmp_at "$shot" $p)" || fail "no map picture at ($p): $(bmp_at "$shot" $p)"
done
for p in "900 400" "6 300" "400 730"; do
  wood "$(bmp_at "$shot" $p)" || fail "no frame at ($p): $(bmp_at "$shot" $p)"
done

# The drags reached the limits: the scroll stands at the top-left limit, then at the bottom-right one.
# The map's scroll and limits at frame N: worldmap N gives "x y left top right bottom".
worldmap() {
  tape_line "$tape" "$1" | sed -n 's/.*"worldmap":{"scroll":\[\([^]]*\)\],"limits":\[\([^]]*\)\]}.*/\1 \2/p' |
    tr ',' ' '
}
read -r sx sy left top right bottom <<<"$(worldmap 895)"
[ -n "${bottom:-}" ] || fail "no world map on the tape at frame 895"
[ "$sx $sy" = "$left $top" ] || fail "the drag stopped at ($sx, $sy), short of the top-left limit ($left, $top)"
read -r sx sy left top right bottom <<<"$(worldmap 931)"
[ "$sx $sy" = "$right $bottom" ] || fail "the drag stopped at ($sx, $sy), short of the bottom-right limit ($right, $bottom)"
# At both limits the picture fills the window (16, 16)-(758, 682): its corners, its edges' middles and its
# middle show the painted map (no black), and the frame still stands round it.
painted() { local c=($1); [ "${c[0]}" -gt 60 ] || [ "${c[1]}" -gt 60 ] || [ "${c[2]}" -gt 60 ]; }
for shot in topleft bottomright; do
  for p in "20 20" "754 20" "20 678" "754 678" "387 20" "387 678" "20 349" "754 349" "387 349"; do
    painted "$(bmp_at "$work/bin/$shot.bmp" $p)" ||
      fail "no map picture at ($p) with the map at its $shot limit: $(bmp_at "$work/bin/$shot.bmp" $p)"
  done
  wood "$(bmp_at "$work/bin/$shot.bmp" 900 400)" || fail "no frame at (900, 400) with the map at its $shot limit"
done
parchment "$(bmp_at "$work/bin/back.bmp" 100 100)" && fail "the map still shows after Escape"
echo "e2e worldmap: ok"
