#!/usr/bin/env bash
# Saves and loads that fail, as the player sees them on the demo data set. In the world, with a save
# folder the game cannot write into, a new save and the overwrite of an old one each show "The game could
# not be saved." in the middle of the screen, and the old save stays as it was. On the main menu,
# Continue on a damaged save opens the message box with "This save game cannot be loaded." and, once it
# is answered, leaves the load window on its list. Checked on the game tape (its "message" and "windows"),
# on screenshot pixels and on the save folder.
set -euo pipefail
# A folder without write permission stops everyone but root, whose override of file permissions is
# taken away for this script (and the program it starts): root then meets the permission bits as an
# ordinary owner does.
if [ "$(id -u)" = 0 ] && [ -z "${E2E_SAVEFAIL_DROPPED:-}" ] && command -v setpriv >/dev/null; then
  E2E_SAVEFAIL_DROPPED=1 exec setpriv --bounding-set=-dac_override,-dac_read_search -- bash "$0" "$@"
fi
source "$(dirname "$0")/lib.sh"
e2e_begin savefail "$1"
e2e_demo_data
e2e_first_mode

saves=$work/saves
mkdir -p "$saves"
printf 'an old save game of another version, or a damaged one' >"$saves/Old.save"
cp "$saves/Old.save" "$work/Old.copy"
chmod a-w "$saves"
if touch "$saves/probe" 2>/dev/null; then
  rm -f "$saves/probe"
  chmod u+w "$saves"
  fail "the save folder stays writable after chmod for this user; the test cannot run here"
fi

message() { line "$1" | sed -n 's/.*"message":"\([^"]*\)".*/\1/p'; }
# Frames from FROM to TO whose centre message is TEXT.
frames_showing() { sed -n "$(($2 + 1)),$(($3 + 1))p" "$tape" | grep -c "\"message\":\"$1\"" || true; }
# Text pixels (the game's light yellow) in the middle band, where the centre message is drawn.
centre_text() { bmp_count "$work/bin/$1" 300 724 366 402 "$E2E_TEXT_PIXEL"; }
failed='The game could not be saved.'

# ---- in the world: a new save and an overwrite, both into the folder that cannot be written ----------
# New game as in the other scripts; key 1 closes the town's greeting. Escape opens the in-game menu,
# whose Save entry (demo InGameOptions.gui) lies at y 345. The save window's name box starts on the
# new-save row: Backspace clears it, a name and Return ask for the save, which the world frame writes a
# few frames after the window closed. The second time the down key selects the old save's row, Return
# asks whether to overwrite it and Y answers yes.
{
  echo "frame 260 key press SPACE"
  echo "frame 720 mouse move 404 310"
  echo "frame 722 mouse click left"
  echo "frame 790 key press 1"
  echo "frame 1090 screenshot plain.bmp"
  echo "frame 1100 key press ESCAPE"
  echo "frame 1110 mouse move 500 360"
  echo "frame 1112 mouse click left"
  for i in 0 1 2 3 4 5 6 7; do echo "frame $((1120 + 2 * i)) key press BACK"; done
  echo 'frame 1140 text "Mysave"'
  echo "frame 1145 key press RETURN"
  echo "frame 1275 screenshot newfailed.bmp"
  echo "frame 1420 key press ESCAPE"
  echo "frame 1430 mouse move 500 360"
  echo "frame 1432 mouse click left"
  echo "frame 1440 key press DOWN"
  echo "frame 1450 key press RETURN"
  echo "frame 1460 key press Y"
  echo "frame 1590 screenshot overfailed.bmp"
  echo "frame 1750 close"
} >"$work/world.txt"
tape=$work/world.jsonl
rc=0
e2e_run "$work/world.txt" "$tape" || rc=$?
chmod u+w "$saves" # before anything fails: the work folder is removed at exit
[ $rc -eq 0 ] || fail "the world run did not end with status 0"
[ -s "$tape" ] || fail "no tape of the world run"

[ "$(state 1100)" = 1 ] || fail "not in the world at frame 1100: state $(state 1100)"
[ "$(message 1090)" = "" ] || fail "a message shows before the save: $(message 1090)"
[ "$(windows 1143)" = '"LoadSaveMenu.gui"' ] || fail "the save window is not open: $(windows 1143)"
# The new save: the window closes, and the failure shows for its whole fade in, hold and fade out.
[ "$(frames_showing "$failed" 1146 1410)" -ge 200 ] ||
  fail "the failed new save shows \"$failed\" on $(frames_showing "$failed" 1146 1410) frames: $(message 1270)"
[ "$(windows 1270)" = "" ] || fail "a window is open after the save: $(windows 1270)"
# The overwrite: the question is asked, Y closes it and the window, and the failure shows again.
[ "$(windows 1455)" = '"LoadSaveMenu.gui","MessageBox.gui"' ] ||
  fail "no overwrite question for the old save: $(windows 1455)"
[ "$(frames_showing "$failed" 1462 1740)" -ge 200 ] ||
  fail "the failed overwrite shows \"$failed\" on $(frames_showing "$failed" 1462 1740) frames: $(message 1590)"
! grep -q '"message":"Game saved"' "$tape" || fail "a failed save was announced as saved"
# Nothing was written: the old save is as it was, and no new file or left-over stands beside it.
cmp -s "$saves/Old.save" "$work/Old.copy" || fail "the old save was changed"
[ "$(ls -A "$saves")" = "Old.save" ] || fail "the save folder holds more than the old save: $(ls -A "$saves")"

# The message on screen: text in the middle band that the same view lacked before the save.
for shot in plain newfailed overfailed; do [ -s "$work/bin/$shot.bmp" ] || fail "no screenshot $shot.bmp"; done
before=$(centre_text plain.bmp)
for shot in newfailed overfailed; do
  shown=$(centre_text $shot.bmp)
  [ "$shown" -gt $((before + 150)) ] || fail "$shot.bmp shows no message: $shown text pixels (before: $before)"
done

# ---- on the main menu: Continue on a damaged save ---------------------------------------------------
# Continue is the menu's second entry; its load window selects the newest save, the damaged one, and
# Return loads it. The message box is answered with O (OK).
cat >"$work/menu.txt" <<SCRIPT
frame 260 key press SPACE
frame 720 mouse move 404 380
frame 722 mouse click left
frame 760 key press RETURN
frame 780 screenshot box.bmp
frame 800 key press O
frame 820 screenshot list.bmp
frame 850 close
SCRIPT
tape=$work/menu.jsonl
e2e_run "$work/menu.txt" "$tape" || fail "the main-menu run did not end with status 0"
[ -s "$tape" ] || fail "no tape of the main-menu run"
[ "$(windows 750)" = '"LoadSaveMenu.gui"' ] || fail "Continue opened no load window: $(windows 750)"
[ "$(windows 770)" = '"LoadSaveMenu.gui","MessageBox.gui"' ] ||
  fail "the damaged save opened no message box: $(windows 770)"
[ "$(windows 815)" = '"LoadSaveMenu.gui"' ] || fail "after OK the load window is not left alone: $(windows 815)"
for f in 770 815 845; do
  [ "$(state $f)" = 2 ] || fail "the damaged save left the main menu: state $(state $f) at frame $f"
done
[ "$(first '"message":"[^"]' 0 850)" = "" ] || fail "a centre message on the main menu: $(first '"message":"[^"]' 0 850)"
cmp -s "$saves/Old.save" "$work/Old.copy" || fail "loading changed the damaged save"

# The box's message (at its corner + (40, 40); the box stands centred) in the box screenshot, gone after
# OK; the save's row (the list's top, at the window's corner + (64, 230)) in both.
for shot in box list; do [ -s "$work/bin/$shot.bmp" ] || fail "no screenshot $shot.bmp"; done
boxed=$(bmp_count "$work/bin/box.bmp" 388 636 302 360 "$E2E_TEXT_PIXEL")
after=$(bmp_count "$work/bin/list.bmp" 388 636 302 360 "$E2E_TEXT_PIXEL")
[ "$boxed" -gt $((after + 100)) ] || fail "the message box shows no text: $boxed text pixels, $after after OK"
row=$(bmp_count "$work/bin/list.bmp" 370 700 226 280 "$E2E_TEXT_PIXEL")
[ "$row" -gt 50 ] || fail "the load window's list is empty after OK: $row text pixels on its first row"
echo "e2e savefail: ok"
