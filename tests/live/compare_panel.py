#!/usr/bin/python3
"""Compares the panel in a screenshot with the editor's composed frame.

  compare_panel.py SCREENSHOT REFERENCE X Y

REFERENCE (a PNG of the composed frame, e.g. from `kvdxi panel`) must equal
the screenshot's pixels at (X, Y) exactly. Prints the count of differing
pixels and exits 1 when there are any.
"""
import sys

from PIL import Image, ImageChops

shot = Image.open(sys.argv[1]).convert("RGB")
reference = Image.open(sys.argv[2]).convert("RGB")
x, y = int(sys.argv[3]), int(sys.argv[4])
w, h = reference.size
if x < 0 or y < 0 or x + w > shot.width or y + h > shot.height:
    print(f"the panel at ({x}, {y}) of size {w}x{h} lies outside the {shot.width}x{shot.height} screenshot")
    sys.exit(1)
region = shot.crop((x, y, x + w, y + h))
difference = ImageChops.difference(region, reference).convert("L")
changed = sum(1 for v in difference.getdata() if v)
print(f"panel {w}x{h} at ({x}, {y}): {changed} of {w * h} pixels differ from the composed frame")
if changed:
    box = difference.getbbox()
    print(f"differences within {box}")
    sys.exit(1)
