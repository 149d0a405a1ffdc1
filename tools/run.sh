#!/usr/bin/env bash
# `make run`: starts the program once it has been built.
#
# With a display and a capture device the window opens in a working folder of
# its own ($EV_WORKDIR, default build/workdir), where the patterns, the check
# files and listing.lst stay from run to run.
#
# Without a display or without a capture device the bundled demo runs instead:
# tools/make-demo writes three synthesised patterns and a 40-second recording
# into build/demo, the program scans the recording unattended (/i /a /c), and
# the final screen, the listing and the exit status are shown. The demo's
# bell rings first, so the program should end with 2, the bell's number: the
# script then ends with 0, and with 1 when the program heard anything else.
set -eu
build=$(cd "${1:-build}" && pwd)
if [ ! -x "$build/echovane" ]; then
  echo "echovane has not been built yet: nothing to run" >&2
  exit 1
fi

has_display() {
  [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]
}

# A capture device: an ALSA capture node, or a PulseAudio source that is not
# merely the monitor of an output.
has_capture() {
  compgen -G "/dev/snd/pcmC*D*c" >/dev/null && return 0
  command -v pactl >/dev/null &&
    pactl list short sources 2>/dev/null | awk '$2 !~ /\.monitor$/ { found = 1 } END { exit !found }'
}

if has_display && has_capture; then
  work=${EV_WORKDIR:-$build/workdir}
  mkdir -p "$work"
  cd "$work"
  exec "$build/echovane"
fi

demo=$build/demo
rm -rf "$demo"
cmake --build "$build" --target make-demo >/dev/null
"$build/tools/make-demo" "$demo"
cd "$demo"
echo "No display or capture device here: scanning the demo recording with /i /a /c."
echo "Patterns: 1 Rising whistle, 2 Door bell (ding-dong), 3 Low horn."
echo
status=0
"$build/echovane" --headless --line-in=demo-recording.wav /i /a /c || status=$?
echo
echo "listing.lst:"
tr -d '\r' < listing.lst
echo
echo
echo "check files:"
find checks -type f | sort
echo
if [ "$status" -ne 2 ]; then
  echo "The demo should have ended with 2 (the door bell)." >&2
fi
echo "exit status (ERRORLEVEL): $status"
[ "$status" -eq 2 ]
