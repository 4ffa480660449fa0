#!/usr/bin/env python3
"""Writes app_icon.ico: one 256 x 256 32-bit image stored as PNG.

The mark is drawn here, pixel by pixel: a rounded teal square with a white
shield and a keyhole. Run it again after changing the drawing.
"""
import math
import struct
import zlib
from pathlib import Path

SIZE = 256


def inside_rounded_square(x, y, radius=48):
    cx = min(max(x, radius), SIZE - 1 - radius)
    cy = min(max(y, radius), SIZE - 1 - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def inside_shield(x, y):
    top, bottom, half = 52, 212, 70
    if y < top or y > bottom:
        return False
    if y < 150:
        return abs(x - 128) <= half
    # The lower part narrows to a point along a circular arc.
    t = (y - 150) / (bottom - 150)
    return abs(x - 128) <= half * math.cos(t * math.pi / 2)


def inside_keyhole(x, y):
    return (x - 128) ** 2 + (y - 112) ** 2 <= 18 ** 2 or (
        abs(x - 128) <= 8 and 112 <= y <= 160)


def pixel(x, y):
    if not inside_rounded_square(x, y):
        return (0, 0, 0, 0)
    if inside_shield(x, y) and not inside_keyhole(x, y):
        return (255, 255, 255, 255)
    return (16, 128, 136, 255)


def png_bytes():
    rows = b"".join(
        b"\x00" + bytes(c for x in range(SIZE) for c in pixel(x, y))
        for y in range(SIZE))

    def chunk(kind, data):
        body = kind + data
        return (struct.pack(">I", len(data)) + body +
                struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF))

    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


def main():
    png = png_bytes()
    # ICONDIR, one ICONDIRENTRY (0 means 256), then the PNG itself.
    icon = struct.pack("<HHH", 0, 1, 1) + struct.pack(
        "<BBBBHHII", 0, 0, 0, 0, 1, 32, len(png), 6 + 16) + png
    Path(__file__).with_name("app_icon.ico").write_bytes(icon)


if __name__ == "__main__":
    main()
