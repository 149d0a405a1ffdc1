#!/usr/bin/env bash
# The program in a real X window, as a person meets it: Xvfb with a window
# manager, SDL's default renderer (software OpenGL there), keys typed with
# xdotool and the window's picture read back. A comparison started from the
# menu shows its screen, Esc brings the menu back, EXIT leaves with status 0
# and the listing has its "Finish at" record.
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

# How many pixels of row y (of the 640x480 picture) show colour #RRGGBB.
row_pixels() {
  timeout 10 import -window "$(window)" png:- 2>/dev/null | convert - -sample 640x480\! -crop 640x1+0+"$1" txt:- |
    grep -ci "$2"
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

key space                       # past the start-up sound
menu_shown || fail "the main menu is not shown"
key Right                       # COMPARE, row 0
key Up                          # the COMPARE header: start comparing
key Return
compare_shown || fail "the compare screen is not shown"
key Escape                      # back to the main menu
menu_shown || fail "Esc did not bring the menu back"
key Escape                      # the bar to EXIT
key Return
for _ in $(seq 100); do kill -0 "$program" 2>/dev/null || break; sleep 0.1; done
kill -0 "$program" 2>/dev/null && fail "EXIT did not end the program"
wait "$program"
status=$?
[ "$status" -eq 0 ] || fail "exit status $status"
tr -d '\r' <listing.lst | grep -q '^Finish at' || fail "listing.lst has no Finish at record"
echo "compare screen shown, menu back, EXIT with status 0, listing complete"
