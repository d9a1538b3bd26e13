#!/usr/bin/env bash
# Start-up to the first presented frame, the game on the demo data set against a bare GL window.
#
#   bench/startup.sh [BUILD_DIR] [RUNS]
#
# BUILD_DIR (default build/plain) must hold vael, vael-demo, vael-pack and bench/bench_bare_window and
# bench/bench_startup_first_frame. The data set is laid out as scripts/run lays it out, in a temporary folder.
# Without a display both programs run on SDL's offscreen driver (Mesa), as CI runs them. Compare the
# game / bare ratios of runs made under the same LP_NUM_THREADS.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build/plain}" && pwd)
runs=${2:-15}
game=$(mktemp -d)
trap 'rm -rf "$game"' EXIT
mkdir -p "$game/bin" "$game/stage" "$game/data"
cp "$build/vael" "$game/bin/vael"
if [ -d "$root/demo/data" ]; then cp -r "$root/demo/data/." "$game/stage/"; fi
"$build/vael-demo" --loose-to "$game/data" "$game/stage" >/dev/null
"$build/vael-pack" pack "$game/stage" "$game/data.file" >/dev/null
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  export SDL_VIDEODRIVER=${SDL_VIDEODRIVER:-offscreen}
fi
export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
# Both programs run under the same environment. Mesa's software rasterizer draws on as many threads as
# there are processors unless LP_NUM_THREADS says otherwise (CI's tests set 0: all on the calling thread);
# it changes the game's figures, not the bare program's, which draws nothing. A player has the default.
echo "llvmpipe threads (LP_NUM_THREADS): ${LP_NUM_THREADS:-default}"
"$build/bench/bench_startup_first_frame" "$build/bench/bench_bare_window" "$game" "$runs"
