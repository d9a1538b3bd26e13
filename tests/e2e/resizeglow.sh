#!/usr/bin/env bash
# A size change with the glow setting ticked: the frames are drawn through the glow composite, whose
# targets the device must be able to let go of. The console's "Resolution 800 600" in the town (and back
# to 1024 x 768), then the walk to the tannery and its ambush, and "Resolution 800 600" again while the
# hero chooses his command. The game goes on after each change: the tape runs on in the world of the
# town and then in the battle, the log has no "Cannot reset device", the run ends with status 0, and the
# pictures taken after the changes have the new size and show the scene.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
e2e_begin resizeglow "$1"
e2e_demo_data
e2e_first_mode Glow=dword:00000001

# New game as on the main road; the greeting closes on key 1. The console changes the size in the town
# and back; then, as in the battle script, W walks the hero south into the gate's trigger (the map
# opens), a click on the tannery's marker travels there, Y answers the arrival question and W walks into
# the ambush. With the command menu up the console changes the size once more.
cat >"$work/script.txt" <<SCRIPT
frame 260 key press SPACE
frame 722 mouse move 404 310
frame 726 mouse click left
frame 760 mouse move 512 700
frame 790 key press 1
frame 800 key press GRAVE
frame 802 text "Resolution 800 600"
frame 804 key press RETURN
frame 806 key press GRAVE
frame 830 screenshot town.bmp
frame 840 key press GRAVE
frame 842 text "Resolution 1024 768"
frame 844 key press RETURN
frame 846 key press GRAVE
frame 860 key down W
frame 1580 key up W
frame 1620 mouse move 576 470
frame 1626 mouse click left
frame 1860 key press Y
frame 2160 key down W
frame 2680 key up W
frame 2900 mouse move 400 28
frame 2910 key press GRAVE
frame 2912 text "Resolution 800 600"
frame 2914 key press RETURN
frame 2916 key press GRAVE
frame 2940 screenshot battle.bmp
frame 2960 close
SCRIPT
E2E_TIMEOUT=${E2E_TIMEOUT:-600} e2e_run "$work/script.txt" "$work/tape.jsonl" ||
  fail "the program did not end with status 0: $(cat "$work/run1.err")"
tape=$work/tape.jsonl
[ -s "$tape" ] || fail "no tape"
grep -q "Cannot reset device" "$work/gamelog.htm" 2>/dev/null && fail "the log says: Cannot reset device"
[ "$(wc -l <"$tape")" -ge 2950 ] || fail "the tape ends at line $(wc -l <"$tape")"

# In the world of the town around the first two changes, in the battle around the third.
for f in 798 830 850; do
  [ "$(state $f)" = 1 ] && [ "$(scene $f)" = "ludia05 town" ] ||
    fail "frame $f is not the world of the town: $(line $f | cut -c1-160)"
  [ -z "$(battle $f)" ] || fail "a battle runs at frame $f"
done
for f in 2908 2940 2958; do
  line $f | grep -q '"state":1,"windows"' || fail "frame $f is not in the world: $(line $f | cut -c1-160)"
  [ -n "$(battle $f)" ] && [ "$(battle $f)" != 0 ] || fail "no battle runs at frame $f: $(line $f | cut -c1-200)"
done

# The pictures after the changes: the new size, and the scene drawn (through the composite): the town's
# sky above its grass, the battle's picture far from black.
sky() { local c=($1); [ "${c[2]}" -gt "${c[0]}" ] && [ "${c[2]}" -gt "${c[1]}" ]; }
grass() { local c=($1); [ "${c[1]}" -gt "${c[0]}" ] && [ "${c[1]}" -gt "${c[2]}" ]; }
for name in town battle; do
  file=$work/bin/$name.bmp
  [ -s "$file" ] || fail "no screenshot $name.bmp"
  [ "$(bmp_size "$file" | tr ' ' x)" = 800x600 ] || fail "$name.bmp is $(bmp_size "$file"), not 800x600"
done
town=$work/bin/town.bmp
sky "$(bmp_at "$town" 512 100)" || fail "town.bmp: no sky at the top: $(bmp_at "$town" 512 100)"
grass "$(bmp_at "$town" 700 700)" || fail "town.bmp: no terrain at the bottom: $(bmp_at "$town" 700 700)"
lit=$(bmp_count "$work/bin/battle.bmp" 0 1024 200 768 'R + G + B > 90')
[ "$lit" -gt 100000 ] || fail "battle.bmp is dark: $lit lit pixels below the menu"
echo "e2e resizeglow: ok"
