#!/usr/bin/env bash
# The real program on the demo data set laid out as scripts/run lays it out: archivable files packed
# into data.file, loose-only files in data/. It starts, runs frames, quits with status 0, and its log
# reports none of the demo's files as missing or damaged.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
e2e_begin demo "$1"
e2e_demo_data --source "${2:?usage: demo.sh BUILD_DIR SOURCE_DIR}"
printf 'frame 30 close\n' >"$work/script.txt"

[ -f "$work/data/Liberation Serif.ttf" ] || fail "the font is not loose"
# The program runs from its own folder, as scripts/run lays it out.
cd "$work/bin"
VAEL_INPUT_SCRIPT="$work/script.txt" timeout 180 ./vael G || fail "the program did not exit with status 0"
log="$work/gamelog.htm"
[ -f "$log" ] || fail "no log"
grep -q "Enter Init All" "$log" || fail "start-up did not get to the main initialisation"
for file in all_texts.texts effe.effe game.gop "Liberation Serif" all_persons all_alchemy all_spells all_items \
            all_missiles all_modificators2; do
  if grep -i -F -- "$file" "$log" | grep -q -i -E "unable|can't|cannot|damaged|fail"; then
    fail "the log reports a problem with $file"
  fi
done
# The OpenGL device runs shaders: no notice, the versions in the log, and the effects' shader forms made.
grep -q "No pixel shader found" "$log" && fail "the device reported no pixel shaders"
grep -q "Shader versions: vertex 1.1, pixel 1.4" "$log" || fail "the log does not name the shader versions"
grep -q "LoadGui: Pixel Shader Created" "$log" || fail "the interface effect did not take its shader form"
echo "e2e demo: ok"
