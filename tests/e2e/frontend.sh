#!/usr/bin/env bash
# The front end as a player meets it, on the demo data set: the start picture, the two logos (a key
# shortens the first), the main menu answering the mouse, the credits and back, and Exit asking before
# it quits. Checked on the game tape (VAEL_TAPE) and on screenshot pixels at the layout's places; the
# main menu under a real X display (Xvfb, when installed) shows the same picture as offscreen.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
e2e_begin frontend "$1"
e2e_demo_data
# The first display mode of the list, so that both drivers draw at the same size.
e2e_first_mode

size() { bmp_size "$1"; }
rowat() { bmp_row "$@"; }
at() { bmp_at "$@"; }
# The number of distinct colours on an 8 x 6 grid over the picture.
colours() {
  local f=$1 y
  for y in 60 180 300 420 540 660; do rowat "$f" $y 64 192 320 448 576 704 832 960; done | sort -u | wc -l
}
# A point inside each menu entry's plate, left of its caption, and the menu's background beside it.
entries="NewGame:404:310 Continue:404:380 Credits:404:450 Options:404:520 Exit:404:610"
point() { local e; for e in $entries; do [ "${e%%:*}" = "$1" ] && { echo "${e#*:}" | tr ':' ' '; return; }; done; }
# The screen is 1024 x 768 (the first display mode), so design units are pixels.
mouse() { echo "mouse move $(point "$1")"; }

run() { e2e_run "$2" "$3" "$1"; } # run DRIVER SCRIPT TAPE

cat >"$work/script.txt" <<SCRIPT
frame 5 screenshot start.bmp
frame 250 screenshot logo1.bmp
frame 260 key press SPACE
frame 530 screenshot logo2.bmp
frame 720 screenshot menu.bmp
frame 722 $(mouse NewGame)
frame 726 screenshot hover.bmp
frame 728 $(mouse Credits)
frame 730 mouse click left
frame 760 screenshot credits.bmp
frame 770 mouse click left
frame 800 $(mouse Exit)
frame 802 mouse click left
frame 810 screenshot box.bmp
frame 815 key press N
frame 830 $(mouse Exit)
frame 832 mouse click left
frame 840 key press Y
frame 1000 close
SCRIPT
run offscreen "$work/script.txt" "$work/tape.jsonl" || fail "the program did not end with status 0"
tape=$work/tape.jsonl
[ -s "$tape" ] || fail "no tape"

# The tape: one line per frame, frames counting up from 0.
lines=$(wc -l <"$tape")
last=$(tail -n 1 "$tape" | sed -n 's/.*"frame":\([0-9]*\).*/\1/p')
[ "$last" -eq $((lines - 1)) ] || fail "tape frames are not consecutive"
grep -q '"scene":"","hero":null[,}]' "$tape" || fail "tape lines lack scene or hero"
# State and window changes, in order: "frame state windows".
changes=$(sed -n 's/.*"frame":\([0-9]*\),"time":[0-9.]*,"state":\([0-9]*\),"windows":\[\([^]]*\)\].*/\1 \2 \3/p' "$tape" |
  awk '{k=$2" "$3} k!=prev {print; prev=k}')
sequence=$(echo "$changes" | awk '{print $2 ($3 != "" ? "+" $3 : "")}' | tr '\n' ' ')
expected='12 2 9 2 2+"MessageBox.gui" 2 2+"MessageBox.gui" 2 '
[ "$sequence" = "$expected" ] || fail "states and windows: $sequence (expected $expected)"
menu_at=$(echo "$changes" | awk '$2 == 2 {print $1; exit}')
# Without input the logos last 15 s (750 frames); the key during the first logo's hold shortens only that one.
[ "$menu_at" -gt 600 ] && [ "$menu_at" -lt 700 ] || fail "the main menu came at frame $menu_at"
[ "$last" -lt 1000 ] || fail "Yes did not quit"

# The pictures (the mouse positions above take design units for pixels).
[ "$(size "$work/bin/menu.bmp")" = "1024 768" ] || fail "the screenshot is $(size "$work/bin/menu.bmp"), not the mode's 1024 x 768"
for shot in start logo1 logo2 menu hover credits box; do
  [ -s "$work/bin/$shot.bmp" ] || fail "no screenshot $shot"
  [ "$(colours "$work/bin/$shot.bmp")" -gt 3 ] || fail "$shot is (nearly) one colour"
done
differ "$(at "$work/bin/start.bmp" 512 384)" "$(at "$work/bin/logo1.bmp" 512 384)" || fail "the first logo looks like the start picture"
differ "$(at "$work/bin/logo1.bmp" 512 384)" "$(at "$work/bin/logo2.bmp" 512 384)" || fail "the two logos look alike"
menu=$work/bin/menu.bmp
for e in $entries; do
  read -r x y < <(point "${e%%:*}")
  differ "$(at "$menu" "$x" "$y")" "$(at "$menu" $((x - 60)) "$y")" || fail "entry ${e%%:*} does not stand out of the menu"
done
read -r x y < <(point NewGame)
differ "$(at "$menu" "$x" "$y")" "$(at "$work/bin/hover.bmp" "$x" "$y")" || fail "hovering New game changes nothing"
read -r x y < <(point Credits)
differ "$(at "$menu" "$x" "$y")" "$(at "$work/bin/credits.bmp" "$x" "$y")" || fail "the credits look like the menu"
differ "$(at "$menu" 512 384)" "$(at "$work/bin/box.bmp" 512 384)" || fail "the message box is not shown"

# A real X display shows the same menu at the same size.
if command -v xvfb-run >/dev/null; then
  mkdir -p "$work/bin/x" && cp "$work/bin/menu.bmp" "$work/offscreen-menu.bmp"
  printf 'frame 260 key press SPACE\nframe 720 screenshot menu.bmp\nframe 725 close\n' >"$work/x.txt"
  # The desktop bus library that SDL loads under X keeps a buffer to the end; the leak checker of a
  # sanitizer build is told to let that one pass.
  printf 'leak:libdbus-1.so\n' >"$work/lsan.supp"
  # -noreset: a start with the launcher window connects to the display twice (it lists the display modes,
  # then the launcher and the game's window start the video system afresh); a server that resets when its
  # last client leaves can drop or hang the second connection.
  (cd "$work/bin" && SDL_VIDEODRIVER=x11 VAEL_INPUT_SCRIPT="$work/x.txt" LSAN_OPTIONS="suppressions=$work/lsan.supp" \
    timeout 300 xvfb-run -a -s "-screen 0 1024x768x24 -noreset" "$work/bin/vael" G >"$work/x.log" 2>&1) ||
    fail "the program did not end with status 0 under Xvfb; its output: $(tail -n 30 "$work/x.log")"
  x11=$work/bin/menu.bmp
  [ "$(size "$x11")" = "1024 768" ] || fail "the X screenshot is $(size "$x11")"
  for y in 100 310 380 450 610 700; do for x in 100 404 512 900; do
    differ "$(at "$x11" $x $y)" "$(at "$work/offscreen-menu.bmp" $x $y)" && fail "the menus differ at ($x, $y)"
  done; done
else
  echo "e2e frontend: xvfb-run not installed, the X display comparison is skipped"
fi
echo "e2e frontend: ok"
