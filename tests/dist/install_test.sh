#!/bin/sh
# `make install DESTDIR=...` as a packager stages it: the build installed into
# a folder of its own under a prefix, every file in its place, the unit
# starting the installed program and passing systemd's checks, the installed
# executables running, and the manual page rendering with man -l.
set -eu
build=$1
version=$2  # project()'s
stage=$(mktemp -d "${TMPDIR:-/tmp}/echovane-install.XXXXXX")
trap 'rm -rf "$stage"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

DESTDIR="$stage" cmake --install "$build" --prefix /opt/ev >"$stage/install.log" 2>&1
root=$stage/opt/ev
for f in bin/echovane bin/echovane-pattern share/man/man1/echovane.1.gz \
         share/man/man1/echovane-pattern.1.gz lib/systemd/system/echovane@.service \
         share/doc/echovane/examples/NAME.conf share/doc/echovane/copyright \
         share/doc/echovane/changelog.gz; do
  [ -f "$root/$f" ] || fail "$f is not installed"
done
[ -x "$root/bin/echovane" ] && [ -x "$root/bin/echovane-pattern" ] || fail "executables not executable"
leftover=$(find "$stage" -type f | grep -v "^$root/" | grep -vx "$stage/install.log" || true)
[ -z "$leftover" ] || fail "installed outside the prefix: $leftover"

unit=$root/lib/systemd/system/echovane@.service
grep -qx 'ExecStart=/opt/ev/bin/echovane --headless $ECHOVANE_OPTIONS' "$unit" || fail "ExecStart: $(grep ExecStart "$unit")"
# What the instance needs stays: the sound devices, its state folder, a home
# for the sound library's client, the network for a sound server or a hook,
# and a start limit for a run that cannot start.
for line in 'DynamicUser=yes' 'SupplementaryGroups=audio' 'DeviceAllow=char-alsa rw' \
            'StateDirectory=echovane/%i' 'WorkingDirectory=%S/echovane/%i' \
            'RuntimeDirectory=echovane/%i' 'Environment=HOME=%t/echovane/%i XDG_RUNTIME_DIR=%t/echovane/%i' \
            'EnvironmentFile=/etc/echovane/%i.conf' 'Restart=always' 'RestartSec=5' \
            'StartLimitIntervalSec=60' 'StartLimitBurst=5' \
            'RestrictAddressFamilies=AF_UNIX AF_INET AF_INET6 AF_NETLINK'; do
  grep -qx "$line" "$unit" || fail "the unit lacks $line"
done
for setting in PrivateDevices PrivateNetwork IPAddressDeny IPAddressAllow PrivateUsers; do
  ! grep -q "^$setting=" "$unit" || fail "the unit sets $setting, which takes the sound devices or the network away"
done
# systemd does not look under /opt: the install says how to link the unit.
grep -q "systemctl link /opt/ev/lib/systemd/system/echovane@.service" "$stage/install.log" ||
  fail "an install under /opt does not say how to link the unit: $(cat "$stage/install.log")"
DESTDIR="$stage/usr-local" cmake --install "$build" --prefix /usr/local >"$stage/install.log" 2>&1
! grep -q "systemctl link" "$stage/install.log" || fail "an install under /usr/local asks for a link"

# systemd's own checks on the unit as an instance: no unknown or invalid
# setting, and an exposure of at most 4.0.
instance=$stage/echovane@x.service
sed "s|^ExecStart=/opt/ev/bin/echovane|ExecStart=$root/bin/echovane|" "$unit" >"$instance"
out=$(systemd-analyze verify "$instance" 2>&1 | grep -v "Command 'man echovane(1)' failed" || true)
case $out in *"Unknown key"*|*"Unknown section"*|*"Invalid"*|*"bad-setting"*|*"Failed"*) fail "systemd-analyze verify: $out" ;; esac
exposure=$(systemd-analyze security --offline=yes "$instance" 2>&1 | sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p')
[ -n "$exposure" ] || fail "systemd-analyze security gave no exposure"
awk -v e="$exposure" 'BEGIN { exit !(e <= 4.0) }' || fail "systemd-analyze security: exposure $exposure, above 4.0"

"$root/bin/echovane" --version | grep -qx "echovane $version" || fail "echovane --version"
"$root/bin/echovane-pattern" --version | grep -qx "echovane-pattern $version" || fail "echovane-pattern --version"

page=$(MANWIDTH=80 man --warnings -l "$root/share/man/man1/echovane.1.gz" 2>"$stage/warnings")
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
(cd "$root/share/man" && MANWIDTH=80 man -l man1/echovane-pattern.1.gz 2>/dev/null) | grep -qx ECHOVANE-PATTERN ||
  fail "echovane-pattern.1 does not show the page"

echo "installed and rendered"
