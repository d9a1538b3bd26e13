#!/usr/bin/env bash
# The HUD and its windows on the demo data set, in one run: in the world the HUD shows the hero's
# portrait, his life and mana bars, the clock with its hour and the gold, each where "InGameMenu.gui"
# places it (screen pixels compared with the layout's picture); the quest window opens on its key with
# an empty list, and after the elder's first choice it lists the quest; the camp window rests three
# hours and the game clock on the tape moves on by them.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
e2e_begin hud "$1"
e2e_demo_data
e2e_first_mode

# ---- the HUD's layout and picture as the program reads them -------------------------------------

layout=$(find "$work/stage" -iname InGameMenu.gui | head -n 1)
[ -n "$layout" ] || fail "no InGameMenu.gui in the packed data"
atlas=$(find "$work/stage" -iname "$(sed -n 's/^Graphics1=\(.*\)\r\?$/\1/p' "$layout" | tr -d '\r')" | head -n 1)
[ -n "$atlas" ] || fail "no HUD picture beside the layout"
# A button's screen rectangle "X0 Y0 X1 Y1" (X1, Y1 exclusive) and its picture's texels "L T" from the
# layout: its place and the size of its idle look.
button() {
  local b r
  b=$(grep -i "^Button=$1," "$layout" | head -n 1 | tr -d '\r' | cut -d= -f2)
  [ -n "$b" ] || fail "the layout has no button $1"
  IFS=, read -r _ bx by look _ <<<"$b"
  r=$(grep -i "^GfxRectangle=$look," "$layout" | head -n 1 | tr -d '\r' | cut -d= -f2)
  [ -n "$r" ] || fail "the layout has no rectangle $look"
  IFS=, read -r _ l t rr bb _ <<<"$r"
  echo "$bx $by $((bx + rr - l + 1)) $((by + bb - t + 1)) $l $t"
}
# A texel of the TGA picture (32-bit, uncompressed) as "R G B": tga_at X Y.
tga_at() {
  local h=($(od -An -t u1 -v -N 18 "$atlas" | tr -s ' \n' ' '))
  local w=$((h[12] | h[13] << 8)) rows=$((h[14] | h[15] << 8))
  local row=$2
  (((h[17] & 32) != 0)) || row=$((rows - 1 - $2))
  od -An -t u1 -v -j $((18 + h[0] + (row * w + $1) * 4)) -N 3 "$atlas" | awk '{print $3, $2, $1}'
}
# Pixels of a design-space rectangle whose three channels all reach a floor: bright X0 X1 Y0 Y1 FLOOR.
bright() {
  local f=$1
  bmp_header "$f"
  local stride=$(((W * BPP / 8 + 3) / 4 * 4))
  od -An -t u1 -v -j "$OFF" -w"$stride" "$f" | awk -v w="$W" -v h="$H" -v bp=$((BPP / 8)) \
    -v x0="$2" -v x1="$3" -v y0="$4" -v y1="$5" -v floor="$6" '
    { rows = h < 0 ? -h : h; row = NR - 1; y = h < 0 ? row : rows - 1 - row; y = int(y * 768 / rows)
      if (y < y0 || y > y1) next
      for (x = int(x0 * w / 1024); x <= int(x1 * w / 1024); ++x) {
        i = x * bp + 1; if ($i >= floor && $(i + 1) >= floor && $(i + 2) >= floor) ++n } }
    END { print n + 0 }'
}
# Text lines in a rectangle: bands of rows with pixels far from the colour of an empty point of it
# (gaps of 4 rows split them): inked FILE X0 X1 Y0 Y1 "R G B".
inked() {
  local f=$1
  bmp_header "$f"
  local stride=$(((W * BPP / 8 + 3) / 4 * 4))
  od -An -t u1 -v -j "$OFF" -w"$stride" "$f" | awk -v w="$W" -v h="$H" -v bp=$((BPP / 8)) \
    -v x0="$2" -v x1="$3" -v y0="$4" -v y1="$5" -v bg="$6" '
    BEGIN { split(bg, c, " ") }
    { rows = h < 0 ? -h : h; row = NR - 1; y = h < 0 ? row : rows - 1 - row; y = int(y * 768 / rows)
      if (y < y0 || y > y1) next
      for (x = int(x0 * w / 1024); x <= int(x1 * w / 1024); ++x) {
        i = x * bp + 1; d = ($(i + 2) - c[1])^2 + ($(i + 1) - c[2])^2 + ($i - c[3])^2
        if (d > 60 * 60) { lit[y] = 1; break } } }
    END { n = 0; last = -100
      for (y = y0; y <= y1; ++y) if (lit[y]) { if (y - last > 4) ++n; last = y }
      print n }'
}

# ---- the run ---------------------------------------------------------------------------------------

# New game, the town's greeting closed with key 1, the mouse moved off the HUD; the HUD's screenshot.
# T opens and closes the quest window before and after the elder's choice (the clicks on him and the
# keys are those of the conversation test). C opens the camp window: three clicks on the hour arrow,
# then OK.
camp_x=351 camp_y=263 # where the game loads the camp window
cat >"$work/script.txt" <<SCRIPT
frame 260 key press SPACE
frame 722 mouse move 404 310
frame 726 mouse click left
frame 760 mouse move 600 300
frame 790 key press 1
frame 791 screenshot hud.bmp
frame 792 key press T
frame 796 screenshot noquest.bmp
frame 798 key press T
frame 800 mouse move 48 439
frame 802 mouse click left
frame 1000 mouse move 512 560
frame 1002 mouse click left
frame 1030 key press 1
frame 1060 key press 1
frame 1100 mouse move 600 300
frame 1102 key press T
frame 1110 screenshot quests.bmp
frame 1112 key press T
frame 1130 key press C
frame 1140 mouse move $((camp_x + 276)) $((camp_y + 38))
frame 1142 mouse click left
frame 1146 mouse click left
frame 1150 mouse click left
frame 1156 screenshot camp.bmp
frame 1160 mouse move $((camp_x + 95)) $((camp_y + 212))
frame 1162 mouse click left
frame 1300 close
SCRIPT
e2e_run "$work/script.txt" "$work/tape.jsonl" || fail "the program did not end with status 0"
tape=$work/tape.jsonl
[ -s "$tape" ] || fail "no tape"
# The game clock of a frame in minutes since the start of its month.
minutes() { tape_list "$tape" "$1" clock | awk '{ print (($3 * 24) + $4) * 60 + $5 }'; }

# ---- the HUD --------------------------------------------------------------------------------------

hud=$work/bin/hud.bmp
[ -s "$hud" ] || fail "no screenshot of the HUD"
[ "$(windows 791)" = "" ] || fail "a window is open over the HUD: $(windows 791)"
# The portrait, the two bars and the clock: a point inside each (clear of its border and of the
# clock's hour) shows the texel of the picture that the layout names for it.
for element in BHero BHeroLife BClock; do
  read -r x0 y0 x1 y1 l t < <(button $element)
  dx=6 dy=$(((y1 - y0) / 2))
  [ $element = BClock ] && dy=8
  want=$(tga_at $((l + dx)) $((t + dy)))
  got=$(bmp_at "$hud" $((x0 + dx)) $((y0 + dy)))
  differ "$want" "$got" && fail "$element at ($((x0 + dx)), $((y0 + dy))) shows $got, its picture $want"
done
# The picture is not simply everywhere: just right of the portrait the world shows.
read -r x0 y0 x1 y1 l t < <(button BHero)
differ "$(bmp_at "$hud" $((x0 + 6)) $((y0 + 40)))" "$(bmp_at "$hud" $((x1 + 30)) $((y0 + 40)))" ||
  fail "the portrait looks like the world beside it"
# The clock's hour is written over its middle, the gold at (905, 725): white text there, none in the
# world left of the gold.
read -r x0 y0 x1 y1 _ _ < <(button BClock)
cx=$(((x0 + x1) / 2))
[ "$(bright "$hud" $((cx - 15)) $((cx + 15)) $((y0 + 35)) $((y0 + 55)) 200)" -ge 5 ] || fail "no hour on the clock"
gold=$(bright "$hud" 905 1015 725 750 200)
[ "$gold" -ge 10 ] || fail "no gold amount at (905, 725): $gold white pixels"
[ "$(bright "$hud" 825 895 725 750 200)" -lt 3 ] || fail "white pixels beside the gold: the check sees no text"

# ---- the quest window -----------------------------------------------------------------------------

# The window at (182, 167): its list pane from (233, 282), 242 x 270, its text pane from (539, 282); the
# frame's colour at the list's lower right corner, where no title reaches. The left part of the list
# only: the town's greeting on the billboard crosses the middle of the screen for a while.
pane="233 420 282 552"
[ "$(windows 794)" = '"QuestMenu.gui"' ] || fail "the quest key opened no quest window: $(windows 794)"
[ "$(windows 799)" = "" ] || fail "the quest key did not close the quest window: $(windows 799)"
[ "$(quests 794)" = "[[1,0]]" ] || fail "quest 1 before the choice: $(quests 794)"
empty=$(bmp_at "$work/bin/noquest.bmp" 470 548)
[ "$(inked "$work/bin/noquest.bmp" $pane "$empty")" = 0 ] || fail "the list shows lines before any quest started"
[ "$(quests 1040)" = "[[1,1]]" ] || fail "choice 1 did not start quest 1: $(quests 1040)"
[ "$(windows 1105)" = '"QuestMenu.gui"' ] || fail "the quest key opened no quest window later: $(windows 1105)"
listed=$(inked "$work/bin/quests.bmp" $pane "$empty")
[ "$listed" = 1 ] || fail "the quest window lists $listed lines, not the one quest in progress"
shown=$(inked "$work/bin/quests.bmp" 539 780 282 552 "$empty")
[ "$shown" -ge 1 ] || fail "the quest window shows no text of the quest"

# ---- the camp -------------------------------------------------------------------------------------

[ "$(windows 1135)" = '"Camp.gui"' ] || fail "the camp key opened no camp window: $(windows 1135)"
[ -s "$work/bin/camp.bmp" ] || fail "no screenshot of the camp window"
# Its choices' texts stay inside it (the window ends at x = camp_x + 322; the text's light yellow, not
# the house's beige behind it).
[ "$(bmp_count "$work/bin/camp.bmp" $((camp_x + 326)) $((camp_x + 420)) $((camp_y + 70)) $((camp_y + 175)) \
  'R > 200 && G > 195 && B < 160 && R - G < 20')" = 0 ] ||
  fail "a text of the camp window runs out of it"
[ "$(windows 1170)" = "" ] || fail "OK did not close the camp window: $(windows 1170)"
before=$(minutes 1160) after=$(minutes 1299)
[ -n "$before" ] && [ -n "$after" ] || fail "no clock on the tape"
rested=$((after - before))
# Three hours, and the minutes that pass on their own during the rest's fade.
[ "$rested" -ge 180 ] && [ "$rested" -lt 200 ] || fail "the rest moved the clock by $rested minutes, not 3 hours"
echo "e2e hud: ok"
