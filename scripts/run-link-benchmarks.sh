#!/usr/bin/env bash
# The link's speed, in the Release tree of run-benchmarks.sh (build-bench/ or
# $HL7XML_BENCH_BUILD_DIR): the library client's round trip against a bare socket write+read of
# the same bytes, then queue send of 5 KB ORU^R01 messages to listen on loopback from backlogs of
# 1,000 and 20,000 (HL7XML_BENCH_BACKLOGS), each outbox filled first and its sending timed alone.
set -euo pipefail
cd "$(dirname "$0")/.."

build="${HL7XML_BENCH_BUILD_DIR:-build-bench}"
HL7XML_BUILD_DIR="$build" scripts/setup.sh -DCMAKE_BUILD_TYPE=Release -DHL7XML_BUILD_BENCHMARKS=ON \
  -DHL7XML_BUILD_TESTS=OFF -DHL7XML_BUILD_EXAMPLES=OFF >/dev/null
tool="$PWD/$build/cli/hl7xml"

"$build/bench/hl7xml_link_bench" "${HL7XML_BENCH_ROUND_TRIPS:-2000}" 9

work="$(mktemp -d)"
listener=""
cleanup() {
  [ -n "$listener" ] && kill "$listener" 2>/dev/null && wait "$listener" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# One 5 KB result: 50 items.
items=""
for i in $(seq 1 50); do
  items+="${items:+,}{\"ItemCode\": \"GLU-HK-SERUM-$i\", \"ResultValue\": \"5.4\","
  items+=" \"ItemName\": \"Glucose in serum, hexokinase method, test $i\","
  items+=" \"Units\": \"mmol/L\", \"ReferenceRange\": \"3.9-6.1\"}"
done
echo "{\"FillerOrderNo\": \"F-1\", \"PatientName\": \"Doe^Jane\", \"Items\": [$items]}" |
  "$tool" build oru --out "$work/one.hl7"

"$tool" listen 127.0.0.1:0 --log /dev/null 2>"$work/listen.err" &
listener=$!
for _ in $(seq 100); do grep -q "listening on" "$work/listen.err" && break; sleep 0.05; done
port="$(sed -n 's/.*listening on 127.0.0.1:\([0-9]*\).*/\1/p' "$work/listen.err")"

echo "queue send of $(wc -c <"$work/one.hl7")-byte ORU^R01 messages to listen on 127.0.0.1," \
  "median of ${HL7XML_BENCH_ROUNDS:-3} runs:"
for backlog in ${HL7XML_BENCH_BACKLOGS:-1000 20000}; do
  for _ in $(seq "$backlog"); do cat "$work/one.hl7"; done >"$work/batch.hl7"
  for _ in $(seq "${HL7XML_BENCH_ROUNDS:-3}"); do
    rm -f "$work/outbox.db"*
    "$tool" queue add "$work/outbox.db" "$work/batch.hl7" --control-id auto >/dev/null
    start=$(date +%s.%N)
    "$tool" queue send "$work/outbox.db" "127.0.0.1:$port" >/dev/null
    end=$(date +%s.%N)
    echo "$start $end"
  done | awk -v n="$backlog" '{ print n / ($2 - $1) }' | sort -n |
    awk -v n="$backlog" '{ rate[NR] = $1 }
      END { printf "  backlog %6d: %6.0f messages/s\n", n, rate[int((NR + 1) / 2)] }'
done
