#!/usr/bin/env bash
# Shaders in the real program on the demo data set: start-up finds vertex and pixel shaders (no notice
# about missing pixel shaders, the log names the versions) and the effects take their shader forms; in
# the start scene the water passes feed the town's pond (it shows the sky, not its own mud texture), a
# person's shadow darkens the grass, and the glow setting changes the frame (the glow composite brightens
# it). Checked on screenshot pixels.
set -euo pipefail

source "$(dirname "$0")/lib.sh"

e2e_begin shaders "$1"
e2e_demo_data

# The sum of a colour's channels, and one channel of it (0 red, 1 green, 2 blue).
lum() { local c=($1); echo $((c[0] + c[1] + c[2])); }
channel() { local c=($1); echo "${c[$2]}"; }

# One run with the glow setting on (1) or off (0), keeping the program's error output and its log:
# New game, the town's welcome closed with its "continue" choice, a screenshot of the start view.
shot_with_glow() {
  local glow=$1
  e2e_first_mode "Glow=dword:0000000$glow"
  cat >"$work/script.txt" <<SCRIPT
frame 260 key press SPACE
frame 722 mouse move 404 310
frame 726 mouse click left
frame 760 mouse move 512 700
frame 790 key press 1
frame 800 screenshot glow$glow.bmp
frame 810 close
SCRIPT
  (cd "$work/bin" && VAEL_INPUT_SCRIPT="$work/script.txt" timeout "${E2E_TIMEOUT:-300}" "$work/bin/vael" G \
    >/dev/null 2>"$work/stderr$glow.txt") || fail "the run with glow $glow did not end with status 0"
  [ -s "$work/bin/glow$glow.bmp" ] || fail "no screenshot with glow $glow"
  cp "$work/gamelog.htm" "$work/log$glow.htm"
}

shot_with_glow 0
shot_with_glow 1

# Start-up: shaders found, no notice (a message box, written to the error output without a display).
for glow in 0 1; do
  log=$work/log$glow.htm
  grep -q -F "Shader versions: vertex 1.1, pixel 1.4" "$log" || fail "the log names no shader versions"
  grep -q -F "No pixel shader found" "$log" && fail "start-up fell back to software vertex processing"
  grep -q -F "[Vael - Ostrevan]" "$work/stderr$glow.txt" && fail "a notice box: $(cat "$work/stderr$glow.txt")"
done
# The effects took their shader forms: the water's and the shadow's vertex and pixel shaders, the glow's
# bloom.
for entry in "LoadVoda: Vertex shader created" "LoadVoda: Pixel Shader Created" "LoadShadow: Vertex shader created" \
  "LoadShadow: Pixel Shader Created" "LoadGuiBloom: Pixel Shader Created"; do
  grep -q -F "$entry" "$work/log0.htm" || fail "log entry missing: $entry"
done

# The water: the pond lies on the grass to the right of the view. Its surface mixes the two water
# pictures, so the sky's reflection makes it far bluer than the grass beside it; without the passes (or
# with the fixed-function form) it would show black targets or its own brown texture.
plain=$work/bin/glow0.bmp
pond=$(bmp_at "$plain" 760 520)
grass=$(bmp_at "$plain" 760 600)
differ "$pond" "$grass" || fail "no pond on the grass: pond $pond, grass $grass"
[ $(($(channel "$pond" 2) - $(channel "$grass" 2))) -gt 40 ] ||
  fail "the pond shows no sky: pond $pond, grass $grass"
[ "$(channel "$pond" 2)" -gt "$(channel "$pond" 0)" ] || fail "the pond shows its mud texture: $pond"

# The shadow: the townsman on the left casts his shadow on the grass to his right (a thin band, laid
# down from the light's side view). The shader form draws it in black at half coverage: somewhere in a
# column through it the grass is about half as bright and still green, not the townsman's colours. The
# band is about a pixel thin and slanted, so a few neighbouring columns are searched.
ground=$(bmp_at "$plain" 90 545)
shadow=""
for x in 80 85 90 95 100; do
  for y in $(seq 500 540); do
    c=$(bmp_at "$plain" "$x" "$y")
    if [ $(($(lum "$c") * 10)) -le $(($(lum "$ground") * 6)) ] && [ "$(channel "$c" 1)" -gt "$(channel "$c" 0)" ] &&
      [ "$(channel "$c" 1)" -gt "$(channel "$c" 2)" ]; then
      shadow=$c
      break 2
    fi
  done
done
[ -n "$shadow" ] || fail "no person shadow on the grass beside the townsman (grass $ground)"

# The glow: the same view with the setting on differs, brighter where the scene is bright (the bloom is
# added) and no darker on the grass.
glowing=$work/bin/glow1.bmp
for point in "512 100" "150 300" "300 650" "760 520"; do
  a=$(bmp_at "$plain" $point) b=$(bmp_at "$glowing" $point)
  [ "$(lum "$b")" -ge "$(lum "$a")" ] || fail "the glow darkened ($point): $a without, $b with"
done
sky0=$(bmp_at "$plain" 512 100) sky1=$(bmp_at "$glowing" 512 100)
differ "$sky0" "$sky1" || fail "the frame with glow equals the one without at the sky: $sky0, $sky1"
[ $(($(lum "$sky1") - $(lum "$sky0"))) -gt 30 ] || fail "the glow did not brighten the sky: $sky0 to $sky1"
# With glow the water passes still feed the pond.
pond1=$(bmp_at "$glowing" 760 520) grass1=$(bmp_at "$glowing" 760 600)
[ $(($(channel "$pond1" 2) - $(channel "$grass1" 2))) -gt 40 ] ||
  fail "with glow the pond shows no sky: pond $pond1, grass $grass1"
echo "e2e shaders: ok"
