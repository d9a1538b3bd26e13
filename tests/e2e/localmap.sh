#!/usr/bin/env bash
# The local map of the demo town as a player opens it: after the greeting, key M shows the town from
# above. The well's fountain draws its particles from the effects sheet; every scene object drawn after
# them shows its own picture (the house's checkered roof, the pond), not the sheet. The bar's switch
# button is wide enough for its caption, which keeps clear of both of its ends. Checked on the tape (the
# camera's map mode) and on screenshot pixels.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
e2e_begin localmap "$1"
e2e_demo_data
e2e_first_mode

cat >"$work/script.txt" <<SCRIPT
frame 260 key press SPACE
frame 722 mouse move 404 310
frame 726 mouse click left
frame 760 mouse move 512 700
frame 790 key press 1
frame 796 mouse move 300 200
frame 800 key press M
frame 830 screenshot map.bmp
frame 832 key press M
frame 850 close
SCRIPT
e2e_run "$work/script.txt" "$work/tape.jsonl" || fail "the program did not end with status 0"
tape=$work/tape.jsonl
[ -s "$tape" ] || fail "no tape"
mode() { line "$1" | sed -n 's/.*"mode":\([0-9]*\).*/\1/p'; }
[ "$(mode 829)" = 5 ] || fail "M did not show the local map (camera mode $(mode 829))"
[ "$(mode 849)" = 3 ] || fail "M again did not leave the local map (camera mode $(mode 849))"

# The map looks down from above the camera's place behind the hero, +z to the right and +x down, about
# 6.3 pixels a unit: the house (roof 9 units square at (12, 0, -8)) at about (432, 433) - (488, 489), the
# pond (4 units square at (-3.5, 0, 9)) at about (555, 351) - (580, 376). The effects sheet is black with
# bright, strongly coloured rings and streaks; the roof is brown and cream, the pond dark, the grass green.
map=$work/bin/map.bmp
[ "$(bmp_size "$map" | tr ' ' x)" = 1024x768 ] || fail "map.bmp is $(bmp_size "$map")"
sheet='R + G + B < 60 || R - B > 120 || B - R > 120 || G - R > 120 || B - G > 120 || R - G > 120'
n=$(bmp_count "$map" 432 488 433 489 "$sheet")
[ "$n" -lt 20 ] || fail "the effects sheet is drawn over the house's roof ($n pixels)"
n=$(bmp_count "$map" 432 488 433 489 'R > 120 && R > G && G > B')
[ "$n" -gt 1000 ] || fail "the house's checkered roof is not drawn ($n pixels)"
n=$(bmp_count "$map" 555 580 351 376 "$sheet")
[ "$n" -lt 20 ] || fail "the effects sheet is drawn over the pond ($n pixels)"

# The switch button (720, 720) - (879, 749): its caption is written inside, clear of both ends.
[ "$(bmp_count "$map" 728 871 722 747 "$E2E_TEXT_PIXEL")" -gt 30 ] || fail "the switch button has no caption"
n=$(($(bmp_count "$map" 720 727 720 749 "$E2E_TEXT_PIXEL") + $(bmp_count "$map" 872 879 720 749 "$E2E_TEXT_PIXEL")))
[ "$n" -eq 0 ] || fail "the switch button's caption reaches its ends ($n pixels)"
differ "$(bmp_at "$map" 724 735)" "$(bmp_at "$map" 724 700)" || fail "no switch button at (720, 720)"
echo "e2e localmap: ok"
