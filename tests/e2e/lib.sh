# Shared pieces of the end-to-end scripts, sourced by each of them (not a test of its own):
#   source "$(dirname "$0")/lib.sh"
#   e2e_begin NAME BUILD_DIR     # work folder, the program copied into work/bin, the environment
#   e2e_demo_data [ARGS...]      # the demo data set packed beside the program (ARGS go to vael-demo)
#   e2e_cached KEY MAKER [ARGS...]  # files written once per test run (see below)
#   e2e_first_mode [LINE...]     # settings.ini picks the first display mode: 1024 x 768, design units
#                                # are pixels; LINEs ("Glow=dword:00000001") are further settings
#   e2e_run SCRIPT TAPE [DRIVER] # the program on scripted input; status 0 or not
#   e2e_menu_save FROM NAME, e2e_menu_load FROM [ROWS]  # input lines that save or load through the
#                                # in-game menu's windows (see below)
# then checks on screenshots (bmp_at, bmp_row, bmp_bands, differ) and on the tape (tape_line, tape_list,
# tape_num, tape_repeatable, or the readers of frame N of the tape named by $tape: line, state, scene, windows, gold,
# quests, battle, field, page, drag, tooltip, info, party, first), and fail MESSAGE.

# The work folder: bin/ (the program's own folder, where screenshots land), config/, data/ and
# data.file beside it, removed at exit (kept, and named, when E2E_KEEP is set). Sets `build` and `work`.
e2e_begin() {
    E2E_NAME=$1
    build=$2
    work=$(mktemp -d)
    if [ -n "${E2E_KEEP:-}" ]; then
        echo "e2e $E2E_NAME: working in $work" >&2
    else
        trap 'rm -rf "$work"' EXIT
    fi
    mkdir -p "$work/bin" "$work/config"
    cp "$build/vael" "$work/bin/vael"
    export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy VAEL_CONFIG_DIR="$work/config"
    export VAEL_FIXED_FRAME_TIME=0.02 LP_NUM_THREADS=0 VAEL_NO_LAUNCHER=1
    # A fixed seed: battles, loot and the arena side come out the same in every run.
    export VAEL_SEED=${VAEL_SEED:-1}
    # Under AddressSanitizer the run-time must not track dynamic-TLS blocks itself: its guess at where a
    # block starts can make the leak checker crash at exit (see scripts/test). Added also when the
    # script is started by ctest alone, without scripts/test's defaults.
    case ":${ASAN_OPTIONS:-}:" in
        *:intercept_tls_get_addr=*) ;;
        *) export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}intercept_tls_get_addr=0" ;;
    esac
}

fail() {
    echo "e2e $E2E_NAME: $*" >&2
    exit 1
}

# Writing the demo data set takes many seconds under the sanitizers. Under CTest (VAEL_DEMO_CACHE names
# a folder that the test run empties when it starts) the first script that asks for a form of it writes
# it there and the others copy it: e2e_cached KEY MAKER [ARGS...] calls MAKER FOLDER [ARGS...] to write
# into FOLDER, the cache's or, without a cache, the work folder, and leaves its files in the work folder.
e2e_cached() {
    local key=$1 maker=$2
    shift 2
    if [ -z "${VAEL_DEMO_CACHE:-}" ]; then
        "$maker" "$work" "$@"
        return
    fi
    mkdir -p "$VAEL_DEMO_CACHE"
    local dir
    dir=$VAEL_DEMO_CACHE/e2e+$key$(printf '+%s' "$@" | tr -c 'A-Za-z0-9+=.-' '_')
    (
        flock 9
        if [ ! -f "$dir.done" ]; then
            rm -rf "$dir" && mkdir -p "$dir" && "$maker" "$dir" "$@" && touch "$dir.done"
        fi
    ) 9>"$dir.lock" || return 1
    cp -r "$dir/." "$work/"
}

e2e_write_demo_data() { # FOLDER [ARGS...]
    local to=$1
    shift
    "$build/vael-demo" "$@" --loose-to "$to/data" "$to/stage" >/dev/null &&
        "$build/vael-pack" pack "$to/stage" "$to/data.file" >/dev/null
}
e2e_demo_data() {
    e2e_cached pack e2e_write_demo_data "$@" || fail "vael-demo or vael-pack failed"
    # The intro film plays at a new game's first world frame, on the steady clock; only the scripts that
    # look at it keep it (E2E_FILM=1), so the others reach the world at the frame they expect.
    [ -n "${E2E_FILM:-}" ] || rm -f "$work/data/Movies/Intro.mpg"
}

e2e_first_mode() { # [SETTING=VALUE...]: more lines of the same settings key
    {
        printf '[Software\\Malvek Studios\\Vael]\nVideoResolution=dword:00000000\n'
        [ $# -eq 0 ] || printf '%s\n' "$@"
    } >"$work/config/settings.ini"
}

# Runs the program from its folder on a scripted input file, writing the tape. Its output is kept in the
# work folder; when the run fails, the status and the last lines of its error output and of its log are
# printed, so that a failure seen only in CI's output can be understood. E2E_TIMEOUT (seconds, 300 by
# default) bounds the run.
e2e_runs=0
e2e_run() {
    e2e_runs=$((e2e_runs + 1))
    local err="$work/run$e2e_runs.err" rc=0 started=$SECONDS
    (cd "$work/bin" && SDL_VIDEODRIVER=${3:-$SDL_VIDEODRIVER} VAEL_INPUT_SCRIPT="$1" VAEL_TAPE="$2" \
        timeout "${E2E_TIMEOUT:-300}" "$work/bin/vael" G >"$err" 2>&1) || rc=$?
    if [ $rc -ne 0 ]; then
        local why="status $rc"
        [ $rc -eq 124 ] && why="no end within ${E2E_TIMEOUT:-300} s (timed out)"
        echo "e2e $E2E_NAME: run $e2e_runs ($(basename "$1")) ended with $why after $((SECONDS - started)) s" >&2
        echo "--- its last output lines:" >&2
        tail -n 25 "$err" >&2
        if [ -f "$work/gamelog.htm" ]; then
            echo "--- the last lines of its log:" >&2
            sed -e 's/<[^>]*>//g' -e '/^[[:space:]]*$/d' "$work/gamelog.htm" | tail -n 25 >&2
        fi
        echo "---" >&2
    fi
    return $rc
}

# ---- saving and loading as a player does ------------------------------------------------------------

# Input lines (printed, "frame N ..." from frame FROM on, to be put into an input script in frame order)
# that save or load through the in-game menu in the world. Escape opens the menu; its entries (demo
# layout InGameOptions.gui) are Load at y 285 and Save at y 345, clicked at x 500.
#   e2e_menu_save FROM NAME: Save opens the save window on its new-save row, whose name box Backspace
#     clears (12 presses, more than the row's "New save" holds); NAME is typed as it is and Return asks
#     for the save. The window closes and the world frame writes the save a few frames later: the lines
#     end at FROM + 50, the file is there by FROM + 90.
#   e2e_menu_load FROM [ROWS]: Load opens the load window on the newest save; ROWS presses of the down
#     key (0 when not given) select an older one, and Return loads it at FROM + 25 + 2 x ROWS.
e2e_menu_save() {
    local from=$1 name=$2 i
    # The script's text takes \" and \\ for a quote and a backslash.
    name=${name//\\/\\\\}
    name=${name//\"/\\\"}
    echo "frame $from key press ESCAPE"
    echo "frame $((from + 10)) mouse move 500 360"
    echo "frame $((from + 12)) mouse click left"
    for i in $(seq 0 11); do echo "frame $((from + 20 + 2 * i)) key press BACK"; done
    echo "frame $((from + 46)) text \"$name\""
    echo "frame $((from + 50)) key press RETURN"
}
e2e_menu_load() {
    local from=$1 rows=${2:-0} i
    echo "frame $from key press ESCAPE"
    echo "frame $((from + 10)) mouse move 500 300"
    echo "frame $((from + 12)) mouse click left"
    for ((i = 0; i < rows; ++i)); do echo "frame $((from + 20 + 2 * i)) key press DOWN"; done
    echo "frame $((from + 25 + 2 * rows)) key press RETURN"
}

# ---- screenshots (BMP files) in the 1024 x 768 design space ---------------------------------------

# A BMP file's header: sets OFF, W, H (negative for top-down rows) and BPP. Cached per file name.
declare -A e2e_bmp_headers
bmp_header() {
    [ -n "${e2e_bmp_headers[$1]:-}" ] || e2e_bmp_headers[$1]=$(od -An -t u1 -v -N 30 "$1" | tr -s ' \n' ' ')
    local b=(${e2e_bmp_headers[$1]})
    OFF=$((b[10] | b[11] << 8 | b[12] << 16 | b[13] << 24))
    W=$((b[18] | b[19] << 8 | b[20] << 16 | b[21] << 24))
    H=$((b[22] | b[23] << 8 | b[24] << 16 | b[25] << 24))
    [ "$H" -lt 2147483648 ] || H=$((H - 4294967296))
    BPP=$((b[28] | b[29] << 8))
}
bmp_size() {
    bmp_header "$1"
    echo "$W ${H#-}"
}
# The pixel at a design-space point as "R G B": bmp_at FILE X Y.
bmp_at() {
    local f=$1 x=$2 y=$3
    bmp_header "$f"
    local rows=${H#-} stride=$(((W * BPP / 8 + 3) / 4 * 4))
    local py=$((y * rows / 768)) px=$((x * W / 1024))
    local row=$py
    [ "$H" -lt 0 ] || row=$((rows - 1 - py))
    od -An -t u1 -v -j $((OFF + row * stride + px * BPP / 8)) -N 3 "$f" | awk '{print $3, $2, $1}'
}
# "R G B" lines for points of one design-space row: bmp_row FILE Y X...
bmp_row() {
    local f=$1 y=$2 cols="" x
    shift 2
    bmp_header "$f"
    local h=${H#-} stride=$(((W * BPP / 8 + 3) / 4 * 4))
    local py=$((y * h / 768))
    local row=$py
    [ "$H" -lt 0 ] || row=$((h - 1 - py))
    for x in "$@"; do cols="$cols $((x * W / 1024 * BPP / 8))"; done
    od -An -t u1 -v -j $((OFF + row * stride)) -N "$stride" "$f" | tr -s ' \n' '\n' | sed '/^$/d' |
        awk -v cols="$cols" 'BEGIN { n = split(cols, c, " ") } { v[NR - 1] = $1 }
      END { for (i = 1; i <= n; i++) print v[c[i] + 2], v[c[i] + 1], v[c[i]] }'
}
# Two colours differ by more than a little in some channel.
differ() {
    local a=($1) b=($2) i
    for i in 0 1 2; do
        local d=$((${a[$i]} - ${b[$i]}))
        [ ${d#-} -gt 12 ] && return 0
    done
    return 1
}
# Runs an awk statement on every pixel of a design-space rectangle (R, G, B, its design-space row y;
# x0 .. y1 as given), then an END statement: bmp_scan FILE X0 X1 Y0 Y1 PIXEL END.
bmp_scan() {
    local f=$1
    bmp_header "$f"
    local stride=$(((W * BPP / 8 + 3) / 4 * 4))
    od -An -t u1 -v -j "$OFF" -w"$stride" "$f" | awk -v w="$W" -v h="$H" -v bp=$((BPP / 8)) \
        -v x0="$2" -v x1="$3" -v y0="$4" -v y1="$5" "
    { rows = h < 0 ? -h : h; row = NR - 1; y = h < 0 ? row : rows - 1 - row; y = int(y * 768 / rows)
      if (y < y0 || y > y1) next
      for (x = int(x0 * w / 1024); x <= int(x1 * w / 1024); ++x) {
        i = x * bp + 1; B = \$i; G = \$(i + 1); R = \$(i + 2); $6 } }
    END { $7 }"
}
# The pixels of a design-space rectangle that match an awk condition on R, G, B:
# bmp_count FILE X0 X1 Y0 Y1 COND.
bmp_count() { bmp_scan "$1" "$2" "$3" "$4" "$5" "if ($6) ++n" "print n + 0"; }
# Light yellow text pixels, as the game's text colours draw them.
E2E_TEXT_PIXEL='R > 150 && G > 140 && B < 170'
# The number of text lines (bands of rows holding text pixels, split by gaps of 6 rows) in a
# design-space rectangle: bmp_bands FILE X0 X1 Y0 Y1.
bmp_bands() {
    bmp_scan "$1" "$2" "$3" "$4" "$5" "if ($E2E_TEXT_PIXEL) lit[y] = 1" \
        "n = 0; last = -100; for (y = y0; y <= y1; ++y) if (lit[y]) { if (y - last > 6) ++n; last = y }; print n"
}

# ---- the game tape (VAEL_TAPE: one JSON line per frame, frame N on line N + 1) --------------------

tape_line() { sed -n "$(($2 + 1))p" "$1"; }
# The tape without the fields that follow the sound thread and the steady clock (time, and music, sounds
# and film, which end every line): what two runs with the same seed must agree on.
tape_repeatable() { sed -E 's/"time":[0-9.]+,//; s/,"music":.*$//' "$1"; }
# An array field of frame N as space-separated values: tape_list TAPE N NAME ("hero", "eye", ...).
tape_list() { tape_line "$1" "$2" | sed -n "s/.*\"$3\":\\[\\([^]]*\\)\\].*/\\1/p" | tr ',' ' '; }
# A number field of frame N: tape_num TAPE N NAME ("state", "gold", ...).
tape_num() { tape_line "$1" "$2" | sed -n "s/.*\"$3\":\\([0-9.-]*\\).*/\\1/p"; }

# Readers of frame N of the tape the variable `tape` names (set it after the run): the whole line, the
# game state, the scene, the open windows (their layout names, quoted, comma-separated), the gold, the
# quest list, the battle's state.
line() { tape_line "$tape" "$1"; }
state() { tape_num "$tape" "$1" state; }
scene() { line "$1" | sed -n 's/.*"scene":"\([^"]*\)".*/\1/p'; }
windows() { line "$1" | sed -n 's/.*"windows":\[\([^]]*\)\].*/\1/p'; }
gold() { tape_num "$tape" "$1" gold; }
quests() { line "$1" | sed -n 's/.*"quests":\(\[[^"]*\]\),"gold".*/\1/p'; }
battle() { line "$1" | sed -n 's/.*"battle":{"state":\([0-9]*\).*/\1/p'; }
# The inventory's fields: an array field (pack, equip, bag, essences): field N NAME; the page; the item
# on the mouse; the tooltip (quoted); the information window ({"at":[x,y],...}); the hero's attributes
# and free points.
field() { line "$1" | sed -n "s/.*\"$2\":\\(\\[[^\"]*\\]\\),\".*/\\1/p"; }
page() { line "$1" | sed -n 's/.*"inventory":{"page":"\([a-z]*\)".*/\1/p'; }
drag() { line "$1" | sed -n 's/.*"drag":\([0-9a-z]*\).*/\1/p'; }
tooltip() { line "$1" | sed -n 's/.*"tooltip":\("\([^"\\]\|\\.\)*"\)[,}].*/\1/p'; }
info() { line "$1" | sed -n 's/.*"info":\({"at".*}\)},"tooltip".*/\1/p'; }
party() { line "$1" | sed -n 's/.*"party":\[{"id":0,\("attr":\[[^]]*\],"free":[0-9]*\)}.*/\1/p'; }
# The first frame from FROM to TO whose tape line matches a pattern (empty when none): first PATTERN
# FROM TO.
first() {
    { sed -n "$(($2 + 1)),$(($3 + 1))p" "$tape" | grep -n -m1 -- "$1" || true; } | cut -d: -f1 |
        awk -v f="$2" '{print $1 - 1 + f}'
}
# A text holds a piece: has TEXT PIECE.
has() { case "$1" in *"$2"*) return 0 ;; esac; return 1; }
