#!/usr/bin/env python3
"""Draws the program icon, huzoflash.ico: 32 x 32 pixels, 16 colours (the standard VGA
palette), an optical disc with a lightning bolt across it. Run it to redraw the icon:
    python3 make_icon.py huzoflash.ico
The drawing (BOLT, surface) is also what make_png_icons.py renders at other sizes.
"""
import math
import struct
import sys

PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128),
    (0, 128, 128), (192, 192, 192), (128, 128, 128), (255, 0, 0), (0, 255, 0),
    (255, 255, 0), (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
BLACK, GREY, SILVER, YELLOW, AQUA, WHITE, TEAL, OLIVE = 0, 8, 7, 11, 14, 15, 6, 3
SIZE = 32

# The bolt, corner by corner (x, y), drawn over the disc.
BOLT = [(19, 1), (9, 17), (15, 17), (11, 31), (24, 12), (17, 12), (22, 1)]


def in_polygon(polygon, px, py):
    """Even-odd rule for the point (px, py)."""
    result = False
    for i in range(len(polygon)):
        x1, y1 = polygon[i]
        x2, y2 = polygon[(i + 1) % len(polygon)]
        if (y1 > py) != (y2 > py):
            cross = x1 + (py - y1) * (x2 - x1) / (y2 - y1)
            if px < cross:
                result = not result
    return result


def inside(polygon, x, y):
    """Even-odd rule for the pixel centre (x + 0.5, y + 0.5)."""
    return in_polygon(polygon, x + 0.5, y + 0.5)


def surface(px, py):
    """Colour index of the disc at the point (px, py), or None outside it and in the hole."""
    r = math.hypot(px - 16, py - 16)
    if r > 15:
        return None
    if r > 14:
        return BLACK
    if r < 2.5:
        return None       # the hole
    if r < 3.5:
        return BLACK
    if r < 6:
        return GREY       # the hub
    if r < 7:
        return BLACK
    # The recorded surface: silver with a coloured sheen towards the upper left.
    angle = math.degrees(math.atan2(py - 16, px - 16))
    if -170 < angle < -100 and 8 < r < 12:
        return AQUA if r < 10 else TEAL
    if 10 < angle < 80 and 9 < r < 12:
        return WHITE
    return SILVER


def pixel(x, y):
    """Colour index of a pixel of the 32 x 32 icon, or None where it is transparent."""
    if inside(BOLT, x, y):
        edge = any(not inside(BOLT, x + dx, y + dy)
                   for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)))
        return BLACK if edge else YELLOW
    return surface(x + 0.5, y + 0.5)


def icon():
    rows = [[pixel(x, y) for x in range(SIZE)] for y in range(SIZE)]
    xor = bytearray()
    mask = bytearray()
    for y in reversed(range(SIZE)):           # bottom-up
        row = rows[y]
        for x in range(0, SIZE, 2):
            hi = row[x] if row[x] is not None else 0
            lo = row[x + 1] if row[x + 1] is not None else 0
            xor.append((hi << 4) | lo)
        bits = 0
        for x in range(SIZE):
            bits = (bits << 1) | (1 if row[x] is None else 0)
        mask += struct.pack(">I", bits)
    palette = b"".join(struct.pack("BBBB", b, g, r, 0) for r, g, b in PALETTE)
    header = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE * 2, 1, 4, 0, len(xor) + len(mask),
                         0, 0, 16, 0)
    image = header + palette + bytes(xor) + bytes(mask)
    directory = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", SIZE, SIZE, 16, 0, 1, 4, len(image), 6 + 16)
    return directory + entry + image


if __name__ == "__main__":
    with open(sys.argv[1] if len(sys.argv) > 1 else "huzoflash.ico", "wb") as out:
        out.write(icon())
