#!/usr/bin/env python3
"""Draws public/v1-32x32.png, the footer logo: a glowing ring around a spark, RGBA."""
import math
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tools" / "icon"))
from draw_icon import write_png  # noqa: E402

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


def main(path):
    write_png(path, [[pixel(x, y) for x in range(SIZE)] for y in range(SIZE)])


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "public/v1-32x32.png")
