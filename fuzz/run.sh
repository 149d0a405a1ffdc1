#!/usr/bin/env bash
# Runs each fuzz target of BUILD for SECONDS from its seed corpus:
#   fuzz/run.sh BUILD SECONDS TARGET...
# The seeds in fuzz/corpus/TARGET stay as they are; what a run adds goes to
# BUILD/fuzz/corpus/TARGET. A crash, a leak, a sanitizer report or an input
# slower than the timeout fails the run, its input kept in BUILD/fuzz/crashes.
set -eu
build=$1 seconds=$2
shift 2
here=$(cd "$(dirname "$0")" && pwd)
failed=()
for name in "$@"; do
  corpus=$build/fuzz/corpus/$name crashes=$build/fuzz/crashes
  mkdir -p "$corpus" "$crashes"
  log=$build/fuzz/$name.log
  echo "fuzz_$name: $seconds s"
  if "$build/fuzz/fuzz_$name" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
       -print_final_stats=1 -artifact_prefix="$crashes/$name-" \
       "$corpus" "$here/corpus/$name" >"$log" 2>&1; then
    grep -E '^stat::(number_of_executed_units|peak_rss_mb|new_units_added)' "$log" | sed 's/^/  /'
  else
    tail -n 60 "$log"
    failed+=("$name")
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzzing found a fault in: ${failed[*]} (inputs in $build/fuzz/crashes)" >&2
  exit 1
fi
