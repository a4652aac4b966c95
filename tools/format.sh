#!/usr/bin/env bash
# Formats the project's C++ sources with the repository's .clang-format.
#   tools/format.sh          rewrites every file that is not formatted
#   tools/format.sh --check  changes nothing; lists the files that are not formatted and exits 1
# Only files git knows are touched, so build folders and anything fetched into them stay out;
# CLANG_FORMAT names another clang-format.
set -euo pipefail
cd "$(dirname "$0")/.."

check=0
case "${1:-}" in
  "") ;;
  --check) check=1 ;;
  *) echo "usage: tools/format.sh [--check]" >&2; exit 2 ;;
esac

formatter=${CLANG_FORMAT:-clang-format}
if ! command -v "$formatter" >/dev/null 2>&1; then
  echo "format: $formatter is not installed (Debian package clang-format)" >&2
  exit 2
fi

mapfile -d '' files < <(git ls-files -z -- '*.cpp' '*.h' '*.hpp' ':!:build/*' ':!:build-*/*')
[ ${#files[@]} -eq 0 ] && exit 0

if [ $check -eq 0 ]; then
  "$formatter" -i --style=file "${files[@]}"
  exit 0
fi

status=0
for f in "${files[@]}"; do
  if ! "$formatter" --style=file --dry-run -Werror "$f" >/dev/null 2>&1; then
    echo "$f"
    status=1
  fi
done
exit $status
