#!/usr/bin/env python3
"""Draws the CorvBSL product icon (a sensor chip with an arrow bringing new code) as PNG files.

Standard library only, so it runs anywhere. Run it again after changing the drawing:
    python3 src/app/gui/icon/make_icon.py
"""
import os
import struct
import zlib

SUPERSAMPLE = 4


def inside_round_rect(x, y, x0, y0, x1, y1, r):
    if x < x0 or x > x1 or y < y0 or y > y1:
        return False
    cx = min(max(x, x0 + r), x1 - r)
    cy = min(max(y, y0 + r), y1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def inside_triangle(x, y, a, b, c):
    def side(p, q):
        return (q[0] - p[0]) * (y - p[1]) - (q[1] - p[1]) * (x - p[0])
    s1, s2, s3 = side(a, b), side(b, c), side(c, a)
    return (s1 >= 0 and s2 >= 0 and s3 >= 0) or (s1 <= 0 and s2 <= 0 and s3 <= 0)


def colour_at(u, v):
    """Colour (r, g, b, a) at unit coordinates u, v in [0, 1)."""
    teal = (18, 94, 122, 255)
    white = (245, 248, 250, 255)
    pin = (200, 210, 215, 255)
    orange = (242, 140, 30, 255)
    chip_dark = (40, 52, 60, 255)
    colour = (0, 0, 0, 0)
    if inside_round_rect(u, v, 0.02, 0.02, 0.98, 0.98, 0.16):
        colour = teal
    # Pins on the chip's left and right edges.
    for i in range(4):
        py = 0.40 + i * 0.13
        if 0.14 <= u <= 0.86 and py <= v <= py + 0.06:
            colour = pin
    if inside_round_rect(u, v, 0.22, 0.34, 0.78, 0.90, 0.05):
        colour = chip_dark
    if inside_round_rect(u, v, 0.30, 0.42, 0.70, 0.82, 0.03):
        colour = white
    # The arrow: new firmware going down into the chip.
    if 0.44 <= u <= 0.56 and 0.08 <= v <= 0.50:
        colour = orange
    if inside_triangle(u, v, (0.30, 0.46), (0.70, 0.46), (0.50, 0.70)):
        colour = orange
    return colour


def render(size):
    rows = []
    n = SUPERSAMPLE
    for y in range(size):
        row = bytearray([0])
        for x in range(size):
            acc = [0, 0, 0, 0]
            for sy in range(n):
                for sx in range(n):
                    c = colour_at((x + (sx + 0.5) / n) / size, (y + (sy + 0.5) / n) / size)
                    acc[0] += c[0] * c[3]
                    acc[1] += c[1] * c[3]
                    acc[2] += c[2] * c[3]
                    acc[3] += c[3]
            a = acc[3]
            if a == 0:
                row += bytes(4)
            else:
                row += bytes([acc[0] // a, acc[1] // a, acc[2] // a, a // (n * n)])
        rows.append(bytes(row))
    return b"".join(rows)


def png(size, pixels):
    def chunk(tag, data):
        body = tag + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(pixels, 9)) + chunk(b"IEND", b""))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    for size in (48, 256):
        with open(os.path.join(here, "corvbsl-%d.png" % size), "wb") as out:
            out.write(png(size, render(size)))


if __name__ == "__main__":
    main()
