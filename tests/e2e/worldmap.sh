#!/usr/bin/env bash
# The world map on the demo data set: in the town, the HUD's map button opens the map (game state 10)
# full screen: the painted map in the window, the wooden frame round it; the map dragged with the right
# button to its top-left scroll limit and back to its bottom-right one still fills the window with the
# picture; Escape leaves it and the party stands where it stood. Checked on the game tape and on
# screenshot pixels. Then a loaf taken out of the pack on the alchemy page stays on the mouse when the
# window's close box closes it; the map opened by its key gives it back to the pack, and a save and its
# load hold it there.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
e2e_begin worldmap "$1"
e2e_demo_data
e2e_first_mode
mkdir -p "$work/saves"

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

# The input lines from frame FRAME on: I opens the inventory (at (112, 0)), its alchemy tab (471, 83)
# shows that page, a click on pack cell 0 (559, 251) takes the loaf there, and the window's close box
# (860, 200) - (883, 223) closes it with the loaf on the mouse; the map's key (6) opens the map, and
# Escape leaves it: bread FRAME.
bread() {
  local f=$1
  echo "frame $f key press I"
  echo "frame $((f + 6)) mouse move 471 83"
  echo "frame $((f + 8)) mouse click left"
  echo "frame $((f + 12)) mouse move 559 251"
  echo "frame $((f + 14)) mouse click left"
  echo "frame $((f + 18)) mouse move 871 211"
  echo "frame $((f + 20)) mouse click left"
  echo "frame $((f + 26)) key press 6"
  echo "frame $((f + 40)) key press ESCAPE"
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
$(bread 980)
$(e2e_menu_save 1040 "Bread")
$(e2e_menu_load 1140)
frame 1200 close
SCRIPT
e2e_run "$work/map.txt" "$work/map.jsonl" || fail "the run did not end with status 0"
tape=$work/map.jsonl
[ -s "$tape" ] || fail "no tape"
[ "$(tape_num "$tape" 805 state)" = 1 ] || fail "not in the world by frame 805"
[ "$(tape_num "$tape" 855 state)" = 10 ] ||
  fail "the map button did not open the map (state $(tape_num "$tape" 855 state) at frame 855)"
[ "$(tape_num "$tape" 965 state)" = 1 ] || fail "Escape did not return to the world"
[ "$(tape_list "$tape" 805 hero)" = "$(tape_list "$tape" 965 hero)" ] || fail "looking at the map moved the party"
sed -n '816,975p' "$tape" | grep -q '"state":4' && fail "leaving the map entered a scene again"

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

# The loaf: in pack cell 0 on the alchemy page, on the mouse, on the mouse still with the window closed
# (out of the pack), back in cell 0 once the map shows, and there in the save and after its load.
[ "$(page 992)" = alchemy ] || fail "the alchemy tab did not open its page: $(page 992)"
has "$(field 992 pack)" "[0,60,2]" || fail "no loaf in pack cell 0: $(field 992 pack)"
[ "$(drag 998)" = 60 ] || fail "the click did not take the loaf: $(drag 998)"
[ "$(windows 1004)" = "" ] || fail "the close box did not close the inventory: $(windows 1004)"
has "$(field 1004 pack)" ",60," && fail "the loaf on the mouse is still in the pack: $(field 1004 pack)"
[ "$(state 1012)" = 10 ] || fail "the map's key did not open the map: state $(state 1012)"
has "$(field 1012 pack)" "[0,60,2]" || fail "the map did not give the loaf back: $(field 1012 pack)"
[ "$(state 1030)" = 1 ] || fail "Escape did not leave the map: state $(state 1030)"
[ -f "$work/saves/Bread.save" ] || fail "no save \"Bread\": $(ls "$work/saves")"
[ -n "$(first '"message":"Game loaded"' 1165 1199)" ] || fail "the save \"Bread\" was not loaded"
has "$(field 1195 pack)" "[0,60,2]" || fail "the loaded save has no loaf in cell 0: $(field 1195 pack)"
echo "e2e worldmap: ok"
