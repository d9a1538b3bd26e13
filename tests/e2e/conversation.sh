#!/usr/bin/env bash
# A conversation and a quest on the demo data set: the town's greeting on entry; a click on the elder
# walks the hero to him, a second click opens the dialog window with his line and two choices; choice 1
# starts quest 1; walking into the well's trigger finishes it and pays 25 gold; the journal opens on its
# key. The console's "Resolution" changes the size twice during the talk, while the choices wait and while
# his answer waits for a key: the conversation goes on at each new size. Checked on the game tape
# (VAEL_TAPE) and on screenshot pixels.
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
# him, and the second click (512, 560) is his body in the middle of the screen. With the choices shown
# the picture shrinks to 800 x 600; there key 1 takes the first choice. With his answer shown it grows
# back to 1024 x 768, and a second 1 goes on past the answer. E turns the hero towards the well, W walks
# him into it.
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
frame 1022 key press GRAVE
frame 1024 text "Resolution 800 600"
frame 1026 key press RETURN
frame 1028 key press GRAVE
frame 1036 screenshot talksmall.bmp
frame 1040 key press 1
frame 1052 key press GRAVE
frame 1054 text "Resolution 1024 768"
frame 1056 key press RETURN
frame 1058 key press GRAVE
frame 1066 screenshot answer.bmp
frame 1070 key press 1
frame 1110 key down E
frame 1136 key up E
frame 1140 key down W
frame 1320 key up W
frame 1390 key press J
frame 1410 screenshot journal.bmp
frame 1430 close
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

# The size changes while the choices wait: the window stays with his line and both choices, laid out
# again in the smaller fonts, so their last row stands where it stood in the larger picture (design
# units; the old layout would push it a quarter lower).
lowest() {
  bmp_scan "$1" 330 805 160 500 "if ($E2E_TEXT_PIXEL && y > low) low = y" 'print low + 0'
}
[ "$(windows 1030)" = '"DialogMenu.gui"' ] || fail "the resize closed the dialog: windows $(windows 1030)"
[ "$(bmp_size "$work/bin/talksmall.bmp" | tr ' ' x)" = 800x600 ] || fail "talksmall.bmp is not 800 x 600"
talk=$(bmp_bands "$work/bin/talksmall.bmp" 330 800 160 500)
[ "$talk" -ge 3 ] || fail "after the resize the pane shows $talk lines of text, not his line and two choices"
was=$(lowest "$work/bin/talk.bmp") now=$(lowest "$work/bin/talksmall.bmp")
[ $((now - was)) -le 12 ] && [ $((was - now)) -le 12 ] ||
  fail "the choices end at row $now at 800 x 600 and at row $was at 1024 x 768"
[ "$(quests 1039)" = "[[1,0]]" ] || fail "quest 1 before the choice: $(quests 1039)"

# Choice 1 starts the quest; the answer waits for a key through the second change, with its "continue"
# at the pane's bottom (design row 423) at the new size; the key then closes the window.
[ "$(quests 1050)" = "[[1,1]]" ] || fail "choice 1 did not start quest 1: $(quests 1050)"
[ "$(windows 1062)" = '"DialogMenu.gui"' ] || fail "the elder's answer is not shown: $(windows 1062)"
[ "$(bmp_size "$work/bin/answer.bmp" | tr ' ' x)" = 1024x768 ] || fail "answer.bmp is not 1024 x 768"
answer=$(bmp_bands "$work/bin/answer.bmp" 330 800 160 500)
[ "$answer" -ge 3 ] || fail "the pane shows $answer lines of text, not his answer and its continue"
low=$(lowest "$work/bin/answer.bmp")
[ "$low" -ge 395 ] && [ "$low" -le 423 ] || fail "the continue answer ends at row $low, not at the pane's bottom"
[ "$(windows 1100)" = "" ] || fail "the dialog did not close after the answer: $(windows 1100)"

# The well: not yet finished on the way, finished with 25 gold inside its circle, and only once.
[ "$(gold 1140)" = 100 ] || fail "gold before the well: $(gold 1140)"
paid=$(grep -n '"gold":125' "$tape" | head -1 | cut -d: -f1 || true)
[ -n "$paid" ] || fail "the well's trigger paid no gold: $(gold 1389)"
hero=$(line $(( paid - 1 )) | sed -n 's/.*"hero":\[\([^]]*\)\].*/\1/p' | tr ',' ' ')
awk -v h="$hero" 'BEGIN { split(h, p, " "); exit !(sqrt((p[1]+6)^2 + (p[3]+6)^2) < 4) }' ||
  fail "the well paid with the hero at $hero, outside its circle"
[ "$(quests $(( paid - 1 )))" = "[[1,255]]" ] || fail "the well did not finish quest 1: $(quests $(( paid - 1 )))"
[ "$(gold 1389)" = 125 ] || fail "the well paid more than once: $(gold 1389)"

# The journal opens on its key.
[ "$(windows 1410)" = '"JournalMenu.gui"' ] || fail "the journal key opened no journal: $(windows 1410)"
[ -s "$work/bin/journal.bmp" ] || fail "no screenshot of the journal"
# Its page records the conversation: the speakers' names, the elder's greeting, the choice, his answer.
page=$(bmp_bands "$work/bin/journal.bmp" 230 780 270 560)
[ "$page" -ge 6 ] || fail "the journal page shows $page lines of text, not the conversation"
echo "e2e conversation: ok"
