#!/bin/sh
# `make deb`: CPack's Debian package of the install, under /usr, with the
# unit starting /usr/bin/echovane, the libraries it needs as dependencies, the
# changelog of its version, and nothing lintian calls an error.
set -eu
build=$1
version=$2  # project()'s
work=$(mktemp -d "${TMPDIR:-/tmp}/echovane-deb.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

(cd "$build" && cpack -G DEB -B "$work/cpack" -D CPACK_OUTPUT_FILE_PREFIX="$work/out" >"$work/log" 2>&1) ||
  fail "cpack: $(cat "$work/log")"
deb=$(ls "$work"/out/echovane_*_*.deb) || fail "no package in $work/out"
dpkg-deb -c "$deb" >"$work/contents"
for f in ./usr/bin/echovane ./usr/bin/echovane-pattern ./usr/share/man/man1/echovane.1.gz \
         ./usr/share/man/man1/echovane-pattern.1.gz ./usr/lib/systemd/system/echovane@.service \
         ./usr/share/doc/echovane/copyright ./usr/share/doc/echovane/changelog.gz; do
  grep -q " $f\$" "$work/contents" || fail "the package lacks $f"
done
! grep -q '/usr/local' "$work/contents" || fail "the package installs under /usr/local"
dpkg-deb -f "$deb" Package | grep -qx echovane || fail "package name"
dpkg-deb -f "$deb" Depends | grep -q libsdl2 || fail "Depends: $(dpkg-deb -f "$deb" Depends)"
dpkg-deb -x "$deb" "$work/root"
grep -qx 'ExecStart=/usr/bin/echovane --headless $ECHOVANE_OPTIONS' \
  "$work/root/usr/lib/systemd/system/echovane@.service" || fail "the unit does not start /usr/bin/echovane"
zcat "$work/root/usr/share/doc/echovane/changelog.gz" | head -n 1 | grep -q "^echovane ($version) " ||
  fail "the changelog's last entry is not for $version: $(zcat "$work/root/usr/share/doc/echovane/changelog.gz" | head -n 1)"
lintian --allow-root --fail-on error "$deb" >"$work/lintian" 2>&1 || fail "lintian: $(cat "$work/lintian")"
echo "packaged"
