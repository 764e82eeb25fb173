#!/usr/bin/env bash
# Seeds the HTTP poll fuzz target with scripted servers: a whole answer in
# one piece, one in pieces between polls, one that grows past the first
# buffer, and one that hangs up inside the header.
set -euo pipefail
dir=$1
mkdir -p "$dir"
answer=$'HTTP/1.0 200 OK\r\nContent-Type: application/json\r\n\r\n[{"name":"a"}]'
# One operation: the length byte (below 0xF0), then the bytes.
piece() { printf "\\x$(printf '%02x' "${#1}")%s" "$1"; }
{ printf '\x00\xf0\xf0'; piece "$answer"; printf '\xf2'; } > "$dir/whole"
{ printf '\x00'; piece "HTTP/1.0 2"; printf '\xf0'; piece $'00 OK\r\nConte'; piece $'nt-Type: text/plain\r\n\r'; piece $'\nbody'; printf '\xf2'; } > "$dir/pieces"
{ printf '\x00\xf0'; piece $'HTTP/1.0 200 OK\r\n\r\n'; for i in 1 2 3 4 5 6; do printf '\xf1x'; done; printf '\xf2'; } > "$dir/large"
{ printf '\x01\x10\xf0'; piece $'HTTP/1.0 404 Not Found\r\nContent-'; printf '\xf2'; } > "$dir/cut"
