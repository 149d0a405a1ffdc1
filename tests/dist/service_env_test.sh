#!/bin/sh
# The unit's environment keeps the sound library's client off standard error.
# An instance runs as a user of its own whose home is /, where the client
# cannot make its folder and says so; with the home and runtime folder the
# unit sets, it says nothing. Each case runs the program as such a user.
set -eu
echovane=$1
template=$2  # dist/echovane@.service.in
[ "$(id -u)" -eq 0 ] || { echo "runs the program as another user: needs root"; exit 77; }
work=$(mktemp -d "${TMPDIR:-/tmp}/echovane-service-env.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
chmod 755 "$work"
# A copy the other user can reach: the build may lie in a folder it cannot
# enter, such as /root.
cp "$echovane" "$work/echovane"
chmod 755 "$work/echovane"
mkdir -m 700 "$work/run"
chown 65534:65534 "$work/run"

# The unit's own Environment= line, with its runtime folder here.
unit_env=$(sed -n 's/^Environment=//p' "$template" | sed "s|%t/echovane/%i|$work/run|g")
[ -n "$unit_env" ] || fail "the unit sets no Environment="

noise='Failed to create secure directory'
while IFS='|' read -r name environment expect; do
  # shellcheck disable=SC2086  # the variables are words of their own
  (cd "$work" && timeout 30 setpriv --reuid=65534 --regid=65534 --clear-groups \
    env -i PATH=/usr/bin:/bin $environment SDL_AUDIODRIVER=pulseaudio ./echovane --list-devices) \
    >/dev/null 2>"$work/stderr" || true
  if grep -q "$noise" "$work/stderr"; then got=noise; else got=quiet; fi
  [ "$got" = "$expect" ] || fail "$name: expected $expect, standard error: $(cat "$work/stderr")"
done <<CASES
a dynamic user's home|HOME=/|noise
the unit's environment|$unit_env|quiet
CASES
echo "quiet"
