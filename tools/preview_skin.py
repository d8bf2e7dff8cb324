#!/usr/bin/python3
"""Lays the skin's pictures out as the editor window shows them, for looking at
the artwork while drawing it (the editor's own frame composer is the real one).

  tools/preview_skin.py --skin DIR --scale {1|2} -o FILE.png [--seed N]

Knob values, selector values and lamps come from a made-up sound (a seed
varies it); every picture lands where the editor draws it.
"""

import argparse
import os
import sys

from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_skin as ms  # noqa: E402

PANEL_X, PANEL_Y = 12, 27


def main(argv):
    ap = argparse.ArgumentParser()
    ap.add_argument("--skin", required=True)
    ap.add_argument("--scale", type=int, choices=(1, 2), default=1)
    ap.add_argument("-o", "--output", required=True)
    ap.add_argument("--seed", type=int, default=7)
    args = ap.parse_args(argv)
    s = args.scale
    pic = {n: Image.open(os.path.join(args.skin, "%d.bmp" % n)).convert("RGB")
           for n in (201, 202, 203, 204, 205, 206, 208, 209, 213)}
    out = pic[201].copy()
    out.paste(pic[202], (PANEL_X * s, PANEL_Y * s))
    state = args.seed

    def rnd(n):
        nonlocal state
        state = (state * 1103515245 + 12345) & 0x7FFFFFFF
        return (state >> 8) % n

    def put(img, box, at, window=False):
        x, y = at
        if not window:
            x, y = x + PANEL_X, y + PANEL_Y
        out.paste(img.crop(tuple(v * s for v in box)), (x * s, y * s))

    for i, (x, y) in enumerate(ms.INDICATORS):
        on = (i + args.seed) % 3 != 0
        put(pic[208], (0, 10 * on, 34, 10 * on + 9), (x, y))
    for (gx, gy, cols, _label, cells) in ms.GRIDS:
        chosen = cells[rnd(len(cells))][0]
        for (v, col) in cells:
            x, y = ms.cell_pos(gx, gy, v)
            lit = v == chosen
            put(pic[209], (23 * col, 12 * lit, 23 * col + 22, 12 * lit + 12), (x, y))
    for (x, y, col, _label) in ms.SWITCHES:
        lit = rnd(2)
        put(pic[209], (23 * col, 12 * lit, 23 * col + 22, 12 * lit + 12), (x, y))
    for i, (x, y, col) in enumerate(ms.SPIN):
        lit = i == 0
        put(pic[209], (23 * col, 12 * lit, 23 * col + 22, 12 * lit + 12), (x, y))
    for i, (x, y, col, _label) in enumerate(ms.COMMANDS):
        lit = i == 2
        put(pic[209], (23 * col, 12 * lit, 23 * col + 22, 12 * lit + 12), (x, y), window=True)
    for kind in (206, 203, 204, 205):
        for (k, x, y, _label) in ms.KNOBS:
            if k != kind:
                continue
            v = 40 if (k == 204 and rnd(3) == 0) else rnd(81)
            f = 80 - v
            put(pic[k], (0, 30 * f, 30, 30 * f + 30), (x, y))
    voices = 8 + args.seed % 9
    for i, (x, y) in enumerate(ms.DIGITS):
        dgt = voices // 10 if i == 0 else voices % 10
        put(pic[213], (13 * dgt, 0, 13 * dgt + 13, 22), (x, y))
    for i, (x, y, _label) in enumerate(ms.METERS):
        m = (4, 6)[i]
        put(pic[213], (11 * m, 21, 11 * m + 12, 48), (x, y))
    out.save(args.output)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
