#!/usr/bin/env bash
# The world map on the demo data set: in the town, the HUD's map button opens the map (game state 10)
# full screen: the painted map in the window, the wooden frame round it; Escape leaves it and the party
# stands where it stood. Checked on the game tape (VAEL_TAPE) and on screenshot pixels.
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin" "$work/config" "$work/saves"
"$build/vael-demo" --loose-to "$work/data" "$work/stage" >/dev/null
"$build/vael-pack" pack "$work/stage" "$work/data.file" >/dev/null
cp "$build/vael" "$work/bin/vael"
export SDL_AUDIODRIVER=dummy SDL_VIDEODRIVER=offscreen VAEL_CONFIG_DIR="$work/config" VAEL_FIXED_FRAME_TIME=0.02
export LP_NUM_THREADS=0
# The first display mode of the list: 1024 x 768, so design units are pixels.
printf '[Software\\Malvek Studios\\Vael]\nVideoResolution=dword:00000000\n' >"$work/config/settings.ini"

fail() { echo "e2e worldmap: $*" >&2; exit 1; }

# A BMP file's pixel at a point of the 1024 x 768 design space as "R G B".
at() {
  local f=$1 x=$2 y=$3
  local b=($(od -An -t u1 -v -N 30 "$f" | tr -s ' \n' ' '))
  local off=$(( b[10] | b[11] << 8 | b[12] << 16 | b[13] << 24 ))
  local w=$(( b[18] | b[19] << 8 | b[20] << 16 | b[21] << 24 ))
  local h=$(( b[22] | b[23] << 8 | b[24] << 16 | b[25] << 24 ))
  local bpp=$(( b[28] | b[29] << 8 ))
  [ "$h" -lt 2147483648 ] || h=$(( h - 4294967296 ))
  local rows=${h#-} stride=$(( (w * bpp / 8 + 3) / 4 * 4 ))
  local py=$(( y * rows / 768 )) px=$(( x * w / 1024 ))
  local row=$py
  [ "$h" -lt 0 ] || row=$(( rows - 1 - py ))
  od -An -t u1 -v -j $(( off + row * stride + px * bpp / 8 )) -N 3 "$f" | awk '{print $3, $2, $1}'
}
# The demo map's parchment: light, red above blue by a margin. The frame's wood: dark, red above blue.
parchment() { local c=($1); [ "${c[0]}" -gt 150 ] && [ "${c[0]}" -gt $(( ${c[2]} + 30 )) ]; }
wood() { local c=($1); [ "${c[0]}" -lt 110 ] && [ "${c[0]}" -gt "${c[2]}" ] && [ "${c[0]}" -gt 20 ]; }
state() { sed -n "$(( $1 + 1 ))p" "$2" | sed -n 's/.*"state":\([0-9]*\).*/\1/p'; }
hero() { sed -n "$(( $1 + 1 ))p" "$2" | sed -n 's/.*"hero":\[\([^]]*\)\].*/\1/p'; }

# New game as in the main road; in the town the mouse goes to the HUD's map button (970, 560) and
# clicks it; the map is photographed, then Escape returns to the town.
cat >"$work/map.txt" <<SCRIPT
frame 260 key press SPACE
frame 722 mouse move 404 310
frame 726 mouse click left
frame 760 mouse move 512 700
frame 790 key press 1
frame 810 mouse move 988 578
frame 814 mouse click left
frame 850 mouse move 600 300
frame 860 screenshot map.bmp
frame 870 key press ESCAPE
frame 900 screenshot back.bmp
frame 920 close
SCRIPT
(cd "$work/bin" && VAEL_INPUT_SCRIPT="$work/map.txt" VAEL_TAPE="$work/map.jsonl" timeout 300 "$work/bin/vael" G \
  >/dev/null 2>&1) || fail "the run did not end with status 0"
tape=$work/map.jsonl
[ -s "$tape" ] || fail "no tape"
[ "$(state 805 "$tape")" = 1 ] || fail "not in the world by frame 805"
[ "$(state 855 "$tape")" = 10 ] || fail "the map button did not open the map (state $(state 855 "$tape") at frame 855)"
[ "$(state 895 "$tape")" = 1 ] || fail "Escape did not return to the world (state $(state 895 "$tape"))"
[ "$(hero 805 "$tape")" = "$(hero 895 "$tape")" ] || fail "looking at the map moved the party"
grep -q '"state":4' <(sed -n '816,$p' "$tape") && fail "leaving the map entered a scene again"

shot=$work/bin/map.bmp
[ -s "$shot" ] || fail "no screenshot of the map"
for p in "100 100" "400 600" "200 500"; do
  parchment "$(at "$shot" $p)" || fail "no map picture at ($p): $(at "$shot" $p)"
done
for p in "900 400" "6 300" "400 730"; do
  wood "$(at "$shot" $p)" || fail "no frame at ($p): $(at "$shot" $p)"
done
parchment "$(at "$work/bin/back.bmp" 100 100)" && fail "the map still shows after Escape"
echo "e2e worldmap: ok"
