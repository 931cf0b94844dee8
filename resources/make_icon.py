#!/usr/bin/env python3
"""Draws Kirimo's icon and writes it as Windows .ico files (Python standard library only).

The picture: a blue rounded square holding a white play triangle that two yellow arrows squeeze
from the sides. Every size is drawn from the shapes themselves (no scaling of a bitmap),
anti-aliased by supersampling, and stored as a 32-bit RGBA PNG inside the .ico.

    make_icon.py [OUTDIR]          writes app_icon.ico and app_icon_exe.ico (default: beside
                                   this script)
    make_icon.py --check [OUTDIR]  exits 1 when the files there differ from what this script
                                   draws now
"""

import os
import struct
import sys
import zlib

# Compiled into the program and used for its windows.
APP_ICON_SIZES = (16, 20, 24, 32, 40, 48, 64, 128, 256)
# The executable's icon group: the sizes the Windows shell asks for at the usual scalings.
EXE_ICON_SIZES = (16, 20, 24, 32, 48, 64, 256)

OUTPUTS = (("app_icon.ico", APP_ICON_SIZES), ("app_icon_exe.ico", EXE_ICON_SIZES))

TILE_TOP = (38, 166, 226)
TILE_BOTTOM = (20, 92, 178)
TRIANGLE = (255, 255, 255)
ARROW = (255, 212, 84)

TILE_MARGIN = 0.04
TILE_RADIUS = 0.22


def in_triangle(x, y, a, b, c):
    """True when (x, y) lies inside the triangle a, b, c (either winding)."""

    def side(p, q):
        return (q[0] - p[0]) * (y - p[1]) - (q[1] - p[1]) * (x - p[0])

    d1, d2, d3 = side(a, b), side(b, c), side(c, a)
    has_negative = d1 < 0 or d2 < 0 or d3 < 0
    has_positive = d1 > 0 or d2 > 0 or d3 > 0
    return not (has_negative and has_positive)


def in_rounded_square(x, y):
    low, high = TILE_MARGIN, 1.0 - TILE_MARGIN
    if x < low or x > high or y < low or y > high:
        return False
    # Distance into the nearest corner's square decides the rounding.
    cx = min(max(x, low + TILE_RADIUS), high - TILE_RADIUS)
    cy = min(max(y, low + TILE_RADIUS), high - TILE_RADIUS)
    return (x - cx) ** 2 + (y - cy) ** 2 <= TILE_RADIUS ** 2


class Shapes:
    """The icon's geometry in unit coordinates (y grows downwards) for one pixel size."""

    def __init__(self, size):
        # Small sizes get a bolder drawing, or the arrows shrink to a few blurred pixels.
        bold = 1.0 if size >= 32 else 1.3
        shaft = 0.045 * bold
        head = 0.13 * bold
        play = 0.19 * bold
        self.triangle = ((0.41, 0.5 - play), (0.41, 0.5 + play), (0.61, 0.50))
        self.shafts = ((0.10, 0.25, 0.5 - shaft, 0.5 + shaft),
                       (0.75, 0.90, 0.5 - shaft, 0.5 + shaft))
        self.heads = (
            ((0.23, 0.5 - head), (0.23, 0.5 + head), (0.36, 0.50)),
            ((0.77, 0.5 - head), (0.77, 0.5 + head), (0.64, 0.50)),
        )
        # Everything drawn on the tile lies in this box.
        self.box = (0.10, 0.90, 0.5 - max(head, play), 0.5 + max(head, play))

    def plain_tile(self, left, top, right, bottom):
        """True when the area lies wholly on the bare tile, so sampling it is pointless."""
        inside = all(in_rounded_square(x, y) for x in (left, right) for y in (top, bottom))
        box_left, box_right, box_top, box_bottom = self.box
        apart = right < box_left or left > box_right or bottom < box_top or top > box_bottom
        return inside and apart

    def colour(self, x, y, tile):
        """RGB of the topmost shape at (x, y), or None where the icon is transparent; tile is
        the background's colour on this row."""
        if not in_rounded_square(x, y):
            return None
        if in_triangle(x, y, *self.triangle):
            return TRIANGLE
        for left, right, top, bottom in self.shafts:
            if left <= x <= right and top <= y <= bottom:
                return ARROW
        for head in self.heads:
            if in_triangle(x, y, *head):
                return ARROW
        return tile


def tile_colour(y):
    t = (y - TILE_MARGIN) / (1.0 - 2 * TILE_MARGIN)
    return tuple(round(a + (b - a) * t) for a, b in zip(TILE_TOP, TILE_BOTTOM))


def render(size):
    """The icon at size x size pixels as RGBA rows (bytes, 4 per pixel)."""
    shapes = Shapes(size)
    factor = 8 if size <= 32 else 4
    samples = factor * factor
    step = 1.0 / (size * factor)
    rows = []
    for py in range(size):
        lines = [(py * factor + sy + 0.5) * step for sy in range(factor)]
        lines = [(y, tile_colour(y)) for y in lines]
        plain = tuple(round(sum(tile[i] for _, tile in lines) / factor) for i in range(3))
        row = bytearray()
        for px in range(size):
            if shapes.plain_tile(px / size, py / size, (px + 1) / size, (py + 1) / size):
                row += bytes(plain) + b"\xff"
                continue
            red = green = blue = covered = 0
            for y, tile in lines:
                for sx in range(factor):
                    x = (px * factor + sx + 0.5) * step
                    rgb = shapes.colour(x, y, tile)
                    if rgb is not None:
                        red += rgb[0]
                        green += rgb[1]
                        blue += rgb[2]
                        covered += 1
            if covered == 0:
                row += b"\0\0\0\0"
            else:
                # Averaging only the covered samples keeps edge pixels from darkening.
                row += bytes((round(red / covered), round(green / covered),
                              round(blue / covered), round(255 * covered / samples)))
        rows.append(bytes(row))
    return rows


def png_chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def encode_png(size, rows):
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA, no interlace
    raw = b"".join(b"\0" + row for row in rows)  # filter type 0 on every row
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", header)
            + png_chunk(b"IDAT", zlib.compress(raw, 9)) + png_chunk(b"IEND", b""))


def encode_ico(images):
    """images: list of (size, png bytes). Every entry is a 32-bit image stored as PNG."""
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = len(directory) + 16 * len(images)
    entries = b""
    for size, png in images:
        side = 0 if size >= 256 else size  # 0 stands for 256 in the one-byte fields
        entries += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(png), offset)
        offset += len(png)
    return directory + entries + b"".join(png for _, png in images)


def build(sizes, pngs):
    return encode_ico([(size, pngs[size]) for size in sizes])


def decode_ico(data):
    """What an .ico shows, independent of how zlib packed it: per image its directory fields,
    PNG header and unpacked rows. Raises ValueError on anything malformed."""
    try:
        reserved, kind, count = struct.unpack_from("<HHH", data, 0)
        if reserved != 0 or kind != 1:
            raise ValueError("not an icon file")
        images = []
        for index in range(count):
            fields = struct.unpack_from("<BBBBHHII", data, 6 + 16 * index)
            length, offset = fields[6], fields[7]
            png = data[offset:offset + length]
            if len(png) != length or not png.startswith(b"\x89PNG\r\n\x1a\n"):
                raise ValueError("image %d is not a PNG" % index)
            header, packed, position = None, b"", 8
            while position < len(png):
                size, = struct.unpack_from(">I", png, position)
                kind_name = png[position + 4:position + 8]
                body = png[position + 8:position + 8 + size]
                if kind_name == b"IHDR":
                    header = body
                elif kind_name == b"IDAT":
                    packed += body
                position += 12 + size
            images.append((fields[:6], header, zlib.decompress(packed)))
        return images
    except (struct.error, zlib.error) as error:
        raise ValueError(str(error)) from error


def main(argv):
    check = "--check" in argv
    paths = [arg for arg in argv if arg != "--check"]
    if len(paths) > 1:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    outdir = paths[0] if paths else os.path.dirname(os.path.abspath(__file__))

    all_sizes = sorted(set(APP_ICON_SIZES) | set(EXE_ICON_SIZES))
    pngs = {size: encode_png(size, render(size)) for size in all_sizes}

    stale = []
    for name, sizes in OUTPUTS:
        path = os.path.join(outdir, name)
        data = build(sizes, pngs)
        if check:
            try:
                with open(path, "rb") as existing:
                    if decode_ico(existing.read()) != decode_ico(data):
                        stale.append(name)
            except (OSError, ValueError):
                stale.append(name)
        else:
            with open(path, "wb") as out:
                out.write(data)
    if stale:
        print("out of date (run make_icon.py): " + ", ".join(stale), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
