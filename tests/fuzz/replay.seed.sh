#!/usr/bin/env bash
# Seeds for fuzz_replay: the network seeds turned into replay files (format
# 1, protocol 3), each message a record a tenth of a second after the last.
set -euo pipefail
out=$1
mkdir -p "$out"
here=$(dirname "$0")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
bash "$here/network.seed.sh" "$scratch"
for seed in "$scratch"/*; do
  perl -e '
    local $/; open(my $in, "<:raw", $ARGV[0]) or die; my $d = <$in>;
    my $o = "\x01\x03"; my ($at, $t) = (0, 0);
    while ($at + 2 <= length $d) {
      my $n = unpack("v", substr($d, $at, 2)); $at += 2;
      my $m = substr($d, $at, $n); $at += $n;
      $o .= pack("f<v", $t, length $m) . $m; $t += 0.1;
    }
    open(my $w, ">:raw", $ARGV[1]) or die; print $w $o;' "$seed" "$out/$(basename "$seed")"
done
