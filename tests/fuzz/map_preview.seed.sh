#!/usr/bin/env bash
# Seeds for fuzz_map_preview: the two small columns of the VXL format's
# description, and one of them cut short.
set -euo pipefail
out=$1
mkdir -p "$out"
printf '\x00\x0a\x0c\x00\x01\x02\x03\x00\x04\x05\x06\x00\x07\x08\x09\x00' > "$out/one_span"
printf '\x04\x05\x06\x00\x01\x01\x01\x00\x02\x02\x02\x00\x03\x03\x03\x00\x00\x14\x13\x14' > "$out/two_spans"
printf '\x04\x05\x06\x00\x01\x01' > "$out/cut"
