#!/usr/bin/env bash
# The real program on the demo data set laid out as scripts/run lays it out: archivable files packed
# into data.file, loose-only files in data/. It starts, runs frames, quits with status 0, and its log
# reports none of the demo's files as missing or damaged.
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin"
"$build/vael-demo" --loose-to "$work/data" "$work/stage"
"$build/vael-pack" pack "$work/stage" "$work/data.file" >/dev/null
printf 'frame 30 close\n' >"$work/script.txt"
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy VAEL_CONFIG_DIR="$work/config"
export VAEL_FIXED_FRAME_TIME=0.02

fail() { echo "e2e: $*" >&2; exit 1; }

[ -f "$work/data/Liberation Serif.ttf" ] || fail "the font is not loose"
cd "$work/bin"
VAEL_INPUT_SCRIPT="$work/script.txt" timeout 180 "$build/vael" G || fail "the program did not exit with status 0"
log="$work/gamelog.htm"
[ -f "$log" ] || fail "no log"
grep -q "Enter Init All" "$log" || fail "start-up did not get to the main initialisation"
for file in all_texts.texts effe.effe game.gop "Liberation Serif" all_persons all_alchemy all_spells all_items \
            all_missiles all_modificators2; do
  if grep -i -F -- "$file" "$log" | grep -q -i -E "unable|can't|cannot|damaged|fail"; then
    fail "the log reports a problem with $file"
  fi
done
echo "e2e demo: ok"
