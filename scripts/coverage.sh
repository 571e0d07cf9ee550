#!/usr/bin/env bash
# Line and branch coverage of the library (src/) by every test suite: builds the coverage preset
# into build-coverage/, runs the suites, and writes build-coverage/coverage.html beside a
# one-screen summary. gcovr is installed from Debian when missing.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --packages-only
if ! command -v gcovr >/dev/null; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends gcovr
fi
build=build-coverage
find "$build" -name '*.gcda' -delete 2>/dev/null || true
cmake --preset coverage >/dev/null
cmake --build --preset coverage -j"$(nproc)"
ctest --preset coverage -j"$(nproc)" >/dev/null
rm -f "$build"/CMakeFiles/*/CompilerId*/*.gcno  # the compiler checks of the configure step
gcovr --root . --filter 'src/' --object-directory "$build" -j"$(nproc)" \
  --exclude-unreachable-branches --exclude-throw-branches \
  --html-details "$build/coverage.html" --print-summary
