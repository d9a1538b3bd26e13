#!/usr/bin/env bash
# The in-game options on the demo data set: in the world Escape opens the menu; Save with a typed name
# writes the save and its preview; after a walk, Load puts the hero back where the save was made; the
# options window changes the music volume and the forward key, OK stores both in settings.ini, and the
# next start walks on the new key.
# Checked on the game tape (VAEL_TAPE), the save folder and the settings file.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
e2e_begin options "$1"
e2e_demo_data
e2e_first_mode
E2E_TIMEOUT=400

# The in-game menu's entries (demo layout InGameOptions.gui): Load at y 285, Save 345 (lib.sh's
# e2e_menu_save and e2e_menu_load use both), Options 405.
# The options window sits at (304, 53); its pictures 50 units higher. The music slider's track is
# (379, 203)-(629, 218); x 560 gives 75 %. The page tab is at (344, 613)-(493, 644), OK at (344, 655);
# the key table's row 0 (forward) has its first key at x 474..564, y 321..337. A screenshot of each page
# shows its tab: idle on the general page, under the mouse on the controls page.
{
  echo "frame 260 key press SPACE"
  echo "frame 720 mouse move 404 310"
  echo "frame 722 mouse click left"
  echo "frame 790 key press 1"
  e2e_menu_save 1100 Mysave
  echo "frame 1200 key down UP"
  echo "frame 1260 key up UP"
  e2e_menu_load 1300
  echo "frame 1500 key press ESCAPE"
  echo "frame 1510 mouse move 500 420"
  echo "frame 1512 mouse click left"
  echo "frame 1520 mouse move 500 210"
  echo "frame 1522 mouse down left"
  echo "frame 1524 mouse move 560 210"
  echo "frame 1528 mouse up left"
  echo "frame 1532 screenshot general.bmp"
  echo "frame 1535 mouse move 400 625"
  echo "frame 1537 mouse click left"
  echo "frame 1542 screenshot controls.bmp"
  echo "frame 1545 mouse move 520 329"
  echo "frame 1547 mouse click left"
  echo "frame 1550 key press K"
  echo "frame 1560 mouse move 400 670"
  echo "frame 1562 mouse click left"
  echo "frame 1600 close"
} >"$work/script.txt"
e2e_run "$work/script.txt" "$work/tape.jsonl" ||
  fail "the program did not end with status 0"
tape=$work/tape.jsonl
[ -s "$tape" ] || fail "no tape"

# The windows in order of their changes (the town's greeting first; key 1 closes it).
windows=$(sed -n 's/.*"windows":\[\([^]]*\)\].*/\1/p' "$tape" | grep -v '^$' | uniq | tr '\n' ' ')
expected='"DialogMenu.gui" "InGameOptions.gui" "LoadSaveMenu.gui" "InGameOptions.gui" "LoadSaveMenu.gui" "InGameOptions.gui" "Options.gui" '
[ "$windows" = "$expected" ] || fail "windows: $windows (expected $expected)"

[ -f "$work/saves/Mysave.save" ] || fail "no save Mysave.save: $(ls "$work/saves" 2>&1)"
ls "$work/saves" | grep -qx "MYSAVE.bmp" || fail "no preview beside the save: $(ls "$work/saves")"

# The window gives its page tab no caption: the tab's picture carries the name of the page it opens,
# "Controls" on the general page and "General" on the controls page. The word's light ink stands inside
# the tab's border (no look of the plate is that light) and spans another width on each page.
tab_word() { # SHOT: the count of ink pixels and the first and last column holding them
  [ -f "$work/bin/$1" ] || fail "no screenshot $1"
  bmp_scan "$work/bin/$1" 348 489 617 640 \
    'if (R > 205 && G > 205 && B < 170) { ++n; if (lo == "" || x < lo) lo = x; if (x > hi) hi = x }' \
    'print n + 0, lo + 0, hi + 0'
}
general_tab=($(tab_word general.bmp))
controls_tab=($(tab_word controls.bmp))
[ "${general_tab[0]}" -ge 40 ] || fail "the general page's tab shows no word (${general_tab[*]})"
[ "${controls_tab[0]}" -ge 40 ] || fail "the controls page's tab shows no word (${controls_tab[*]})"
[ "$(( ${general_tab[2]} - ${general_tab[1]} ))" -gt "$(( ${controls_tab[2]} - ${controls_tab[1]} ))" ] ||
  fail "the tabs do not show \"Controls\" and the shorter \"General\" (${general_tab[*]}; ${controls_tab[*]})"

hero() { sed -n "$(( $1 + 1 ))p" "$tape" | sed -n 's/.*"hero":\(\[[^]]*\]\).*/\1/p'; }
saved=$(hero 1190)
walked=$(hero 1290)
loaded=$(hero 1450)
[ -n "$saved" ] || fail "no hero on the tape"
[ "$saved" != "$walked" ] || fail "the hero did not walk ($saved)"
[ "$loaded" = "$saved" ] || fail "the load put the hero at $loaded, not $saved"

ini=$work/config/settings.ini
grep -qx 'MusicVolume=dword:0000004b' "$ini" || fail "music volume: $(grep MusicVolume "$ini")"
grep -qx 'Keyboard MoveUp0=dword:00000025' "$ini" || fail "forward key: $(grep MoveUp "$ini")"

# A second start reads the binding back: K walks the hero forward in a new game.
{
  echo "frame 260 key press SPACE"
  echo "frame 720 mouse move 404 310"
  echo "frame 722 mouse click left"
  echo "frame 790 key press 1"
  echo "frame 1100 key down K"
  echo "frame 1160 key up K"
  echo "frame 1180 close"
} >"$work/again.txt"
e2e_run "$work/again.txt" "$work/again.jsonl" ||
  fail "the second run did not end with status 0"
before=$(sed -n '1091p' "$work/again.jsonl" | sed -n 's/.*"hero":\(\[[^]]*\]\).*/\1/p')
after=$(sed -n '1171p' "$work/again.jsonl" | sed -n 's/.*"hero":\(\[[^]]*\]\).*/\1/p')
[ -n "$before" ] && [ "$before" != "$after" ] || fail "K did not walk the hero after a restart ($before, $after)"
grep -qx 'MusicVolume=dword:0000004b' "$ini" || fail "the restart lost the music volume"
echo "e2e options: ok"
