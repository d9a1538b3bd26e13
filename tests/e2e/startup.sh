#!/usr/bin/env bash
# The real program on the least data archive start-up needs (the font definitions, an effect list
# with one effect file and the game tables, taken from the demo data set), driven by a scripted input file: it starts, runs frames,
# takes a screenshot, quits on a close request with status 0, and refuses to start without the archive.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
e2e_begin startup "$1"
mkdir -p "$work/stage/gui" "$work/stage/Effect_Shaders"
printf 'Font Normal=20,0\r\nFont Damage=30,0\r\nFont Header=24,0\r\nFont ExtraSmall=12,0\r\nFont Credits=28,0\r\n' \
  >"$work/stage/gui/game.gop"
printf 'LoadGui=gui.eff\r\n' >"$work/stage/Effect_Shaders/effe.effe"
printf 'TextureStages=MODULATE\r\nTexture0=@base\r\n[-VS-]\r\n[-PS-]\r\n[-END-]\r\n' \
  >"$work/stage/Effect_Shaders/gui.eff"
loose_demo() { "$build/vael-demo" --loose "$1/demo" >/dev/null; }
e2e_cached loose loose_demo || fail "vael-demo failed"
for table in all_persons.persons all_alchemy.alchemy all_spells.spells all_items.items all_items.names; do
  cp "$work/demo/data/$table" "$work/stage/"
done
"$build/vael-pack" pack "$work/stage" "$work/data.file" >/dev/null
printf 'frame 5 screenshot shot.bmp\nframe 20 close\n' >"$work/script.txt"
# The program runs from its own folder, as scripts/run lays it out; started from elsewhere it still finds
# its data beside that folder and writes its log there.
mkdir -p "$work/elsewhere"
cd "$work/elsewhere"
VAEL_INPUT_SCRIPT="$work/script.txt" timeout 120 "$work/bin/vael" G || fail "the program did not exit with status 0 when started from another folder"
[ -f "$work/gamelog.htm" ] || fail "no log beside the program's folder when started from another folder"
[ -s "$work/bin/shot.bmp" ] || fail "the screenshot did not go to the program's folder"
rm -f "$work/gamelog.htm" "$work/bin/shot.bmp"
cd "$work/bin"
VAEL_INPUT_SCRIPT="$work/script.txt" timeout 120 ./vael G || fail "the program did not exit with status 0"
log="$work/gamelog.htm"
[ -f "$log" ] || fail "no log"
last=0
for entry in "logfile created" "Main Data File Structure Initialized Successfuly" "Direct3DCreate9 successfully created" \
             "Available texture memory:" "Enter Init All" "Screen grabbed: shot.bmp" \
             "Direct3DCreate9 successfully uncreated" "</html>"; do
  line=$(grep -n -F -- "$entry" "$log" | head -n 1 | cut -d: -f1)
  [ -n "$line" ] || fail "log entry missing: $entry"
  [ "$line" -ge "$last" ] || fail "log entry out of order: $entry"
  last=$line
done
[ -s shot.bmp ] || fail "no screenshot"
[ "$(head -c 2 shot.bmp)" = "BM" ] || fail "the screenshot is not a BMP file"
[ -f "$work/config/settings.ini" ] || fail "the settings were not stored"

# Without a game table start-up ends with a failure status and the log names the missing file.
rm "$work/stage/all_items.names"
"$build/vael-pack" pack "$work/stage" "$work/data.file" >/dev/null
set +e
VAEL_INPUT_SCRIPT="$work/script.txt" timeout 60 ./vael G 2>/dev/null
status=$?
set -e
[ "$status" -ne 0 ] || fail "a missing game table did not fail the start"
grep -q -F "all_items.names" "$log" || fail "the log does not name the missing table"

# Without the data archive the program ends at once with a clear message and a failure status.
rm "$work/data.file"
set +e
VAEL_INPUT_SCRIPT="$work/script.txt" timeout 60 ./vael G 2>"$work/err.txt"
status=$?
set -e
[ "$status" -ne 0 ] || fail "a missing archive did not fail the start"
grep -q "data archive" "$work/err.txt" || fail "no message about the missing archive"
echo "e2e startup: ok"
