#!/usr/bin/env bash
# clang-tidy (checks in .clang-tidy) over every source of the library and the tool, with the
# compile commands of a configured tree; any finding fails. Arguments: files to check
# instead of all.
set -euo pipefail
cd "$(dirname "$0")/.."
# The compile commands of build/ (every configure writes them), or of a tree of its own.
build="${HL7XML_TIDY_BUILD_DIR:-build}"
if [ ! -f "$build/compile_commands.json" ]; then
  build=build-tidy
  cmake -S . -B "$build" -DHL7XML_BUILD_TESTS=OFF -DHL7XML_BUILD_EXAMPLES=OFF >/dev/null
fi
if (($#)); then files=("$@"); else mapfile -t files < <(git ls-files 'src/*.cc' 'cli/*.cc'); fi
run-clang-tidy-14 -quiet -p "$build" -j "$(nproc)" "${files[@]}" 2>/dev/null |
  sed 's/\x1b\[[0-9;]*m//g' |
  grep -E '^(/|[a-z]).*(warning|error):' | sort -u > "$build/tidy.txt" || true
if [ -s "$build/tidy.txt" ]; then
  cat "$build/tidy.txt"
  echo "clang-tidy: $(wc -l < "$build/tidy.txt") finding(s)"
  exit 1
fi
echo "clang-tidy: no findings in ${#files[@]} files"
