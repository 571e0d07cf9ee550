#!/usr/bin/env bash
# clang-tidy (checks in .clang-tidy) over every source of the library and the tool, with the
# compile commands of a build tree of its own; any finding fails. Arguments: files to check
# instead of all.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${HL7XML_TIDY_BUILD_DIR:-build-tidy}"
cmake -S . -B "$build" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DHL7XML_BUILD_TESTS=OFF \
  -DHL7XML_BUILD_EXAMPLES=OFF >/dev/null
# The generated version header must exist before the sources are read.
cmake --build "$build" --target hl7xml_objects -j"$(nproc)" >/dev/null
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
