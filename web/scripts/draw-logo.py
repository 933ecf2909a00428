#!/usr/bin/env python3
"""Draws public/v1-32x32.png, the footer logo: a glowing ring around a spark, RGBA."""
import math
import struct
import sys
import zlib

SIZE = 32


def pixel(x, y):
    cx = cy = (SIZE - 1) / 2
    d = math.hypot(x - cx, y - cy)
    ring = max(0.0, 1.0 - abs(d - 12.0) / 2.2)
    star = max(0.0, 1.0 - (abs(x - cx) * abs(y - cy)) / 6.0 - d / 14.0)
    a = min(1.0, ring + star)
    if a <= 0:
        return (0, 0, 0, 0)
    # Violet ring, warm white core.
    r = int(120 + 135 * star)
    g = int(90 + 150 * star)
    b = int(255 - 40 * star)
    return (min(r, 255), min(g, 255), min(b, 255), int(255 * a))


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def main(path):
    rows = b"".join(
        b"\x00" + b"".join(bytes(pixel(x, y)) for x in range(SIZE)) for y in range(SIZE)
    )
    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(rows, 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "public/v1-32x32.png")
