#!/usr/bin/env bash
# The inventory as a player uses it, on the demo data set, in one run: the town's greeting in the dialog
# pane (several lines of the 20/768 bold font); the hover tooltip of a backpack item; the item
# information window of the runed axe with its damage and critical-hit lines and the crystal in its
# socket; a "+" on the statistics page spends an attribute point; the leather cap taken off and dropped
# on the 3D preview is worn again, and the preview shows the hero standing; the herbs put into the alchemy bag are dissolved through the
# recipe book; a trade with the trader buys a potion and sells a loaf. Checked on the game tape
# (VAEL_TAPE: the party's attributes and free points, the pack, the equipment, gold, the inventory's page,
# bag, essences and information window, the tooltip) and on screenshot pixels.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
e2e_begin inventoryplay "$1"
e2e_demo_data
e2e_first_mode

# The window stands at (112, 0): backpack cell n at (542 + 35 (n % 10), 234 + 35 (n / 10)); the tabs
# inventory (186, 83), preview (281, 83), statistics (376, 83), alchemy (471, 83); the head slot at
# (277, 114) - (348, 184); the 3D preview (152, 100) - (352, 360); the alchemy bag from (139, 261), the
# recipe book's button (262, 580) - (362, 620). The runed axe stands in the pack's cells 2, 12 and 22.
# The information window opens centred on the mouse: 322 x 364 at (468, 104) for a click at (629, 286),
# its Close button at (643, 404) - (753, 434) and its OK button at (508, 404) - (618, 434); later
# openings keep its place. The axe's first socket, which holds the fire crystal, is at (498, 334).
# The book opens on the dissolving recipe's page (the right page), its craft line centred at (657, 472).
# The trader stands at (924, 414) on the screen from the start; the hero walks up to him and faces him,
# and (512, 560) is then his body. His potion lies on the trade grid's first cell (157, 251).
cat >"$work/script.txt" <<SCRIPT
frame 260 key press SPACE
frame 722 mouse move 404 310
frame 726 mouse click left
frame 760 mouse move 512 700
frame 780 screenshot greeting.bmp
frame 790 key press 1
frame 800 mouse move 1000 20
frame 802 key press I
frame 806 mouse move 800 500
frame 812 screenshot tip0.bmp
frame 814 mouse move 559 251
frame 822 screenshot tip1.bmp
frame 824 mouse move 629 286
frame 826 mouse click right
frame 830 mouse move 511 351
frame 836 mouse move 698 419
frame 838 mouse click left
frame 840 mouse move 376 83
frame 842 mouse click left
frame 848 mouse move 444 220
frame 858 mouse click left
frame 872 mouse move 186 83
frame 874 mouse click left
frame 878 mouse move 312 149
frame 880 mouse click left
frame 884 mouse move 751 268
frame 886 mouse click left
frame 890 mouse move 281 83
frame 892 mouse click left
frame 896 mouse move 751 268
frame 898 mouse click left
frame 902 mouse move 252 230
frame 904 mouse click left
frame 910 mouse move 1000 600
frame 912 screenshot preview.bmp
frame 914 mouse move 471 83
frame 916 mouse click left
frame 920 mouse move 594 251
frame 922 mouse click left
frame 926 mouse move 156 278
frame 930 mouse click left
frame 934 mouse move 312 600
frame 936 mouse click left
frame 944 mouse move 657 478
frame 948 mouse click left
frame 960 key press I
frame 970 mouse move 924 414
frame 972 mouse click left
frame 1160 mouse move 512 560
frame 1162 mouse click left
frame 1180 key press 1
frame 1200 mouse move 157 251
frame 1204 mouse click left
frame 1212 mouse move 563 419
frame 1214 mouse click left
frame 1220 mouse move 804 251
frame 1224 mouse click left
frame 1230 mouse move 559 251
frame 1234 mouse click right
frame 1242 mouse move 563 419
frame 1246 mouse click left
frame 1260 close
SCRIPT
e2e_run "$work/script.txt" "$work/tape.jsonl" || fail "the program did not end with status 0"
tape=$work/tape.jsonl
[ -s "$tape" ] || fail "no tape"

# ---- the dialog pane: three lines of the greeting, each row of text as tall as a 20/768 font makes it
# (about 19 pixels with its spacing, where the 50/768 font made rows over 40 pixels tall).
# The runs of rows holding text pixels, as "top-bottom": text_rows FILE X0 X1 Y0 Y1.
text_rows() {
  bmp_scan "$1" "$2" "$3" "$4" "$5" "if ($E2E_TEXT_PIXEL) lit[y] = 1" \
    'run = 0; for (y = y0; y <= y1 + 1; ++y) { if (lit[y]) { if (!run) s = y; run = 1 } else if (run) { printf "%d-%d ", s, y - 1; run = 0 } }'
}
[ "$(windows 779)" = '"DialogMenu.gui"' ] || fail "no greeting in the town: windows $(windows 779)"
rows=$(text_rows "$work/bin/greeting.bmp" 330 800 160 340)
set -- $rows
[ $# -ge 3 ] || fail "the dialog pane shows the rows '$rows', not three lines of the greeting"
prev=""
for r in $rows; do
  top=${r%-*} bottom=${r#*-}
  [ $((bottom - top + 1)) -le 24 ] || fail "a text row of the dialog pane is $((bottom - top + 1)) pixels tall: $rows"
  if [ -n "$prev" ]; then
    pitch=$((top - prev))
    [ "$pitch" -ge 18 ] && [ "$pitch" -le 30 ] || fail "the dialog's lines are $pitch pixels apart: $rows"
  fi
  prev=$top
done

# ---- the start: three points to spend, the cap on the head, the runed axe in the pack.
[ "$(party 805)" = '"attr":[10,10,10,10,10],"free":3' ] || fail "the hero starts with $(party 805)"
has "$(field 805 equip)" "[0,45,1]" || fail "the cap is not worn at the start: $(field 805 equip)"
has "$(field 805 pack)" "[2,44,1]" || fail "the runed axe is not in the pack: $(field 805 pack)"
[ "$(page 805)" = backpack ] || fail "the inventory key opened no backpack page: $(line 805 | head -c 300)"

# ---- hovering the bread shows its tooltip, on the tape and on the screen below the mouse.
has "$(tooltip 821)" "Bread" || fail "hovering the bread shows the tooltip $(tooltip 821)"
[ "$(tooltip 811)" = '""' ] || fail "an empty cell shows the tooltip $(tooltip 811)"
with=$(bmp_bands "$work/bin/tip1.bmp" 552 604 285 320)
without=$(bmp_bands "$work/bin/tip0.bmp" 552 604 285 320)
[ "$with" -ge 1 ] && [ "$without" -eq 0 ] ||
  fail "the tooltip's text is not on the screen below the bread ($with lines; without hover $without)"

# ---- the runed axe's information: its kind, its damage, its critical hit (the weapon's damage range)
# and where the window stands (the later clicks on its buttons aim there).
i=$(info 833)
[ -n "$i" ] || fail "a right click on the runed axe opened no information window: $(windows 833)"
has "$i" '"at":[468,104]' || fail "the information window is not where the clicks expect it: $i"
has "$i" "Kind: Axe" || fail "the information does not name the axe's kind: $i"
has "$i" "Damage 3 - 7" || fail "the information lacks the axe's damage: $i"
has "$i" "Critical hit: 8% (x2.0)" || fail "the information lacks the axe's damage range line: $i"
has "$(tooltip 834)" "Fire crystal" || fail "the axe's first socket shows the tooltip $(tooltip 834)"
[ "$(windows 845)" = '"Inventory.gui"' ] || fail "Close did not close the information window: $(windows 845)"

# ---- "+" beside strength spends a point; the line explains itself while hovered.
[ "$(page 850)" = statistics ] || fail "the statistics tab did not open its page: $(page 850)"
has "$(tooltip 856)" "Strength" || fail "the strength line shows the tooltip $(tooltip 856)"
[ "$(party 870)" = '"attr":[11,10,10,10,10],"free":2' ] || fail "the + click left $(party 870)"

# ---- the cap: off the head into the backpack, then dropped on the preview, which puts it on again.
has "$(field 888 pack)" "[5,45,1]" || fail "the cap did not go into backpack cell 5: $(field 888 pack)"
has "$(field 888 equip)" "[0,45,1]" && fail "the cap is still worn after it was taken off"
[ "$(page 900)" = preview ] || fail "the preview tab did not open its page: $(page 900)"
[ "$(drag 900)" = 45 ] || fail "the cap is not on the mouse over the preview: $(drag 900)"
has "$(field 908 equip)" "[0,45,1]" || fail "the cap dropped on the preview is not worn: $(field 908 equip)"
has "$(field 908 pack)" ",45," && fail "the cap is still in the pack: $(field 908 pack)"
[ "$(drag 908)" = null ] || fail "something stays on the mouse after the preview drop: $(drag 908)"
# The hero stands in the preview: his head, body and legs (rows 190, 300 and 420) each cross the page
# background, sampled at its left margin on the same row.
for y in 190 300 420; do
  back=$(bmp_at "$work/bin/preview.bmp" 140 "$y")
  n=0
  while read -r c; do differ "$c" "$back" && n=$((n + 1)); done < <(bmp_row "$work/bin/preview.bmp" "$y" $(seq 150 4 500))
  [ "$n" -ge 3 ] || fail "the preview shows nothing of the hero on row $y ($n points differ from the page)"
done

# ---- alchemy: the herbs go into the bag, the book's craft line dissolves them into essences.
[ "$(field 940 bag)" = "[[100,3]]" ] || fail "the herbs are not in the alchemy bag: $(field 940 bag)"
[ "$(windows 940)" = '"Inventory.gui","AlchemyBook.gui"' ] || fail "the book did not open: $(windows 940)"
[ "$(field 956 bag)" = "[]" ] || fail "the bag still holds $(field 956 bag) after the craft"
[ "$(field 956 essences)" = "[3,6,0,0,0]" ] || fail "dissolving gave the essences $(field 956 essences)"
[ "$(windows 956)" = '"Inventory.gui"' ] || fail "the book did not close after the craft: $(windows 956)"

# ---- the trade: a potion bought for 30, put into the pack, a loaf sold for 1.
[ "$(page 1190)" = trade ] || fail "talking to the trader opened no trade: $(windows 1190) $(page 1190)"
[ "$(gold 1202)" = 100 ] || fail "the gold before the trade is $(gold 1202)"
has "$(tooltip 1202)" "Healing potion" || fail "the trader's potion shows the tooltip $(tooltip 1202)"
has "$(info 1210)" '"at":[468,104]' || fail "the purchase's window is not where the clicks expect it: $(info 1210)"
[ "$(gold 1218)" = 70 ] || fail "buying the potion left $(gold 1218) gold"
[ "$(drag 1218)" = 7 ] || fail "the bought potion is not on the mouse: $(drag 1218)"
has "$(field 1228 pack)" "[7,7,1]" || fail "the potion did not go into the pack: $(field 1228 pack)"
[ "$(gold 1252)" = 71 ] || fail "selling a loaf left $(gold 1252) gold"
has "$(field 1252 pack)" "[0,60,1]" || fail "the pack does not hold one loaf less: $(field 1252 pack)"
echo "e2e inventoryplay: ok"
