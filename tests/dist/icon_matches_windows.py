#!/usr/bin/env python3
"""The Linux icon at 32 x 32 is the Windows icon pixel for pixel, and every size is a
square RGBA PNG of its directory's size.
    icon_matches_windows.py ICO ICONDIR NAME
"""
import struct
import sys
import zlib


def ico_pixels(path):
    """RGBA rows of the first image of a 4-bit icon file."""
    data = open(path, "rb").read()
    _, _, count = struct.unpack_from("<HHH", data, 0)
    assert count >= 1
    width, height, colours, _, _, bits, size, offset = struct.unpack_from("<BBBBHHII", data, 6)
    header_size, w, h2, _, bpp = struct.unpack_from("<IiiHH", data, offset)
    assert bpp == 4 and w == width and h2 == 2 * height, (bpp, w, h2)
    palette_at = offset + header_size
    palette = [struct.unpack_from("BBBB", data, palette_at + 4 * i)[:3][::-1] for i in range(16)]
    xor_at = palette_at + 64
    xor_stride = ((width * 4 + 31) // 32) * 4
    mask_at = xor_at + xor_stride * height
    mask_stride = ((width + 31) // 32) * 4
    rows = []
    for y in range(height):
        source = height - 1 - y  # stored bottom-up
        row = []
        for x in range(width):
            byte = data[xor_at + source * xor_stride + x // 2]
            index = byte >> 4 if x % 2 == 0 else byte & 0x0F
            transparent = data[mask_at + source * mask_stride + x // 8] >> (7 - x % 8) & 1
            row.append((0, 0, 0, 0) if transparent else palette[index] + (255,))
        rows.append(row)
    return rows


def png_pixels(path):
    """RGBA rows of an 8-bit RGBA PNG whose rows are all unfiltered."""
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    at, idat, header = 8, b"", None
    while at < len(data):
        length, kind = struct.unpack_from(">I4s", data, at)
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    width, height, depth, colour_type = header[:4]
    assert depth == 8 and colour_type == 6, header
    raw = zlib.decompress(idat)
    stride = 1 + 4 * width
    rows = []
    for y in range(height):
        line = raw[y * stride:(y + 1) * stride]
        assert line[0] == 0, "filtered row"
        rows.append([tuple(line[1 + 4 * x:5 + 4 * x]) for x in range(width)])
    return width, height, rows


def main(ico, icondir, name):
    failures = []
    for size in (16, 22, 24, 32, 48, 64, 128, 256):
        path = "%s/%dx%d/apps/%s.png" % (icondir, size, size, name)
        width, height, rows = png_pixels(path)
        if (width, height) != (size, size):
            failures.append("%s is %d x %d" % (path, width, height))
        elif size == 32 and rows != ico_pixels(ico):
            failures.append("%s differs from %s" % (path, ico))
        elif all(pixel[3] == 0 for row in rows for pixel in row):
            failures.append("%s is empty" % path)
    if failures:
        sys.exit("\n".join(failures))


if __name__ == "__main__":
    main(*sys.argv[1:])
