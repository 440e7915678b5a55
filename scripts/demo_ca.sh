#!/usr/bin/env bash
# scripts/demo_ca.sh DIR: makes the demo's own root and the backend's certificate under it in DIR
# (root.pem, server.pem, server.key), unless they are there already. Never committed, and never in
# a release build (CMake refuses the root there). The root's key is deleted at once: nothing else
# can be signed with it.
set -euo pipefail
ca=$1
if [[ -s $ca/root.pem && -s $ca/server.pem ]]; then
  exit 0
fi
rm -rf "$ca"
(umask 077 && mkdir -p "$ca")
(
  umask 077
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 365 \
    -subj "/CN=Velmor demo root" -addext "basicConstraints=critical,CA:TRUE" \
    -addext "keyUsage=critical,keyCertSign,cRLSign" -keyout "$ca/root.key" -out "$ca/root.pem" 2>/dev/null
  openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj "/CN=127.0.0.1" \
    -keyout "$ca/server.key" -out "$ca/server.csr" 2>/dev/null
  printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' >"$ca/server.ext"
  openssl x509 -req -in "$ca/server.csr" -CA "$ca/root.pem" -CAkey "$ca/root.key" -CAcreateserial -days 365 \
    -extfile "$ca/server.ext" -out "$ca/server.pem" 2>/dev/null
)
rm -f "$ca/root.key" "$ca/server.csr" "$ca/server.ext" "$ca/root.srl"
chmod 0644 "$ca/root.pem" "$ca/server.pem"
