#!/usr/bin/env bash
# The inventory on the demo data set: after a new game the inventory key opens the window on the hero;
# the game tape lists its layout and in a screenshot the main-hand slot, which holds his sword, is filled
# (it differs from an empty slot). The key again closes the window.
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
printf '[Software\\Malvek Studios\\Vael]\nVideoResolution=dword:00000000\n' >"$work/config/settings.ini"

fail() { echo "e2e inventory: $*" >&2; exit 1; }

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
differ() {
  local a=($1) b=($2) i
  for i in 0 1 2; do
    local d=$(( ${a[$i]} - ${b[$i]} ))
    [ ${d#-} -gt 12 ] && return 0
  done
  return 1
}
windows() { sed -n "$(( $1 + 1 ))p" "$2" | sed -n 's/.*"windows":\(\[[^]]*\]\).*/\1/p'; }

cat >"$work/one.txt" <<SCRIPT
frame 260 key press SPACE
frame 722 mouse move 404 310
frame 726 mouse click left
frame 760 mouse move 512 700
frame 790 key press 1
frame 800 mouse move 1000 20
frame 802 key press I
frame 830 screenshot inventory.bmp
frame 840 key press I
frame 860 close
SCRIPT
(cd "$work/bin" && VAEL_INPUT_SCRIPT="$work/one.txt" VAEL_TAPE="$work/one.jsonl" timeout 300 "$work/bin/vael" G \
  >/dev/null 2>&1) || fail "the run did not end with status 0"
tape=$work/one.jsonl
[ -s "$tape" ] || fail "no tape"
windows 829 "$tape" | grep -q '"Inventory.gui"' || fail "the inventory key opened no inventory: $(windows 829 "$tape")"
windows 799 "$tape" | grep -q '"Inventory.gui"' && fail "the inventory shows before its key"
windows 850 "$tape" | grep -q '"Inventory.gui"' && fail "the key again did not close the inventory"

shot=$work/bin/inventory.bmp
[ -s "$shot" ] || fail "no screenshot"
# The window stands at (112, 0): the main-hand slot spans (148, 342) - (218, 447), the empty ring slot
# beside the armour (174, 291) - (210, 326).
sword=$(at "$shot" 183 395) empty=$(at "$shot" 192 308)
differ "$sword" "$empty" || fail "the main-hand slot (the sword's) looks like an empty slot: $sword / $empty"
echo "e2e inventory: ok"
