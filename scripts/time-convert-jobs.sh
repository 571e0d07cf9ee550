#!/usr/bin/env bash
# Times `hl7xml convert` on a file of $HL7XML_JOBS_MESSAGES (default 10000) copies of bench/'s
# 50-OBX ORU with --jobs 1, 2 and 4, pinned to four processors (taskset; $HL7XML_JOBS_CPUS,
# default 0-3) when there are that many, checks that all write the same bytes and prints the
# messages a second of each: the median of $HL7XML_JOBS_ROUNDS rounds (default 1) of the three
# runs one after the other, with the lowest and highest, since a shared machine's speed drifts,
# and each round's own ratio of --jobs 4 to --jobs 1.
# Uses the Release tree of scripts/run-benchmarks.sh (build-bench/ or $HL7XML_BENCH_BUILD_DIR).
set -euo pipefail
cd "$(dirname "$0")/.."

build="${HL7XML_BENCH_BUILD_DIR:-build-bench}"
HL7XML_BUILD_DIR="$build" scripts/setup.sh -DCMAKE_BUILD_TYPE=Release -DHL7XML_BUILD_BENCHMARKS=ON \
  -DHL7XML_BUILD_TESTS=OFF -DHL7XML_BUILD_EXAMPLES=OFF >/dev/null
tool="$build/cli/hl7xml"
count="${HL7XML_JOBS_MESSAGES:-10000}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
message="$(cat bench/data/oru_r01_50obx.hl7)"
for ((i = 0; i < count; ++i)); do printf '%s' "$message"; done >"$work/messages.hl7"

cpus="${HL7XML_JOBS_CPUS:-0-3}"
pin=()
if command -v taskset >/dev/null && (($(nproc) >= 4)); then pin=(taskset -c "$cpus"); fi
rate() {  # jobs -> messages a second; the output kept in $work/out-<jobs>
  local start end
  # The shell's truncation of the last round's output is not the tool's work.
  rm -f "$work/out-$1"
  start=$(date +%s.%N)
  "${pin[@]}" "$tool" convert "$work/messages.hl7" --dictionary data --jobs "$1" \
    >"$work/out-$1" 2>/dev/null || true
  end=$(date +%s.%N)
  awk -v n="$count" -v s="$start" -v e="$end" 'BEGIN { printf "%.0f", n / (e - s) }'
}
rounds="${HL7XML_JOBS_ROUNDS:-1}"
declare -A rates
for ((round = 0; round < rounds; ++round)); do
  for jobs in 1 2 4; do rates[$jobs]+="$(rate "$jobs") "; done
done
for jobs in 2 4; do
  cmp -s "$work/out-1" "$work/out-$jobs" ||
    { echo "--jobs $jobs wrote other bytes than --jobs 1" >&2; exit 1; }
done
# The median of the rates given, then the lowest and the highest.
summary() {
  printf '%s\n' $1 | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)], v[1], v[NR] }'
}
read -r one _ _ <<<"$(summary "${rates[1]}")"
echo "hl7xml convert, $count messages of $(wc -c <bench/data/oru_r01_50obx.hl7) bytes" \
  "${pin:+on processors $cpus, }$rounds round(s):"
for jobs in 1 2 4; do
  read -r median low high <<<"$(summary "${rates[$jobs]}")"
  echo "  --jobs $jobs: $median messages/s ($low-$high)," \
    "$(awk -v a="$median" -v b="$one" 'BEGIN { printf "%.2f", a / b }')x"
done
# Each round's runs follow each other closely: their own ratio drifts less than the medians'.
echo "  each round's --jobs 4 / --jobs 1:" \
  "$(paste -d' ' <(printf '%s\n' ${rates[4]}) <(printf '%s\n' ${rates[1]}) |
    awk '{ printf "%s%.2fx", (NR > 1 ? " " : ""), $1 / $2 }')"
