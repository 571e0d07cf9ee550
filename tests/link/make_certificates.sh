#!/usr/bin/env bash
# Makes the TLS tests' certificates in the folder given (made afresh each run, nothing kept in
# the repository): a CA and a second CA that nobody trusts; a server certificate for localhost,
# 127.0.0.1 and ::1; one that has expired; a client certificate of each CA. EC P-256 keys.
set -euo pipefail
dir="$1"
rm -rf "$dir"
mkdir -p "$dir"
cd "$dir"

key() { openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$1.key" 2>/dev/null; }

# ca NAME SUBJECT
ca() {
  key "$1"
  openssl req -x509 -new -key "$1.key" -subj "$2" -days 2 -out "$1.pem" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign"
}

# issue NAME SUBJECT CA EXTENSIONS [START END]: a certificate signed by CA through `openssl ca`,
# which alone sets any validity period, past ones included.
issue() {
  local name="$1" subject="$2" issuer="$3" extensions="$4" start="${5:-}" end="${6:-}"
  key "$name"
  openssl req -new -key "$name.key" -subj "$subject" -out "$name.csr"
  mkdir -p "db-$issuer"
  [ -f "db-$issuer/index.txt" ] || { : >"db-$issuer/index.txt"; echo 01 >"db-$issuer/serial"; }
  printf '%s\n' "[ca]" "default_ca=own" "[own]" "database=db-$issuer/index.txt" \
    "serial=db-$issuer/serial" "new_certs_dir=db-$issuer" "default_md=sha256" \
    "policy=any" "copy_extensions=none" "unique_subject=no" "[any]" "organizationName=optional" \
    "commonName=supplied" \
    "[ext]" "basicConstraints=CA:FALSE" "$extensions" >"$name.cnf"
  local validity=(-days 2)
  [ -z "$start" ] || validity=(-startdate "$start" -enddate "$end")
  openssl ca -batch -notext -config "$name.cnf" -extensions ext -cert "$issuer.pem" \
    -keyfile "$issuer.key" "${validity[@]}" -in "$name.csr" -out "$name.pem" 2>/dev/null
  rm "$name.csr" "$name.cnf"
}

server_names="subjectAltName=DNS:localhost,IP:127.0.0.1,IP:::1
extendedKeyUsage=serverAuth"
client_use="extendedKeyUsage=clientAuth"

ca ca "/CN=hl7xml test CA"
ca other-ca "/CN=untrusted test CA"
issue server "/O=Test Lab/CN=localhost" ca "$server_names"
issue expired "/O=Test Lab/CN=localhost" ca "$server_names" 20200101000000Z 20200201000000Z
issue client "/O=Test Lab/CN=analyzer-01" ca "$client_use"
issue stranger "/O=Elsewhere/CN=stranger" other-ca "$client_use"
rm -rf db-*
