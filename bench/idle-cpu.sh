#!/usr/bin/env bash
# CPU use of the program idling in real time: the start-up sound loop and the
# main menu, headless, for 10 s each (after a few seconds to settle), read
# from /proc/PID/stat. Prints CPU seconds per 10 s and the share of one core.
#
#   bench/idle-cpu.sh [BUILD] [EXTRA HOST OPTIONS...]
#   bench/idle-cpu.sh build --line-in=tone:440     # the menu's trace moving
set -eu
build=$(cd "${1:-build}" && pwd)
shift || true
seconds=${EV_IDLE_SECONDS:-10}
work=$(mktemp -d /tmp/ev_idle_XXXXXX)
trap 'rm -rf "$work"' EXIT
hz=$(getconf CLK_TCK)

cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

measure() {
  local name=$1 script=$2
  shift 2
  rm -rf "$work/run" && mkdir -p "$work/run"
  printf '%b' "$script" > "$work/script.txt"
  (cd "$work/run" && exec "$build/echovane" --headless --real-time --line-in=silence --cd=silence \
     --mic=silence --script="$work/script.txt" "$@" >/dev/null 2>&1) &
  local pid=$!
  sleep 5
  local before after
  before=$(cpu_ticks "$pid")
  sleep "$seconds"
  after=$(cpu_ticks "$pid")
  kill -TERM "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  awk -v t=$((after - before)) -v hz="$hz" -v s="$seconds" -v n="$name" \
    'BEGIN { printf "%-18s %6.3f CPU s per %d s  (%.2f %% of one core)\n", n, t / hz, s, 100 * t / hz / s }'
}

measure "start-up sound" "" "$@"
measure "main menu" "1 key Space\n" "$@"
