#!/usr/bin/env bash
# What the running game wires up by itself, seen as a player sees it on the demo data set: a click on the
# ground leaves the click marker where it was made (magenta pixels there for a few frames, none before
# and none after it faded), and the console's scene-view word puts the camera back to the view stored
# with the scene (the tape's camera).
set -euo pipefail
source "$(dirname "$0")/lib.sh"
e2e_begin wiring "$1"
e2e_demo_data
e2e_first_mode

# Pixels of the marker's colour (red and blue high, green low) in a design-space rectangle:
# marker_pixels FILE X0 X1 Y0 Y1.
marker_pixels() { bmp_count "$1" "$2" "$3" "$4" "$5" 'R > 120 && B > 120 && G * 2 < R && G * 2 < B'; }

# New game as in the main road; the mouse rests on the ground ahead, the shot before the click, the click,
# shots while the marker plays and after it faded. Then the console: the scene-view word.
cat >"$work/script.txt" <<SCRIPT
frame 260 key press SPACE
frame 722 mouse move 404 310
frame 726 mouse click left
frame 760 mouse move 512 700
frame 790 key press 1
frame 800 mouse move 512 560
frame 806 screenshot before.bmp
frame 810 mouse click left
frame 814 screenshot marker1.bmp
frame 820 screenshot marker2.bmp
frame 900 screenshot after.bmp
frame 960 key press GRAVE
frame 962 text "homeview"
frame 964 key press RETURN
frame 966 key press GRAVE
frame 976 close
SCRIPT
e2e_run "$work/script.txt" "$work/tape.jsonl" || fail "the run did not end with status 0"
tape=$work/tape.jsonl
[ "$(tape_num "$tape" 805 state)" = 1 ] || fail "not in the world by frame 805"
grep -q '"frame":81[1-5],.*"walking":1' "$tape" || fail "the click on the ground started no walk"

box() { marker_pixels "$work/bin/$1" 432 592 480 640; }
[ "$(box before.bmp)" = 0 ] || fail "marker-coloured pixels near the click point before the click: $(box before.bmp)"
for shot in marker1.bmp marker2.bmp; do
  [ "$(box $shot)" -gt 20 ] || fail "no click marker near the click point in $shot: $(box $shot) pixels"
done
[ "$(box after.bmp)" = 0 ] || fail "the click marker is still there after it faded: $(box after.bmp) pixels"

# The scene-view word: the hero walked off the start, the word brings the camera back to the view the
# town's settings store (eye (0, 1.6, 20) looking at (0, 1.6, 15)), and it stays there.
view() { tape_line "$tape" "$1" | sed -n 's/.*"camera":{"eye":\[\([^]]*\)\],"target":\[\([^]]*\)\].*/\1 \2/p'; }
stored="0.0000,1.6000,20.0000 0.0000,1.6000,15.0000"
[ -n "$(view 955)" ] || fail "no camera on the tape"
[ "$(view 955)" != "$stored" ] || fail "the camera already shows the scene's view before the word"
for f in 966 975; do
  [ "$(view $f)" = "$stored" ] || fail "frame $f: the camera is at $(view $f), not the scene's view $stored"
done
echo "e2e wiring: ok"
