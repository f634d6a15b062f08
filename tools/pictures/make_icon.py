#!/usr/bin/env python3
"""Draws the program's icon, a green warning triangle with an exclamation mark, as a
32 x 32, 16-colour .ico file. Run it to regenerate resources/quillfence.ico."""
import struct
import sys

SIZE = 32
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


def draw():
    pixels = [[None] * SIZE for _ in range(SIZE)]  # None is transparent
    outer = ((15.5, 1.0), (31.0, 29.0), (0.0, 29.0))
    inner = ((15.5, 4.5), (28.0, 27.0), (3.0, 27.0))
    for y in range(SIZE):
        for x in range(SIZE):
            cx, cy = x + 0.5, y + 0.5
            if inside(cx, cy, *inner):
                pixels[y][x] = GREEN
            elif inside(cx, cy, *outer):
                pixels[y][x] = DARK_GREEN
    for y in range(10, 21):  # the bar of the exclamation mark
        for x in range(14, 18):
            pixels[y][x] = BLACK
    for y in range(22, 25):  # its dot
        for x in range(14, 18):
            pixels[y][x] = BLACK
    return pixels


def ico(pixels):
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
    for y in reversed(range(SIZE)):
        bits = 0
        for x in range(SIZE):
            bits = (bits << 1) | (1 if pixels[y][x] is None else 0)
        mask += struct.pack('>I', bits)
    image = header + palette + xor + mask
    directory = struct.pack('<HHH', 0, 1, 1)
    entry = struct.pack('<BBBBHHII', SIZE, SIZE, 16, 0, 1, 4, len(image), 6 + 16)
    return directory + entry + image


if __name__ == '__main__':
    out = sys.argv[1] if len(sys.argv) > 1 else 'quillfence.ico'
    with open(out, 'wb') as f:
        f.write(ico(draw()))
