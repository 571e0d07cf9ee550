#!/usr/bin/env bash
# Messages per second that `hl7xml listen` and `listen --store` answer, against simple-hl7's node
# server in the same run: one client (bench/mllp_load), one connection, the 50-OBX ORU^R01 of
# bench/data (about 5 KB), 127.0.0.1. Also the server's CPU time per message, from /proc.
# `listen --store` is set beside simple-hl7's server as it stands (it stores nothing) and beside
# the same server committing each message to SQLite before its ACK (bench/simple_hl7_store_server.js:
# WAL, synchronous=FULL, one insert per message). simple-hl7 and better-sqlite3 (npm, pinned;
# better-sqlite3 13 does not run on Node 20) are installed outside the tree, in $HL7XML_NPM_DIR
# (default ~/.cache/hl7xml-bench). Seconds per run: $HL7XML_BENCH_SECONDS (default 5); runs: 3, the
# median shown; each run at least 10,000 messages. The server and the client are pinned to CPUs
# of their own (0 and 1) where taskset is found. Beside them a bare server (bench/mllp_floor:
# epoll, read, a log line of listen's size appended, an answer of listen's size sent) shows what
# of listen's CPU time the kernel alone takes. Then listen --store over mutual TLS against plain
# text, the same client on one reused connection (the handshake once), with certificates made for
# the run.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build="${HL7XML_BENCH_BUILD_DIR:-build-bench}"
seconds="${HL7XML_BENCH_SECONDS:-5}"
npm_dir="${HL7XML_NPM_DIR:-$HOME/.cache/hl7xml-bench}"
simple_hl7_version=3.3.0
better_sqlite3_version=12.9.0

HL7XML_BUILD_DIR="$build" scripts/setup.sh -DCMAKE_BUILD_TYPE=Release -DHL7XML_BUILD_BENCHMARKS=ON \
  -DHL7XML_BUILD_TESTS=OFF -DHL7XML_BUILD_EXAMPLES=OFF >/dev/null
installed() {  # installed NAME VERSION
  grep -qs "\"version\": \"$2\"" "$npm_dir/node_modules/$1/package.json"
}
if ! installed simple-hl7 "$simple_hl7_version" || ! installed better-sqlite3 "$better_sqlite3_version"; then
  echo "== bench-listen: installing simple-hl7@$simple_hl7_version and" \
    "better-sqlite3@$better_sqlite3_version into $npm_dir" >&2
  mkdir -p "$npm_dir"
  # One install for both: npm drops what a later install does not name.
  npm install --prefix "$npm_dir" --no-save --no-audit --no-fund --loglevel=error \
    "simple-hl7@$simple_hl7_version" "better-sqlite3@$better_sqlite3_version" >/dev/null
fi

tool="$build/cli/hl7xml"
load="$build/bench/mllp_load"
server_pin=() client_pin=()
if command -v taskset >/dev/null && [ "$(nproc)" -ge 2 ]; then
  server_pin=(taskset -c 0) client_pin=(taskset -c 1)
fi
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
    # Each run on a clean disk: another run's log and store neither on it nor still being written
    # back while this one commits.
    rm -f "$scratch"/received.db* "$scratch"/listen.log*
    sync
    "$@" "$port" >/dev/null 2>&1 &
    server=$!
    wait_for_port "$port"
    results+=("$("${client_pin[@]}" "$load" 127.0.0.1 "$port" "$message" "$seconds" "$server" \
      "${client_tls[@]}")")
    kill "$server"
    wait "$server" 2>/dev/null || true
    server=""
  done
  printf '%s\n' "${results[@]}" | sort -n | sed -n 2p | sed "s/^/$name  /"
}

# exec: the server's own process id is the one whose CPU time is read.
simple_hl7() {
  NODE_PATH="$npm_dir/node_modules" exec "${server_pin[@]}" node \
    "$root/bench/simple_hl7_server.js" "$1"
}
simple_hl7_store() {
  NODE_PATH="$npm_dir/node_modules" exec "${server_pin[@]}" node \
    "$root/bench/simple_hl7_store_server.js" "$1" "$scratch/received.db"
}
listen() { exec "${server_pin[@]}" "$tool" listen "127.0.0.1:$1" --log "$scratch/listen.log"; }
listen_store() {
  exec "${server_pin[@]}" "$tool" listen "127.0.0.1:$1" --log "$scratch/listen.log" \
    --store "$scratch/received.db"
}
bare() { exec "${server_pin[@]}" "$build/bench/mllp_floor" "$1" "$scratch/listen.log"; }

reference=$(run "simple-hl7          " simple_hl7)
committing=$(run "simple-hl7 + SQLite " simple_hl7_store)
ours=$(run "listen              " listen)
stored=$(run "listen --store      " listen_store)
floor=$(run "bare server         " bare)
rate() { echo "$1" | sed 's/ messages\/s.*//; s/.* //'; }
cpu() { echo "$1" | sed 's/ us server CPU.*//; s/.* //'; }
printf '%s\n%s\n%s\n%s\n%s\n' "$reference" "$committing" "$ours" "$stored" "$floor"
awk -v l="$(cpu "$ours")" -v f="$(cpu "$floor")" 'BEGIN {
    printf "listen CPU us per message: %.1f; the bare server (the kernel alone): %.1f\n", l, f
  }'
awk -v r="$(rate "$reference")" -v c="$(rate "$committing")" -v l="$(rate "$ours")" \
  -v s="$(rate "$stored")" 'BEGIN {
    printf "listen / simple-hl7: %.2f   listen --store / simple-hl7: %.2f\n", l / r, s / r
    printf "listen --store / simple-hl7 + SQLite (each message committed): %.2f\n", s / c
  }'

certs="$scratch/certs"
bash "$root/tests/link/make_certificates.sh" "$certs"
listen_store_tls() {
  exec "${server_pin[@]}" "$tool" listen "127.0.0.1:$1" --log "$scratch/listen.log" \
    --store "$scratch/received.db" --tls-cert "$certs/server.pem" --tls-key "$certs/server.key" --tls-client-ca "$certs/ca.pem"
}
client_tls=("$certs/ca.pem" "$certs/client.pem" "$certs/client.key")
tls=$(run "listen --store, mutual TLS" listen_store_tls)
printf '%s\n' "$tls"
awk -v s="$(rate "$stored")" -v t="$(rate "$tls")" \
  'BEGIN { printf "listen --store, TLS / plain: %.2f\n", t / s }'
