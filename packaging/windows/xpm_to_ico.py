#!/usr/bin/env python3
"""Writes the program's Windows icon (.ico) from its XPM images: one 32-bit image per XPM.

    python3 xpm_to_ico.py OUT.ico IMAGE.xpm...

Reads only the simple XPM the project keeps (one character a pixel, colours as #RRGGBB or None),
so it needs nothing beyond Python itself.
"""
import re
import struct
import sys


def read_xpm(path):
    strings = re.findall(r'"((?:[^"\\]|\\.)*)"', open(path, encoding="ascii").read())
    width, height, ncolors, cpp = (int(v) for v in strings[0].split()[:4])
    colours = {}
    for line in strings[1:1 + ncolors]:
        key, rest = line[:cpp], line[cpp:].split()
        value = rest[rest.index("c") + 1]
        if value.lower() == "none":
            colours[key] = (0, 0, 0, 0)
        else:
            rgb = int(value.lstrip("#"), 16)
            colours[key] = ((rgb >> 16) & 255, (rgb >> 8) & 255, rgb & 255, 255)
    rows = strings[1 + ncolors:1 + ncolors + height]
    pixels = [[colours[row[x * cpp:(x + 1) * cpp]] for x in range(width)] for row in rows]
    return width, height, pixels


def dib(width, height, pixels):
    """A BITMAPINFOHEADER image as an icon holds it: twice the height, bottom-up, BGRA, AND mask."""
    header = struct.pack("<IiiHHIIiiII", 40, width, height * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    colour = b"".join(bytes((b, g, r, a)) for row in reversed(pixels) for (r, g, b, a) in row)
    stride = ((width + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(pixels):
        bits = bytearray(stride)
        for x, (_, _, _, a) in enumerate(row):
            if a == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return header + colour + bytes(mask)


def main():
    out, sources = sys.argv[1], sys.argv[2:]
    images = [read_xpm(p) for p in sources]
    blobs = [dib(*image) for image in images]
    data = struct.pack("<HHH", 0, 1, len(blobs))
    offset = 6 + 16 * len(blobs)
    for (width, height, _), blob in zip(images, blobs):
        data += struct.pack("<BBBBHHII", width % 256, height % 256, 0, 0, 1, 32, len(blob), offset)
        offset += len(blob)
    with open(out, "wb") as f:
        f.write(data + b"".join(blobs))


if __name__ == "__main__":
    main()
