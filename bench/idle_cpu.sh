#!/usr/bin/env bash
# What the program costs while nobody uses it, in a window and headless, with
# twelve patterns marked: the share of one core (user + system, every thread)
# it spends in each state, as the median of SECONDS (10 by default) one-second
# slices taken after a few seconds to settle, from /proc/PID/task/*/schedstat.
#   - in a window (Xvfb with openbox, SDL's default renderer: Mesa's software
#     OpenGL there): the main menu on silence and with live sound, the compare
#     screen with live sound (diagrams scrolling, and with /g), recording;
#   - headless in real time: the start-up sound loop, the menu, the compare screen.
# Live sound is a 440 Hz tone on the line input unless EV_IDLE_LIVE names
# another source (EV_IDLE_LIVE=device hears the capture device, for instance a
# sound server's). A window state over its target is marked OVER and makes the
# script end with 1. The window's pictures come from each run's exit record:
# drawn (the pictures the program's display changed to) and shown (presented),
# per second of the run; the X server's share is given beside them, as the
# window's pictures cost it too.
# `make bench` runs the Google Benchmarks; these need a whole process and an
# X server, so they are a script. Host options given after the build folder
# are added to every run.
#
#   bench/idle_cpu.sh [BUILD] [HOST OPTIONS...]
#   EV_IDLE_SECONDS=30 bench/idle_cpu.sh build
set -u
build=$(cd "${1:-build}" && pwd)
shift || true
extra=("$@")
seconds=${EV_IDLE_SECONDS:-10}
live=${EV_IDLE_LIVE:-tone:440}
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

Xvfb -displayfd 4 -screen 0 1600x1200x24 -nolisten tcp 4>"$work/display" >/dev/null 2>&1 &
xserver=$!
pids+=($xserver)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -1 "$work/display")"
# The window opens only once openbox has started, as it would on a desktop.
openbox --startup "touch $work/wm-ready" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 300); do [ -e "$work/wm-ready" ] && break; sleep 0.1; done
unset SDL_RENDER_DRIVER SDL_VIDEODRIVER

# The demo's three patterns and nine more, 3 s each of its recording.
"$build/tools/make-demo" "$work/demo" >/dev/null
for n in 4 5 6 7 8 9 10 11 12; do
  (cd "$work/demo" && "$build/echovane-pattern" add "$n" demo-recording.wav --start $((3 * n))) \
    >/dev/null || { echo "cannot write pattern $n" >&2; exit 2; }
done
twelve=/p1,2,3,4,5,6,7,8,9,10,11,12

# The CPU nanoseconds of each thread of process $1 so far, "TID NS" a line.
cpu_sample() {
  local f tid ns rest
  for f in /proc/"$1"/task/*/schedstat; do
    tid=${f%/schedstat}
    read -r ns rest <"$f" 2>/dev/null && echo "${tid##*/} $ns"
  done
}
# The nanoseconds spent between two samples (files), thread by thread: a
# thread that ended meanwhile takes its time with it, one that began counts whole.
cpu_between() { awk 'NR == FNR { was[$1] = $2; next } { d += $2 - was[$1] } END { printf "%d\n", d }' "$1" "$2"; }

# The median of nanosecond counts of one second each, as per cent of a core.
median() {
  printf '%s\n' "$@" | sort -n |
    awk '{ v[NR] = $1 } END { m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2;
                              printf "%.2f", m / 1e7 }'
}

over=0
# measure NAME TARGET SCRIPT OPTIONS...: TARGET the most per cent of a core
# (- for none), SCRIPT the script file's text (printf %b).
measure() {
  local name=$1 target=$2 script=$3
  shift 3
  rm -rf "$work/run" && cp -r "$work/demo" "$work/run"
  printf '%b' "$script" >"$work/script.txt"
  rm -f "$work/events.jsonl"
  (cd "$work/run" && exec "$build/echovane" --script="$work/script.txt" --speaker=none \
     --line-in=silence --cd=silence --mic=silence --events="$work/events.jsonl" \
     "$@" "${extra[@]}" >/dev/null 2>&1) &
  local pid=$! started=$SECONDS
  sleep "$settle"
  local slices=() xslices=()
  cpu_sample "$pid" >"$work/was"
  cpu_sample "$xserver" >"$work/xwas"
  for _ in $(seq "$seconds"); do
    sleep 1
    cpu_sample "$pid" >"$work/now"
    cpu_sample "$xserver" >"$work/xnow"
    slices+=("$(cpu_between "$work/was" "$work/now")")
    xslices+=("$(cpu_between "$work/xwas" "$work/xnow")")
    mv "$work/now" "$work/was"
    mv "$work/xnow" "$work/xwas"
  done
  kill -TERM "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  local ran=$((SECONDS - started)) frames=""
  local record
  record=$(tail -n 1 "$work/events.jsonl" 2>/dev/null)
  if [[ $record == *'"frames_shown"'* ]]; then
    local drawn shown
    drawn=$(sed -n 's/.*"frames_drawn":\([0-9]*\).*/\1/p' <<<"$record")
    shown=$(sed -n 's/.*"frames_shown":\([0-9]*\).*/\1/p' <<<"$record")
    frames=$(awk -v d="$drawn" -v s="$shown" -v t="$ran" \
      'BEGIN { printf "  pictures %5.1f drawn, %5.1f shown a second", d / t, s / t }')
  fi
  local share xshare=""
  share=$(median "${slices[@]}")
  [[ $name == window* ]] && xshare="  X server $(median "${xslices[@]}") %"
  frames+=$xshare
  local verdict=""
  if [ "$target" != - ]; then
    if awk -v s="$share" -v t="$target" 'BEGIN { exit !(s <= t) }'; then
      verdict="(target <= $target %)"
    else
      verdict="OVER its target of $target %"
      over=1
    fi
  fi
  printf '%-40s %6s %% of one core %-26s%s\n' "$name" "$share" "$verdict" "$frames"
}

# Past the start-up sound at once, into the menu.
menu='0.5 key Space\n'
# From the menu's cursor (PLAY, slot 1) to RECORD, slot 1; then Enter and Yes
# to its question every 4 s, so that one recording follows another.
record='0.5 key Space\n1.0 key Left\n1.2 key Left\n'
for t in $(seq 2 4 58); do record+="$t key Enter\n$t.4 key Enter\n"; done

echo "$(lscpu | sed -n 's/^Model name: *//p'), $seconds s a state, live sound: $live"
measure "window, menu, silence" 1.5 "$menu" --scale=2
measure "window, menu, live sound" 5 "$menu" --scale=2 --line-in="$live"
measure "window, compare, live sound" 6 "" --scale=2 --line-in="$live" $twelve /i
measure "window, recording, silence" 4 "$record" --scale=2
measure "window, compare /g, live sound" 3 "" --scale=2 --line-in="$live" $twelve /i /g
measure "headless real time, start-up sound" - "" --headless --real-time
measure "headless real time, menu, silence" - "$menu" --headless --real-time
measure "headless real time, menu, live sound" - "$menu" --headless --real-time --line-in="$live"
measure "headless real time, compare, live sound" - "" --headless --real-time --line-in="$live" $twelve /i
exit "$over"
