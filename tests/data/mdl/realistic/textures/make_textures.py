#!/usr/bin/env python3
"""Writes the small textures of the realistic modules (our own, made here, no source image).

Run from this folder: python3 make_textures.py. The images are deterministic."""
import math
import struct
import zlib


def write_png(name, width, height, channels, pixel):
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        for x in range(width):
            rows.extend(pixel(x, y))
    color_type = {1: 0, 3: 2, 4: 6}[channels]

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, color_type, 0, 0, 0)
    with open(name, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b""))


# Bricks: warm red courses with pale mortar, rows offset by half a brick.
def bricks(x, y):
    row = y // 8
    mortar = y % 8 == 7 or (x + (4 if row % 2 else 0)) % 16 == 15
    if mortar:
        return (200, 196, 186)
    shade = 150 + ((x * 7 + y * 13) % 23)
    return (shade, 60 + (x % 5) * 3, 40)


# Roughness: smooth in the middle, rough towards the edges.
def roughness(x, y):
    d = math.hypot(x - 15.5, y - 15.5) / 22.0
    return (int(min(1.0, 0.2 + d) * 255),)


# Tangent-space normals of a dome per 16 x 16 tile.
def dome_normals(x, y):
    u = ((x % 16) - 7.5) / 8.0
    v = ((y % 16) - 7.5) / 8.0
    nx, ny = -u * 0.4, v * 0.4
    nz = math.sqrt(max(0.0, 1.0 - nx * nx - ny * ny))
    return tuple(int(round((c * 0.5 + 0.5) * 255)) for c in (nx, ny, nz))


# A leaf mask: opaque inside an ellipse, alpha falling off at its rim.
def leaf(x, y):
    d = ((x - 15.5) / 14.0) ** 2 + ((y - 15.5) / 9.0) ** 2
    alpha = 255 if d < 0.8 else (0 if d > 1.0 else int((1.0 - d) / 0.2 * 255))
    return (60, 140 + (x % 8) * 6, 50, alpha)


write_png("bricks.png", 32, 32, 3, bricks)
write_png("roughness.png", 32, 32, 1, roughness)
write_png("dome_normals.png", 32, 32, 3, dome_normals)
write_png("leaf.png", 32, 32, 4, leaf)
