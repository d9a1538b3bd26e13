#!/usr/bin/env bash
# A conversation and a quest on the demo data set: the town's greeting on entry; a click on the elder
# walks the hero to him, a second click opens the dialog window with his line and two choices; choice 1
# starts quest 1; walking into the well's trigger finishes it and pays 25 gold; the journal opens on its
# key. Checked on the game tape (VAEL_TAPE) and on screenshot pixels.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
e2e_begin conversation "$1"
e2e_demo_data
e2e_first_mode

# A world point's place on the 1024 x 768 screen as "X Y", seen from a camera's eye towards its target
# (left-handed view, up along y, a quarter of pi of vertical field, 4:3).
project() {
  awk -v e="$1" -v t="$2" -v p="$3" 'BEGIN {
    split(e, E, " "); split(t, T, " "); split(p, P, " ");
    zx = T[1] - E[1]; zy = T[2] - E[2]; zz = T[3] - E[3]; l = sqrt(zx * zx + zy * zy + zz * zz);
    zx /= l; zy /= l; zz /= l;
    xx = zz; xz = -zx; l = sqrt(xx * xx + xz * xz); xx /= l; xz /= l;
    yx = zy * xz; yy = zz * xx - zx * xz; yz = -zy * xx;
    dx = P[1] - E[1]; dy = P[2] - E[2]; dz = P[3] - E[3];
    vx = dx * xx + dz * xz; vy = dx * yx + dy * yy + dz * yz; vz = dx * zx + dy * zy + dz * zz;
    f = 1 / 0.41421356; printf "%d %d", (vx * f * 0.75 / vz + 1) * 512, (1 - vy * f / vz) * 384 }'
}
# Whether two screen points are within a tolerance of each other.
near() { awk -v a="$1" -v b="$2" -v l="$3" 'BEGIN { split(a, p, " "); split(b, q, " ");
  exit !((p[1]-q[1])^2 + (p[2]-q[2])^2 <= l * l) }'; }

# The first click (48, 439) is the elder's body as seen from the start; the hero walks up to him and faces
# him, and the second click (512, 560) is his body in the middle of the screen. Key 1 takes the first
# choice, a second 1 goes on past his answer. E turns the hero towards the well, W walks him into it.
cat >"$work/script.txt" <<SCRIPT
frame 260 key press SPACE
frame 722 mouse move 404 310
frame 726 mouse click left
frame 760 mouse move 512 700
frame 780 screenshot greeting.bmp
frame 790 key press 1
frame 800 mouse move 48 439
frame 802 mouse click left
frame 1000 mouse move 512 560
frame 1002 mouse click left
frame 1020 screenshot talk.bmp
frame 1030 key press 1
frame 1060 key press 1
frame 1100 key down E
frame 1126 key up E
frame 1130 key down W
frame 1310 key up W
frame 1380 key press J
frame 1400 screenshot journal.bmp
frame 1420 close
SCRIPT
e2e_run "$work/script.txt" "$work/tape.jsonl" ||
  fail "the program did not end with status 0"
tape=$work/tape.jsonl
[ -s "$tape" ] || fail "no tape"
camera() { tape_list "$tape" "$1" "$2"; }
elder() { line "$1" | sed -n 's/.*{"id":10,"at":\[\([^]]*\)\]}.*/\1/p' | tr ',' ' '; }

# The greeting on entry, closed by key 1.
[ "$(windows 780)" = '"DialogMenu.gui"' ] || fail "no greeting in the town: windows $(windows 780)"
[ "$(windows 799)" = "" ] || fail "key 1 did not close the greeting: windows $(windows 799)"
[ -s "$work/bin/greeting.bmp" ] || fail "no screenshot of the greeting"

# The clicks aim at the elder: his body projects onto both click points from the camera of the moment.
[ -n "$(elder 800)" ] || fail "the tape lists no elder (person 10)"
aim=$(project "$(camera 801 eye)" "$(camera 801 target)" "$(elder 801 | awk '{print $1, 1.0, $3}')")
near "$aim" "48 439" 40 || fail "the elder is at $aim on the screen at the first click, not (48, 439)"
aim=$(project "$(camera 1001 eye)" "$(camera 1001 target)" "$(elder 1001 | awk '{print $1, 1.3, $3}')")
near "$aim" "512 560" 60 || fail "the elder is at $aim on the screen at the second click, not (512, 560)"
[ "$(windows 1001)" = "" ] || fail "a window is open before the second click: $(windows 1001)"
[ "$(windows 1010)" = '"DialogMenu.gui"' ] || fail "the click on the elder opened no dialog: $(windows 1010)"
# The pane (330..800, 160..500 on the screen) shows the end of his line and the two choices below it.
talk=$(bmp_bands "$work/bin/talk.bmp" 330 800 160 500)
[ "$talk" -ge 3 ] || fail "the dialog pane shows $talk lines of text, not his line and two choices"
[ "$(quests 1029)" = "[[1,0]]" ] || fail "quest 1 before the choice: $(quests 1029)"

# Choice 1 starts the quest; the answer waits for a key, then the window closes.
[ "$(quests 1040)" = "[[1,1]]" ] || fail "choice 1 did not start quest 1: $(quests 1040)"
[ "$(windows 1050)" = '"DialogMenu.gui"' ] || fail "the elder's answer is not shown: $(windows 1050)"
[ "$(windows 1090)" = "" ] || fail "the dialog did not close after the answer: $(windows 1090)"

# The well: not yet finished on the way, finished with 25 gold inside its circle, and only once.
[ "$(gold 1130)" = 100 ] || fail "gold before the well: $(gold 1130)"
paid=$(grep -n '"gold":125' "$tape" | head -1 | cut -d: -f1 || true)
[ -n "$paid" ] || fail "the well's trigger paid no gold: $(gold 1379)"
hero=$(line $(( paid - 1 )) | sed -n 's/.*"hero":\[\([^]]*\)\].*/\1/p' | tr ',' ' ')
awk -v h="$hero" 'BEGIN { split(h, p, " "); exit !(sqrt((p[1]+6)^2 + (p[3]+6)^2) < 4) }' ||
  fail "the well paid with the hero at $hero, outside its circle"
[ "$(quests $(( paid - 1 )))" = "[[1,255]]" ] || fail "the well did not finish quest 1: $(quests $(( paid - 1 )))"
[ "$(gold 1379)" = 125 ] || fail "the well paid more than once: $(gold 1379)"

# The journal opens on its key.
[ "$(windows 1400)" = '"JournalMenu.gui"' ] || fail "the journal key opened no journal: $(windows 1400)"
[ -s "$work/bin/journal.bmp" ] || fail "no screenshot of the journal"
# Its page records the conversation: the speakers' names, the elder's greeting, the choice, his answer.
page=$(bmp_bands "$work/bin/journal.bmp" 230 780 270 560)
[ "$page" -ge 6 ] || fail "the journal page shows $page lines of text, not the conversation"
echo "e2e conversation: ok"
