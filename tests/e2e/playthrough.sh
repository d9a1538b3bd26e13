#!/usr/bin/env bash
# The whole demo as a player meets it, in one run of the real program and a second run that loads its
# save: new game, the town's greeting, the elder's conversation and quest, the well, the quest window
# and the journal, the trader (buy and sell through the amount window), the inventory (a tooltip, a
# stat point, the preview, an alchemy craft, each page once), the south gate and the world
# map, the travel to the tannery, the ambush fought with commands to a victory with loot, the result
# screen with the hero cheering, a camp rest for the longest recovery, a save and the quit through the
# menus; then the second run continues from that save. Checked
# on the game tape (state, windows, scene, gold, quests, party, battle), on screenshot pixels and on the
# log (no missing game text, no file that could not be opened, no sanitizer report).
#
# Each step is a pair of functions: step_NAME writes its input lines, starting at frame $t and moving
# $t on past its last line (the frame numbers inside a step are relative to where it starts), and
# check_NAME checks what it did, reading the frames the step recorded in mark[NAME]. A step is added by
# writing its two functions and naming it in STEPS (or AGAIN for the second run) where it happens.
# The input lines are sorted by frame before the run, so a step may write them in any order.
# The two runs play about frame 5020 in all (CTest reads the largest "frame N" here as the cost).
set -euo pipefail
source "$(dirname "$0")/lib.sh"
e2e_begin playthrough "$1"
mkdir -p "$work/saves"
e2e_demo_data
e2e_first_mode
E2E_TIMEOUT=${E2E_TIMEOUT:-900}

STEPS=(logos newgame greeting elder well quests journal trader buy sell inventory gate travel ambush command battle result camp save quit)
AGAIN=(logos load)

declare -A mark
t=0
script=
# at OFFSET WORDS...: an input line OFFSET frames into the current step.
at() {
  local offset=$1
  shift
  echo "frame $((t + offset)) $*" >>"$script"
}
# The step's frames: its first and, once it is written, its last.
begin() { mark[$1]=$t; }
end() { mark[$1.end]=$((t + $2)); t=$((t + $2)); }

# The tape the readers of lib.sh (line, windows, gold, field, first, ...) read: each run's own.
tape=
shot() { echo "$work/bin/$1.bmp"; }
# Pixels of a design-space rectangle that match an awk condition on R, G, B: count FILE X0 X1 Y0 Y1 COND.
count() { bmp_count "$@"; }

# ---- the steps ----------------------------------------------------------------------------------------

# The logos skipped with Space up to the main menu.
step_logos() {
  begin logos
  local f
  for f in $(seq 10 20 230); do at "$f" key press SPACE; done
  end logos 248
}
check_logos() {
  [ "$(state "${mark[logos.end]}")" = 2 ] || fail "the main menu is not up by frame ${mark[logos.end]}"
}

# New game enters the town.
step_newgame() {
  begin newgame
  at 2 mouse move 404 310
  at 4 mouse click left
  end newgame 6
}
check_newgame() {
  [ "$(scene $((mark[newgame.end] + 30)))" = "ludia05 town" ] || fail "New game did not enter the town"
}

# The greeting on entry: the dialog window with its line and the continue line; key 1 closes it.
step_greeting() {
  begin greeting
  at 36 mouse move 512 700
  at 52 screenshot greeting.bmp
  at 62 key press 1
  end greeting 72
}
check_greeting() {
  [ "$(windows $((mark[greeting] + 51)))" = '"DialogMenu.gui"' ] || fail "no greeting: $(windows $((mark[greeting] + 51)))"
  [ "$(windows $((mark[greeting.end] - 1)))" = "" ] || fail "key 1 did not close the greeting"
  local lines s
  s=$(shot greeting)
  lines=$(bmp_bands "$s" 330 800 160 500)
  [ "$lines" -ge 2 ] || fail "the greeting shows $lines lines of text"
  # The HUD: the hero's head and shoulders in the portrait, the compass's red tip in its box.
  [ "$(count "$s" 20 160 570 735 'R > 150 && G > 130 && B > 150')" -gt 2000 ] || fail "no portrait in the HUD"
  [ "$(count "$s" 925 1000 5 50 'R > 150 && G < 80 && B < 80')" -gt 20 ] || fail "no compass in the HUD"
  # The ground below the window is one grass on both sides of the way north (no seam between the
  # terrain's quadrants).
  ! differ "$(bmp_at "$s" 300 600)" "$(bmp_at "$s" 700 600)" ||
    fail "the ground differs across the town: $(bmp_at "$s" 300 600) / $(bmp_at "$s" 700 600)"
}

# A click on the elder walks the hero to him, a second opens the conversation; choice 1 takes the quest.
step_elder() {
  begin elder
  at 0 mouse move 48 439
  at 2 mouse click left
  at 200 mouse move 512 560
  at 202 mouse click left
  at 220 screenshot talk.bmp
  at 230 key press 1
  at 260 key press 1
  end elder 300
}
check_elder() {
  local m=${mark[elder]}
  [ "$(windows $((m + 219)))" = '"DialogMenu.gui"' ] || fail "the click on the elder opened no dialog"
  [ "$(bmp_bands "$(shot talk)" 330 800 160 500)" -ge 3 ] || fail "the elder's line and choices are not shown"
  [ "$(quests $((m + 229)))" = "[[1,0]]" ] || fail "quest 1 before the choice: $(quests $((m + 229)))"
  [ "$(quests $((m + 240)))" = "[[1,1]]" ] || fail "choice 1 did not start quest 1: $(quests $((m + 240)))"
  [ "$(windows $((m + 290)))" = "" ] || fail "the conversation did not end"
}

# E turns the hero towards the well, W walks him into its trigger: the quest ends and pays 25 gold.
step_well() {
  begin well
  at 0 key down E
  at 26 key up E
  at 30 key down W
  at 210 key up W
  end well 250
}
check_well() {
  [ "$(gold "${mark[well]}")" = 100 ] || fail "gold before the well: $(gold "${mark[well]}")"
  [ "$(gold "${mark[well.end]}")" = 125 ] || fail "the well did not pay 25 gold: $(gold "${mark[well.end]}")"
  [ "$(quests "${mark[well.end]}")" = "[[1,255]]" ] || fail "the well did not finish the quest"
}

# The quest window on its key (T), then closed by it.
step_quests() {
  begin quests
  at 0 key press T
  at 20 screenshot quests.bmp
  at 30 key press T
  end quests 50
}
check_quests() {
  [ "$(windows $((mark[quests] + 19)))" = '"QuestMenu.gui"' ] || fail "T opened no quest window"
  [ "$(windows $((mark[quests.end] - 1)))" = "" ] || fail "T again did not close the quest window"
}

# The journal on its key (J): the conversation is written down in it.
step_journal() {
  begin journal
  at 0 key press J
  at 20 screenshot journal.bmp
  at 30 key press J
  end journal 70
}
check_journal() {
  [ "$(windows $((mark[journal] + 19)))" = '"JournalMenu.gui"' ] || fail "J opened no journal"
  [ "$(bmp_bands "$(shot journal)" 230 780 270 560)" -ge 6 ] || fail "the journal page does not hold the conversation"
}

# Q turns the hero to the trader, a click walks to him, a second talks; his line ends in the trade.
step_trader() {
  begin trader
  at 0 key down Q
  at 104 key up Q
  at 130 mouse move 455 460
  at 132 mouse click left
  at 310 mouse move 512 560
  at 312 mouse click left
  at 330 screenshot trader.bmp
  at 340 key press 1
  at 370 screenshot trade.bmp
  end trader 380
}
check_trader() {
  local m=${mark[trader]}
  [ "$(windows $((m + 329)))" = '"DialogMenu.gui"' ] || fail "the click on the trader opened no dialog: $(windows $((m + 329)))"
  [ "$(windows $((m + 369)))" = '"Inventory.gui"' ] || fail "the trader's line did not open the trade: $(windows $((m + 369)))"
  # The trader's wares (the potion's red) in his grid, the hero's bread in his pack.
  [ "$(count "$(shot trade)" 145 175 240 268 'R > 150 && G < 60 && B < 60')" -gt 20 ] ||
    fail "the trader's potion is not in his grid"
}

# The trader's potion hovered names its price, which the party can pay; a click on it opens the amount
# window; Buy buys one for 30 gold.
step_buy() {
  begin buy
  at 0 mouse move 157 253
  at 10 screenshot price.bmp
  at 12 mouse click left
  at 30 screenshot amount.bmp
  at 40 mouse move 95 385
  at 42 mouse click left
  end buy 70
}
check_buy() {
  local m=${mark[buy]}
  has "$(tooltip $((m + 9)))" "Buy for 30 gold" || fail "the hovered potion does not show its price: $(tooltip $((m + 9)))"
  # The tooltip's white lines on its dark box below the potion, left of the sword; empty cells there without
  # the hover.
  local white='R > 200 && G > 200 && B > 200'
  [ "$(count "$(shot price)" 150 210 290 330 "$white")" -gt 50 ] && [ "$(count "$(shot trade)" 150 210 290 330 "$white")" -eq 0 ] ||
    fail "the potion's tooltip is not on the screen below it"
  [ "$(windows $((m + 29)))" = '"Inventory.gui","Quantity.gui"' ] || fail "no amount window: $(windows $((m + 29)))"
  [ "$(gold $((m + 29)))" = 125 ] || fail "gold before buying: $(gold $((m + 29)))"
  [ "$(gold "${mark[buy.end]}")" = 95 ] || fail "the potion did not cost 30 gold: $(gold "${mark[buy.end]}")"
  [ "$(windows "${mark[buy.end]}")" = '"Inventory.gui"' ] || fail "the amount window stayed open"
  # The window's captions: its title, the amount buttons and Buy, light text on the dark window.
  local shot_=$(shot amount) r
  for r in "40 300 80 100" "40 70 344 364" "90 130 344 364" "210 250 344 364" "255 295 344 364" "40 150 372 398"; do
    [ "$(count "$shot_" $r 'R > 180 && G > 160')" -gt 3 ] || fail "no caption in ($r) of the amount window"
  done
}

# The hero's bread picked up from his pack and put on the trader's grid: the amount window sells it.
step_sell() {
  begin sell
  at 0 mouse move 559 251
  at 2 mouse click left
  at 10 mouse move 300 450
  at 12 mouse click left
  at 30 screenshot sell.bmp
  at 40 mouse move 95 385
  at 42 mouse click left
  at 60 mouse move 872 212
  at 62 mouse click left
  end sell 90
}
check_sell() {
  local m=${mark[sell]}
  [ "$(windows $((m + 29)))" = '"Inventory.gui","Quantity.gui"' ] || fail "no amount window to sell"
  [ "$(gold $((m + 60)))" -gt 95 ] || fail "selling the bread paid nothing: $(gold $((m + 60)))"
  [ "$(windows "${mark[sell.end]}")" = "" ] || fail "the close button did not end the trade"
}

# The inventory on its key (I), each page once. The window stands at (112, 0): backpack cell n at
# (542 + 35 (n % 10), 234 + 35 (n / 10)); the tabs backpack (186, 83), preview (281, 83), statistics
# (376, 83), alchemy (471, 83); the "+" beside strength at (444, 220); the head slot around (312, 149);
# the 3D preview (152, 100) - (352, 360); the alchemy bag from (139, 261), the recipe book's button
# around (312, 600), its craft line around (657, 478). The mouse hovers the potion just bought (cell 3),
# spends a point on strength, takes the cap off the head into the pack (it lands in cell 5) and drops it
# on the preview, which puts it on again, then puts the herbs (cell 1) into the alchemy bag and
# dissolves them through the book.
step_inventory() {
  begin inventory
  at 0 mouse move 1000 20
  at 2 key press I
  at 6 mouse move 800 500
  at 12 screenshot backpack.bmp
  at 14 mouse move 664 251
  at 22 screenshot tip.bmp
  at 24 mouse move 376 83
  at 26 mouse click left
  at 32 mouse move 444 220
  at 40 mouse click left
  at 44 mouse move 800 500
  at 50 screenshot statistics.bmp
  at 56 mouse move 186 83
  at 58 mouse click left
  at 62 mouse move 312 149
  at 64 mouse click left
  at 68 mouse move 751 268
  at 70 mouse click left
  at 74 mouse move 281 83
  at 76 mouse click left
  at 80 mouse move 751 268
  at 82 mouse click left
  at 86 mouse move 252 230
  at 88 mouse click left
  at 94 mouse move 1000 600
  at 96 screenshot preview.bmp
  at 98 mouse move 471 83
  at 100 mouse click left
  at 104 mouse move 594 251
  at 106 mouse click left
  at 110 mouse move 156 278
  at 112 mouse click left
  at 116 mouse move 1000 600
  at 118 screenshot alchemy.bmp
  at 120 mouse move 312 600
  at 122 mouse click left
  at 130 mouse move 657 478
  at 134 screenshot book.bmp
  at 136 mouse click left
  at 150 key press I
  end inventory 170
}
check_inventory() {
  local m=${mark[inventory]} s
  [ "$(windows $((m + 13)))" = '"Inventory.gui"' ] && [ "$(page $((m + 13)))" = backpack ] ||
    fail "I opened no backpack page: $(windows $((m + 13))) $(page $((m + 13)))"
  # What the clicks aim at, read from the tape before the window opens: the potion bought in cell 3, the
  # herbs in cell 1, the cap worn on the head, cell 5 free and points to spend.
  local pack0 equip0 party0
  pack0=$(field "$m" pack) equip0=$(field "$m" equip) party0=$(party "$m")
  has "$pack0" "[3,7,1]" && has "$pack0" "[1,100," && ! has "$pack0" "[5," ||
    fail "the pack after the trade is not as the clicks expect: $pack0"
  has "$equip0" "[0,45,1]" || fail "the cap is not worn before the inventory: $equip0"
  local attr0 free0
  attr0=$(echo "$party0" | sed -n 's/"attr":\[\([^]]*\)\].*/\1/p') free0=${party0##*:}
  [ -n "$attr0" ] && [ "${free0:-0}" -ge 1 ] || fail "the hero has no point to spend: $party0"

  # The backpack page: the potion (red) in cell 3 and the cap (brown) in the head slot.
  s=$(shot backpack)
  [ "$(count "$s" 648 680 236 268 'R > 150 && G < 60 && B < 60')" -gt 100 ] || fail "no potion drawn in backpack cell 3"
  [ "$(count "$s" 280 345 117 181 'R > 80 && R > B + 30')" -gt 1000 ] || fail "no cap drawn in the head slot"
  # Hovering the potion: its tooltip on the tape and its text below the cell, not there without the hover.
  [ "$(tooltip $((m + 11)))" = '""' ] || fail "an empty cell shows the tooltip $(tooltip $((m + 11)))"
  has "$(tooltip $((m + 21)))" "Healing potion" || fail "hovering the potion shows the tooltip $(tooltip $((m + 21)))"
  [ "$(bmp_bands "$(shot tip)" 650 780 285 320)" -ge 1 ] && [ "$(bmp_bands "$s" 650 780 285 320)" -eq 0 ] ||
    fail "the tooltip's text is not on the screen below the potion"

  # The statistics page: "+" beside strength (which explains itself while hovered) spends a point; the
  # page's attribute column is written.
  [ "$(page $((m + 30)))" = statistics ] || fail "the statistics tab did not open its page: $(page $((m + 30)))"
  has "$(tooltip $((m + 38)))" "Strength" || fail "the strength line shows the tooltip $(tooltip $((m + 38)))"
  local strength=${attr0%%,*}
  [ "$(party $((m + 53)))" = "\"attr\":[$((strength + 1)),${attr0#*,}],\"free\":$((free0 - 1))" ] ||
    fail "the + click turned $party0 into $(party $((m + 53)))"
  [ "$(bmp_bands "$(shot statistics)" 355 500 205 465)" -ge 8 ] || fail "the statistics page's attributes are not written"
  # Values stand in their own column: the life and mana bars start right of their labels (the panel's
  # own colour left of them), and each profession's title keeps a gap from its name.
  local st panel y
  st=$(shot statistics)
  panel=$(bmp_at "$st" 135 480)
  for y in 219 237; do
    ! differ "$(bmp_at "$st" 135 $y)" "$panel" || fail "a bar covers its label on the statistics page (row $y)"
  done
  [ "$(bmp_count "$st" 205 240 533 568 "$E2E_TEXT_PIXEL")" -eq 0 ] &&
    [ "$(bmp_count "$st" 250 330 533 568 "$E2E_TEXT_PIXEL")" -gt 100 ] ||
    fail "the professions' titles do not stand apart from their names"

  # The cap: off the head into cell 5, then picked up on the preview page and dropped on the hero.
  has "$(field $((m + 73)) pack)" "[5,45,1]" || fail "the cap did not go into backpack cell 5: $(field $((m + 73)) pack)"
  ! has "$(field $((m + 73)) equip)" "[0,45,1]" || fail "the cap is still worn after it was taken off"
  [ "$(page $((m + 85)))" = preview ] || fail "the preview tab did not open its page: $(page $((m + 85)))"
  [ "$(drag $((m + 85)))" = 45 ] || fail "the cap is not on the mouse over the preview: $(drag $((m + 85)))"
  has "$(field $((m + 95)) equip)" "[0,45,1]" || fail "the cap dropped on the preview is not worn: $(field $((m + 95)) equip)"
  ! has "$(field $((m + 95)) pack)" ",45," || fail "the cap is still in the pack: $(field $((m + 95)) pack)"
  [ "$(drag $((m + 95)))" = null ] || fail "something stays on the mouse after the preview drop"
  # The hero stands in the preview: his head, body and legs (rows 190, 300, 420) cross the page's
  # background, sampled at its left margin on the same row.
  local y back n c
  s=$(shot preview)
  for y in 190 300 420; do
    back=$(bmp_at "$s" 140 "$y") n=0
    while read -r c; do differ "$c" "$back" && n=$((n + 1)); done < <(bmp_row "$s" "$y" $(seq 150 4 500))
    [ "$n" -ge 3 ] || fail "the preview shows nothing of the hero on row $y"
  done

  # Alchemy: the herbs (green) leave cell 1 for the bag, the book opens on its recipes and its craft line
  # dissolves them into essences.
  [ "$(page $((m + 106)))" = alchemy ] || fail "the alchemy tab did not open its page: $(page $((m + 106)))"
  [ "$(field $((m + 13)) essences)" = "[0,0,0,0,0]" ] || fail "essences before the craft: $(field $((m + 13)) essences)"
  [ "$(field $((m + 117)) bag)" = "[[100,3]]" ] || fail "the herbs are not in the alchemy bag: $(field $((m + 117)) bag)"
  s=$(shot alchemy)
  [ "$(count "$s" 140 174 262 295 'G > 120 && G > R + 40 && G > B + 40')" -gt 50 ] &&
    [ "$(count "$s" 578 611 236 268 'G > 120 && G > R + 40 && G > B + 40')" -eq 0 ] ||
    fail "the herbs are not drawn in the bag instead of the pack"
  # The bag's notice is written across the top; the tabs stand below it, clear of its lines.
  local back
  back=$(bmp_at "$s" 150 55)
  [ "$(count "$s" 300 870 15 50 'R > 200 && G > 200 && B > 200')" -gt 50 ] || fail "no notice above the alchemy page"
  differ "$(bmp_at "$s" 150 83)" "$back" && ! differ "$(bmp_at "$s" 150 40)" "$back" ||
    fail "the tabs do not stand below the notice"
  # The book button (no caption) carries a pale book-and-flask icon.
  [ "$(count "$s" 262 361 580 619 'R > 225 && G > 210 && B > 150 && B < 225')" -gt 60 ] ||
    fail "the recipe book's button shows no icon"
  [ "$(windows $((m + 133)))" = '"Inventory.gui","AlchemyBook.gui"' ] || fail "the book did not open: $(windows $((m + 133)))"
  s=$(shot book)
  # Its recipe list and craft line (green) and its requirements (light) are written.
  [ "$(count "$s" 240 470 168 208 'G > 150 && R < 90')" -gt 100 ] || fail "the book's recipe list is empty"
  [ "$(count "$s" 555 765 474 490 'G > 150 && R < 90')" -gt 100 ] || fail "the book has no craft line"
  [ "$(count "$s" 530 720 380 415 'R > 170 && G > 170 && B > 170')" -gt 100 ] || fail "the book's requirements are not written"
  [ "$(field $((m + 148)) bag)" = "[]" ] || fail "the bag still holds $(field $((m + 148)) bag) after the craft"
  [ "$(field $((m + 148)) essences)" = "[3,6,0,0,0]" ] || fail "dissolving gave the essences $(field $((m + 148)) essences)"
  ! has "$(field $((m + 148)) pack)" ",100," || fail "the herbs are still in the pack after the craft"
  [ "$(windows $((m + 148)))" = '"Inventory.gui"' ] || fail "the book did not close after the craft: $(windows $((m + 148)))"
  [ "$(windows $((mark[inventory.end] - 1)))" = "" ] || fail "I again did not close the inventory"
}

# Q turns the hero to the south gate, W walks him through it: the world map opens to travel.
step_gate() {
  begin gate
  at 0 key down Q
  at 72 key up Q
  at 76 key down W
  at 660 key up W
  end gate 680
}
check_gate() {
  local opened
  opened=$(first '"state":10,' "${mark[gate]}" "${mark[gate.end]}")
  [ -n "$opened" ] || fail "the south gate did not open the world map"
  mark[map]=$opened
}

# A click on the tannery's marker travels there; Y answers the arrival question.
step_travel() {
  begin travel
  at 0 mouse move 576 470
  at 2 mouse click left
  at 10 screenshot map.bmp
  at 180 key press Y
  end travel 200
}
check_travel() {
  [ "$(state $((mark[travel] + 9)))" = 10 ] || fail "the map is not open for the travel"
  [ "$(scene "${mark[travel.end]}")" = "ludia07 garbiar" ] || fail "the party did not arrive in the tannery"
  [ "$(state "${mark[travel.end]}")" = 1 ] || fail "not in the world after the arrival"
}

# W walks into the yard, where the bandits spring their ambush.
step_ambush() {
  begin ambush
  at 0 key down W
  at 90 key up W
  end ambush 370
}
check_ambush() {
  local started
  started=$(first '"battle"' "${mark[ambush]}" "${mark[ambush.end]}")
  [ -n "$started" ] || fail "no ambush in the tannery's yard"
  local fighters
  fighters=$(line "$started" | grep -o '"fighters":[^}]*')
  for id in 0 30 31; do
    echo "$fighters" | grep -Eq "\[$id,[1-9][0-9]*\]" || fail "fighter $id missing at the start: $fighters"
  done
}

# The hero's command menu: the mouse rests on its first entry (the attacks) and the fighters stand in
# the camera's view.
step_command() {
  begin command
  at 0 mouse move 400 28
  at 10 screenshot command.bmp
  end command 12
}
check_command() {
  [ "$(battle "${mark[command]}")" = 6 ] || fail "the command menu is not up: battle state $(battle "${mark[command]}")"
  local s
  s=$(shot command)
  # The figures' blue shirts in the view between the menu and the panels, on both halves of the screen.
  [ "$(count "$s" 240 780 170 640 'B > 150 && R < 90 && G < 120')" -gt 400 ] || fail "no fighters in the battle view"
  # The menu's entries and the panels: no "[N]" (the log is checked at the end).
}

# Space opens the attacks, takes the strike and the first bandit, again until both are down; it also
# ends the result screen. How many turns the fight takes depends on its dice, so the step presses on
# for long enough and photographs the screen every 40 frames; the result screen (it counts up for
# about 100 frames before a key ends it) is in one of the pictures.
step_battle() {
  begin battle
  local f
  for f in $(seq 0 12 720); do at "$f" key press SPACE; done
  for f in $(seq 6 40 726); do at "$f" screenshot battle$f.bmp; done
  end battle 760
}
check_battle() {
  local won
  won=$(first '"result":2' "${mark[battle]}" "${mark[battle.end]}")
  [ -n "$won" ] || fail "the battle was not won by frame ${mark[battle.end]}"
  local last
  last=$(line "$won" | grep -o '"fighters":[^}]*')
  for id in 30 31; do
    echo "$last" | grep -q "\[$id,0\]" || fail "bandit $id still stands at the victory: $last"
  done
  echo "$last" | grep -Eq '\[0,[1-9][0-9]*\]' || fail "the hero fell: $last"
  # The first frame after the victory without a battle: the world again, in the tannery.
  local back
  back=$({ sed -n "$((won + 1)),$((mark[battle.end] + 1))p" "$tape" | grep -n -m1 -v '"battle"' || true; } |
    cut -d: -f1 | awk -v f="$won" '{print $1 - 1 + f}')
  [ -n "$back" ] || fail "the battle did not end by frame ${mark[battle.end]}"
  [ "$(scene "$back")" = "ludia07 garbiar" ] && [ "$(state "$back")" = 1 ] ||
    fail "the tannery did not come back after the battle: $(line "$back" | cut -c1-160)"
  # The hero fights (the demo's hero file sets its fight flag), so after the victory it cheers: on the
  # result screen it plays its Victory animation (10), which it played nowhere before.
  [ -n "$(first '"anim":10,.*"battle":{"state":15,' "$won" "$back")" ] ||
    fail "the hero does not play its victory animation on the result screen"
  [ -z "$(first '"anim":10,' "${mark[ambush]}" "$won")" ] || fail "the hero cheered before the victory"
}

# The result screen, in the battle's pictures: the victory, the hero's line and the loot the bandits left.
step_result() { begin result; }
check_result() {
  local f s=
  for f in $(seq 6 40 726); do
    [ "$(battle $((mark[battle] + f)))" = 15 ] && s=$(shot battle$f) && break
  done
  [ -n "$s" ] || fail "no picture of the result screen"
  # The loot box (600..950, 100..465) holds the bandits' potions (red) on its dark ground.
  [ "$(count "$s" 605 945 105 460 'R > 150 && G < 60 && B < 60')" -gt 40 ] || fail "the result screen's loot box is empty"
  # The title is written (light text at the top).
  [ "$(count "$s" 420 600 25 55 'R > 200 && G > 200 && B > 200')" -gt 20 ] || fail "no title on the result screen"
}

# C opens the camp window; its third mark takes the party's longest recovery, and OK rests that long.
camp_x=351 camp_y=263 # where the game loads the camp window
step_camp() {
  begin camp
  at 0 key press C
  at 10 mouse move $((camp_x + 172)) $((camp_y + 162))
  at 12 mouse click left
  at 20 mouse move $((camp_x + 95)) $((camp_y + 212))
  at 22 mouse click left
  end camp 170
}
check_camp() {
  local m=${mark[camp]}
  [ "$(windows $((m + 8)))" = '"Camp.gui"' ] || fail "C opened no camp window in the tannery: $(windows $((m + 8)))"
  [ "$(windows "${mark[camp.end]}")" = "" ] || fail "the camp window stayed open: $(windows "${mark[camp.end]}")"
  # The hero came out of the ambush wounded; the recovery counts it (it fights), so the rest heals it
  # back to full, at least the hits it had when the ambush began.
  local started before after
  started=$(line "$(first '"battle"' "${mark[ambush]}" "${mark[ambush.end]}")" | grep -o '"fighters":[^}]*' |
    sed -n 's/.*\[0,\([0-9]*\)\].*/\1/p')
  before=$(tape_num "$tape" "$m" hp) after=$(tape_num "$tape" "${mark[camp.end]}" hp)
  [ -n "$started" ] && [ -n "$before" ] && [ -n "$after" ] || fail "no hit points of the hero on the tape"
  [ "$before" -lt "$started" ] || fail "the hero came out of the ambush unhurt ($before of $started): nothing to recover"
  [ "$after" -ge "$started" ] || fail "the camp's recovery rest healed the hero from $before to $after, not to $started"
}

# Escape opens the in-game menu; Save with a name of its own writes the save.
step_save() {
  begin save
  at 0 key press ESCAPE
  at 10 mouse move 500 360
  at 12 mouse click left
  local i
  for i in 0 1 2 3 4 5 6 7; do at $((20 + 2 * i)) key press BACK; done
  at 40 text '"Played"'
  at 45 key press RETURN
  end save 90
}
check_save() {
  [ -f "$work/saves/Played.save" ] || fail "no save Played.save: $(ls "$work/saves")"
  [ "$(windows "${mark[save.end]}")" = "" ] || fail "the save list stayed open: $(windows "${mark[save.end]}")"
  saved_gold=$(gold "${mark[save.end]}")
  saved_quests=$(quests "${mark[save.end]}")
}

# The in-game menu's Exit with Y leads to the main menu, whose Exit with Y ends the program (the close
# at the end only stops a run that did not quit).
step_quit() {
  begin quit
  at 0 key press ESCAPE
  at 10 mouse move 500 480
  at 12 mouse click left
  at 30 key press Y
  at 70 mouse move 512 620
  at 72 mouse click left
  at 90 key press Y
  at 600 close
  end quit 600
}
check_quit() {
  local m=${mark[quit]}
  [ "$(state $((m + 60)))" = 2 ] || fail "Exit did not lead to the main menu: state $(state $((m + 60)))"
  local frames
  frames=$(wc -l <"$tape")
  [ "$frames" -lt $((m + 200)) ] || fail "the main menu's Exit did not end the program"
}

# The second run: Continue on the main menu opens the load list; Return loads the newest save.
step_load() {
  begin load
  at 0 mouse move 512 394
  at 2 mouse click left
  at 40 key press RETURN
  at 200 close
  end load 200
}
check_load() {
  local m=${mark[load]}
  [ "$(windows $((m + 39)))" = '"LoadSaveMenu.gui"' ] || fail "Continue opened no load list: $(windows $((m + 39)))"
  [ "$(scene $((m + 190)))" = "ludia07 garbiar" ] || fail "the load did not bring back the tannery: $(scene $((m + 190)))"
  [ "$(state $((m + 190)))" = 1 ] || fail "not in the world after the load"
  [ "$(gold $((m + 190)))" = "$saved_gold" ] || fail "the load gave $(gold $((m + 190))) gold, not $saved_gold"
  [ "$(quests $((m + 190)))" = "$saved_quests" ] || fail "the load gave quests $(quests $((m + 190)))"
}

# ---- the runs -----------------------------------------------------------------------------------------

run_steps() { # NAME STEPS...
  local name=$1 step
  shift
  t=0
  script=$work/$name.txt
  : >"$script"
  for step in "$@"; do "step_$step"; done
  # The input file is read in order: a step's lines are put in frame order among the others.
  sort -s -n -k2 "$script" -o "$script"
  e2e_run "$script" "$work/$name.jsonl" || fail "the $name run did not end with status 0"
  tape=$work/$name.jsonl
  [ -s "$tape" ] || fail "no tape of the $name run"
  for step in "$@"; do "check_$step"; done
}

no_log_faults() {
  local log=$work/gamelog.htm
  [ -f "$log" ] || fail "no log"
  if grep -q "Game text [0-9]* is missing" "$log"; then
    fail "missing game texts: $(grep -o 'Game text [0-9]* is missing' "$log" | sort -u | tr '\n' ' ')"
  fi
  # Every file the demo's scenes and windows open is there (the patch archive is optional).
  local unable
  unable=$(sed -e 's/<[^>]*>//g' "$log" | grep -i "unable\|can't find" | grep -v 'patch\.file' || true)
  [ -z "$unable" ] || fail "the log reports files it could not open: $unable"
  # No sanitizer report in the run's output (a sanitizer build that does not halt on one still prints it).
  if grep -q "runtime error:\|ERROR: AddressSanitizer\|ERROR: LeakSanitizer" "$work/run$e2e_runs.err"; then
    fail "sanitizer report: $(grep -m3 "runtime error:\|ERROR: [A-Za-z]*Sanitizer" "$work/run$e2e_runs.err")"
  fi
}

run_steps first "${STEPS[@]}"
no_log_faults
run_steps again "${AGAIN[@]}"
no_log_faults
echo "e2e playthrough: ok"
