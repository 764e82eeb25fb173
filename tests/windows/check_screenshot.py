#!/usr/bin/env python3
"""check_screenshot.py [--hud] PNG: passes when the screenshot is a real frame: a
PNG at least 640 x 480, not one flat colour, with more than a handful of
distinct colours (the menu's text and panels drawn).

With --hud it must also show the game's HUD: along the bottom edge the health
in white in the middle and the ammunition or block count in yellow on the
right, colours the world itself is never drawn in."""
import struct
import sys
import zlib


def pixels(path):
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG")
    at, idat, header = 8, b"", None
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    width, height, depth, colour = header[:4]
    if depth != 8 or colour not in (2, 6):
        raise ValueError("unexpected PNG format %d/%d" % (depth, colour))
    step = 3 if colour == 2 else 4
    raw = zlib.decompress(idat)
    stride = width * step
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride):
            a = line[x - step] if x >= step else 0
            b = previous[x]
            c = previous[x - step] if x >= step else 0
            if kind == 1:
                line[x] = (line[x] + a) & 255
            elif kind == 2:
                line[x] = (line[x] + b) & 255
            elif kind == 3:
                line[x] = (line[x] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line))
        previous = line
    return width, height, step, rows


def hud_pixels(width, height, step, rows, colour, left, right):
    """Pixels of exactly `colour` in the bottom tenth, between the fractions
    `left` and `right` of the width."""
    n = 0
    for row in rows[height * 9 // 10:]:
        for x in range(int(width * left), int(width * right)):
            n += row[x * step:x * step + 3] == colour
    return n


def main():
    args = sys.argv[1:]
    hud = "--hud" in args
    args = [a for a in args if a != "--hud"]
    width, height, step, rows = pixels(args[0])
    colours = set()
    for row in rows[::8]:
        for x in range(0, width * step, step * 8):
            colours.add(row[x:x + 3])
    print("%s: %dx%d, %d distinct colours sampled" % (args[0], width, height, len(colours)))
    if width < 640 or height < 480 or len(colours) < 16:
        print("not a drawn frame")
        return 1
    if hud:
        health = hud_pixels(width, height, step, rows, b"\xff\xff\xff", 0.3, 0.6)
        count = hud_pixels(width, height, step, rows, b"\xff\xff\x00", 0.7, 1.0)
        print("HUD: %d white pixels of the health, %d yellow of the count" % (health, count))
        if health < 200 or count < 200:
            print("no HUD drawn")
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
