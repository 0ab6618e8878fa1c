#!/usr/bin/env python3
"""Draws the launcher's two images from scratch, with the standard library only.

  tavren.ico       the window icon: one 32 x 32 image, 8 bits per pixel with a
                   256-colour palette and a transparency mask
  lumbra_logo.png  the engine firm's logo: 128 x 128, 8-bit RGBA
  tavren-launcher.png  the same shield as the icon, 256 x 256 RGBA, for the
                   desktop menu of the Linux bundle

Run it from anywhere; it writes next to itself. The output is committed, so the
build never needs Python.
"""

import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def supersample(width, height, shade, factor=4):
    """Renders shade(x, y) -> (r, g, b, a) floats 0..1 with box-filter anti-aliasing."""
    pixels = []
    for y in range(height):
        row = []
        for x in range(width):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(factor):
                for sx in range(factor):
                    r, g, b, a = shade((x + (sx + 0.5) / factor) / width, (y + (sy + 0.5) / factor) / height)
                    acc[0] += r * a
                    acc[1] += g * a
                    acc[2] += b * a
                    acc[3] += a
            n = factor * factor
            alpha = acc[3] / n
            if alpha > 0:
                row.append((acc[0] / acc[3], acc[1] / acc[3], acc[2] / acc[3], alpha))
            else:
                row.append((0.0, 0.0, 0.0, 0.0))
        pixels.append(row)
    return pixels


def mix(c1, c2, t):
    return tuple(a + (b - a) * t for a, b in zip(c1, c2))


# ---------------------------------------------------------------- the icon

NIGHT = (0.08, 0.12, 0.28)
DEEP = (0.16, 0.27, 0.55)
GOLD = (0.96, 0.76, 0.25)
EMBER = (0.85, 0.42, 0.12)


def shield(x, y):
    """A shield with a gold T on a night-blue field."""
    cx = x - 0.5
    # Shield outline: straight sides that curve to a point at the bottom.
    if y < 0.08 or y > 0.96:
        return (0, 0, 0, 0)
    half_width = 0.42 if y < 0.55 else 0.42 * math.sqrt(max(0.0, 1 - ((y - 0.55) / 0.41) ** 2))
    if abs(cx) > half_width:
        return (0, 0, 0, 0)
    edge = half_width - abs(cx)
    if edge < 0.05 or y < 0.13:
        return (*GOLD, 1.0)
    base = mix(DEEP, NIGHT, y)
    # The T: a bar and a stem.
    if 0.22 < y < 0.34 and abs(cx) < 0.27:
        return (*mix(GOLD, EMBER, (y - 0.22) / 0.3), 1.0)
    if 0.22 < y < 0.8 and abs(cx) < 0.075:
        return (*mix(GOLD, EMBER, (y - 0.22) / 0.7), 1.0)
    return (*base, 1.0)


def write_ico(path, pixels):
    size = len(pixels)
    # Palette: the distinct colours after quantising to 6 bits per channel, at
    # most 256 of them (the drawing uses far fewer).
    def quantise(p):
        return tuple(min(255, int(round(c * 255)) & 0xFC) for c in p[:3])

    palette = []
    index = {}
    for row in pixels:
        for p in row:
            if p[3] < 0.5:
                continue
            q = quantise(p)
            if q not in index:
                if len(palette) == 256:
                    raise SystemExit("too many colours for an 8-bit icon")
                index[q] = len(palette)
                palette.append(q)
    while len(palette) < 256:
        palette.append((0, 0, 0))

    xor_rows = []
    and_rows = []
    for row in reversed(pixels):  # bottom-up, as in a BMP
        xor_rows.append(bytes(index[quantise(p)] if p[3] >= 0.5 else 0 for p in row))
        bits = 0
        mask = bytearray()
        for x, p in enumerate(row):
            bits = (bits << 1) | (1 if p[3] < 0.5 else 0)
            if x % 8 == 7:
                mask.append(bits)
                bits = 0
        mask += b"\0" * ((4 - len(mask) % 4) % 4)
        and_rows.append(bytes(mask))

    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 8, 0,
                         size * size + sum(len(r) for r in and_rows), 0, 0, 256, 0)
    colours = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in palette)
    image = header + colours + b"".join(xor_rows) + b"".join(and_rows)
    directory = struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", size, size, 0, 0, 1, 8, len(image), 22)
    with open(path, "wb") as out:
        out.write(directory + image)


# ---------------------------------------------------------------- the logo

STEEL = (0.20, 0.23, 0.28)
TEAL = (0.10, 0.62, 0.66)
LIGHT = (0.90, 0.96, 0.97)


def lumbra(x, y):
    """A teal ring around a stylised L of light, on a transparent ground."""
    cx, cy = x - 0.5, y - 0.5
    r = math.hypot(cx, cy)
    if r > 0.47:
        return (0, 0, 0, 0)
    if r > 0.40:
        angle = math.atan2(cy, cx)
        return (*mix(TEAL, LIGHT, 0.5 + 0.5 * math.sin(angle * 3)), 1.0)
    if r > 0.37:
        return (*STEEL, 1.0)
    base = mix(STEEL, (0.05, 0.07, 0.10), r / 0.37)
    # The L: a tall stroke and a foot, with a soft glow.
    in_stem = -0.16 < cx < -0.04 and -0.24 < cy < 0.2
    in_foot = -0.16 < cx < 0.2 and 0.1 < cy < 0.2
    if in_stem or in_foot:
        return (*mix(LIGHT, TEAL, (cy + 0.24) / 0.6), 1.0)
    glow = max(0.0, 0.12 - abs(cx + 0.1)) * 2 + max(0.0, 0.1 - abs(cy - 0.15)) * 2
    return (*mix(base, TEAL, min(1.0, glow)), 1.0)


def write_png(path, pixels):
    height = len(pixels)
    width = len(pixels[0])
    raw = b"".join(b"\0" + bytes(int(round(c * 255)) for p in row for c in p) for row in pixels)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as out:
        out.write(png)


if __name__ == "__main__":
    write_ico(os.path.join(HERE, "tavren.ico"), supersample(32, 32, shield))
    write_png(os.path.join(HERE, "lumbra_logo.png"), supersample(128, 128, lumbra))
    write_png(os.path.join(HERE, "tavren-launcher.png"), supersample(256, 256, shield))
