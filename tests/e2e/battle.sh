#!/usr/bin/env bash
# The battle on the demo data set: the party walks out of the town's south gate, travels over the world
# map to the tannery, walks into the ambush in its yard and fights the two bandits to a victory. The tape
# shows the battle's state going from the start through the loading of the battle scene and the entry
# camera to the hero's command menu, with every fighter and its hit points; the hero strikes until both
# bandits are down, the result screen comes up and ends, and the world comes back: the tannery again, no
# battle running, the game in the world state throughout. Screenshots show the potion lying in the
# tannery at the arrival and the command menu drawn. With the menu up, the options window opened over it
# takes a key binding while the hero's turn waits, and is drawn over the menu.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
e2e_begin battle "$1"
e2e_demo_data
e2e_first_mode

# New game as in the main road; W walks the hero south into the gate's trigger (the map opens), a click
# on the tannery's marker travels there, Y answers the arrival question, W walks into the ambush. In the
# battle the mouse rests on the command menu's first entry (the attacks) and Space is pressed every few
# frames: it opens the attacks, takes the strike, picks the first bandit, and ends the result screen.
# The saves folder cannot be made (a file stands in its place), so the autosave of the tannery's entry
# fails: it is logged once for the entry, not tried again every frame.
printf 'not a folder' >"$work/saves"
# With the command menu up, Escape and the in-game menu's Options open the options window over it (a
# screenshot); its controls tab (400, 625) shows the key table. A click on the window where the menu's
# Defend entry (the third) shows through, a click on the forward key's first cell (520, 329) and D bind D
# there; OK (400, 670) stores it. The hero must not defend meanwhile. Then the mouse goes back to the
# attacks for the fight.
defend=$((10 + 36 * 2 + 18))

cat >"$work/battle.txt" <<SCRIPT
frame 260 key press SPACE
frame 722 mouse move 404 310
frame 726 mouse click left
frame 760 mouse move 512 700
frame 790 key press 1
frame 800 key down W
frame 1520 key up W
frame 1560 mouse move 576 470
frame 1566 mouse click left
frame 1800 key press Y
frame 2090 screenshot tannery.bmp
frame 2100 key down W
frame 2620 key up W
frame 2840 mouse move 400 28
frame 2850 screenshot menu.bmp
frame 2852 key press ESCAPE
frame 2858 mouse move 500 420
frame 2860 mouse click left
frame 2864 screenshot options.bmp
frame 2866 mouse move 400 625
frame 2868 mouse click left
frame 2874 mouse move 400 $defend
frame 2876 mouse click left
frame 2882 mouse move 520 329
frame 2884 mouse click left
frame 2888 key press D
frame 2896 mouse move 400 670
frame 2898 mouse click left
frame 2904 mouse move 400 28
$(for f in $(seq 2912 12 3692); do echo "frame $f key press SPACE"; done)
frame 3752 close
SCRIPT
cp -r "$work/config" "$work/config.before"
E2E_TIMEOUT=${E2E_TIMEOUT:-600} e2e_run "$work/battle.txt" "$work/battle.jsonl" || fail "the run did not end with status 0"
tape=$work/battle.jsonl
[ -s "$tape" ] || fail "no tape"
[ "$(tape_num "$tape" 1510 state)" = 10 ] || fail "the south gate did not open the world map"
tape_line "$tape" 2050 | grep -q '"scene":"ludia07 garbiar"' || fail "the party did not arrive in the tannery"
[ "$(tape_num "$tape" 2050 state)" = 1 ] || fail "not in the world after the arrival"
head -n 2051 "$tape" | grep '"battle"' >/dev/null && fail "a battle ran before the ambush"
# The healing potion lying at (5, 0, 24) is drawn ahead on the left of the gate, at about (330, 480).
[ "$(bmp_count "$work/bin/tannery.bmp" 300 360 440 510 'R > 150 && G < 60 && B < 70')" -gt 200 ] ||
  fail "no healing potion drawn on the tannery's ground at the arrival"

# The battle states in the order the tape shows them (repeats dropped).
states=$(grep -o '"battle":{"state":[0-9]*' "$tape" | sed 's/.*://' | uniq | tr '\n' ' ')
case "$states" in
  "1 2 7 "*) ;;
  *) fail "the battle did not start, load its scene and play the entry camera (states: $states)" ;;
esac
echo " $states" | grep -q ' 6 ' || fail "the hero's command menu never came up (states: $states)"

# Every fighter with its hit points: the hero and both bandits, all standing.
first=$(grep -m1 -o '"fighters":.*' "$tape")
for id in 0 30 31; do
  echo "$first" | grep -Eq "\[$id,[1-9][0-9]*\]" || fail "fighter $id missing or down at the start: $first"
done
# The hero strikes (the mouse picks the attacks group, Space opens it, takes the strike and the target)
# until the bandits fall: their hit points go down to 0.
last=$(grep '"battle"' "$tape" | tail -n 1)
for id in 30 31; do
  echo "$last" | grep -q "\[$id,0\]" || fail "bandit $id still stands at the battle's end: $last"
done
echo " $states" | grep -q ' 9 10 ' || fail "the hero never chose a target and struck (states: $states)"
# Victory, the result screen, the fade and the way back.
echo "$last" | grep -q '"result":2' || fail "the battle did not end in a victory: $last"
case "$states" in
  *" 15 14 18 19 20 ") ;;
  *) fail "no result screen, fade-out and return after the victory (states: $states)" ;;
esac
end=$(grep -n '"battle"' "$tape" | tail -n 1 | cut -d: -f1)
back=$(sed -n "$((end + 1)),\$p" "$tape" | grep -m1 -v '"battle"') || true
echo "$back" | grep -q '"state":1,' || fail "the game is not in the world after the battle: ${back:0:200}"
echo "$back" | grep -q '"scene":"ludia07 garbiar"' || fail "the tannery did not come back: ${back:0:200}"
tail -n 1 "$tape" | grep -q '"battle"' && fail "a battle still runs at the end of the run"

# The game stays in the world state for the whole battle.
grep '"battle"' "$tape" | grep -v '"state":1,"windows"' >/dev/null &&
  fail "the game left the world state during the battle"

# The game clock stands still from the loading of the battle scene to its unloading (states 2 to 18),
# however long the turns take; it ran before the battle.
clocks=$(grep -E '"battle":\{"state":([2-9]|1[0-8]),' "$tape" | sed -n 's/.*"clock":\[\([^]]*\)\].*/\1/p' | uniq)
[ -n "$clocks" ] || fail "no clock on the tape during the battle"
[ "$(echo "$clocks" | wc -l)" = 1 ] || fail "the clock ran during the battle: $(echo $clocks)"
[ "$(tape_list "$tape" 800 clock)" != "$(tape_list "$tape" 2050 clock)" ] || fail "the clock stood still in the world"

# The failed autosave: at most one log entry for each scene entry after the new game's.
fails=$(grep -c "cannot be written" "$work/gamelog.htm" || true)
entries=$(grep -c "ENTERING SCENE" "$work/gamelog.htm" || true)
[ "$fails" -ge 1 ] && [ "$fails" -lt "$entries" ] ||
  fail "the failed autosave was logged $fails times for $entries scene entries"

# The command menu: its entries (dark panels) down the top of the screen, the sky below them.
shot=$work/bin/menu.bmp
[ -f "$shot" ] || fail "no screenshot of the command menu"
sky=$(bmp_at "$shot" 480 175)
for y in 28 64 100 136; do
  entry=$(bmp_at "$shot" 480 $y)
  differ "$entry" "$sky" || fail "command menu entry at y $y not drawn ($entry against the sky's $sky)"
done
# The options window over the command menu held the battle: the hero's turn waited, Defend was neither
# clicked through the window nor taken by D, which the key table bound instead; and the window covers the
# menu where they overlap: the frame's plain fill there as at its right, where no entry lies.
for f in $(seq 2853 2904); do
  [ "$(battle $f)" = 6 ] || fail "the battle left the hero's command turn at frame $f: $(line $f | cut -c1-200)"
done
for f in 2862 2890; do
  has "$(windows $f)" '"Options.gui"' || fail "no options window at frame $f: $(windows $f)"
done
grep -qx 'Keyboard MoveUp0=dword:00000020' "$work/config/settings.ini" ||
  fail "D was not bound in the key table: $(grep 'MoveUp0' "$work/config/settings.ini")"
shot=$work/bin/options.bmp
[ -f "$shot" ] || fail "no screenshot of the options window"
read -r fr fg fb <<<"$(bmp_at "$shot" 650 64)"
off_frame="(R - $fr)^2 > 144 || (G - $fg)^2 > 144 || (B - $fb)^2 > 144"
shown=$(bmp_count "$shot" 310 520 12 150 "$off_frame")
[ "$shown" = 0 ] || fail "$shown pixels of the command menu show over the options window's frame"
[ "$(bmp_count "$work/bin/menu.bmp" 310 520 12 150 "$off_frame")" -gt 1000 ] ||
  fail "the command menu was not where the options window covers it"

# With the same seed (lib.sh sets VAEL_SEED) a second run plays the same battle: the same blows, hit points,
# loot and way back, frame by frame; only what follows the sound thread and the clock may differ. The
# second run costs as much as the first (minutes under the sanitizers), so it is made on request only:
# E2E_REPEAT=1.
if [ -n "${E2E_REPEAT:-}" ]; then
  rm -rf "$work/config" && cp -r "$work/config.before" "$work/config" # the settings the first run began with
  E2E_TIMEOUT=${E2E_TIMEOUT:-600} e2e_run "$work/battle.txt" "$work/again.jsonl" ||
    fail "the second run did not end with status 0"
  first=$(diff <(tape_repeatable "$tape") <(tape_repeatable "$work/again.jsonl") | grep -m1 -o '^[0-9]*') || true
  [ -z "$first" ] ||
    fail "two runs with seed $VAEL_SEED part at frame $((first - 1)): $(tape_line "$work/again.jsonl" $((first - 1)) | cut -c1-300)"
fi
echo "e2e battle: ok"
