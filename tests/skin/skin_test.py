#!/usr/bin/python3
"""Checks the editor skin that tools/make_skin.py draws, at both scales: the
bitmap format the editor's loaders read, the sizes and frame stacks, one shared
palette, same bytes on every run, knobs that point where their value says,
lit cells that differ from unlit ones, and pictures whose backgrounds meet the
panel under them without a visible seam.

Reads the files with its own header parser (not PIL) so a fault in how the
generator writes them is not hidden by a forgiving reader.
"""

import filecmp
import math
import os
import struct
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
TOOLS = os.path.join(HERE, "..", "..", "tools")
GENERATOR = os.path.join(TOOLS, "make_skin.py")
sys.path.insert(0, TOOLS)
import make_skin as layout  # noqa: E402  (the layout tables of the panel)

# number: (width, height) at scale 1
SIZES = {201: (630, 193), 202: (605, 157), 203: (30, 2430), 204: (30, 2430), 205: (30, 2430),
         206: (30, 2430), 208: (34, 19), 209: (597, 24), 213: (131, 48), 236: (339, 186)}


class Bitmap:
    """An 8-bit uncompressed BMP: palette and top-down rows of indices."""

    def __init__(self, path):
        with open(path, "rb") as f:
            data = f.read()
        magic, file_size, _r1, _r2, offset = struct.unpack_from("<2sIHHI", data, 0)
        (self.header_size, self.width, height, planes, self.bits, self.compression, _image_size,
         _xppm, _yppm, self.colours_used, _important) = struct.unpack_from("<IiiHHIIiiII", data, 14)
        assert magic == b"BM", path
        assert file_size == len(data), path
        self.bottom_up = height > 0
        self.height = abs(height)
        self.planes = planes
        self.offset = offset
        n = self.colours_used or 256
        self.palette = [tuple(data[54 + 4 * i + 2 - c] for c in range(3)) for i in range(n)]
        stride = (self.width * self.bits // 8 + 3) & ~3
        self.stride = stride
        self.data_size = len(data) - offset
        rows = [data[offset + y * stride: offset + y * stride + self.width] for y in range(self.height)]
        self.rows = rows[::-1] if self.bottom_up else rows

    def rgb(self, x, y):
        return self.palette[self.rows[y][x]]

    def lum(self, x, y):
        r, g, b = self.rgb(x, y)
        return 0.299 * r + 0.587 * g + 0.114 * b


def generate(scale, out):
    subprocess.run([sys.executable, GENERATOR, "--scale", str(scale), "--out", out], check=True)


class SkinTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.dirs = {}
        cls.skin = {}
        for scale in (1, 2):
            for run in ("a", "b"):
                d = os.path.join(cls.tmp.name, "%d%s" % (scale, run))
                generate(scale, d)
                cls.dirs[(scale, run)] = d
            cls.skin[scale] = {n: Bitmap(os.path.join(cls.dirs[(scale, "a")], "%d.bmp" % n))
                               for n in SIZES}

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def test_format_sizes_and_shared_palette(self):
        for scale in (1, 2):
            palette = self.skin[scale][201].palette
            for n, (w, h) in SIZES.items():
                with self.subTest(scale=scale, bitmap=n):
                    bmp = self.skin[scale][n]
                    self.assertEqual((bmp.width, bmp.height), (w * scale, h * scale))
                    self.assertEqual((bmp.header_size, bmp.planes, bmp.bits, bmp.compression),
                                     (40, 1, 8, 0))
                    self.assertTrue(bmp.bottom_up)
                    self.assertEqual(bmp.colours_used, 256)
                    self.assertEqual(bmp.offset, 14 + 40 + 4 * 256)
                    self.assertEqual(bmp.data_size, bmp.stride * bmp.height)
                    self.assertEqual(bmp.palette, palette)

    def test_same_bytes_on_every_run(self):
        for scale in (1, 2):
            names = ["%d.bmp" % n for n in SIZES]
            a, b = self.dirs[(scale, "a")], self.dirs[(scale, "b")]
            self.assertEqual(sorted(os.listdir(a)), sorted(names))
            match, mismatch, errors = filecmp.cmpfiles(a, b, names, shallow=False)
            self.assertEqual((mismatch, errors), ([], []), "scale %d" % scale)

    def pointer_angle(self, bmp, scale, frame):
        """Clockwise angle from straight up of the brightest pixel on the cap
        (the pointer), in degrees."""
        cx, cy = layout.KNOB_CX * scale, layout.KNOB_CY * scale
        best, best_xy = -1.0, None
        top = frame * 30 * scale
        for y in range(30 * scale):
            for x in range(30 * scale):
                r = math.hypot(x + 0.5 - cx, y + 0.5 - cy)
                if 3.5 * scale <= r <= 7.5 * scale:
                    v = bmp.lum(x, top + y)
                    if v > best:
                        best, best_xy = v, (x + 0.5 - cx, y + 0.5 - cy)
        return math.degrees(math.atan2(best_xy[0], -best_xy[1]))

    def test_knobs_point_at_their_value(self):
        # frame f shows value 80 - f; 0 at 7 o'clock, 40 straight up, 80 at 5 o'clock
        cases = [(0, -150.0), (20, -75.0), (40, 0.0), (60, 75.0), (80, 150.0)]
        for scale in (1, 2):
            for kind in (203, 204, 205, 206):
                for value, expected in cases:
                    with self.subTest(scale=scale, kind=kind, value=value):
                        angle = self.pointer_angle(self.skin[scale][kind], scale, 80 - value)
                        diff = (angle - expected + 180.0) % 360.0 - 180.0
                        self.assertLess(abs(diff), 12.0, "pointer at %.1f degrees" % angle)

    def test_ring_knob_light_grows_with_value(self):
        for scale in (1, 2):
            bmp = self.skin[scale][205]

            def lit(value):
                top = (80 - value) * 30 * scale
                return sum(1 for y in range(30 * scale) for x in range(30 * scale)
                           if bmp.rgb(x, top + y)[0] > 160 and bmp.rgb(x, top + y)[2] < 100)
            counts = [lit(v) for v in (0, 20, 40, 60, 80)]
            self.assertEqual(counts[0], 0, "scale %d: value 0 lights nothing" % scale)
            self.assertEqual(counts, sorted(counts), "scale %d: %s" % (scale, counts))
            self.assertGreater(counts[-1], 2 * counts[1])

    def test_lit_cells_differ_from_unlit(self):
        for scale in (1, 2):
            bmp = self.skin[scale][209]
            w, h = 22 * scale, 12 * scale
            for col in range(26):
                with self.subTest(scale=scale, column=col):
                    x0 = 23 * col * scale
                    unlit = [bmp.lum(x0 + x, y) for y in range(h) for x in range(w)]
                    lit = [bmp.lum(x0 + x, h + y) for y in range(h) for x in range(w)]
                    mean_diff = sum(abs(a - b) for a, b in zip(lit, unlit)) / len(lit)
                    self.assertGreater(mean_diff, 12.0)
                    self.assertGreater(max(lit), max(unlit) + 40)
                    self.assertGreater(sum(lit), sum(unlit))

    def test_indicators_digits_and_meters_are_distinct(self):
        for scale in (1, 2):
            s = scale
            ind = self.skin[scale][208]
            off = [ind.rows[y][:] for y in range(9 * s)]
            on = [ind.rows[10 * s + y][:] for y in range(9 * s)]
            self.assertNotEqual(off, on)
            bmp = self.skin[scale][213]
            digits = [tuple(bytes(bmp.rows[y][13 * d * s:(13 * d + 13) * s]) for y in range(22 * s))
                      for d in range(10)]
            self.assertEqual(len(set(digits)), 10, "scale %d: two digits look alike" % scale)

            def bright(m):
                return sum(1 for y in range(21 * s, 48 * s) for x in range(11 * m * s, (11 * m + 12) * s)
                           if bmp.lum(x, y) > 90)
            # digits share their bottom row with the meters' top row, and each
            # meter its last column with the next one's first: those must be
            # one colour, or a picture cut from the strip shows its neighbour
            display = bmp.rgb(0, 21 * s)
            shared = [bmp.rgb(x, y) for x in range(130 * s) for y in range(21 * s, 22 * s)]
            shared += [bmp.rgb(x, y) for m in range(1, 7) for x in range(11 * m * s, (11 * m + 1) * s)
                       for y in range(21 * s, 48 * s)]
            self.assertEqual(set(shared), {display}, "scale %d" % scale)
            counts = [bright(m) for m in range(7)]
            self.assertEqual(counts[0], 0)
            for a, b in zip(counts, counts[1:]):
                self.assertGreater(b, a, "scale %d: meter pictures %s" % (scale, counts))

    def test_pictures_meet_the_panel_without_seams(self):
        """A knob frame, a section indicator or a spin arrow is copied over the
        panel as a plain rectangle: where its edge is background it must be the
        panel's own colour there, or every knob shows as a square."""
        for scale in (1, 2):
            s = scale
            panel = self.skin[scale][202]
            for (kind, x, y, _label) in layout.KNOBS:
                strip = self.skin[scale][kind]
                for f in (0, 40, 80):
                    for (fx, fy) in ((0, 0), (29, 0), (0, 29), (29, 29)):
                        with self.subTest(scale=scale, knob=(x, y), frame=f, corner=(fx, fy)):
                            self.assertEqual(strip.rgb(fx * s, (30 * f + fy) * s),
                                             panel.rgb((x + fx) * s, (y + fy) * s))
            ind = self.skin[scale][208]
            for (x, y) in layout.INDICATORS:
                for row in range(9 * s):
                    for pic in (0, 10 * s):
                        with self.subTest(scale=scale, indicator=(x, y), row=row):
                            self.assertEqual(ind.rgb(0, pic + row), panel.rgb(x * s - 1, y * s + row))


if __name__ == "__main__":
    unittest.main(verbosity=1)
