#!/usr/bin/env bash
# A size change in the town: the console's "Resolution 800 600" and then "Resolution 1024 768" reset the
# device with the scene loaded; the game goes on in the world both times and its pictures have the new
# sizes and show the scene, its texts written in the new fonts; windows open at a change close cleanly.
# Checked on the game tape (VAEL_TAPE) and on screenshot pixels.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
e2e_begin resize "$1"
e2e_demo_data
e2e_first_mode

sky() { local c=($1); [ "${c[2]}" -gt "${c[0]}" ] && [ "${c[2]}" -gt "${c[1]}" ]; }
grass() { local c=($1); [ "${c[1]}" -gt "${c[0]}" ] && [ "${c[1]}" -gt "${c[2]}" ]; }

# New game as on the main road; the greeting closes on key 1, then the console changes the size twice.
# The first change comes while the town's name shows in the middle of the screen: it, the HUD's hour
# and gold and the label of the hovered camp button (design (990, 658)) are made again in the new
# fonts. Between the two the local map (key M, taken with the mouse over the picture) shows its button
# bar, laid out again for the new size. The second change comes while the inventory shows the runed
# axe's amount window (a right click on it, at 800 x 600 the pixel (492, 224)): both close with the
# change, and the inventory opened again takes a click on its statistics tab (376, 83). The second
# command is typed with the mouse below the smaller picture: typed characters reach the console
# wherever the mouse is.
cat >"$work/script.txt" <<SCRIPT
frame 260 key press SPACE
frame 722 mouse move 404 310
frame 726 mouse click left
frame 760 mouse move 512 700
frame 790 key press 1
frame 796 mouse move 990 658
frame 800 screenshot before.bmp
frame 802 key press GRAVE
frame 804 text "Resolution 800 600"
frame 806 key press RETURN
frame 808 key press GRAVE
frame 812 mouse move 773 514
frame 830 screenshot small.bmp
frame 831 mouse move 400 300
frame 832 key press M
frame 850 screenshot map.bmp
frame 852 key press M
frame 854 key press I
frame 856 mouse move 492 224
frame 858 mouse click right
frame 862 mouse move 512 700
frame 870 key press GRAVE
frame 872 text "Resolution 1024 768"
frame 874 key press RETURN
frame 876 key press GRAVE
frame 880 key press I
frame 882 mouse move 376 83
frame 884 mouse click left
frame 890 key press I
frame 900 screenshot large.bmp
frame 910 close
SCRIPT
e2e_run "$work/script.txt" "$work/tape.jsonl" || fail "the program did not end with status 0"
tape=$work/tape.jsonl
[ -s "$tape" ] || fail "no tape"
grep -q "Cannot reset device" "$work/gamelog.htm" 2>/dev/null && fail "the log says: Cannot reset device"
# The tape runs to the end, in the world of the town after each change.
[ "$(wc -l <"$tape")" -ge 900 ] || fail "the tape ends at line $(wc -l <"$tape")"
for f in 800 830 850 900 909; do
  tape_line "$tape" $f | grep -q '"state":1,.*"scene":"ludia05 town"' ||
    fail "frame $f is not the world of the town: $(tape_line "$tape" $f | cut -c1-160)"
done

# The second resize closes the inventory and its amount window: nothing stays open, and the inventory
# opened again is its own, with no amount window left marked open over it.
[ -n "$(info 860)" ] || fail "the right click on the axe opened no amount window: $(windows 860)"
[ "$(windows 878)" = "" ] || fail "windows stay open after the resize: $(windows 878)"
tape_line "$tape" 878 | grep -q '"inventory":null' || fail "the inventory stays open after the resize"
[ "$(windows 882)" = '"Inventory.gui"' ] || fail "the inventory key opened $(windows 882) after the resize"
tape_line "$tape" 882 | grep -q '"info":null' || fail "the amount window is marked open again: $(info 882)"
[ "$(page 888)" = statistics ] || fail "the statistics tab did not answer after the resize: page $(page 888)"
tape_line "$tape" 895 | grep -q '"inventory":null' || fail "the inventory key did not close the inventory"

# The texts shrink with the picture: the width of their pixels in the smaller picture is about 800/1024
# of what it was (made in the old fonts, they would keep their width in pixels), and back at 1024 x 768
# the HUD's are as wide as before. As "name X0 X1 Y0 Y1 COLOUR" in design units: the HUD writes in
# white, the town's name in the middle of the screen in light yellow.
span() {
  bmp_scan "$1" "$2" "$3" "$4" "$5" "if ($6) { if (n++ == 0 || x < lo) lo = x; if (x > hi) hi = x }" \
    'print n ? hi - lo + 1 : 0'
}
white='R > 200 && G > 200 && B > 200' yellow='R > 145 && B < 140 && G > B + 30'
for text in "hour 0 80 25 65 white" "gold 870 1020 715 750 white" "label 850 985 615 650 white" \
  "name 330 680 365 400 yellow"; do
  set -- $text
  colour=${!6}
  was=$(span "$work/bin/before.bmp" "$2" "$3" "$4" "$5" "$colour")
  now=$(span "$work/bin/small.bmp" "$2" "$3" "$4" "$5" "$colour")
  [ "$was" -ge 8 ] || fail "no $1 text in before.bmp (its pixels span $was columns)"
  [ $((now * 100)) -ge $((was * 65)) ] && [ $((now * 100)) -le $((was * 88)) ] ||
    fail "the $1 text spans $now pixels at 800 x 600 and $was at 1024 x 768"
  case $1 in label | name) continue ;; esac
  back=$(span "$work/bin/large.bmp" "$2" "$3" "$4" "$5" "$colour")
  [ $((back - was)) -le 2 ] && [ $((was - back)) -le 2 ] ||
    fail "the $1 text spans $back pixels back at 1024 x 768, $was before"
done

mode() { tape_line "$tape" "$1" | sed -n 's/.*"mode":\([0-9]*\).*/\1/p'; }
[ "$(mode 850)" = 5 ] || fail "the local map is not shown at frame 850 (camera mode $(mode 850))"
[ "$(mode 869)" = 3 ] || fail "the local map did not close (camera mode $(mode 869))"
[ "$(bmp_size "$work/bin/map.bmp" | tr ' ' x)" = 800x600 ] || fail "map.bmp is $(bmp_size "$work/bin/map.bmp")"
# The bar's switch button stands at the bottom right, over the map.
button=$(bmp_at "$work/bin/map.bmp" 800 733) above=$(bmp_at "$work/bin/map.bmp" 800 690)
differ "$button" "$above" || fail "no local-map bar at the bottom right of map.bmp: $button, above it $above"

for shot in before:1024x768 small:800x600 large:1024x768; do
  name=${shot%%:*} want=${shot#*:}
  file=$work/bin/$name.bmp
  [ -s "$file" ] || fail "no screenshot $name.bmp"
  [ "$(bmp_size "$file" | tr ' ' x)" = "$want" ] || fail "$name.bmp is $(bmp_size "$file"), not $want"
  sky "$(bmp_at "$file" 512 100)" || fail "$name.bmp: no sky at the top: $(bmp_at "$file" 512 100)"
  grass "$(bmp_at "$file" 700 700)" || fail "$name.bmp: no terrain at the bottom: $(bmp_at "$file" 700 700)"
done
echo "e2e resize: ok"
