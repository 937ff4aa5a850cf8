#!/usr/bin/env python3
"""Renders the program icon as PNG files for the Linux desktop, from the same drawing as
huzoflash.ico (make_icon.py): the 32 x 32 image is the Windows icon pixel for pixel; the
other sizes draw the disc and the bolt again at that size, each pixel the average of
SAMPLES x SAMPLES points, with the bolt's outline one icon pixel wide as at 32.
    python3 make_png_icons.py OUTDIR NAME SIZE...
writes OUTDIR/SIZExSIZE/apps/NAME.png for each SIZE (the hicolor theme's layout).
"""
import math
import os
import struct
import sys
import zlib

import make_icon

SAMPLES = 4


def distance_to_segment(px, py, a, b):
    (x1, y1), (x2, y2) = a, b
    dx, dy = x2 - x1, y2 - y1
    t = ((px - x1) * dx + (py - y1) * dy) / (dx * dx + dy * dy)
    t = max(0.0, min(1.0, t))
    return math.hypot(px - (x1 + t * dx), py - (y1 + t * dy))


def colour(px, py):
    """Palette index at the point (px, py) of the 32-unit drawing, or None (transparent)."""
    bolt = make_icon.BOLT
    if make_icon.in_polygon(bolt, px, py):
        edge = min(distance_to_segment(px, py, bolt[i], bolt[(i + 1) % len(bolt)])
                   for i in range(len(bolt)))
        return make_icon.BLACK if edge < 1.0 else make_icon.YELLOW
    return make_icon.surface(px, py)


def rgba_rows(size):
    """The image as rows of RGBA bytes."""
    rows = []
    if size == make_icon.SIZE:
        for y in range(size):
            row = bytearray()
            for x in range(size):
                index = make_icon.pixel(x, y)
                row += bytes((0, 0, 0, 0)) if index is None else bytes(make_icon.PALETTE[index] + (255,))
            rows.append(row)
        return rows
    scale = make_icon.SIZE / size
    for y in range(size):
        row = bytearray()
        for x in range(size):
            r = g = b = covered = 0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    index = colour((x + (sx + 0.5) / SAMPLES) * scale, (y + (sy + 0.5) / SAMPLES) * scale)
                    if index is None:
                        continue
                    cr, cg, cb = make_icon.PALETTE[index]
                    r, g, b, covered = r + cr, g + cg, b + cb, covered + 1
            if covered == 0:
                row += bytes((0, 0, 0, 0))
            else:
                # Colour averaged over the covered samples (straight alpha), alpha by coverage.
                row += bytes((round(r / covered), round(g / covered), round(b / covered),
                              round(255 * covered / (SAMPLES * SAMPLES))))
        rows.append(row)
    return rows


def png(size):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    raw = b"".join(b"\x00" + bytes(row) for row in rgba_rows(size))
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) +
            chunk(b"IEND", b""))


def main(argv):
    if len(argv) < 4:
        sys.exit("usage: make_png_icons.py OUTDIR NAME SIZE...")
    outdir, name = argv[1], argv[2]
    for size in (int(s) for s in argv[3:]):
        directory = os.path.join(outdir, "%dx%d" % (size, size), "apps")
        os.makedirs(directory, exist_ok=True)
        with open(os.path.join(directory, name + ".png"), "wb") as out:
            out.write(png(size))


if __name__ == "__main__":
    main(sys.argv)
