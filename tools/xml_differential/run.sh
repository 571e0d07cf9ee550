#!/usr/bin/env bash
# Compares how two builds read received XML: the library of git ref $1 (default main) against
# the library of the working tree, over the corpus of the working tree (the test sources' XML
# literals, tests/data, bench/data, fuzz/regression, the ER7 traffic files), their prefixes and
# $2 mutants of each (default 300), seed $3 (default 1). Prints the number of inputs and of
# those read otherwise; fails on any. Builds Release libraries under $HL7XML_DIFF_DIR (default
# build-differential/).
set -euo pipefail
cd "$(dirname "$0")/../.."
ref="${1:-main}" mutants="${2:-300}" seed="${3:-1}"
work="$(mkdir -p "${HL7XML_DIFF_DIR:-build-differential}" && realpath "${HL7XML_DIFF_DIR:-build-differential}")"
options=(-DCMAKE_BUILD_TYPE=Release -DHL7XML_BUILD_TESTS=OFF -DHL7XML_BUILD_EXAMPLES=OFF)

rm -rf "$work/before-src" && mkdir -p "$work/before-src"
git archive "$ref" | tar -x -C "$work/before-src"
for side in before after; do
  source_dir="$PWD"
  [ "$side" = after ] || source_dir="$work/before-src"
  cmake -S "$source_dir" -B "$work/$side" "${options[@]}" >/dev/null
  cmake --build "$work/$side" -j8 --target hl7xml >/dev/null
  g++ -O2 -std=c++17 -I include tools/xml_differential/differential.cc -o "$work/differential-$side" \
    -L"$work/$side/lib" -lhl7xml -Wl,-rpath,"$work/$side/lib"
done

# The corpus: the data folders, and each string literal of the test sources that holds a "<".
corpus="$work/corpus"
rm -rf "$corpus" && mkdir -p "$corpus"
for folder in tests/data bench/data fuzz/regression tests/hl7/traffic; do
  [ ! -d "$folder" ] || cp -r "$folder" "$corpus/${folder//\//_}"
done
python3 - "$corpus" <<'PY'
import codecs, os, re, sys
literal = re.compile(r'R"([^(]*)\((.*?)\)\1"|"((?:[^"\\\n]|\\.)*)"', re.S)
escape = re.compile(r'\\(x[0-9a-fA-F]+|[0-7]{1,3}|.)', re.S)
simple = {'n': 10, 't': 9, 'r': 13, 'a': 7, 'b': 8, 'f': 12, 'v': 11}
def unescape(body):  # the bytes a C++ literal stands for
    out, at = bytearray(), 0
    for m in escape.finditer(body):
        out += body[at:m.start()].encode()
        e = m.group(1)
        if e[0] == 'x': out.append(int(e[1:], 16) & 0xff)
        elif e[0] in '01234567': out.append(int(e, 8) & 0xff)
        else: out += bytes([simple[e]]) if e in simple else e.encode()
        at = m.end()
    return bytes(out + body[at:].encode())
count = 0
for top in ('tests', 'fuzz', 'bench'):
    for folder, _, names in os.walk(top):
        for name in sorted(names):
            if not name.endswith(('.cc', '.h')): continue
            text = open(os.path.join(folder, name), encoding='utf-8', errors='replace').read()
            pieces, end = [], None
            for m in literal.finditer(text):
                value = m.group(2).encode() if m.group(2) is not None else unescape(m.group(3))
                if end is not None and text[end:m.start()].strip() == '':
                    pieces[-1] += value  # adjacent literals are one
                else:
                    pieces.append(value)
                end = m.end()
            for piece in pieces:
                if b'<' in piece:
                    count += 1
                    open(os.path.join(sys.argv[1], 'literal-%05d' % count), 'wb').write(piece)
PY

# The converter reads its dictionaries from the current folder.
mkdir -p "$work/run" && cp data/hl7v2xml*.dat "$work/run/"
cd "$work/run"
"$work/differential-before" "$corpus" "$mutants" "$seed" >"$work/before.txt"
"$work/differential-after" "$corpus" "$mutants" "$seed" >"$work/after.txt"
inputs=$(wc -l <"$work/before.txt")
differ=$(diff "$work/before.txt" "$work/after.txt" | grep -c '^>' || true)
echo "$inputs inputs, $differ read otherwise"
if [ "$differ" -ne 0 ]; then
  first=$(diff "$work/before.txt" "$work/after.txt" | sed -n 's/^> \([0-9]*\) .*/\1/p' | head -1)
  echo "first: input $first ($work/differential-after $corpus $mutants $seed $first > input)"
  exit 1
fi
