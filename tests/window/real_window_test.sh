#!/usr/bin/env bash
# The program in a real X window, as a person meets it: Xvfb with a window
# manager, SDL's default renderer (software OpenGL there), keys typed with
# xdotool and the window's picture read back. A comparison started from the
# menu shows its screen, Esc brings the menu back, EXIT leaves with status 0
# and the listing has its "Finish at" record; the window maximised, Alt+Enter
# twice brings it back maximised. Then a comparison nobody touches, on a
# 440 Hz tone: its CPU and pictures are reported (the exit record's
# frames_drawn and frames_shown, which must agree: nothing skipped). The
# limits of the CPU belong to bench/idle_cpu.sh.
#
#   real_window_test.sh ECHOVANE MAKE_DEMO
set -u
echovane=$1
make_demo=$2
work=$(mktemp -d)
pids=()
cleanup() {
  [ "$BASHPID" = "$$" ] || return 0  # not in a command substitution's subshell
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  [ -f "$work/err.txt" ] && sed 's/^/  stderr: /' "$work/err.txt" >&2
  exit 1
}

# A display of its own: Xvfb picks a free number and tells it.
Xvfb -displayfd 4 -screen 0 1600x1200x24 -nolisten tcp 4>"$work/display" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "Xvfb did not start"
export DISPLAY=":$(head -1 "$work/display")"
# The window manager in charge before the window opens: openbox runs its
# start-up command once it manages the screen.
openbox --startup "touch $work/wm-ready" >"$work/openbox.txt" 2>&1 &
pids+=($!)
for _ in $(seq 300); do [ -e "$work/wm-ready" ] && break; sleep 0.1; done
[ -e "$work/wm-ready" ] || fail "the window manager did not start: $(head -c 500 "$work/openbox.txt")"
unset SDL_RENDER_DRIVER SDL_VIDEODRIVER

"$make_demo" "$work/demo" >/dev/null || fail "no demo patterns"
cd "$work/demo"
"$echovane" --scale=2 >"$work/out.txt" 2>"$work/err.txt" &
program=$!
pids+=($program)

# The window as it is now (SDL may replace the first one it makes).
window() { xdotool search --onlyvisible --name '^Echovane$' 2>/dev/null | tail -1; }
timeout 60 xdotool search --sync --onlyvisible --name '^Echovane$' >/dev/null ||
  fail "no window; the windows there: $(xwininfo -root -tree 2>&1 | grep -c 0x) $(xwininfo -root -tree 2>&1 | grep -i echovane)"

# How many pixels of row y (of the 640x480 picture) show colour #RRGGBB. The
# picture lies in the window at a whole scale where it fits, centred.
row_pixels() {
  local w h s crop=""
  w=$(xwininfo -id "$(window)" 2>/dev/null | sed -n 's/^ *Width: *//p')
  h=$(xwininfo -id "$(window)" 2>/dev/null | sed -n 's/^ *Height: *//p')
  s=$(( ${w:-0} / 640 < ${h:-0} / 480 ? ${w:-0} / 640 : ${h:-0} / 480 ))
  [ "$s" -ge 1 ] && crop="-crop $((640 * s))x$((480 * s))+$(((w - 640 * s) / 2))+$(((h - 480 * s) / 2)) +repage"
  timeout 10 import -window "$(window)" png:- 2>/dev/null |
    convert - $crop -sample 640x480\! -crop 640x1+0+"$1" txt:- | grep -ci "$2"
}
# Waits up to 20 s for row y to have at least (or, with "-lt", fewer than) n
# pixels of the colour.
wait_row() {
  local y=$1 colour=$2 op=$3 n=$4
  for _ in $(seq 80); do
    kill -0 "$program" 2>/dev/null || fail "the program ended early"
    [ "$(row_pixels "$y" "$colour")" "$op" "$n" ] && return 0
    sleep 0.25
  done
  return 1
}
key() {
  xdotool windowfocus --sync "$(window)" 2>/dev/null
  xdotool key "$@"
  sleep 0.3
}

# What tells the screens apart in the picture: the compare screen's diagram
# rows are ruled in light blue across the whole width; the main menu's
# pattern table has a grey rule under its header, across the whole width.
compare_shown() { wait_row 112 '#5555FF' -ge 600; }
menu_shown() { wait_row 304 '#AAAAAA' -ge 600; }

# Past the start-up sound. Keys typed while the start-up report is still
# shown are dropped, as the program means them to be; a slow start (a
# sanitized build on a busy host) may still be there, so a second Space
# follows, which the main menu ignores.
key space
menu_shown || { key space && menu_shown; } || fail "the main menu is not shown"
key Right                       # COMPARE, row 0
key Up                          # the COMPARE header: start comparing
key Return
compare_shown || fail "the compare screen is not shown"
key Escape                      # back to the main menu
menu_shown || fail "Esc did not bring the menu back"
wm_state() { xprop -id "$(window)" _NET_WM_STATE 2>/dev/null; }
# Waits up to 10 s for the window manager's state of the window to match.
wait_state() {
  for _ in $(seq 50); do
    [[ $(wm_state) =~ $1 ]] && return 0
    sleep 0.2
  done
  return 1
}
# Maximised by a double click on its title bar, as a person does it.
x=$(xwininfo -id "$(window)" | sed -n 's/.*Absolute upper-left X: *//p')
y=$(xwininfo -id "$(window)" | sed -n 's/.*Absolute upper-left Y: *//p')
xdotool mousemove $((x + 100)) $((y - 10)) click --repeat 2 --delay 100 1
wait_state 'MAXIMIZED_HORZ' || fail "the window was not maximised: $(wm_state)"
key alt+Return
wait_state 'FULLSCREEN' || fail "Alt+Enter gave no full screen: $(wm_state)"
key alt+Return
wait_state '^[^F]*MAXIMIZED_HORZ[^F]*$' || fail "Alt+Enter twice did not bring the maximised window back: $(wm_state)"
menu_shown || fail "the menu is not shown in the maximised window"
key Escape                      # the bar to EXIT
key Return
for _ in $(seq 100); do kill -0 "$program" 2>/dev/null || break; sleep 0.1; done
kill -0 "$program" 2>/dev/null && fail "EXIT did not end the program"
wait "$program"
status=$?
[ "$status" -eq 0 ] || fail "exit status $status"
tr -d '\r' <listing.lst | grep -q '^Finish at' || fail "listing.lst has no Finish at record"
echo "compare screen shown, menu back, maximised again after Alt+Enter twice, EXIT with status 0, listing complete"

"$echovane" --scale=2 --line-in=tone:440 --speaker=none --events="$work/events.jsonl" /p1,2,3 /i \
  >"$work/out.txt" 2>"$work/err.txt" &
program=$!
pids+=($program)
started=$SECONDS
timeout 60 xdotool search --sync --onlyvisible --name '^Echovane$' >/dev/null || fail "no second window"
# Nothing reads the window's picture meanwhile: a busy X server (a screenshot
# of it) holds up the window, and pictures would be skipped for it.
# Waits up to 20 s for an event in the record.
wait_event() {
  for _ in $(seq 100); do
    grep -q "\"event\":\"$1\"" "$work/events.jsonl" 2>/dev/null && return 0
    sleep 0.2
  done
  return 1
}
wait_event start || fail "the comparison of /i did not start"
cpu_ns() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ s += $1 } END { printf "%d\n", s }'; }
sleep 1
before=$(cpu_ns "$program")
sleep 5
after=$(cpu_ns "$program")
key Escape                      # the menu
wait_event finish || fail "Esc did not end the comparison"
sleep 0.5
key Escape
key Return
for _ in $(seq 100); do kill -0 "$program" 2>/dev/null || break; sleep 0.1; done
kill -0 "$program" 2>/dev/null && fail "EXIT did not end the second program"
wait "$program" || fail "the second program's exit status $?"
ran=$((SECONDS - started))
record=$(tail -n 1 "$work/events.jsonl")
drawn=$(sed -n 's/.*"frames_drawn":\([0-9]*\).*/\1/p' <<<"$record")
shown=$(sed -n 's/.*"frames_shown":\([0-9]*\).*/\1/p' <<<"$record")
[ -n "$drawn" ] && [ -n "$shown" ] || fail "the exit record counts no pictures: $record"
[ "$shown" -gt 0 ] && [ "$shown" -eq "$drawn" ] || fail "pictures drawn $drawn, shown $shown"
awk -v a="$after" -v b="$before" -v d="$drawn" -v s="$shown" -v t="$ran" 'BEGIN {
  printf "compare screen, 440 Hz tone: %.2f %% of one core; pictures %d drawn, %d shown in %d s (%.1f a second)\n",
         (a - b) / 5e7, d, s, t, s / t }'
