#!/usr/bin/env bash
# The town's lying items as a player finds them, on the demo data set: the herbs lie by the pond and the
# recipe scroll near the path; each is drawn on the ground, names itself under the mouse, and a click takes
# it whole (the ground is empty afterwards). The herbs go into a free backpack cell; the scroll, dropped on
# the hero's portrait, is read: it teaches its recipe ("Item_Learn") and is used up, and the recipe book
# then lists the healing potion and makes one of two herbs. Checked on the game tape (VAEL_TAPE: the pack,
# the alchemy bag, the dragged item, the tooltip, the sounds, the windows) and on screenshot pixels.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
e2e_begin grounditems "$1"
e2e_demo_data
e2e_first_mode

# The hero starts at (0, 0, 20) facing -z with his eye as the camera. E turns him right for 10 frames, W
# walks him 40 frames to (-1.4, 0, 16.2), where the herbs at (-3, 0, 12) stand ahead of him, drawn over
# (470, 520) - (580, 650), within reach of a click. Q turns him left for 38 frames, to the scroll at
# (2, 0, 14), drawn over (560, 525) - (660, 650). The inventory window stands at (112, 0): backpack cell 4
# has its middle at (699, 251), the hero's portrait (669, 110) - (761, 226), the alchemy tab (471, 83), the
# alchemy bag from (139, 261), the recipe book's button (262, 580) - (362, 620). The book opens on its
# index, whose third line (340, 250) leads to the healing potion's page, with the craft line at (657, 481)
# when the bag holds two herbs. The mouse waits over the sky while an item is on it, so that the item's
# picture stays out of the places checked.
cat >"$work/script.txt" <<SCRIPT
frame 260 key press SPACE
frame 722 mouse move 404 310
frame 726 mouse click left
frame 790 key press 1
frame 800 mouse move 512 150
frame 802 key down E
frame 812 key up E
frame 816 key down W
frame 856 key up W
frame 870 screenshot herbs.bmp
frame 872 mouse move 524 590
frame 878 mouse click left
frame 880 mouse move 512 150
frame 884 screenshot herbsgone.bmp
frame 886 key press I
frame 890 mouse move 699 251
frame 892 mouse click left
frame 896 key press I
frame 900 key down Q
frame 938 key up Q
frame 945 screenshot scroll.bmp
frame 948 mouse move 610 570
frame 954 mouse click left
frame 956 mouse move 512 150
frame 960 screenshot scrollgone.bmp
frame 962 key press I
frame 966 mouse move 715 168
frame 970 mouse click left
frame 976 mouse move 471 83
frame 978 mouse click left
frame 982 mouse move 699 251
frame 984 mouse click left
frame 988 mouse move 156 278
frame 990 mouse click left
frame 994 mouse move 312 600
frame 996 mouse click left
frame 999 screenshot book.bmp
frame 1000 mouse move 340 250
frame 1002 mouse click left
frame 1008 mouse move 657 481
frame 1012 mouse click left
frame 1020 close
SCRIPT
e2e_run "$work/script.txt" "$work/tape.jsonl" || fail "the program did not end with status 0"
tape=$work/tape.jsonl
[ -s "$tape" ] || fail "no tape"
sounds() { line "$1" | sed -n 's/.*"sounds":\[\([^]]*\)\].*/\1/p'; }
herb_pixels() { bmp_count "$work/bin/$1" 470 580 520 650 'G > 140 && R < 70 && B < 70'; }
parchment_pixels() { bmp_count "$work/bin/$1" 560 660 525 650 'R > 200 && G > 190 && B > 130 && B < 200'; }

# ---- the herbs: drawn, named under the mouse, taken whole by a click, put into the backpack.
[ "$(scene 870)" = "ludia05 town" ] || fail "not in the town: $(scene 870)"
pack=$(field 870 pack)
[ "$pack" = "[[0,60,2],[1,100,3],[2,44,1]]" ] || fail "the hero starts with the pack $pack"
[ "$(herb_pixels herbs.bmp)" -gt 2000 ] || fail "no herbs drawn on the ground ahead of the hero"
has "$(tooltip 877)" "Herb" || fail "the herbs under the mouse show the tooltip $(tooltip 877)"
has "$(field 880 pack)" "[-1,100,3]" || fail "the click did not take the three herbs: $(field 880 pack)"
[ "$(herb_pixels herbsgone.bmp)" -eq 0 ] || fail "the herbs are still drawn after they were taken"
[ "$(drag 888)" = 100 ] || fail "the herbs are not on the mouse in the opened inventory: $(drag 888)"
pack=$(field 894 pack)
has "$pack" "[4,100,3]" && has "$pack" "[1,100,3]" || fail "the herbs did not go into backpack cell 4: $pack"
[ "$(drag 894)" = null ] || fail "something stays on the mouse after the drop: $(drag 894)"

# ---- the scroll: drawn, taken, read on the hero's portrait.
[ "$(parchment_pixels herbs.bmp)" -eq 0 ] || fail "the place checked for the scroll is not clear of it before"
[ "$(parchment_pixels scroll.bmp)" -gt 2000 ] || fail "no recipe scroll drawn on the ground ahead of the hero"
has "$(tooltip 953)" "Recipe scroll" || fail "the scroll under the mouse shows the tooltip $(tooltip 953)"
has "$(field 956 pack)" "[-1,101,1]" || fail "the click did not take the scroll: $(field 956 pack)"
[ "$(parchment_pixels scrollgone.bmp)" -eq 0 ] || fail "the scroll is still drawn after it was taken"
[ "$(drag 964)" = 101 ] || fail "the scroll is not on the mouse in the opened inventory: $(drag 964)"
learnt=$(first '"sounds":\[[^]]*"Item_Learn"' 968 975)
[ -n "$learnt" ] || fail "dropping the scroll on the portrait taught nothing: sounds $(sounds 971)"
pack=$(field 975 pack)
has "$pack" ",101," && fail "the read scroll is still in the pack: $pack"
[ "$(drag 975)" = null ] || fail "something stays on the mouse after reading: $(drag 975)"
has "$pack" "[4,100,3]" || fail "the herbs left the pack: $pack"

# ---- what the scroll taught: the book lists the healing potion, whose page makes one of two herbs.
[ "$(field 994 bag)" = "[[100,3]]" ] || fail "the herbs are not in the alchemy bag: $(field 994 bag)"
[ "$(windows 999)" = '"Inventory.gui","AlchemyBook.gui"' ] || fail "the book did not open: $(windows 999)"
[ "$(bmp_count "$work/bin/book.bmp" 240 470 240 260 'G > 150 && R < 90')" -gt 50 ] ||
  fail "the book's index has no third line (the healing potion)"
[ "$(field 1018 bag)" = "[[7,1],[100,1]]" ] || fail "the potion's craft line made $(field 1018 bag) of the herbs"
echo "e2e grounditems: ok"
