#!/usr/bin/env bash
# Messages per second that `hl7xml listen` and `listen --store` answer, against simple-hl7's node
# server in the same run: one client (bench/mllp_load), one connection, the 50-OBX ORU^R01 of
# bench/data (about 5 KB), 127.0.0.1. Also the server's CPU time per message, from /proc.
# simple-hl7 (npm, pinned) is installed outside the tree, in $HL7XML_NPM_DIR (default
# ~/.cache/hl7xml-bench). Seconds per run: $HL7XML_BENCH_SECONDS (default 5); runs: 3, the
# median shown. Then listen --store over mutual TLS against plain text, the same client on one
# reused connection (the handshake once), with certificates made for the run.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build="${HL7XML_BENCH_BUILD_DIR:-build-bench}"
seconds="${HL7XML_BENCH_SECONDS:-5}"
npm_dir="${HL7XML_NPM_DIR:-$HOME/.cache/hl7xml-bench}"
simple_hl7_version=3.3.0

HL7XML_BUILD_DIR="$build" scripts/setup.sh -DCMAKE_BUILD_TYPE=Release -DHL7XML_BUILD_BENCHMARKS=ON \
  -DHL7XML_BUILD_TESTS=OFF -DHL7XML_BUILD_EXAMPLES=OFF >/dev/null
if [ ! -f "$npm_dir/node_modules/simple-hl7/package.json" ] ||
   ! grep -q "\"version\": \"$simple_hl7_version\"" "$npm_dir/node_modules/simple-hl7/package.json"; then
  echo "== bench-listen: installing simple-hl7@$simple_hl7_version into $npm_dir" >&2
  mkdir -p "$npm_dir"
  npm install --prefix "$npm_dir" --no-save --no-audit --no-fund --loglevel=error \
    "simple-hl7@$simple_hl7_version" >/dev/null
fi

tool="$build/cli/hl7xml"
load="$build/bench/mllp_load"
message="$root/bench/data/oru_r01_50obx.hl7"
scratch=$(mktemp -d)
server=""
trap '[ -z "$server" ] || kill "$server" 2>/dev/null; rm -rf "$scratch"' EXIT

free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
wait_for_port() {
  for _ in $(seq 100); do
    python3 -c "import socket; socket.create_connection(('127.0.0.1', $1), 0.1)" 2>/dev/null && return
    sleep 0.05
  done
  echo "bench-listen: nothing listens on port $1" >&2
  exit 4
}

# run NAME COMMAND...: the median of three runs against the server the command starts
# ($client_tls: the load's TLS arguments, CA CERT KEY).
client_tls=()
run() {
  local name=$1 port results=()
  shift
  for _ in 1 2 3; do
    port=$(free_port)
    rm -f "$scratch"/received.db*
    "$@" "$port" >/dev/null 2>&1 &
    server=$!
    wait_for_port "$port"
    results+=("$("$load" 127.0.0.1 "$port" "$message" "$seconds" "$server" "${client_tls[@]}")")
    kill "$server"
    wait "$server" 2>/dev/null || true
    server=""
  done
  printf '%s\n' "${results[@]}" | sort -n | sed -n 2p | sed "s/^/$name  /"
}

# exec: the server's own process id is the one whose CPU time is read.
simple_hl7() { NODE_PATH="$npm_dir/node_modules" exec node "$root/bench/simple_hl7_server.js" "$1"; }
listen() { exec "$tool" listen "127.0.0.1:$1" --log "$scratch/listen.log"; }
listen_store() {
  exec "$tool" listen "127.0.0.1:$1" --log "$scratch/listen.log" --store "$scratch/received.db"
}

reference=$(run "simple-hl7     " simple_hl7)
ours=$(run "listen         " listen)
stored=$(run "listen --store " listen_store)
rate() { echo "$1" | sed 's/ messages\/s.*//; s/.* //'; }
printf '%s\n%s\n%s\n' "$reference" "$ours" "$stored"
awk -v r="$(rate "$reference")" -v l="$(rate "$ours")" -v s="$(rate "$stored")" \
  'BEGIN { printf "listen / simple-hl7: %.2f   listen --store / simple-hl7: %.2f\n", l / r, s / r }'

certs="$scratch/certs"
bash "$root/tests/link/make_certificates.sh" "$certs"
listen_store_tls() {
  exec "$tool" listen "127.0.0.1:$1" --log "$scratch/listen.log" --store "$scratch/received.db" \
    --tls-cert "$certs/server.pem" --tls-key "$certs/server.key" --tls-client-ca "$certs/ca.pem"
}
client_tls=("$certs/ca.pem" "$certs/client.pem" "$certs/client.key")
tls=$(run "listen --store, mutual TLS" listen_store_tls)
printf '%s\n' "$tls"
awk -v s="$(rate "$stored")" -v t="$(rate "$tls")" \
  'BEGIN { printf "listen --store, TLS / plain: %.2f\n", t / s }'
