#!/usr/bin/env bash
# Runs every test suite of the Windows build (build-windows/, with HL7XML_WINDOWS_ARCH=i686 the
# 32-bit build-windows-i686/, or $HL7XML_WINDOWS_BUILD_DIR; made by setup-windows.sh) in wine
# through ctest; fails when a test fails or crashes. Extra arguments go to ctest (e.g. -R platform).
set -euo pipefail
cd "$(dirname "$0")/.."

# Each build's own loader: wine32's, once installed, cannot start programs in a 64-bit prefix
# made without it.
case "${HL7XML_WINDOWS_ARCH:-x86_64}" in
  x86_64) default_build=build-windows loaders=(wine64 wine) ;;
  # A 32-bit prefix, as on a 32-bit Windows: nothing 64-bit can stand in for what the DLL lacks.
  i686) default_build=build-windows-i686 loaders=(wine); export WINEARCH=win32 ;;
  *) echo "HL7XML_WINDOWS_ARCH is x86_64 or i686, not $HL7XML_WINDOWS_ARCH" >&2; exit 2 ;;
esac
build="$(realpath "${HL7XML_WINDOWS_BUILD_DIR:-$default_build}")"
export PATH="$PATH:/usr/lib/wine"  # Debian's wine64 and wine32 packages install their tools there
export WINEPREFIX="$build/wineprefix"
export WINEDEBUG=-all
# Without the debugger a crashing test exits with an error instead of waiting in winedbg.
export WINEDLLOVERRIDES="winedbg.exe=d"
# A local clock 5:30 east of UTC, so the tests tell local time from UTC; a POSIX rule that wine
# and its C runtime read alike.
export TZ=IST-5:30

# One persistent server for all tests, ended however the run ends.
mkdir -p "$WINEPREFIX"
wineserver -p
trap 'wineserver -k' EXIT
"$(command -v "${loaders[@]}" | head -n 1)" wineboot --init >"$build/wineboot.log" 2>&1

# A failing test runs once more: wine has been seen to crash on a test's exit after every case
# passed, once in some twenty runs; a real failure or crash fails both runs.
ctest --test-dir "$build" --output-on-failure --repeat until-pass:2 \
  -j"${CTEST_PARALLEL_LEVEL:-$(nproc)}" "$@"
