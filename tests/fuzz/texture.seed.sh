#!/usr/bin/env bash
# Seeds for fuzz_texture: small PNG images of each colour type, behind the
# byte that picks the driver, so that the fuzzer starts past the signature
# and reaches the resize.
set -euo pipefail
out=$1
mkdir -p "$out"
perl -MCompress::Zlib -e '
  sub chunk { my ($type, $data) = @_;
    return pack("N", length $data) . $type . $data . pack("N", crc32($type . $data)); }
  # name, driver byte, width, height, bit depth, colour type, bytes a pixel, palette
  my @images = (
    ["rgba_1x1",      0x00,  1, 1, 8, 6, 4, ""],
    ["rgba_17x9_npot", 0x83, 17, 9, 8, 6, 4, ""],
    ["rgb_3x2",       0x01,  3, 2, 8, 2, 3, ""],
    ["grey_40x3",     0x05, 40, 3, 8, 0, 1, ""],
    ["grey_alpha_5x5", 0x82, 5, 5, 8, 4, 2, ""],
    ["palette_4x4",   0x02,  4, 4, 8, 3, 1, "\xff\x00\x00\x00\xff\x00\x00\x00\xff"],
    ["rgba16_2x3",    0x87,  2, 3, 16, 6, 8, ""],
  );
  for my $i (@images) {
    my ($name, $driver, $w, $h, $depth, $type, $bpp, $palette) = @$i;
    my $raw = "";
    for my $y (0 .. $h - 1) {
      $raw .= "\x00"; # no filter
      for my $x (0 .. $w * $bpp - 1) { my $v = $x * 37 + $y * 11; $raw .= chr($type == 3 ? $v % 3 : $v & 255); }
    }
    my $png = "\x89PNG\r\n\x1a\n" . chunk("IHDR", pack("NNCCCCC", $w, $h, $depth, $type, 0, 0, 0));
    $png .= chunk("PLTE", $palette) if $type == 3;
    $png .= chunk("IDAT", compress($raw)) . chunk("IEND", "");
    open(my $f, ">:raw", "'"$out"'/$name") or die; print $f chr($driver) . $png; close $f;
  }'
