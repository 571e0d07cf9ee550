#!/usr/bin/env bash
# Builds the fuzz targets with Clang, AddressSanitizer and UndefinedBehaviorSanitizer into
# build-fuzz/ (or $HL7XML_FUZZ_BUILD_DIR), replays every regression input of fuzz/regression/,
# then fuzzes each target for [seconds] (default 60) over its corpus, as many at once as there
# are cores ($HL7XML_FUZZ_JOBS). Any finding fails the run; its reproducer is left in the
# target's folder under build-fuzz/findings/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
build="${HL7XML_FUZZ_BUILD_DIR:-build-fuzz}"
jobs="${HL7XML_FUZZ_JOBS:-$(nproc)}"
targets=(er7_readers xml_readers converter dictionary builders message)

scripts/setup.sh --packages-only
flags="-fsanitize=address,undefined,fuzzer-no-link -fno-sanitize-recover=all -fno-omit-frame-pointer"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++-14 \
  -DHL7XML_BUILD_TESTS=OFF -DHL7XML_BUILD_EXAMPLES=OFF -DHL7XML_BUILD_FUZZERS=ON \
  "-DCMAKE_CXX_FLAGS=$flags" >/dev/null
cmake --build "$build" -j"$jobs" --target seed_corpus "${targets[@]/%/_fuzzer}"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:allocator_may_return_null=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# The converter reads its dictionary from the current directory.
work="$(realpath "$build")/work"
rm -rf "$work/seeds" && mkdir -p "$work" "$build/findings"
cp data/hl7v2xml*.dat "$work/"
"$build/fuzz/seed_corpus" "$work/seeds" data/hl7v2xml.dat

fuzz_one() {
  local target=$1 binary findings corpus
  binary="$(realpath "$build/fuzz/${target}_fuzzer")"
  findings="$(realpath "$build/findings")/$target"
  corpus="$(realpath "$build")/corpus/$target"
  mkdir -p "$findings" "$corpus"
  local max_len=8192  # the dictionary's seeds hold the shipped dictionary, the XML ones 50 items
  case "$target" in dictionary) max_len=70000 ;; xml_readers) max_len=20000 ;; esac
  local options=(-dict="$PWD/fuzz/hl7.dict" -timeout=10 -rss_limit_mb=2048 -max_len="$max_len"
                 -artifact_prefix="$findings/" -print_final_stats=1)
  local regression=("$PWD/fuzz/regression/$target"/*)
  (
    cd "$work"
    if [ -e "${regression[0]}" ]; then "$binary" "${options[@]}" "${regression[@]}"; fi
    "$binary" "${options[@]}" -max_total_time="$seconds" "$corpus" "$work/seeds/$target"
  ) >"$findings.log" 2>&1
}

failed=()
pids=()
names=()
for target in "${targets[@]}"; do
  fuzz_one "$target" &
  pids+=($!)
  names+=("$target")
  # No more at once than there are jobs: wait for the oldest.
  if ((${#pids[@]} >= jobs)); then
    wait "${pids[0]}" || failed+=("${names[0]}")
    pids=("${pids[@]:1}")
    names=("${names[@]:1}")
  fi
done
for i in "${!pids[@]}"; do wait "${pids[$i]}" || failed+=("${names[$i]}"); done

for target in "${targets[@]}"; do
  runs="$(grep -o 'stat::number_of_executed_units: [0-9]*' "$build/findings/$target.log" |
          tail -1 | grep -o '[0-9]*$' || true)"
  echo "$target: ${runs:-?} executions"
done
if ((${#failed[@]})); then
  for target in "${failed[@]}"; do
    echo "== finding in $target (log: $build/findings/$target.log)"
    tail -n 40 "$build/findings/$target.log"
  done
  exit 1
fi
