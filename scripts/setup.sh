#!/usr/bin/env bash
# Installs the Debian packages the build needs (only those missing), then configures and builds
# into build/ (or $HL7XML_BUILD_DIR). Extra arguments go to the CMake configure step;
# --packages-only stops after the packages. Each stage says what it does on standard error, and
# CMake's own output shows the build's progress.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(cmake g++ make pkg-config libtinyxml-dev libboost-dev libboost-regex-dev
          libgtest-dev libgmock-dev libbenchmark-dev libpugixml-dev
          python3
          file dpkg-dev  # cpack's Debian packages: dpkg-shlibdeps finds their dependencies
          libcli11-dev nlohmann-json3-dev python3-hl7 libsqlite3-dev libssl-dev openssl
          mono-mcs mono-runtime fpc  # the .NET and Pascal bindings' tests (bindings/)
          python3-build python3-wheel python3-setuptools python3-venv  # the Python wheel
          clang-14 libclang-rt-14-dev libxml2-dev  # the fuzz targets (scripts/run-fuzz.sh)
          clang-format-14 clang-tidy-14  # scripts/check-format.sh, scripts/check-tidy.sh
          libxml2-utils)  # xmllint: the converter's tests check documents with it
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
stage() { echo "== setup: $*" >&2; }
if ((${#missing[@]})); then
  stage "installing ${#missing[@]} Debian packages: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

[ "${1:-}" != "--packages-only" ] || exit 0

build="${HL7XML_BUILD_DIR:-build}"
stage "configuring into $build/"
cmake -S . -B "$build" "$@"
stage "building with $(nproc) jobs (the first build takes a few minutes)"
cmake --build "$build" -j"$(nproc)"
stage "done: $build/"

