#!/usr/bin/env bash
# Sets up and builds, then runs the example host, which prints the five ER7 messages it builds.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh >/dev/null
cd build/examples && ./hl7xml_example
