#!/usr/bin/env bash
# The inventory on the demo data set: after a new game the inventory key opens the window on the hero;
# the game tape lists its layout and in a screenshot the main-hand slot, which holds his sword, is filled
# (it differs from an empty slot). The key again closes the window.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
e2e_begin inventory "$1"
mkdir -p "$work/saves"
e2e_demo_data
e2e_first_mode

at() { bmp_at "$@"; }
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
