#!/usr/bin/env bash
# Sets up and builds (extra arguments go to CMake), then runs every test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh "$@"
ctest --test-dir "${HL7XML_BUILD_DIR:-build}" --output-on-failure -j"$(nproc)"
