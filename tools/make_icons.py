#!/usr/bin/env python3
"""Writes the two icons of the plug-in module as 32x32 Windows icon files.

  kvdxi.ico       the module's icon: a silver knob on a dark panel with a
                  sawtooth wave above it
  instrument.ico  the icon of instrument files (".kvi"): a sheet of paper with
                  a folded corner and the same sawtooth wave

Each file holds one 32-bit image (BGRA with alpha, plus the 1-bit AND mask
that the format requires). Drawing is done with plain integer and float
arithmetic of Python's standard library, and the output is the same on every
run.

Usage: tools/make_icons.py [OUTPUT_FOLDER]   (default: plugin/resources)
"""

import math
import os
import struct
import sys

SIZE = 32


def blank():
    return [[(0, 0, 0, 0)] * SIZE for _ in range(SIZE)]


def blend(image, x, y, rgb, alpha):
    """Paints rgb over the pixel at (x, y) with coverage alpha (0..1)."""
    if not (0 <= x < SIZE and 0 <= y < SIZE) or alpha <= 0:
        return
    alpha = min(alpha, 1.0)
    r0, g0, b0, a0 = image[y][x]
    a0 /= 255.0
    a = alpha + a0 * (1 - alpha)
    mix = [(c * alpha + c0 * a0 * (1 - alpha)) / a for c, c0 in zip(rgb, (r0, g0, b0))]
    image[y][x] = tuple(int(round(v)) for v in mix) + (int(round(a * 255)),)


def coverage(inside, x, y, samples=4):
    """Fraction of the pixel (x, y) for which inside(px, py) holds (supersampled)."""
    hits = 0
    for i in range(samples):
        for j in range(samples):
            if inside(x + (i + 0.5) / samples, y + (j + 0.5) / samples):
                hits += 1
    return hits / (samples * samples)


def fill(image, inside, colour):
    for y in range(SIZE):
        for x in range(SIZE):
            blend(image, x, y, colour(x, y) if callable(colour) else colour,
                  coverage(inside, x, y))


def rounded_rect(x0, y0, x1, y1, radius):
    def inside(px, py):
        cx = min(max(px, x0 + radius), x1 - radius)
        cy = min(max(py, y0 + radius), y1 - radius)
        return (px - cx) ** 2 + (py - cy) ** 2 <= radius ** 2
    return inside


def disc(cx, cy, radius):
    return lambda px, py: (px - cx) ** 2 + (py - cy) ** 2 <= radius ** 2


def segment(x0, y0, x1, y1, width):
    """A stroke of the given width from (x0, y0) to (x1, y1)."""
    dx, dy = x1 - x0, y1 - y0
    length2 = dx * dx + dy * dy

    def inside(px, py):
        t = max(0.0, min(1.0, ((px - x0) * dx + (py - y0) * dy) / length2))
        return (px - x0 - t * dx) ** 2 + (py - y0 - t * dy) ** 2 <= (width / 2) ** 2
    return inside


def union(*shapes):
    return lambda px, py: any(s(px, py) for s in shapes)


def sawtooth(x0, x1, top, bottom, teeth, width):
    """A sawtooth wave: rising ramps with vertical drops."""
    step = (x1 - x0) / teeth
    strokes = []
    for k in range(teeth):
        xa = x0 + k * step
        strokes.append(segment(xa, bottom, xa + step, top, width))
        strokes.append(segment(xa + step, top, xa + step, bottom, width))
    return union(*strokes)


def module_icon():
    image = blank()
    # Dark panel with a vertical gradient.
    fill(image, rounded_rect(1, 1, 31, 31, 5),
         lambda x, y: (40 - y // 2, 44 - y // 2, 58 - y // 2))
    # Orange sawtooth across the top.
    fill(image, sawtooth(5, 27, 4.5, 10, 3, 1.8), (255, 150, 40))
    # Knob: shadowed rim, silver face shaded toward the lower right, pointer.
    fill(image, disc(16.6, 21.6, 8.5), (12, 12, 16))
    fill(image, disc(16, 21, 8),
         lambda x, y: (210 - 4 * (x + y - 32), 214 - 4 * (x + y - 32), 222 - 4 * (x + y - 32)))
    fill(image, disc(16, 21, 5.5), (170, 174, 182))
    angle = math.radians(135)  # pointing to the upper left, about 10 o'clock
    fill(image, segment(16, 21, 16 + 6.5 * math.cos(angle), 21 - 6.5 * math.sin(angle), 2.0),
         (30, 30, 36))
    return image


def instrument_icon():
    image = blank()
    fold = 8
    page_x0, page_y0, page_x1, page_y1 = 5, 1, 27, 31

    def page(px, py):
        if not (page_x0 <= px <= page_x1 and page_y0 <= py <= page_y1):
            return False
        return (px - (page_x1 - fold)) - (py - page_y0) <= 0  # cut the upper right corner

    def outline(px, py):
        if not page(px, py):
            return False
        inner = (page_x0 + 1 <= px <= page_x1 - 1 and page_y0 + 1 <= py <= page_y1 - 1 and
                 (px - (page_x1 - fold)) - (py - page_y0) <= -1.4)
        return not inner

    fill(image, page, (250, 250, 246))
    fill(image, outline, (70, 74, 86))
    # The folded corner.
    fill(image, lambda px, py: (page_x1 - fold <= px and py <= page_y0 + fold and
                                (px - (page_x1 - fold)) - (py - page_y0) <= 0),
         (196, 198, 206))
    fill(image, segment(page_x1 - fold, page_y0, page_x1 - fold, page_y0 + fold, 1.2),
         (70, 74, 86))
    fill(image, segment(page_x1 - fold, page_y0 + fold, page_x1, page_y0 + fold, 1.2),
         (70, 74, 86))
    # Dark band with the orange sawtooth, as on the module icon.
    fill(image, rounded_rect(8, 13, 24, 24, 2), (40, 44, 58))
    fill(image, sawtooth(10, 22, 15.5, 21.5, 2, 1.6), (255, 150, 40))
    # Two text lines below.
    fill(image, segment(9, 27, 23, 27, 1.2), (150, 154, 166))
    return image


def ico_bytes(image):
    """One 32x32 32-bit image in a .ico container."""
    rows = []
    for y in reversed(range(SIZE)):  # bottom-up
        rows.append(b"".join(struct.pack("<BBBB", b, g, r, a) for r, g, b, a in image[y]))
    xor = b"".join(rows)
    mask_rows = []
    for y in reversed(range(SIZE)):
        bits = 0
        for x in range(SIZE):
            if image[y][x][3] == 0:
                bits |= 1 << (31 - x)
        mask_rows.append(struct.pack(">I", bits))
    mask = b"".join(mask_rows)
    header = struct.pack("<IiiHHIIiiII", 40, SIZE, 2 * SIZE, 1, 32, 0, len(xor) + len(mask),
                         0, 0, 0, 0)
    data = header + xor + mask
    directory = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", SIZE, SIZE, 0, 0, 1, 32, len(data), 6 + 16)
    return directory + entry + data


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "plugin", "resources")
    os.makedirs(folder, exist_ok=True)
    for name, draw in (("kvdxi.ico", module_icon), ("instrument.ico", instrument_icon)):
        with open(os.path.join(folder, name), "wb") as out:
            out.write(ico_bytes(draw()))


if __name__ == "__main__":
    main()
