#!/bin/sh
# `make install` and `make deb` on a machine without the test tools: they
# install only the packages the programs need, configure a new build folder
# without the tests, which then needs neither GoogleTest nor Google Benchmark
# and has no test target, and build the two executables only.
set -eu
src=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/echovane-lean.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
build=$work/build

make -s -n -C "$src" install deb BUILD="$build" JOBS=2 >"$work/recipes"
packages=$(make -s -C "$src" -f - print-packages <<'MAKE'
include Makefile
print-packages: ; @echo $(PACKAGES)
MAKE
)
! grep -q libgtest-dev "$work/recipes" || fail "installing asks for the test packages: $(grep install-packages "$work/recipes")"
for p in $(make -s -C "$src" -f - print-run <<'MAKE'
include Makefile
print-run: ; @echo $(RUN_PACKAGES)
MAKE
); do
  printf '%s\n' "$packages" | grep -qw -- "$p" || fail "$p is a run package but not in PACKAGES"
done
grep 'cmake --build' "$work/recipes" >"$work/builds" || fail "no build step: $(cat "$work/recipes")"
! grep -v -- '--target echovane echovane-pattern$' "$work/builds" || fail "a build step builds more than the executables"

configure=$(grep -- "cmake -S . -B $build" "$work/recipes") || fail "no configure step: $(cat "$work/recipes")"
case $configure in *-DEV_TESTS=OFF*) ;; *) fail "the configure step keeps the tests: $configure" ;; esac
(cd "$src" && eval "${configure#*|| }" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
  -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON >"$work/configure.log" 2>&1) ||
  fail "configuring without the test libraries: $(tail -n 5 "$work/configure.log")"
cmake --build "$build" --target help >"$work/targets"
! grep -E '_tests$|echovane_bench$' "$work/targets" || fail "the build folder has test targets"
echo "lean"
