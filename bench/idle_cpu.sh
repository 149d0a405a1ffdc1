#!/usr/bin/env bash
# What the main menu costs while nobody uses it: CPU seconds (user + system,
# every thread, from /proc) the program spends in 10 s of the menu,
#   - in a window (Xvfb with openbox, SDL's default renderer), the input silent;
#   - in a window, a 440 Hz tone on the input, so the oscilloscope moves;
#   - headless in real time, the input silent.
# Each as a share of one core. `make bench` runs the Google Benchmarks; this
# one needs a whole process and an X server, so it is a script:
#
#   bench/idle_cpu.sh [BUILD_DIR] [SECONDS]
set -u
build=$(cd "${1:-build}" && pwd)
seconds=${2:-10}
work=$(mktemp -d)
pids=()
cleanup() {
  [ "$BASHPID" = "$$" ] || return 0
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

Xvfb -displayfd 4 -screen 0 1600x1200x24 -nolisten tcp 4>"$work/display" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -1 "$work/display")"
openbox --startup "touch $work/wm-ready" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 300); do [ -e "$work/wm-ready" ] && break; sleep 0.1; done
unset SDL_RENDER_DRIVER SDL_VIDEODRIVER

"$build/tools/make-demo" "$work/demo" >/dev/null
cd "$work/demo"
# Past the start-up sound at once; a quit well after the measurement.
printf '0.5 key Space\n%s quit\n' $((seconds + 10)) >"$work/script.txt"

ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }

measure() {
  local name=$1
  shift
  "$build/echovane" --script="$work/script.txt" --speaker=none "$@" >/dev/null 2>&1 &
  local pid=$!
  sleep 3  # start-up, the menu drawn
  local before after
  before=$(ticks "$pid")
  sleep "$seconds"
  after=$(ticks "$pid")
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  local hz
  hz=$(getconf CLK_TCK)
  awk -v n="$name" -v t=$((after - before)) -v hz="$hz" -v s="$seconds" \
    'BEGIN { printf "%-34s %6.3f CPU s per %d s  = %5.2f %% of a core\n", n, t / hz, s, 100 * t / hz / s }'
}

measure "window, menu, silence" --scale=2 --line-in=silence
measure "window, menu, 440 Hz tone" --scale=2 --line-in=tone:440
measure "headless real time, menu, silence" --headless --real-time --line-in=silence
