#!/usr/bin/env bash
# Every C++ file in the repository's clang-format style (.clang-format);
# names the files that differ and fails if any does.
set -u
cd "$(dirname "$0")/.."
status=0
while IFS= read -r file; do
  if ! clang-format --dry-run --Werror "$file" >/dev/null 2>&1; then
    echo "not in the repository's format: $file (clang-format -i $file)" >&2
    status=1
  fi
done < <(git ls-files '*.cpp' '*.h')
exit $status
