#!/usr/bin/env bash
# What the program costs while nobody uses it: CPU seconds (user + system,
# every thread, from /proc/PID/stat) it spends in SECONDS (10 by default) of
#   - the main menu in a window (Xvfb with openbox, SDL's default renderer:
#     Mesa's software OpenGL there), the inputs silent;
#   - the same with a 440 Hz tone on the line input, so the oscilloscope moves;
#   - the start-up sound loop headless in real time;
#   - the main menu headless in real time, the inputs silent;
# each as a share of one core, measured after a few seconds to settle.
# `make bench` runs the Google Benchmarks; these need a whole process and an
# X server, so they are a script. Host options given after the build folder
# are added to every run (`--line-in=tone:440` moves the headless menu's
# trace too).
#
#   bench/idle_cpu.sh [BUILD] [HOST OPTIONS...]
#   EV_IDLE_SECONDS=30 bench/idle_cpu.sh build
set -u
build=$(cd "${1:-build}" && pwd)
shift || true
extra=("$@")
seconds=${EV_IDLE_SECONDS:-10}
settle=4
work=$(mktemp -d /tmp/ev_idle_XXXXXX)
pids=()
cleanup() {
  [ "$BASHPID" = "$$" ] || return 0
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
hz=$(getconf CLK_TCK)

Xvfb -displayfd 4 -screen 0 1600x1200x24 -nolisten tcp 4>"$work/display" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -1 "$work/display")"
# The window opens only once openbox has started, as it would on a desktop.
openbox --startup "touch $work/wm-ready" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 300); do [ -e "$work/wm-ready" ] && break; sleep 0.1; done
unset SDL_RENDER_DRIVER SDL_VIDEODRIVER

"$build/tools/make-demo" "$work/demo" >/dev/null

cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

# measure NAME SCRIPT OPTIONS...: SCRIPT is the script file's text (printf %b).
measure() {
  local name=$1 script=$2
  shift 2
  rm -rf "$work/run" && cp -r "$work/demo" "$work/run"
  printf '%b' "$script" >"$work/script.txt"
  (cd "$work/run" && exec "$build/echovane" --script="$work/script.txt" --speaker=none \
     --line-in=silence --cd=silence --mic=silence "$@" "${extra[@]}" >/dev/null 2>&1) &
  local pid=$!
  sleep "$settle"
  local before after
  before=$(cpu_ticks "$pid")
  sleep "$seconds"
  after=$(cpu_ticks "$pid")
  kill -TERM "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  awk -v t=$((after - before)) -v hz="$hz" -v s="$seconds" -v n="$name" \
    'BEGIN { printf "%-34s %6.3f CPU s per %d s  = %5.2f %% of one core\n", n, t / hz, s, 100 * t / hz / s }'
}

# Past the start-up sound at once, into the menu.
menu='0.5 key Space\n'
measure "window, menu, silence" "$menu" --scale=2
measure "window, menu, 440 Hz tone" "$menu" --scale=2 --line-in=tone:440
measure "headless real time, start-up sound" "" --headless --real-time
measure "headless real time, menu, silence" "$menu" --headless --real-time
