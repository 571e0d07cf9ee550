#!/usr/bin/env bash
# Sets up and builds, then plays both sides of an analyzer-LIS exchange on a free loopback port:
# `hl7xml listen` as the LIS, `hl7xml send` and `hl7xml query` as the analyzer. Prints every
# message that goes each way, then stops the LIS.
set -euo pipefail
cd "$(dirname "$0")/.."
# The build shows its progress on standard error; standard output is the exchange alone.
scripts/setup.sh >&2
hl7xml="$PWD/build/cli/hl7xml"

work="$(mktemp -d)"
lis=""
cleanup() {
  [ -n "$lis" ] && kill -TERM "$lis" 2>/dev/null && wait "$lis" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work"

# The LIS's worklist: what it knows about sample 20240611-0042.
cat >worklist.json <<'JSON'
{"20240611-0042": {"FillerOrderNo": "20240611-0042", "PatientName": "Doe Jane", "Sex": "F",
                   "BirthDate": 19800101, "Priority": "R",
                   "Items": [{"ItemCode": "GLU", "ItemName": "Glucose"},
                             {"ItemCode": "NA", "ItemName": "Sodium"}]}}
JSON
# The analyzer's result for that sample.
cat >result.json <<'JSON'
{"FillerOrderNo": "20240611-0042", "PatientName": "Doe Jane", "ObservationTime": "20240611083000",
 "Items": [{"ItemCode": "GLU", "ItemName": "Glucose", "ResultValue": "5.4", "Units": "mmol/L",
            "ReferenceRange": "3.9-6.1"},
           {"ItemCode": "NA", "ItemName": "Sodium", "ResultValue": "141", "Units": "mmol/L",
            "ReferenceRange": "135-145"}]}
JSON

"$hl7xml" listen 127.0.0.1:0 --worklist worklist.json --log lis.log --idle 30 2>listen.err &
lis=$!
for _ in $(seq 50); do grep -q "listening on" listen.err && break; sleep 0.1; done
address="$(sed -n 's/^hl7xml listen: listening on //p' listen.err)"
[ -n "$address" ] || { cat listen.err; exit 1; }
echo "== LIS simulator listening on $address"

echo
echo "== The analyzer sends a result (ORU^R01); the LIS acknowledges it (ACK^R01)"
"$hl7xml" build oru --in result.json --out result.hl7
"$hl7xml" send "$address" result.hl7 --trace 2>&1

echo
echo "== The analyzer queries the sample (QRY^Q02); the LIS answers QCK^Q02 and DSR^Q03,"
echo "   which the analyzer acknowledges (ACK^Q03)"
"$hl7xml" query "$address" --sample 20240611-0042 --start 20240611000000 --end 20240611235959 \
  --trace 2>&1

kill -TERM "$lis"
wait "$lis" || true
lis=""

echo
echo "== What the LIS logged"
/usr/bin/python3 - lis.log <<'PY'
import json, sys
for line in open(sys.argv[1]):
    e = json.loads(line)
    detail = " ".join(str(e[k]) for k in ("peer", "type", "controlId", "reason") if k in e)
    answers = " -> " + ", ".join(e["answers"]) if e.get("answers") else ""
    print(f"{e['time']}  {e['event']:<12} {detail}{answers}")
PY
