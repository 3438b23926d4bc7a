#!/usr/bin/env python3
"""Writes the small PNG images that svbrdf_textured.json packs: a brick wall of 64 x 64
texels. Plain zlib, no image library; run from anywhere, writes beside this script."""
import math
import os
import struct
import zlib

SIZE = 64
HERE = os.path.dirname(os.path.abspath(__file__))


def png(path, width, height, channels, bits, rows):
    """rows: one list of samples per row, channels interleaved; 8- or 16-bit."""
    color_type = {1: 0, 2: 4, 3: 2, 4: 6}[channels]
    raw = bytearray()
    for row in rows:
        raw.append(0)  # no filter
        for v in row:
            raw += struct.pack(">H", v) if bits == 16 else bytes([v])

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, bits, color_type, 0, 0, 0)
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(raw), 9))
                  + chunk(b"IEND", b""))


def brick(x, y):
    """(is mortar, brick number, distance to the nearest mortar line in texels)."""
    row = y // 16
    shifted = x + (8 if row % 2 else 0)
    column = (shifted // 32)
    u, v = shifted % 32, y % 16
    edge = min(u, 31 - u, v, 15 - v)
    return edge < 2, row * 7 + column * 3, edge


def noise(x, y, seed):
    return (math.sin(x * 12.9898 + y * 78.233 + seed) * 43758.5453) % 1.0


def main():
    albedo, height, lobe, specular = [], [], [], []
    for y in range(SIZE):
        a_row, h_row, l_row, s_row = [], [], [], []
        for x in range(SIZE):
            mortar, number, edge = brick(x, y)
            n = noise(x, y, number)
            if mortar:
                rgb = (0.62 + 0.05 * n, 0.60 + 0.05 * n, 0.56 + 0.05 * n)
                h = 0.1 + 0.05 * n
                rough = 0.85
            else:
                tint = 0.08 * math.sin(number)
                rgb = (0.55 + tint + 0.1 * n, 0.24 + 0.06 * n, 0.17 + 0.05 * n)
                h = min(1.0, 0.6 + 0.1 * edge / 8 + 0.1 * n)
                rough = 0.55 + 0.2 * n
            a_row += [round(255 * c) for c in rgb]
            h_row.append(round(65535 * h))
            # Lobe: squared roughness along the two axes; the bricks are a little anisotropic.
            l_row += [round(255 * rough * rough), round(255 * (0.8 * rough) ** 2)]
            s_row.append(round(255 * (0.2 if mortar else 0.45 + 0.1 * n)))
        albedo.append(a_row)
        height.append(h_row)
        lobe.append(l_row)
        specular.append(s_row)
    png(os.path.join(HERE, "brick_albedo.png"), SIZE, SIZE, 3, 8, albedo)
    png(os.path.join(HERE, "brick_height.png"), SIZE, SIZE, 1, 16, height)
    png(os.path.join(HERE, "brick_lobe.png"), SIZE, SIZE, 2, 8, lobe)
    png(os.path.join(HERE, "brick_specular.png"), SIZE, SIZE, 1, 8, specular)


if __name__ == "__main__":
    main()
