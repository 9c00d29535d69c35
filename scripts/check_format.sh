#!/usr/bin/env bash
# Checks every C++ source file of the tree against .clang-format and every connection for its
# context object; with --fix, formats the files instead.
set -euo pipefail
cd "$(dirname "$0")/.."
format=$(command -v clang-format-14 || command -v clang-format)
mapfile -t files < <(git ls-files -- '*.cpp' '*.h')
if [ "${1:-}" = "--fix" ]; then
  "$format" -i "${files[@]}"
else
  "$format" --dry-run -Werror "${files[@]}"
  python3 scripts/check_connects.py app common platform updater noticeview
  echo "format: ${#files[@]} files follow .clang-format; every connection has a context object"
fi
