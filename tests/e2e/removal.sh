#!/usr/bin/env bash
# Persons a script takes out of the game while others still look at them, on the demo data set with
# two story files laid over it (loose files under data/, which come before the archive):
# - a conversation ends and its script removes the partner, who was about to turn back to where he
#   stood (his farewell is longer than the dialog pane: the continue answer stands below its last line);
# - the hero walks to a person that a script removes before he gets there.
# The program goes on (status 0, the tape runs to the end, in the world), with no sanitizer report.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
e2e_begin removal "$1"
e2e_demo_data
e2e_first_mode

tape_ends() { [ "$(wc -l <"$1")" -ge "$2" ] || fail "the tape of $(basename "$1") ends at line $(wc -l <"$1")"; }
elder() { tape_line "$1" "$2" | grep -q '{"id":10,'; }
walking() { tape_num "$1" "$2" walking; }
no_reports() {
  local f
  for f in "$work"/run*.err; do
    if grep -q "ERROR: AddressSanitizer\|runtime error:\|ERROR: LeakSanitizer" "$f"; then
      grep -m3 "ERROR: AddressSanitizer\|runtime error:\|ERROR: LeakSanitizer" "$f" >&2
      fail "a sanitizer report in $(basename "$f")"
    fi
  done
}

# ---- the conversation that ends by removing its partner ---------------------------------------------
# The elder says a farewell longer than the pane; when the key closes it, the conversation ends and he
# leaves the game.
mkdir -p "$work/data/AI"
cat >"$work/data/AI/town_elder.dlg" <<'DLG'
func StartDialog(p1, p2) {
    DialogStart();
    DialogClear();
    DialogText(p2, "Farewell, traveller. I will not be here when you come back. The road to the south is long and the tannery lies beyond the river. Bandits wait in its yard, and they do not talk before they strike. Take bread, take water, and keep your sword close. The trader by the gate sells potions; buy two. When you come back, the town will remember you, even if I am gone. Go now, and may the wind stay at your back. The well has served us for a hundred years, and my father drew from it before me. Tell the trader that the elder sent you, and he will give you a fair price.");
    DialogWaitForKey();
    DialogEnd();
    PersonRemove(p2);
}
DLG
# As on the conversation road: the greeting closes on key 1, a click on the elder walks the hero to him,
# a second click opens the conversation, key 1 ends it.
cat >"$work/talk.txt" <<SCRIPT
frame 260 key press SPACE
frame 722 mouse move 404 310
frame 726 mouse click left
frame 760 mouse move 512 700
frame 790 key press 1
frame 800 mouse move 48 439
frame 802 mouse click left
frame 1000 mouse move 512 560
frame 1002 mouse click left
frame 1020 screenshot farewell.bmp
frame 1030 key press 1
frame 1090 screenshot after.bmp
frame 1100 close
SCRIPT
e2e_run "$work/talk.txt" "$work/talk.jsonl" || fail "the conversation run did not end with status 0"
tape=$work/talk.jsonl
tape_ends "$tape" 1100
[ "$(windows 1020)" = '"DialogMenu.gui"' ] || fail "the click on the elder opened no conversation: $(windows 1020)"
# The pane (330..800, 170..420 on the screen) is full: eight lines of the farewell, scrolled to its end,
# and the continue answer on a line of its own below them, not drawn over them.
lines=$(bmp_bands "$work/bin/farewell.bmp" 330 800 170 420)
[ "$lines" -ge 9 ] || fail "the dialog pane shows $lines separate lines, not the farewell's end and the answer below it"
elder "$tape" 1029 || fail "the elder is gone before the conversation ended"
elder "$tape" 1040 && fail "the elder is still in the town after the conversation removed him"
[ "$(windows 1040)" = "" ] || fail "a window is still open after the conversation: $(windows 1040)"
tape_line "$tape" 1099 | grep -q '"state":1,.*"scene":"ludia05 town"' || fail "not in the world of the town at the end"
[ -s "$work/bin/after.bmp" ] || fail "no screenshot after the conversation"

# ---- the walk target removed on the way -----------------------------------------------------------
# The town's greeting shows no window this time: it waits until the hero, on his way to the elder, is
# half way there, and then removes the elder.
rm "$work/data/AI/town_elder.dlg"
cat >"$work/data/AI/ludia05 town.dlg" <<'DLG'
func StartDialog(p1, p2) {
    var i;
    i = 0;
    while (GetPersonsDistance(0, 10) > 7) {
        i = i + 1;
    }
    PersonRemove(10);
    DialogEnd();
}
DLG
cat >"$work/walk.txt" <<SCRIPT
frame 260 key press SPACE
frame 722 mouse move 404 310
frame 726 mouse click left
frame 800 mouse move 48 439
frame 802 mouse click left
frame 1000 close
SCRIPT
e2e_run "$work/walk.txt" "$work/walk.jsonl" || fail "the walk run did not end with status 0"
tape=$work/walk.jsonl
tape_ends "$tape" 1000
# The frame the elder left: the hero was walking to him then, and the world goes on without him.
gone=
for ((f = 803; f < 1000; ++f)); do
  if ! elder "$tape" $f; then gone=$f; break; fi
done
[ -n "$gone" ] || fail "the greeting's script never removed the elder"
[ "$(walking "$tape" $((gone - 1)))" = 1 ] || fail "the hero was not walking when the elder was removed (frame $gone)"
tape_line "$tape" 999 | grep -q '"state":1,.*"scene":"ludia05 town"' || fail "not in the world of the town at the end"
elder "$tape" 999 && fail "the elder is back"
no_reports
echo "e2e removal: ok"
