#!/bin/sh
# `make install DESTDIR=...` as a packager stages it: the build installed into
# a folder of its own under a prefix, every file in its place, the unit
# starting the installed program, the installed executables running, and the
# manual page rendering with man -l.
set -eu
build=$1
version=$2  # project()'s
stage=$(mktemp -d "${TMPDIR:-/tmp}/echovane-install.XXXXXX")
trap 'rm -rf "$stage"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

DESTDIR="$stage" cmake --install "$build" --prefix /opt/ev >/dev/null
root=$stage/opt/ev
for f in bin/echovane bin/echovane-pattern share/man/man1/echovane.1 \
         share/man/man1/echovane-pattern.1 lib/systemd/system/echovane@.service \
         share/doc/echovane/examples/NAME.conf; do
  [ -f "$root/$f" ] || fail "$f is not installed"
done
[ -x "$root/bin/echovane" ] && [ -x "$root/bin/echovane-pattern" ] || fail "executables not executable"
leftover=$(find "$stage" -type f | grep -v "^$root/" || true)
[ -z "$leftover" ] || fail "installed outside the prefix: $leftover"

unit=$root/lib/systemd/system/echovane@.service
grep -qx 'ExecStart=/opt/ev/bin/echovane --headless $ECHOVANE_OPTIONS' "$unit" || fail "ExecStart: $(grep ExecStart "$unit")"
for line in 'DynamicUser=yes' 'SupplementaryGroups=audio' 'StateDirectory=echovane/%i' \
            'WorkingDirectory=%S/echovane/%i' 'EnvironmentFile=/etc/echovane/%i.conf' \
            'Restart=always' 'RestartSec=5'; do
  grep -qx "$line" "$unit" || fail "the unit lacks $line"
done

"$root/bin/echovane" --version | grep -qx "echovane $version" || fail "echovane --version"
"$root/bin/echovane-pattern" --version | grep -qx "echovane-pattern $version" || fail "echovane-pattern --version"

page=$(MANWIDTH=80 man --warnings -l "$root/share/man/man1/echovane.1" 2>"$stage/warnings")
[ ! -s "$stage/warnings" ] || fail "man warns: $(cat "$stage/warnings")"
printf '%s\n' "$page" | tail -n 1 | grep -q "^echovane $version " || fail "the manual page's footer lacks the version"
for heading in NAME SYNOPSIS DESCRIPTION "HOST OPTIONS" "PROGRAM OPTIONS" ECHOVANE-PATTERN \
               FILES "EXIT STATUS" EVENTS ENVIRONMENT SERVICE EXAMPLES; do
  printf '%s\n' "$page" | grep -qx "$heading" || fail "the manual page has no $heading"
done
# The host options as --help lists them, which is the parser's own table, and
# every one the page's HOST OPTIONS section names is one of them.
options=$("$root/bin/echovane" --help | sed -n 's/^  \(-[a-zA-Z], \)\{0,1\}\(--[a-z-]*\).*/\2/p')
[ -n "$options" ] || fail "--help lists no host options"
for option in $options; do
  printf '%s\n' "$page" | grep -q -- "$option" || fail "the manual page does not mention $option"
done
section=$(printf '%s\n' "$page" | sed -n '/^HOST OPTIONS$/,/^PROGRAM OPTIONS$/p')
for named in $(printf '%s\n' "$section" | grep -o -- '--[a-z][a-z-]*' | sort -u); do
  printf '%s\n' "$options" | grep -qx -- "$named" || fail "the manual page names $named, which --help does not list"
done
for option in --line-in=SRC --speaker=DST --at-end=quit --machine=K=V --script=FILE --scale=N \
              --events=FILE --on-coincidence=PROGRAM /sL /vXX /tXX /pX,X /i /c /a /g \
              PULSE_SERVER AUDIODEV A0240828.wav; do
  printf '%s\n' "$page" | grep -q -- "$option" || fail "the manual page does not mention $option"
done
# echovane-pattern(1) is the same page.
(cd "$root/share/man" && MANWIDTH=80 man -l man1/echovane-pattern.1 2>/dev/null) | grep -qx ECHOVANE-PATTERN ||
  fail "echovane-pattern.1 does not show the page"

if command -v systemd-analyze >/dev/null 2>&1; then
  cp "$unit" "$stage/echovane@test.service"
  sed -i "s|^ExecStart=/opt/ev/bin/echovane|ExecStart=$root/bin/echovane|" "$stage/echovane@test.service"
  out=$(systemd-analyze verify "$stage/echovane@test.service" 2>&1 || true)
  case $out in *"Unknown key"*|*"Unknown section"*|*"Invalid"*|*"bad-setting"*) fail "systemd-analyze: $out" ;; esac
fi
echo "installed and rendered"
