#!/usr/bin/env python3
"""Draws the program's icon, a green warning triangle with an exclamation mark, as a
16-colour .ico file holding the 32 x 32 picture and the same drawing at the sizes that
screens of higher DPI ask for (16, 24, 48 and 64 pixels). Run it to regenerate
resources/quillfence.ico."""
import struct
import sys

SIZES = (16, 24, 32, 48, 64)
# The 16 standard colours (B, G, R, 0), VGA order.
PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128),
    (0, 128, 128), (192, 192, 192), (128, 128, 128), (255, 0, 0), (0, 255, 0),
    (255, 255, 0), (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]  # as (R, G, B)
BLACK, DARK_GREEN, GREEN, WHITE = 0, 2, 10, 15


def inside(px, py, a, b, c):
    def side(p, q, r):
        return (p[0] - r[0]) * (q[1] - r[1]) - (q[0] - r[0]) * (p[1] - r[1])
    d1, d2, d3 = side((px, py), a, b), side((px, py), b, c), side((px, py), c, a)
    neg = d1 < 0 or d2 < 0 or d3 < 0
    pos = d1 > 0 or d2 > 0 or d3 > 0
    return not (neg and pos)


def draw(size):
    """The 32 x 32 design, scaled; at 32 it is exactly the original picture."""
    k = size / 32
    pixels = [[None] * size for _ in range(size)]  # None is transparent
    outer = ((15.5 * k, 1.0 * k), (31.0 * k, 29.0 * k), (0.0, 29.0 * k))
    inner = ((15.5 * k, 4.5 * k), (28.0 * k, 27.0 * k), (3.0 * k, 27.0 * k))
    for y in range(size):
        for x in range(size):
            cx, cy = x + 0.5, y + 0.5
            if inside(cx, cy, *inner):
                pixels[y][x] = GREEN
            elif inside(cx, cy, *outer):
                pixels[y][x] = DARK_GREEN
    for y in range(round(10 * k), round(21 * k)):  # the bar of the exclamation mark
        for x in range(round(14 * k), round(18 * k)):
            pixels[y][x] = BLACK
    for y in range(round(22 * k), round(25 * k)):  # its dot
        for x in range(round(14 * k), round(18 * k)):
            pixels[y][x] = BLACK
    return pixels


def image(pixels):
    SIZE = len(pixels)
    header = struct.pack('<IiiHHIIiiII', 40, SIZE, SIZE * 2, 1, 4, 0, 0, 0, 0, 16, 0)
    palette = b''.join(struct.pack('<BBBB', b, g, r, 0) for (r, g, b) in PALETTE)
    xor = b''
    for y in reversed(range(SIZE)):  # bottom-up rows
        row = pixels[y]
        for x in range(0, SIZE, 2):
            hi = row[x] if row[x] is not None else 0
            lo = row[x + 1] if row[x + 1] is not None else 0
            xor += bytes([(hi << 4) | lo])
    mask = b''
    stride = ((SIZE + 31) // 32) * 4  # mask rows are padded to 32 bits
    for y in reversed(range(SIZE)):
        bits = 0
        for x in range(SIZE):
            bits = (bits << 1) | (1 if pixels[y][x] is None else 0)
        bits <<= stride * 8 - SIZE
        mask += bits.to_bytes(stride, 'big')
    return header + palette + xor + mask


def ico(images):
    directory = struct.pack('<HHH', 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries = b''
    for size, data in images:
        entries += struct.pack('<BBBBHHII', size, size, 16, 0, 1, 4, len(data), offset)
        offset += len(data)
    return directory + entries + b''.join(data for _, data in images)


if __name__ == '__main__':
    out = sys.argv[1] if len(sys.argv) > 1 else 'quillfence.ico'
    with open(out, 'wb') as f:
        f.write(ico([(size, image(draw(size))) for size in SIZES]))
