#!/usr/bin/env bash
# The battle on the demo data set: the party walks out of the town's south gate, travels over the world
# map to the tannery, walks into the ambush in its yard and the fight against the two bandits begins.
# The tape shows the battle's state going from the start through the loading of the battle scene and
# the entry camera to the hero's command menu, with every fighter and its hit points, while the game
# stays in the world state. Checked on the game tape.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
e2e_begin battle "$1"
e2e_demo_data
e2e_first_mode

# New game as in the main road; W walks the hero south into the gate's trigger (the map opens), a click
# on the tannery's marker travels there, Y answers the arrival question, W walks into the ambush.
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
frame 2100 key down W
frame 2620 key up W
frame 2950 close
SCRIPT
E2E_TIMEOUT=${E2E_TIMEOUT:-600} e2e_run "$work/battle.txt" "$work/battle.jsonl" || fail "the run did not end with status 0"
tape=$work/battle.jsonl
[ -s "$tape" ] || fail "no tape"
[ "$(tape_num "$tape" 1510 state)" = 10 ] || fail "the south gate did not open the world map"
tape_line "$tape" 2050 | grep -q '"scene":"ludia07 garbiar"' || fail "the party did not arrive in the tannery"
[ "$(tape_num "$tape" 2050 state)" = 1 ] || fail "not in the world after the arrival"
head -n 2051 "$tape" | grep '"battle"' >/dev/null && fail "a battle ran before the ambush"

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
# The game stays in the world state for the whole battle.
grep '"battle"' "$tape" | grep -v '"state":1,"windows"' >/dev/null &&
  fail "the game left the world state during the battle"
echo "e2e battle: ok"
