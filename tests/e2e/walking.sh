#!/usr/bin/env bash
# Walking by the movement keys on the demo data set: in the town's flat middle W walks the hero, Shift
# with W runs him, A and D strafe him sideways. All the while he stands on the ground (y 0 there) and the
# camera's eye stands 1.6 above him; the run's steps are 1.35 / 0.8 times the walk's and a strafe keeps
# his heading. Checked on the game tape.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
e2e_begin walking "$1"
e2e_demo_data
e2e_first_mode

# New game as in the main road (the greeting closed by its key 1). The hero starts at (0, 0, 20) facing
# -z, straight along a line of terrain cells' edges (x 0), where the ground must still be found.
cat >"$work/walk.txt" <<SCRIPT
frame 260 key press SPACE
frame 722 mouse move 404 310
frame 726 mouse click left
frame 760 mouse move 512 700
frame 790 key press 1
frame 810 key down W
frame 840 key up W
frame 850 key down LSHIFT
frame 852 key down W
frame 890 key up W
frame 892 key up LSHIFT
frame 900 key down A
frame 920 key up A
frame 930 key down D
frame 950 key up D
frame 960 close
SCRIPT
e2e_run "$work/walk.txt" "$work/walk.jsonl" || fail "the run did not end with status 0"
tape=$work/walk.jsonl
[ -s "$tape" ] || fail "no tape"
[ "$(state 805)" = 1 ] && [ "$(scene 805)" = "ludia05 town" ] || fail "not in the town's world by frame 805"

hero() { tape_list "$tape" "$1" hero; }
# The ground distance between the hero's places at two frames; the x and z he moved.
flat() { awk -v a="$(hero "$1")" -v b="$(hero "$2")" 'BEGIN { split(a, p, " "); split(b, q, " ");
  printf "%.4f", sqrt((p[1]-q[1])^2 + (p[3]-q[3])^2) }'; }
moved() { awk -v a="$(hero "$1")" -v b="$(hero "$2")" 'BEGIN { split(a, p, " "); split(b, q, " ");
  printf "%.4f %.4f", q[1]-p[1], q[3]-p[3] }'; }

# Every frame from before the first key to after the last: the hero on the ground, the eye above him.
for f in $(seq 805 955); do
  h=$(hero "$f") e=$(tape_list "$tape" "$f" eye)
  awk -v h="$h" -v e="$e" 'BEGIN { split(h, p, " "); split(e, q, " ");
    exit !(p[2] > -0.001 && p[2] < 0.001 && q[2] - p[2] > 1.599 && q[2] - p[2] < 1.601 &&
           (q[1]-p[1])^2 + (q[3]-p[3])^2 < 1e-6) }' ||
    fail "frame $f: the hero stands at ($h), the eye at ($e); expected the hero on the ground (y 0) and the eye 1.6 above him"
done

# Walking and running: both go ahead (-z); twenty frames of running go 1.35 / 0.8 as far as twenty of
# walking.
walk=$(flat 815 835) run=$(flat 865 885)
read -r wx wz <<<"$(moved 815 835)"
awk -v x="$wx" -v z="$wz" 'BEGIN { exit !(z < -1 && x * x < 1e-4) }' || fail "W moved the hero by ($wx, $wz)"
awk -v w="$walk" -v r="$run" 'BEGIN { exit !(w > 0 && r / w > 1.68 && r / w < 1.695) }' ||
  fail "twenty frames of walking went $walk, of running $run (expected the ratio 1.6875)"

# Strafing: sideways (x) only, A and D opposite ways, the heading kept.
read -r ax az <<<"$(moved 905 915)"
read -r dx dz <<<"$(moved 935 945)"
awk -v ax="$ax" -v az="$az" -v dx="$dx" -v dz="$dz" \
  'BEGIN { exit !(ax * ax > 0.25 && az * az < 1e-4 && dx * dx > 0.25 && dz * dz < 1e-4 && ax * dx < 0) }' ||
  fail "A moved the hero by ($ax, $az), D by ($dx, $dz)"
for f in 905 915 935 945; do
  [ "$(tape_num "$tape" "$f" heading)" = "$(tape_num "$tape" 895 heading)" ] ||
    fail "strafing turned the hero (heading $(tape_num "$tape" "$f" heading) at frame $f)"
done
echo "e2e walking: ok"
