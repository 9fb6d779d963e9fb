#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Builds the program's glyph bitmaps from their text sources.

Each source in resources/glyphs/*.txt describes one bitmap:

    # free comment lines
    name   BBOKX            resource name; the output is resources/glyphs/BBOKX.dib
    size   36 18            width and height in pixels
    palette                 16 lines in colour-index order: character, red, green, blue, name
      k   0   0   0 black
      ...
    pixels                  height lines of width characters, top row first
    ..................

The output is a device-independent bitmap exactly as a bitmap resource stores it:
BITMAPINFOHEADER (40 bytes), 16 RGBQUAD palette entries, then the pixel rows
bottom-up, 4 bits per pixel, each row padded to a multiple of 4 bytes, no
compression and no file header. A 36 x 18 bitmap is 464 bytes, 36 x 19 is 484.

    tools/make-glyphs.py                 rebuild every .dib whose source changed
    tools/make-glyphs.py --check         fail if a committed .dib differs from its source
    tools/make-glyphs.py --preview DIR   also write enlarged PNG views into DIR
"""
import argparse
import pathlib
import struct
import sys
import zlib

ROOT = pathlib.Path(__file__).resolve().parent.parent
GLYPH_DIR = ROOT / "resources" / "glyphs"


class SourceError(Exception):
    pass


def parse(path):
    name = None
    size = None
    palette = []  # (char, (r, g, b))
    rows = []
    section = None
    for lineno, raw in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
        line = raw.rstrip()
        where = f"{path.name}:{lineno}"
        if section == "pixels":
            if not line or line.startswith("#"):
                continue
            rows.append(line.strip())
            continue
        if not line.strip() or line.lstrip().startswith("#"):
            continue
        words = line.split()
        if section == "palette" and len(words) >= 4 and len(words[0]) == 1 and words[1].isdigit():
            char = words[0]
            rgb = tuple(int(v) for v in words[1:4])
            if any(v > 255 for v in rgb):
                raise SourceError(f"{where}: colour value above 255")
            if any(char == c for c, _ in palette):
                raise SourceError(f"{where}: character {char!r} used twice in the palette")
            palette.append((char, rgb))
            continue
        key = words[0]
        if key == "name" and len(words) == 2:
            name = words[1]
        elif key == "size" and len(words) == 3:
            size = (int(words[1]), int(words[2]))
        elif key == "palette" and len(words) == 1:
            section = "palette"
        elif key == "pixels" and len(words) == 1:
            section = "pixels"
        else:
            raise SourceError(f"{where}: cannot read {line.strip()!r}")
    if name is None or size is None:
        raise SourceError(f"{path.name}: needs a name and a size")
    if len(palette) != 16:
        raise SourceError(f"{path.name}: a 4-bit bitmap needs 16 palette entries, found {len(palette)}")
    width, height = size
    if len(rows) != height:
        raise SourceError(f"{path.name}: {height} pixel rows expected, found {len(rows)}")
    index = {c: i for i, (c, _) in enumerate(palette)}
    pixels = []
    for y, row in enumerate(rows):
        if len(row) != width:
            raise SourceError(f"{path.name}: pixel row {y} has {len(row)} characters, not {width}")
        try:
            pixels.append([index[c] for c in row])
        except KeyError as e:
            raise SourceError(f"{path.name}: pixel row {y} uses {e.args[0]!r}, which the palette lacks")
    return name, width, height, [rgb for _, rgb in palette], pixels


def dib_bytes(width, height, colours, pixels):
    stride = ((width * 4 + 31) // 32) * 4
    header = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 4, 0, stride * height, 0, 0, 16, 0)
    table = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in colours)
    body = bytearray()
    for row in reversed(pixels):  # bottom-up: the first stored row is the bottom one
        line = bytearray(stride)
        for x, v in enumerate(row):
            line[x // 2] |= v << 4 if x % 2 == 0 else v
        body += line
    return header + table + bytes(body)


def png_bytes(width, height, colours, pixels, scale):
    raw = bytearray()
    for row in pixels:
        line = bytearray([0])
        for v in row:
            line += bytes(colours[v]) * scale
        raw += bytes(line) * scale
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    ihdr = struct.pack(">IIBBBBB", width * scale, height * scale, 8, 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(bytes(raw))) + chunk(b"IEND", b"")


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--check", action="store_true", help="compare instead of writing")
    ap.add_argument("--preview", metavar="DIR", help="write PNG views enlarged 8 times")
    ap.add_argument("sources", nargs="*", type=pathlib.Path)
    args = ap.parse_args()
    sources = args.sources or sorted(GLYPH_DIR.glob("*.txt"))
    if not sources:
        print("no glyph sources found", file=sys.stderr)
        return 1
    stale = []
    for src in sources:
        try:
            name, w, h, colours, pixels = parse(src)
        except (SourceError, ValueError) as e:
            print(f"error: {e}", file=sys.stderr)
            return 1
        data = dib_bytes(w, h, colours, pixels)
        out = src.with_name(name + ".dib")
        if args.check:
            if not out.exists() or out.read_bytes() != data:
                stale.append(out.name)
        elif not out.exists() or out.read_bytes() != data:
            out.write_bytes(data)
            print(f"wrote {out.relative_to(ROOT)} ({len(data)} bytes)")
        if args.preview:
            d = pathlib.Path(args.preview)
            d.mkdir(parents=True, exist_ok=True)
            (d / (name + ".png")).write_bytes(png_bytes(w, h, colours, pixels, 8))
    if stale:
        print("out of date (run tools/make-glyphs.py): " + ", ".join(stale), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
