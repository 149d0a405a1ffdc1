#!/usr/bin/env bash
# `make run`: starts the program once it has been built.
set -eu
build=${1:-build}
if [ ! -x "$build/echovane" ]; then
  echo "echovane has not been built yet: nothing to run" >&2
  exit 1
fi
exec "$build/echovane"
