#!/usr/bin/env bash
# What a player hears on the demo data set, in one run, read from the game tape's "music", "sounds" and
# "film" fields and from screenshots: the title track plays on the main menu; New game shows the intro
# film, whose pictures change while its sound track plays, and a key skips both; the town then plays one
# of its own tracks; walking plays footsteps; the elder's quest lights the HUD's indicator with "Hint". A
# second run lets the film play to its end: its time stops at its length.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
e2e_begin sound "$1"
E2E_FILM=1 e2e_demo_data
e2e_first_mode
[ -s "$work/data/Movies/Intro.mpg" ] || fail "the demo data has no intro film"

# The logos are cut short by a key, New game is the main menu's first entry. The film starts with the
# first world frame (730) and a key at 755 skips it, well before its six seconds end even on a slow
# build; the same key closes the town's description. A click walks the hero to the elder, a click on
# him talks, and his first choice gives the quest.
cat >"$work/script.txt" <<SCRIPT
frame 260 key press SPACE
frame 722 mouse move 404 310
frame 726 mouse click left
frame 735 screenshot film1.bmp
frame 754 screenshot film2.bmp
frame 755 key press SPACE
frame 800 mouse move 48 439
frame 802 mouse click left
frame 1000 mouse move 512 560
frame 1002 mouse click left
frame 1030 key press 1
frame 1060 close
SCRIPT
tape=$work/tape.jsonl
e2e_run "$work/script.txt" "$tape" || fail "the run did not end with status 0"
[ -s "$tape" ] || fail "no tape"

# Fields of one frame: the music track, the sounds started, the film's time and sound position.
music() { tape_line "$tape" "$1" | sed -n 's/.*"music":"\([^"]*\)".*/\1/p'; }
sounds() { tape_line "$tape" "$1" | sed -n 's/.*"sounds":\[\([^]]*\)\].*/\1/p'; }
film() { tape_line "$tape" "$1" | sed -n 's/.*"film":{"at":\([0-9.]*\),"sound":\([0-9.]*\)}.*/\1 \2/p'; }
frames_with() { # FIRST LAST PATTERN: how many tape lines of frames FIRST..LAST match
  sed -n "$(($1 + 1)),$(($2 + 1))p" "$tape" | grep -c "$3" || true
}
later() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(b > a + 0.02) }'; }

# The main menu (state 2) plays the title track.
[ "$(frames_with 662 720 '"state":2,.*"music":"VAEL_Title.ogg"')" -gt 0 ] ||
  fail "the main menu plays no title track: $(music 700)"

# The film: open in the world's first frames, its time and the sound handed to the output both move on.
f1=$(film 733) f2=$(film 754)
[ -n "$f1" ] && [ -n "$f2" ] || fail "no film on the tape at frames 733 and 754: '$f1' '$f2'"
read -r at1 sound1 <<<"$f1"
read -r at2 sound2 <<<"$f2"
later "$at1" "$at2" || fail "the film's time stands still: $at1 then $at2"
later "$sound1" "$sound2" || fail "the film's sound does not play: $sound1 then $sound2 seconds"
[ "$(music 745)" = "" ] || fail "music plays over the film: $(music 745)"
# Its pictures change between the two screenshots (somewhere along two rows of the screen).
for shot in film1 film2; do [ -s "$work/bin/$shot.bmp" ] || fail "no screenshot $shot.bmp"; done
xs=$(seq 4 8 1020)
changed=0
for y in 200 450; do
  mapfile -t a < <(bmp_row "$work/bin/film1.bmp" "$y" $xs)
  mapfile -t b < <(bmp_row "$work/bin/film2.bmp" "$y" $xs)
  for i in "${!a[@]}"; do differ "${a[$i]}" "${b[$i]}" && changed=$((changed + 1)); done
done
[ "$changed" -gt 0 ] || fail "the film's pictures do not change between frames 735 and 754"
bright=$(bmp_at "$work/bin/film1.bmp" 512 200)
[ "$bright" != "0 0 0" ] || fail "the film's picture is black"
# The key skips the film and its sound together: the player is closed.
grep -q '"frame":757,.*"film":null' "$tape" || fail "the key at frame 755 did not stop the film: $(film 757)"

# The town fades in one of its own tracks once the film is gone.
town=$(sed -n '758,1060p' "$tape" | grep -m 1 -o '"music":"town_[a-z]*\.ogg"' || true)
[ -n "$town" ] || fail "the town plays none of its tracks after the film: $(music 900)"
grep -q '"scene":"ludia05 town"' "$tape" || fail "not in the town"

# Walking to the elder plays the scene's footsteps; his quest lights the new-quest indicator with "Hint".
[ "$(frames_with 800 1000 '"sounds":\[[^]]*"Step_Grass"')" -ge 3 ] || fail "walking played no footsteps"
[ "$(frames_with 1025 1045 '"sounds":\[[^]]*"Hint"')" -ge 1 ] ||
  fail "the new quest played no \"Hint\": $(sounds 1031)"
grep -q '"frame":1031,.*"quests":\[\[1,1\]\]' "$tape" || fail "the elder gave no quest"

# ---- the film played to its end: it stays open on its last picture, its time stopped at its length ----
# The film runs on the steady clock, so the number of frames it takes differs from run to run: this run
# has no close in its script; it is ended (as Ctrl+C would) once the world has run a second past the film.
cat >"$work/whole.txt" <<SCRIPT
frame 260 key press SPACE
frame 722 mouse move 404 310
frame 726 mouse click left
SCRIPT
tape=$work/whole.jsonl
limit=${E2E_TIMEOUT:-300}
# The time limit passes the end request on to the program.
(cd "$work/bin" && VAEL_INPUT_SCRIPT="$work/whole.txt" VAEL_TAPE="$tape" \
  exec timeout --kill-after=30 "$limit" "$work/bin/vael" G) >"$work/whole.err" 2>&1 &
pid=$!
# The tape's time stands still while the film plays: world time after the film's first line means the
# world runs again.
film_start=
ran_on=0
deadline=$((SECONDS + limit))
while kill -0 $pid 2>/dev/null && [ $SECONDS -lt $deadline ]; do
  sleep 1
  [ -n "$film_start" ] ||
    film_start=$(grep -m1 '"film":{' "$tape" 2>/dev/null | sed -n 's/.*"time":\([0-9.]*\).*/\1/p' || true)
  [ -n "$film_start" ] || continue
  ran_on=$(grep '"film":{' "$tape" | sed -n 's/.*"time":\([0-9.]*\).*/\1/p' |
    awk -v t="$film_start" '$1 > t + 1.0 { n++ } END { print n + 0 }')
  [ "$ran_on" -lt 5 ] || break
done
kill -TERM $pid 2>/dev/null || true
rc=0
wait $pid || rc=$?
[ -n "$film_start" ] || fail "the film did not play in the run without a key"
[ "$ran_on" -ge 5 ] || fail "the world did not run on after the film within $limit s"
[ $rc -eq 0 ] || { tail -n 20 "$work/whole.err" >&2; fail "the film run ended with status $rc"; }
# Every time the film showed is within its six seconds; at the end it stands at six.
ats=$(sed -n 's/.*"film":{"at":\([0-9.]*\),.*/\1/p' "$tape")
last=$(tail -n 1 <<<"$ats")
most=$(sort -g <<<"$ats" | tail -n 1)
awk -v m="$most" 'BEGIN { exit !(m <= 6.05) }' || fail "the film's time ran on past its six seconds to $most"
awk -v l="$last" 'BEGIN { exit !(l >= 5.9) }' || fail "the ended film's time stands at $last, not at its end"
[ "$(tail -n 30 <<<"$ats" | sort -u | wc -l)" = 1 ] ||
  fail "the ended film's time still moves: $(tail -n 30 <<<"$ats" | sort -u | tr '\n' ' ')"
echo "e2e sound: ok"
