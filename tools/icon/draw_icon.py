#!/usr/bin/env python3
"""Draws the product icon: icons/v1-128x128.ico and icons/v1-32x32.png.

Run from anywhere; writes into the repository's icons/ folder. Uses only the standard
library so that the icons can be redrawn on any machine. The output is deterministic.
"""
import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
ICONS = os.path.join(HERE, "..", "..", "icons")
SAMPLES = 4  # supersampling per axis, for smooth edges


def mix(a, b, t):
    return tuple(x + (y - x) * t for x, y in zip(a, b))


def over(dst, src, alpha):
    """Paints colour src with coverage alpha over the premultiplied-free dst (r, g, b, a)."""
    r, g, b, a = dst
    out_a = alpha + a * (1 - alpha)
    if out_a == 0:
        return (0.0, 0.0, 0.0, 0.0)
    def ch(s, d):
        return (s * alpha + d * a * (1 - alpha)) / out_a
    return (ch(src[0], r), ch(src[1], g), ch(src[2], b), out_a)


def rounded_square(x, y, r):
    """Signed-ish inside test of the unit tile [0.06, 0.94] with corner radius r."""
    lo, hi = 0.06, 0.94
    cx = min(max(x, lo + r), hi - r)
    cy = min(max(y, lo + r), hi - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r and lo <= x <= hi and lo <= y <= hi


def in_triangle(x, y, a, b, c):
    def side(p, q):
        return (x - q[0]) * (p[1] - q[1]) - (p[0] - q[0]) * (y - q[1])
    d1, d2, d3 = side(a, b), side(b, c), side(c, a)
    neg = d1 < 0 or d2 < 0 or d3 < 0
    pos = d1 > 0 or d2 > 0 or d3 > 0
    return not (neg and pos)


def sample(x, y):
    """Colour (0..1 floats, straight alpha) at unit coordinates; y grows downwards."""
    px = (0.0, 0.0, 0.0, 0.0)
    if not rounded_square(x, y, 0.2):
        return px
    # Night-to-dawn tile: deep indigo at the top, teal at the bottom.
    px = over(px, mix((0.12, 0.16, 0.45), (0.05, 0.55, 0.62), y), 1.0)
    # The light: a warm disc rising over a horizon, with rays.
    cx, cy = 0.5, 0.6
    d = math.hypot(x - cx, y - cy)
    if y < 0.66:
        if d < 0.2:
            px = over(px, mix((1.0, 0.86, 0.35), (1.0, 0.62, 0.2), d / 0.2), 1.0)
        elif d < 0.36:
            angle = math.atan2(y - cy, x - cx)
            ray = (math.cos(angle * 9) + 1) / 2
            if ray > 0.72 and d > 0.25:
                px = over(px, (1.0, 0.8, 0.4), 0.9)
            elif d < 0.24:
                px = over(px, (1.0, 0.8, 0.4), 0.35)
    # Horizon line.
    if 0.66 <= y < 0.7 and 0.16 < x < 0.84:
        px = over(px, (0.95, 0.97, 1.0), 0.95)
    # A start arrow under the horizon, for "launch".
    if in_triangle(x, y, (0.42, 0.74), (0.42, 0.88), (0.6, 0.81)):
        px = over(px, (0.95, 0.97, 1.0), 1.0)
    return px


def render(size):
    rows = []
    for j in range(size):
        row = []
        for i in range(size):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sj in range(SAMPLES):
                for si in range(SAMPLES):
                    r, g, b, a = sample((i + (si + 0.5) / SAMPLES) / size,
                                        (j + (sj + 0.5) / SAMPLES) / size)
                    acc[0] += r * a
                    acc[1] += g * a
                    acc[2] += b * a
                    acc[3] += a
            n = SAMPLES * SAMPLES
            a = acc[3] / n
            if a == 0:
                row.append((0, 0, 0, 0))
                continue
            rgb = [round(255 * acc[k] / acc[3]) for k in range(3)]
            row.append((rgb[0], rgb[1], rgb[2], round(255 * a)))
        rows.append(row)
    return rows


def write_png(path, rows):
    size = len(rows)
    raw = b"".join(b"\x00" + bytes(c for px in row for c in px) for row in rows)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def write_ico(path, rows):
    size = len(rows)
    # Pixels bottom-up in blue, green, red, alpha order, then the 1-bit AND mask.
    xor = b"".join(bytes((b, g, r, a)) for row in reversed(rows) for (r, g, b, a) in row)
    mask_row = (size + 31) // 32 * 4
    mask = bytearray()
    for row in reversed(rows):
        bits = bytearray(mask_row)
        for i, px in enumerate(row):
            if px[3] == 0:
                bits[i // 8] |= 0x80 >> (i % 8)
        mask += bits
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, len(xor), 0, 0, 0, 0)
    image = header + xor + bytes(mask)
    icondir = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(image), 6 + 16)
    with open(path, "wb") as f:
        f.write(icondir + entry + image)


def main():
    os.makedirs(ICONS, exist_ok=True)
    write_ico(os.path.join(ICONS, "v1-128x128.ico"), render(128))
    write_png(os.path.join(ICONS, "v1-32x32.png"), render(32))


if __name__ == "__main__":
    main()
