#!/usr/bin/python3
"""Draws the editor's skin: the window frame, the panel, the four knob strips,
the section indicators, the cells, the digits and meters, and the About picture.

  tools/make_skin.py --scale {1|2} --out DIR

writes DIR/201.bmp ... DIR/236.bmp as 8-bit palettised Windows bitmaps that
share one 256-colour palette. Scale 2 draws everything afresh at twice the size
(every coordinate doubled), for high-density screens. The same input gives the
same bytes on every run: no clock, no randomness that is not seeded here.

Shapes are drawn four times larger and box-filtered down, so edges are
antialiased; text is drawn at the final size (bitmap fonts at scale 1 stay
crisp, DejaVu Sans Condensed at scale 2). All pictures are drawn in RGB and
then mapped onto a palette of colour ramps (panel greys and the lamp colours
from dark to full to white-hot), so glows and soft edges survive the 8 bits.

Needs Debian's python3-pil, xfonts-base and fonts-dejavu-core.
"""

import argparse
import gzip
import math
import os
import struct
import sys

from PIL import Image, ImageChops, ImageDraw, ImageFilter, ImageFont, PcfFontFile

SS = 4  # supersampling factor of the shape drawings

MISC_FONTS = "/usr/share/fonts/X11/misc"
DEJAVU = "/usr/share/fonts/truetype/dejavu"

# ---------------------------------------------------------------- colours
PANEL = (40, 43, 50)          # the panel's face, flat wherever a picture lands on it
PANEL_SHADE = (22, 24, 28)    # bevel: the dark side
PANEL_LIGHT = (66, 71, 81)    # bevel: the lit side
BAR_TOP = (70, 76, 90)        # section title bars, a vertical gradient
BAR_BOTTOM = (52, 57, 68)
FRAME = (30, 32, 37)          # the window frame around the panel
TEXT = (236, 228, 208)        # warm off-white of labels and headings
TEXT_DIM = (120, 118, 112)
CELL_OFF = (24, 26, 30)       # face of an unlit cell
CELL_EDGE = (10, 11, 13)
GLYPH_OFF = (104, 108, 116)
AMBER = (255, 168, 40)        # lit selector cells, the ring knob's light
YELLOW = (255, 214, 64)
RED = (255, 56, 40)
GREEN = (72, 232, 96)
DISPLAY = (12, 10, 10)        # background of the digit and meter windows
WHITE = (255, 255, 255)
BLACK = (0, 0, 0)


def mix(a, b, t):
    return tuple(int(round(a[i] + (b[i] - a[i]) * t)) for i in range(3))


def scaled(c, k):
    return tuple(int(round(v * k)) for v in c)


def ramp(a, b, n):
    return [mix(a, b, i / (n - 1)) for i in range(n)]


def palette_ramps():
    """The fixed part of the palette: neutral and panel greys, and for each ink
    a ramp from the panel (antialiased text, glow halos) and from black (lamp
    lenses) up to the ink and on to white (hot centres)."""
    cols = []
    cols += ramp(BLACK, WHITE, 40)
    cols += ramp(BLACK, PANEL, 10) + ramp(PANEL, PANEL_LIGHT, 6) + ramp(BAR_BOTTOM, (140, 148, 166), 8)
    cols += ramp((60, 62, 68), (200, 204, 212), 10)  # knob caps and their highlights
    for ink, n_panel, n_black, n_white in ((TEXT, 14, 0, 4), (AMBER, 12, 12, 6),
                                           (YELLOW, 8, 12, 6), (RED, 10, 14, 6),
                                           (GREEN, 10, 14, 6)):
        cols += ramp(PANEL, ink, n_panel)
        if n_black:
            cols += ramp(DISPLAY, ink, n_black)
        cols += ramp(ink, WHITE, n_white)
    cols += ramp(BAR_BOTTOM, TEXT, 8) + ramp(BAR_TOP, TEXT, 4)
    cols += ramp(CELL_OFF, GLYPH_OFF, 6) + ramp((70, 28, 8), AMBER, 6)
    out = []
    for c in cols:
        if c not in out:
            out.append(c)
    return out[:256]


def palette_image(colours):
    img = Image.new("P", (1, 1))
    flat = [v for c in colours for v in c]
    img.putpalette(flat + flat[:3] * (256 - len(colours)))
    return img


def build_palette(pictures):
    """The 256 colours of one scale: the fixed ramps, then the colours that
    the ramps miss most in these pictures (mixed colours of glows over
    panel tones), found by a median cut of the pixels they miss."""
    fixed = palette_ramps()
    ramps = palette_image(fixed)
    misses = []
    for number in sorted(pictures):
        rgb = pictures[number].convert("RGB")
        diff = ImageChops.difference(rgb, to_palette(rgb, ramps).convert("RGB"))
        r, g, b = diff.split()
        worst = ImageChops.lighter(ImageChops.lighter(r, g), b)
        misses.extend(c for c, e in zip(rgb.getdata(), worst.getdata()) if e > 5)
    out = list(fixed)
    free = 256 - len(out)
    if misses and free > 0:
        strip = Image.new("RGB", (len(misses), 1))
        strip.putdata(misses)
        cut = strip.quantize(colors=free, method=Image.Quantize.MEDIANCUT)
        pal = cut.getpalette()
        for i in sorted(set(cut.getdata())):
            c = tuple(pal[3 * i:3 * i + 3])
            if c not in out and len(out) < 256:
                out.append(c)
    while len(out) < 256:
        out.append(BLACK)
    return out


# ---------------------------------------------------------------- output
def write_bmp(path, image, palette):
    """Writes a 'P' image as an uncompressed 8-bit bottom-up BMP with a
    256-entry palette."""
    w, h = image.size
    raw = image.tobytes()
    stride = (w + 3) & ~3
    pad = bytes(stride - w)
    rows = [raw[y * w:(y + 1) * w] + pad for y in range(h - 1, -1, -1)]
    pixels = b"".join(rows)
    pal = b"".join(bytes((b, g, r, 0)) for (r, g, b) in palette)
    offset = 14 + 40 + len(pal)
    header = struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 8, 0, len(pixels), 2835, 2835, 256, 256)
    with open(path, "wb") as f:
        f.write(header + info + pal + pixels)


def to_palette(image, pal_image):
    return image.convert("RGB").quantize(palette=pal_image, dither=Image.Dither.NONE)


# ---------------------------------------------------------------- drawing context
class Skin:
    """Fonts and unit conversions of one scale. Text kinds: "label" (control
    labels, also the cell labels at scale 1), "heading" (title bars, command
    buttons, indicators at scale 2) and "cell" (cell labels)."""

    def __init__(self, scale):
        self.s = scale
        if scale == 1:
            label = self._pcf("5x7.pcf.gz")
            self.fonts = {"label": label, "cell": label, "heading": self._pcf("clB6x10.pcf.gz")}
        else:
            cond = os.path.join(DEJAVU, "DejaVuSansCondensed.ttf")
            bold = os.path.join(DEJAVU, "DejaVuSansCondensed-Bold.ttf")
            self.fonts = {"label": ImageFont.truetype(cond, 16),
                          "heading": ImageFont.truetype(bold, 16),
                          "cell": ImageFont.truetype(bold, 14)}

    @staticmethod
    def _pcf(name):
        with gzip.open(os.path.join(MISC_FONTS, name)) as f:
            return PcfFontFile.PcfFontFile(f)

    # coordinates: scale-1 units in, pixels of the final picture out
    def px(self, v):
        return int(round(v * self.s))

    # ---- text
    def text_mask(self, text, kind="label"):
        """A white-on-black mask of text and the row of its capitals' top."""
        font = self.fonts[kind]
        if self.s == 1:
            # a bitmap font: glyphs pasted pixel for pixel, no smoothing
            ascent = max(-g[1][1] for g in font.glyph if g)
            descent = max(g[1][3] for g in font.glyph if g)
            width = sum(font.glyph[ord(ch)][0][0] for ch in text)
            mask = Image.new("L", (width + 1, ascent + descent), 0)
            x = 0
            for ch in text:
                d, dst, _src, im = font.glyph[ord(ch)]
                mask.paste(255, (x + dst[0], ascent + dst[1]), im.convert("L"))
                x += d[0]
            h_box = font.glyph[ord("H")][3].getbbox()
            return mask, ascent + font.glyph[ord("H")][1][1] + h_box[1]
        _l, _t, r, b = font.getbbox(text)
        mask = Image.new("L", (r + 2, b + 2), 0)
        ImageDraw.Draw(mask).text((0, 0), text, font=font, fill=255)
        return mask, font.getbbox("H")[1]

    def draw_text(self, img, text, x, cap_top, colour, kind="label", align="center"):
        """Draws text with its capitals' top at row cap_top (scale-1 units); x
        is the centre, or the left edge with align='left' (scale-1 units)."""
        mask, top = self.text_mask(text, kind)
        box = mask.getbbox()
        if box is None:
            return
        ink_w = box[2] - box[0]
        if align == "center":
            left = int(math.floor(x * self.s - ink_w / 2.0 + 0.5)) - box[0]
        elif align == "right":
            left = self.px(x) - box[2]
        else:
            left = self.px(x) - box[0]
        img.paste(colour, (left, self.px(cap_top) - top), mask)

    # ---- supersampled shape canvases
    def canvas(self, w, h, colour):
        return Image.new("RGB", (w * self.s * SS, h * self.s * SS), colour)

    def q(self, v):
        """Scale-1 units to supersampled pixels."""
        return v * self.s * SS

    def down(self, img):
        w, h = img.size
        return img.resize((w // SS, h // SS), Image.BOX)


# ---------------------------------------------------------------- knobs
KNOB_CX, KNOB_CY = 15.5, 15.5  # centre of a knob in its 30 x 30 frame: a pixel centre, so 12 o'clock is one crisp column
CAP_R = 9.0


def knob_angle(value):
    """Clockwise angle from straight up, in degrees: 0 at 7 o'clock, 80 at 5."""
    return (value - 40) * 150.0 / 40.0


def polar(cx, cy, r, deg):
    a = math.radians(deg)
    return cx + r * math.sin(a), cy - r * math.cos(a)


def pil_arc_angle(deg):
    """Our clockwise-from-up angle as PIL's clockwise-from-3-o'clock angle."""
    return deg - 90.0


def glow(base, mask, colour, radius, strength=1.0):
    """Lays colour over base through a blurred copy of mask."""
    blurred = mask.filter(ImageFilter.GaussianBlur(radius))
    if strength != 1.0:
        blurred = blurred.point(lambda v: min(255, int(v * strength)))
    base.paste(colour, (0, 0), blurred)


def knob_static(sk, kind):
    """Everything of a knob frame that does not turn: panel, marks, shadow, cap."""
    img = sk.canvas(30, 30, PANEL)
    d = ImageDraw.Draw(img)
    cx, cy = sk.q(KNOB_CX), sk.q(KNOB_CY)
    q = sk.q
    # end marks of the sweep
    for deg in (-150, 150):
        x0, y0 = polar(cx, cy, q(11.2), deg)
        x1, y1 = polar(cx, cy, q(13.6), deg)
        d.line((x0, y0, x1, y1), fill=TEXT_DIM, width=max(1, int(q(1.0))))
    if kind == 204:
        x0, y0 = polar(cx, cy, q(11.0), 0)
        x1, y1 = polar(cx, cy, q(14.4), 0)
        d.line((x0, y0, x1, y1), fill=TEXT, width=int(q(1.0)))
    if kind == 205:
        r = q(12.4)
        d.arc((cx - r, cy - r, cx + r, cy + r), pil_arc_angle(-150), pil_arc_angle(150),
              fill=(16, 17, 20), width=int(q(2.2)))
    # soft shadow below and right of the cap, kept inside the frame
    shadow = Image.new("L", img.size, 0)
    sd = ImageDraw.Draw(shadow)
    r = q(CAP_R + 0.6)
    ox, oy = q(0.6), q(1.0)
    sd.ellipse((cx - r + ox, cy - r + oy, cx + r + ox, cy + r + oy), fill=150)
    shadow = shadow.filter(ImageFilter.GaussianBlur(q(0.8)))
    img.paste((14, 15, 18), (0, 0), shadow)
    cap = cap_image(sk, kind)
    img.paste(cap, (0, 0), cap)
    return img


# Cap colours by strip: (skirt dark, skirt light, face dark, face light).
CAP_COLOURS = {
    203: ((16, 16, 19), (108, 110, 118), (34, 35, 40), (96, 98, 106)),
    204: ((18, 20, 26), (150, 158, 176), (38, 42, 52), (108, 116, 134)),
    205: ((16, 16, 19), (108, 110, 118), (30, 31, 36), (88, 90, 98)),
    206: ((26, 12, 10), (160, 80, 64), (40, 28, 26), (112, 84, 78)),
}
FACE_R = CAP_R - 1.7


def cap_image(sk, kind):
    """The knob's cap at the supersampled size, as RGBA: a bevelled skirt lit
    from the top left and a gently domed face with one soft highlight."""
    n = sk.q(30)
    cx, cy = sk.q(KNOB_CX), sk.q(KNOB_CY)
    unit = sk.q(1)
    skirt_dark, skirt_light, face_dark, face_light = CAP_COLOURS[kind]
    light = (-0.45, -0.55, 0.70)
    pixels = []
    for y in range(n):
        dy = (y + 0.5 - cy) / unit
        for x in range(n):
            dx = (x + 0.5 - cx) / unit
            r = math.hypot(dx, dy)
            if r > CAP_R:
                pixels.append((0, 0, 0, 0))
                continue
            if r > FACE_R:
                # skirt: a cone, bright where it faces the light
                t = 0.5 - 0.5 * (dx * 0.6 + dy * 0.8) / max(r, 1e-6)
                c = mix(skirt_dark, skirt_light, t ** 1.3)
                if r > CAP_R - 0.45:
                    c = mix(c, BLACK, 0.45)
            elif r > FACE_R - 0.35:
                c = mix(face_dark, BLACK, 0.5)
            else:
                # face: a low dome
                nx, ny = dx / FACE_R * 0.55, dy / FACE_R * 0.55
                nz = math.sqrt(max(0.0, 1.0 - nx * nx - ny * ny))
                diffuse = max(0.0, nx * light[0] + ny * light[1] + nz * light[2])
                c = mix(face_dark, face_light, min(1.0, max(0.0, (diffuse - 0.55) / 0.45)))
                hx, hy = dx + 2.6, dy + 3.0
                shine = math.exp(-(hx * hx + hy * hy) / 4.0) * 0.22
                c = mix(c, WHITE, shine)
            pixels.append(c + (255,))
    cap = Image.new("RGBA", (n, n))
    cap.putdata(pixels)
    return cap


def shaded_disc(d, cx, cy, r, dark, light, shift, steps=32):
    """A disc whose colour runs from dark at the rim to light toward a point
    shifted up and left of its centre."""
    for i in range(steps):
        t = i / (steps - 1)
        rr = r * (1.0 - 0.85 * t)
        ox = -shift * t
        d.ellipse((cx + ox - rr, cy + ox - rr, cx + ox + rr, cy + ox + rr),
                  fill=mix(dark, light, t ** 1.4))


def knob_frame(sk, kind, static, value):
    img = static.copy()
    d = ImageDraw.Draw(img)
    q = sk.q
    cx, cy = q(KNOB_CX), q(KNOB_CY)
    deg = knob_angle(value)
    if kind == 205 and value > 0:
        r = q(12.4)
        mask = Image.new("L", img.size, 0)
        ImageDraw.Draw(mask).arc((cx - r, cy - r, cx + r, cy + r), pil_arc_angle(-150),
                                 pil_arc_angle(deg), fill=255, width=int(q(1.8)))
        halo = mask.filter(ImageFilter.GaussianBlur(q(1.0)))
        # the halo must not darken the cap: only outside it
        cut = Image.new("L", img.size, 0)
        ImageDraw.Draw(cut).ellipse((cx - q(CAP_R + 0.8), cy - q(CAP_R + 0.8),
                                     cx + q(CAP_R + 0.8), cy + q(CAP_R + 0.8)), fill=255)
        halo.paste(0, (0, 0), cut)
        img.paste(scaled(AMBER, 0.55), (0, 0), halo)
        img.paste(AMBER, (0, 0), mask)
    width = q(1.5)
    if kind == 206:
        # a groove across the whole cap, with a light dot at the pointer's end
        x0, y0 = polar(cx, cy, q(CAP_R - 0.6), deg + 180)
        x1, y1 = polar(cx, cy, q(CAP_R - 0.6), deg)
        d.line((x0, y0, x1, y1), fill=(10, 8, 8), width=int(q(2.0)))
        ex, ey = q(0.35), q(0.45)
        d.line((x0 + ex, y0 + ey, x1 + ex, y1 + ey), fill=(96, 62, 56), width=int(q(0.5)))
        px, py = polar(cx, cy, q(5.6), deg)
        r = q(1.35)
        d.ellipse((px - r, py - r, px + r, py + r), fill=(250, 246, 236))
    else:
        x0, y0 = polar(cx, cy, q(2.4), deg)
        x1, y1 = polar(cx, cy, q(CAP_R - 1.2), deg)
        d.line((x0, y0, x1, y1), fill=(250, 246, 236), width=int(width))
        for (x, y) in ((x0, y0), (x1, y1)):
            r = width / 2
            d.ellipse((x - r, y - r, x + r, y + r), fill=(250, 246, 236))
    return sk.down(img)


def draw_knob_strip(sk, kind):
    static = knob_static(sk, kind)
    strip = Image.new("RGB", (sk.px(30), sk.px(30 * 81)))
    for f in range(81):
        strip.paste(knob_frame(sk, kind, static, 80 - f), (0, sk.px(30 * f)))
    return strip


# ---------------------------------------------------------------- cells
WAVE_NAMES = {0: "sine", 1: "triangle", 2: "saw", 3: "pulse", 4: "square", 5: "noise"}
CELL_LABELS = {6: "PCM", 7: "RING", 8: "SYNC", 9: "LP1", 10: "HP", 11: "BP", 12: "LP2",
               13: "FMT", 14: "PW", 15: "O1", 16: "O2", 17: "FLT", 18: "FM", 19: "V2"}
LAMPS = {22: YELLOW, 23: RED, 24: GREEN, 25: GREEN}


def wave_points(name):
    """One waveform drawing as a polyline through pixel centres of a 22 x 12
    cell at scale 1: x from 4 to 17, y from 3 (top) to 8 (bottom)."""
    L, R, T, B = 4, 17, 3, 8
    M = (T + B) / 2.0
    if name == "sine":
        return [(L + i * (R - L) / 26.0, M - math.sin(i / 26.0 * 2 * math.pi) * (B - T) / 2.0)
                for i in range(27)]
    if name == "triangle":
        return [(L, M), (L + 3.25, T), (L + 9.75, B), (R, M)]
    if name == "saw":
        return [(L, B), (L + 6, T), (L + 6, B), (R - 1, T), (R - 1, B)]
    if name == "pulse":
        return [(L, B), (L, T), (L + 2, T), (L + 2, B), (L + 7, B), (L + 7, T), (L + 9, T),
                (L + 9, B), (R, B)]
    if name == "square":
        return [(L, B), (L, T), (L + 6, T), (L + 6, B), (R - 1, B), (R - 1, T)]
    levels = [5, 3, 7, 4, 8, 3, 6, 4, 8, 5, 3, 7, 4, 6]  # noise: a fixed random-looking line
    return [(L + i, y) for i, y in enumerate(levels)]


def wave_mask(sk, name):
    """The waveform as a mask of the cell's final size: single crisp pixels at
    scale 1, an antialiased line drawn afresh at scale 2."""
    pts = wave_points(name)
    if sk.s == 1:
        mask = Image.new("L", (22, 12), 0)
        ImageDraw.Draw(mask).line([(round(x), round(y)) for x, y in pts], fill=255, width=1)
        return mask
    big = Image.new("L", (sk.px(22) * SS, sk.px(12) * SS), 0)
    q = sk.q
    ImageDraw.Draw(big).line([(q(x + 0.5), q(y + 0.5)) for x, y in pts], fill=255,
                             width=int(q(0.8)), joint="curve")
    return big.resize((sk.px(22), sk.px(12)), Image.BOX)


def cell_face(sk, lit, lamp=None):
    """A 22 x 12 button: dark edge all round (neighbouring cells share it), a
    recessed face, lit faces glowing faintly in their colour."""
    img = sk.canvas(22, 12, CELL_EDGE)
    d = ImageDraw.Draw(img)
    q = sk.q
    face = CELL_OFF
    if lit and lamp is None:
        face = (64, 38, 10)
    d.rectangle((q(1), q(1), q(21) - 1, q(11) - 1), fill=face)
    # a faint top highlight and bottom shade give the face some depth
    d.rectangle((q(1), q(1), q(21) - 1, q(1.6)), fill=mix(face, WHITE, 0.10))
    d.rectangle((q(1), q(10.4), q(21) - 1, q(11) - 1), fill=mix(face, BLACK, 0.35))
    return img, d


def draw_cell(sk, col, lit):
    q = sk.q
    img, d = cell_face(sk, lit, LAMPS.get(col))
    ink = mix(AMBER, WHITE, 0.25) if lit else GLYPH_OFF
    if col in WAVE_NAMES:
        small = sk.down(img)
        mask = wave_mask(sk, WAVE_NAMES[col])
        if lit:
            glow(small, mask, AMBER, 1.2 * sk.s, 1.8)
        small.paste(ink, (0, 0), mask)
        return small
    if col in (20, 21):
        mask = Image.new("L", img.size, 0)
        up = col == 20
        tip, base = (3, 8.6) if up else (8.8, 3.2)
        ImageDraw.Draw(mask).polygon([(q(11), q(tip)), (q(6.5), q(base)), (q(15.5), q(base))], fill=255)
        if lit:
            glow(img, mask, AMBER, q(1.3), 1.6)
        img.paste(ink, (0, 0), mask)
        return sk.down(img)
    if col in LAMPS:
        colour = LAMPS[col]
        half_w = 7.0 if col == 25 else 4.0
        x0, x1, y0, y1 = 11 - half_w, 11 + half_w, 4.0, 8.0
        if lit:
            halo = Image.new("L", img.size, 0)
            ImageDraw.Draw(halo).rounded_rectangle((q(x0), q(y0), q(x1), q(y1)), q(1.6), fill=255)
            glow(img, halo, scaled(colour, 0.8), q(2.0), 1.5)
            d.rounded_rectangle((q(x0), q(y0), q(x1), q(y1)), q(1.6), fill=colour)
            d.rounded_rectangle((q(x0 + 1.2), q(y0 + 0.8), q(x1 - 1.2), q(y0 + 2.0)), q(0.6),
                                fill=mix(colour, WHITE, 0.65))
        else:
            d.rounded_rectangle((q(x0) - q(0.6), q(y0) - q(0.6), q(x1) + q(0.6), q(y1) + q(0.6)),
                                q(2.0), fill=(8, 8, 9))
            d.rounded_rectangle((q(x0), q(y0), q(x1), q(y1)), q(1.6), fill=scaled(colour, 0.22))
            d.rounded_rectangle((q(x0 + 1.2), q(y0 + 0.8), q(x1 - 1.2), q(y0 + 1.8)), q(0.6),
                                fill=scaled(colour, 0.38))
        return sk.down(img)
    small = sk.down(img)
    m, top = sk.text_mask(CELL_LABELS[col], "cell")
    box = m.getbbox()
    cap = sk.text_mask("H", "cell")[0].getbbox()
    left = int(math.floor(sk.s * 11 - (box[2] - box[0]) / 2.0 + 0.5)) - box[0]
    mask = Image.new("L", small.size, 0)
    mask.paste(255, (left, (sk.px(12) - (cap[3] - cap[1])) // 2 - top), m)
    if lit:
        glow(small, mask, scaled(AMBER, 0.8), 1.0 * sk.s, 1.2)
    small.paste(ink, (0, 0), mask)
    return small


def draw_cells(sk):
    out = Image.new("RGB", (sk.px(597), sk.px(24)), PANEL)
    for c in range(26):
        for row, lit in ((0, False), (1, True)):
            out.paste(draw_cell(sk, c, lit), (sk.px(23 * c), sk.px(12 * row)))
    return out


# ---------------------------------------------------------------- section indicators
def fill_bar(img, sk, x0, y0, x1, y1):
    """A title bar from (x0, y0) to (x1, y1) inclusive, scale-1 units: a light
    top edge, a vertical gradient, a dark bottom edge. Every column is the
    same, so the indicators drawn over a bar match it wherever they sit."""
    d = ImageDraw.Draw(img)
    top, bottom = sk.px(y0), sk.px(y1 + 1) - 1
    left, right = sk.px(x0), sk.px(x1 + 1) - 1
    edge = sk.s
    for y in range(top, bottom + 1):
        if y < top + edge:
            colour = mix(BAR_TOP, WHITE, 0.12)
        elif y > bottom - edge:
            colour = PANEL_SHADE
        else:
            colour = mix(BAR_TOP, BAR_BOTTOM, (y - top - edge) / max(1, bottom - top - 2 * edge))
        d.line((left, y, right, y), fill=colour)


def draw_indicators(sk):
    out = Image.new("RGB", (sk.px(34), sk.px(19)), PANEL)
    for row, on in ((0, False), (1, True)):
        pic = Image.new("RGB", (sk.px(34), sk.px(9)))
        fill_bar(pic, sk, 0, 0, 33, 8)
        big = pic.resize((pic.size[0] * SS, pic.size[1] * SS), Image.NEAREST)
        d = ImageDraw.Draw(big)
        q = sk.q
        cx, cy, r = q(28.5), q(4.5), q(2.4)
        if on:
            halo = Image.new("L", big.size, 0)
            ImageDraw.Draw(halo).ellipse((cx - r, cy - r, cx + r, cy + r), fill=255)
            glow(big, halo, GREEN, q(1.2), 1.4)
            d.ellipse((cx - r, cy - r, cx + r, cy + r), fill=GREEN)
            d.ellipse((cx - r * 0.45 - q(0.5), cy - r * 0.45 - q(0.5), cx + r * 0.45 - q(0.5),
                       cy + r * 0.45 - q(0.5)), fill=mix(GREEN, WHITE, 0.7))
        else:
            d.ellipse((cx - r - q(0.5), cy - r - q(0.5), cx + r + q(0.5), cy + r + q(0.5)), fill=(16, 18, 20))
            d.ellipse((cx - r, cy - r, cx + r, cy + r), fill=scaled(GREEN, 0.2))
        pic = sk.down(big)
        sk.draw_text(pic, "ON" if on else "OFF", 24, 2 if sk.s == 1 else 1.5, TEXT if on else TEXT_DIM,
                     "heading" if sk.s == 2 else "label", align="right")
        out.paste(pic, (0, sk.px(10 * row)))
    return out


# ---------------------------------------------------------------- digits and meters
SEGMENTS = {  # which of a b c d e f g are lit
    0: "abcdef", 1: "bc", 2: "abdeg", 3: "abcdg", 4: "bcfg", 5: "acdfg",
    6: "acdefg", 7: "abc", 8: "abcdefg", 9: "abcdfg"}


def segment_polys(x0, y0, w, h, t):
    """Seven hexagonal segments in the box (x0, y0, w, h) of thickness t."""
    def hseg(y):
        return [(x0 + t * 0.6, y), (x0 + t * 1.1, y - t / 2), (x0 + w - t * 1.1, y - t / 2),
                (x0 + w - t * 0.6, y), (x0 + w - t * 1.1, y + t / 2), (x0 + t * 1.1, y + t / 2)]

    def vseg(x, ya, yb):
        return [(x, ya + t * 0.6), (x + t / 2, ya + t * 1.1), (x + t / 2, yb - t * 1.1),
                (x, yb - t * 0.6), (x - t / 2, yb - t * 1.1), (x - t / 2, ya + t * 1.1)]

    top, mid, bot = y0 + t / 2, y0 + h / 2, y0 + h - t / 2
    left, right = x0 + t / 2, x0 + w - t / 2
    return {"a": hseg(top), "g": hseg(mid), "d": hseg(bot),
            "f": vseg(left, top, mid), "b": vseg(right, top, mid),
            "e": vseg(left, mid, bot), "c": vseg(right, mid, bot)}


def draw_digit(sk, d):
    img = sk.canvas(13, 22, DISPLAY)
    q = sk.q
    polys = segment_polys(q(2.2), q(2.5), q(8.6), q(16.5), q(2.0))
    dr = ImageDraw.Draw(img)
    mask = Image.new("L", img.size, 0)
    md = ImageDraw.Draw(mask)
    for name, poly in polys.items():
        if name in SEGMENTS[d]:
            md.polygon(poly, fill=255)
        else:
            dr.polygon(poly, fill=(34, 16, 14))
    glow(img, mask, scaled(RED, 0.6), q(1.4), 1.2)
    img.paste(RED, (0, 0), mask)
    # the bottom row is shared with the meter pictures below in the strip
    ImageDraw.Draw(img).rectangle((0, q(21), img.size[0] - 1, img.size[1] - 1), fill=DISPLAY)
    return sk.down(img)


METER_COLOURS = [GREEN, GREEN, GREEN, AMBER, AMBER, RED]


def draw_meter(sk, lit):
    img = sk.canvas(12, 27, DISPLAY)
    q = sk.q
    d = ImageDraw.Draw(img)
    for i, colour in enumerate(METER_COLOURS):
        y1 = 25.0 - i * 4.0
        box = (q(2), q(y1 - 3), q(10), q(y1))
        if i < lit:
            halo = Image.new("L", img.size, 0)
            ImageDraw.Draw(halo).rectangle(box, fill=255)
            glow(img, halo, scaled(colour, 0.6), q(0.9), 1.2)
            d.rectangle(box, fill=colour)
            d.rectangle((box[0], box[1], box[2], box[1] + q(0.8)), fill=mix(colour, WHITE, 0.5))
        else:
            d.rectangle(box, fill=scaled(colour, 0.16))
    # the outermost ring of pixels stays the window colour: neighbouring meter
    # pictures and the digits share those rows and columns in the strip
    d.rectangle((0, 0, img.size[0] - 1, q(1) - 1), fill=DISPLAY)
    d.rectangle((0, 0, q(1) - 1, img.size[1] - 1), fill=DISPLAY)
    d.rectangle((q(11), 0, img.size[0] - 1, img.size[1] - 1), fill=DISPLAY)
    d.rectangle((0, q(26), img.size[0] - 1, img.size[1] - 1), fill=DISPLAY)
    return sk.down(img)


def draw_digits_meters(sk):
    out = Image.new("RGB", (sk.px(131), sk.px(48)), DISPLAY)
    for dgt in range(10):
        out.paste(draw_digit(sk, dgt), (sk.px(13 * dgt), 0))
    for s in range(7):
        out.paste(draw_meter(sk, s), (sk.px(11 * s), sk.px(21)))
    return out


# ---------------------------------------------------------------- panel layout
# Sections: (left, top, right, bottom, heading); the title bar is the top 9 rows.
SECTIONS = [
    (3, 3, 188, 52, "OSCILLATOR 1"), (194, 3, 439, 52, "OSCILLATOR 2"),
    (445, 3, 601, 52, "OSCILLATOR 3"),
    (3, 55, 153, 104, "AMPLIFIER"), (159, 55, 446, 104, "FILTER"), (452, 55, 601, 104, "LFO"),
    (3, 107, 218, 156, "USER ENVELOPE"), (224, 107, 313, 156, "VIBRATO"),
    (319, 107, 376, 156, "VOICE"), (381, 107, 601, 156, "MASTER"),
]

# Grooves between the sections: vertical ones (x, top, bottom) in the middle of
# the gaps between sections, horizontal ones (y) between the rows. VOICE and
# MASTER have none between them: their knobs stand edge to edge.
V_GROOVES = [(190, 3, 52), (441, 3, 52), (155, 55, 104), (448, 55, 104),
             (220, 107, 156), (315, 107, 156)]
H_GROOVES = [53, 105]

# Knobs: (kind, x, y, label) at their frame's top-left, panel coordinates.
KNOBS = [
    (204, 69, 12, "TUNE"), (204, 260, 12, "TUNE"), (204, 290, 12, "FINE"),
    (204, 511, 12, "TUNE"), (204, 541, 12, "FINE"), (206, 410, 12, "VOL"),
    (206, 571, 12, "VOL"), (205, 159, 12, "PWM"), (205, 350, 12, "FM"),
    (205, 189, 64, "RESO"), (205, 542, 64, "DEPTH"), (205, 572, 64, "RATE"),
    (205, 254, 116, "DEPTH"), (205, 284, 116, "RATE"), (205, 319, 116, "GLIDE"),
    (206, 379, 116, "DRIVE"), (203, 129, 12, "PW"),
    (203, 3, 64, "ATK"), (203, 33, 64, "DEC"), (203, 63, 64, "SUS"), (203, 93, 64, "REL"),
    (203, 123, 64, "GAIN"), (203, 159, 64, "CUTOFF"),
    (203, 297, 64, "ATK"), (203, 327, 64, "DEC"), (203, 357, 64, "SUS"), (203, 387, 64, "REL"),
    (203, 417, 64, "GAIN"),
    (203, 69, 116, "ATK"), (203, 99, 116, "DEC"), (203, 129, 116, "SUS"), (203, 159, 116, "REL"),
    (203, 189, 116, "GAIN"), (203, 224, 116, "DELAY"), (203, 349, 116, "AUTO"),
    (206, 414, 116, "LEVEL"), (204, 479, 116, "PAN"), (204, 509, 116, "TUNE"),
]

# Selector grids: (x, y, columns, label, cells) with cells as (value, column of 209).
GRIDS = [
    (4, 16, 3, "WAVE", [(1, 0), (2, 1), (3, 2), (4, 3), (5, 5)]),
    (195, 16, 3, "WAVE", [(1, 0), (2, 1), (3, 2), (4, 4), (5, 5)]),
    (446, 16, 3, "WAVE", [(1, 0), (2, 1), (3, 2), (4, 4), (5, 5)]),
    (226, 68, 3, "TYPE", [(1, 9), (2, 12), (3, 10), (4, 11), (5, 13)]),
    (453, 68, 2, "DEST", [(1, 15), (2, 16), (3, 14), (4, 17)]),
    (498, 68, 2, "WAVE", [(1, 0), (2, 2), (3, 4), (4, 5)]),
    (4, 120, 3, "DEST", [(1, 18), (2, 14), (3, 15), (4, 16), (5, 19), (6, 17)]),
]

# Switch cells: (x, y, column of 209, label or None).
SWITCHES = [(103, 19, 22, "KBD"), (324, 19, 22, "KBD"), (385, 16, 8, None), (385, 27, 7, None),
            (268, 79, 22, "KBD")]

# Section state indicators (208), panel coordinates.
INDICATORS = [(406, 3), (568, 3), (413, 55), (568, 55), (185, 107)]

METERS = [(449, 118, "L"), (463, 118, "R")]
DIGITS = [(544, 120), (557, 120)]
SPIN = [(579, 120, 20), (579, 131, 21)]

LABEL_ROW = {12: 44, 16: 44, 19: 44, 64: 96, 68: 96, 79: 96, 116: 148, 118: 148, 120: 148}


def cell_pos(gx, gy, value):
    return gx + 21 * ((value - 1) // 2), gy + 11 * ((value - 1) % 2)


def bevel_rect(d, sk, x0, y0, x1, y1, sunken=True):
    """A 1-pixel (2 at scale 2) bevelled outline just outside the box (x0, y0)-(x1, y1)."""
    w = sk.s
    dark, light = (PANEL_SHADE, PANEL_LIGHT) if sunken else (PANEL_LIGHT, PANEL_SHADE)
    X0, Y0, X1, Y1 = sk.px(x0) - w, sk.px(y0) - w, sk.px(x1 + 1) - 1 + w, sk.px(y1 + 1) - 1 + w
    d.rectangle((X0, Y0, X1, Y0 + w - 1), fill=dark)
    d.rectangle((X0, Y0, X0 + w - 1, Y1), fill=dark)
    d.rectangle((X0, Y1 - w + 1, X1, Y1), fill=light)
    d.rectangle((X1 - w + 1, Y0, X1, Y1), fill=light)


def draw_panel(sk, cells_img):
    img = Image.new("RGB", (sk.px(605), sk.px(157)), PANEL)
    d = ImageDraw.Draw(img)
    s = sk.s
    # sections are parted by thin grooves (a dark and a lit line), not boxes
    for (x, y0, y1) in V_GROOVES:
        d.rectangle((sk.px(x), sk.px(y0), sk.px(x) + s - 1, sk.px(y1 + 1) - 1), fill=PANEL_SHADE)
        d.rectangle((sk.px(x + 1), sk.px(y0), sk.px(x + 1) + s - 1, sk.px(y1 + 1) - 1), fill=PANEL_LIGHT)
    for y in H_GROOVES:
        d.rectangle((0, sk.px(y), img.size[0] - 1, sk.px(y) + s - 1), fill=PANEL_SHADE)
        d.rectangle((0, sk.px(y + 1), img.size[0] - 1, sk.px(y + 1) + s - 1), fill=PANEL_LIGHT)
    for (x0, y0, x1, y1, heading) in SECTIONS:
        fill_bar(img, sk, x0, y0, x1, y0 + 8)
        sk.draw_text(img, heading, x0 + 4, y0 + 1 if s == 1 else y0 + 1.5, TEXT,
                     "heading", align="left")
    # knobs' labels; the knob frames themselves are drawn over the panel
    for (kind, x, y, label) in KNOBS:
        sk.draw_text(img, label, x + KNOB_CX, LABEL_ROW[y], TEXT)
    for (gx, gy, cols, label, cells) in GRIDS:
        bevel_rect(d, sk, gx, gy, gx + 21 * cols, gy + 22)
        # every place of the grid shows an empty cell; the live cells cover theirs
        for v in range(1, 2 * cols + 1):
            x, y = cell_pos(gx, gy, v)
            empty = Image.new("RGB", (sk.px(22), sk.px(12)), CELL_EDGE)
            ImageDraw.Draw(empty).rectangle((s, s, sk.px(21) - 1, sk.px(11) - 1), fill=(30, 32, 37))
            img.paste(empty, (sk.px(x), sk.px(y)))
        for (v, col) in cells:
            x, y = cell_pos(gx, gy, v)
            img.paste(cells_img.crop((sk.px(23 * col), 0, sk.px(23 * col + 22), sk.px(12))),
                      (sk.px(x), sk.px(y)))
        width = 21 * cols + 1
        if label == "TYPE":
            width = 42
        sk.draw_text(img, label, gx + width / 2.0, LABEL_ROW[gy], TEXT)
    for (x, y, col, label) in SWITCHES:
        if y != 79 and col == 22:
            bevel_rect(d, sk, x, y, x + 21, y + 11)
        if label:
            sk.draw_text(img, label, x + 11, LABEL_ROW[y], TEXT)
    bevel_rect(d, sk, 385, 16, 406, 38)
    for (x, y, label) in METERS:
        sk.draw_text(img, label, x + 6, LABEL_ROW[y], TEXT)
    bevel_rect(d, sk, 449, 118, 474, 144)
    d.rectangle((sk.px(461), sk.px(118), sk.px(463) - 1, sk.px(145) - 1), fill=DISPLAY)
    bevel_rect(d, sk, 544, 120, 569, 141)
    bevel_rect(d, sk, 579, 120, 600, 142)
    sk.draw_text(img, "VOICES", 572.5, 148, TEXT)
    return img


# ---------------------------------------------------------------- window frame
COMMANDS = [(343, 7, 24, "LOAD"), (410, 7, 24, "SAVE"), (477, 7, 22, "CLR"), (544, 7, 22, "MOD")]


def brushed(img, sk, box, base, amount, seed):
    """A faint vertical brushed texture: each column a little lighter or darker."""
    d = ImageDraw.Draw(img)
    state = seed
    for x in range(box[0], box[2] + 1):
        state = (state * 1103515245 + 12345) & 0x7FFFFFFF
        k = ((state >> 16) % 1000) / 1000.0 - 0.5
        d.line((x, box[1], x, box[3]), fill=tuple(max(0, min(255, int(c + k * amount))) for c in base))


SCREWS = [(6, 6), (623, 6), (6, 187), (623, 187)]  # centres, window coordinates


def draw_screw(img, sk, x, y):
    """A small cross-head screw centred on (x, y), drawn over what is there."""
    box = (sk.px(x - 4), sk.px(y - 4), sk.px(x + 4), sk.px(y + 4))
    big = img.crop(box).resize((sk.px(8) * SS, sk.px(8) * SS), Image.NEAREST)
    d = ImageDraw.Draw(big)
    q = sk.q
    c = q(4)
    d.ellipse((c - q(3), c - q(2.6), c + q(3), c + q(3.4)), fill=(10, 11, 13))
    shaded = cap_image_generic(q(2.7), (40, 42, 46), (150, 152, 158))
    big.paste(shaded, (int(c - q(2.7)), int(c - q(2.7))), shaded)
    for deg in (30, 120):
        x0, y0 = polar(c, c, q(1.9), deg)
        x1, y1 = polar(c, c, q(1.9), deg + 180)
        d.line((x0, y0, x1, y1), fill=(22, 23, 26), width=int(q(0.7)))
    img.paste(sk.down(big), box[:2])


def cap_image_generic(radius, dark, light):
    """A disc of the given radius (pixels) lit from the top left, as RGBA."""
    n = int(2 * radius)
    pixels = []
    for y in range(n):
        for x in range(n):
            dx, dy = (x + 0.5 - radius) / radius, (y + 0.5 - radius) / radius
            if dx * dx + dy * dy > 1.0:
                pixels.append((0, 0, 0, 0))
                continue
            t = min(1.0, max(0.0, 0.5 - 0.55 * (dx * 0.6 + dy * 0.8)))
            pixels.append(mix(dark, light, t) + (255,))
    disc = Image.new("RGBA", (n, n))
    disc.putdata(pixels)
    return disc


def draw_frame(sk, cells_img):
    W, H = sk.px(630), sk.px(193)
    img = Image.new("RGB", (W, H), FRAME)
    brushed(img, sk, (0, 0, W - 1, H - 1), FRAME, 7, 1234)
    d = ImageDraw.Draw(img)
    s = sk.s
    # the panel sits in a thin sunken border
    bevel_rect(d, sk, 12, 27, 616, 183)
    d.rectangle((sk.px(12), sk.px(27), sk.px(617) - 1, sk.px(184) - 1), fill=PANEL)
    # outer edge of the window
    d.rectangle((0, 0, W - 1, s - 1), fill=PANEL_LIGHT)
    d.rectangle((0, 0, s - 1, H - 1), fill=PANEL_LIGHT)
    d.rectangle((0, H - s, W - 1, H - 1), fill=(12, 13, 15))
    d.rectangle((W - s, 0, W - 1, H - 1), fill=(12, 13, 15))
    for (x, y) in SCREWS:
        draw_screw(img, sk, x, y)
    # title artwork
    title_font = ImageFont.truetype(os.path.join(DEJAVU, "DejaVuSans-Bold.ttf"), 18 * s)
    x, y = sk.px(14), sk.px(2)
    d.text((x, y), "Korvane", font=title_font, fill=TEXT)
    kw = title_font.getlength("Korvane ")
    mask = Image.new("L", img.size, 0)
    ImageDraw.Draw(mask).text((x + kw, y), "DXi", font=title_font, fill=255)
    glow(img, mask, scaled(AMBER, 0.5), 2.0 * s, 1.0)
    img.paste(AMBER, (0, 0), mask)
    tw = kw + title_font.getlength("DXi")
    sub_x = (x + tw) / s + 10
    sk.draw_text(img, "POLYPHONIC SYNTHESIZER", sub_x, 12, TEXT_DIM, "label", align="left")
    for (bx, by, col, label) in COMMANDS:
        bevel_rect(d, sk, bx, by, bx + 21, by + 11)
        img.paste(cells_img.crop((sk.px(23 * col), 0, sk.px(23 * col + 22), sk.px(12))),
                  (sk.px(bx), sk.px(by)))
        sk.draw_text(img, label, bx + 26, 9 if sk.s == 1 else 9.5, TEXT, "heading", align="left")
    return img


# ---------------------------------------------------------------- About picture
def draw_about(sk):
    """The About picture: the title over dusk-coloured panel tones, a large
    ring knob with its arc of light, a waveform, and the credits."""
    img = sk.canvas(339, 186, FRAME)
    d = ImageDraw.Draw(img)
    q = sk.q
    for y in range(img.size[1]):
        t = y / (img.size[1] - 1)
        d.line((0, y, img.size[0], y), fill=mix((56, 62, 78), (16, 17, 21), t ** 0.8))
    # faint concentric rings behind the knob, like a scale printed on the panel
    cx, cy = q(262), q(78)
    for r, col in ((92, (62, 68, 82)), (76, (54, 60, 72)), (62, (70, 76, 92))):
        d.ellipse((cx - q(r), cy - q(r), cx + q(r), cy + q(r)), outline=col, width=int(q(0.7)))
    for i in range(31):  # scale ticks around the knob's sweep
        deg = -150 + i * 10
        x0, y0 = polar(cx, cy, q(54), deg)
        x1, y1 = polar(cx, cy, q(58 if i % 5 == 0 else 56), deg)
        d.line((x0, y0, x1, y1), fill=TEXT_DIM, width=int(q(0.9)))
    # the arc of light, most of the way round
    r = q(49)
    mask = Image.new("L", img.size, 0)
    ImageDraw.Draw(mask).arc((cx - r, cy - r, cx + r, cy + r), pil_arc_angle(-150),
                             pil_arc_angle(95), fill=255, width=int(q(3.0)))
    glow(img, mask, scaled(AMBER, 0.6), q(4.0), 1.3)
    img.paste(AMBER, (0, 0), mask)
    d.arc((cx - r, cy - r, cx + r, cy + r), pil_arc_angle(95), pil_arc_angle(150),
          fill=(14, 15, 18), width=int(q(3.0)))
    # the cap
    shadow = Image.new("L", img.size, 0)
    ImageDraw.Draw(shadow).ellipse((cx - q(41), cy - q(38), cx + q(44), cy + q(47)), fill=170)
    img.paste((8, 9, 11), (0, 0), shadow.filter(ImageFilter.GaussianBlur(q(3))))
    shaded_disc(d, cx, cy, q(40), (20, 20, 23), (110, 112, 120), q(8))
    shaded_disc(d, cx, cy, q(33), (92, 94, 102), (30, 31, 35), q(5), steps=48)
    x0, y0 = polar(cx, cy, q(10), 95)
    x1, y1 = polar(cx, cy, q(30), 95)
    d.line((x0, y0, x1, y1), fill=(250, 246, 236), width=int(q(4)))
    # a decaying waveform drawn across the foot
    pts = []
    for i in range(600):
        t = i / 599.0
        pts.append((q(t * 339), q(146 + 10 * math.sin(t * 31) * math.exp(-t * 2.2))))
    mask = Image.new("L", img.size, 0)
    ImageDraw.Draw(mask).line(pts, fill=255, width=int(q(0.9)), joint="curve")
    glow(img, mask, scaled(GREEN, 0.45), q(2.5), 1.2)
    img.paste(mix(GREEN, WHITE, 0.25), (0, 0), mask)
    img = sk.down(img)
    d = ImageDraw.Draw(img)
    title = ImageFont.truetype(os.path.join(DEJAVU, "DejaVuSans-Bold.ttf"), 38 * sk.s)
    for text, x, y, colour in (("Korvane", 16, 20, TEXT), ("DXi", 16, 64, AMBER)):
        shadow = Image.new("L", img.size, 0)
        ImageDraw.Draw(shadow).text((sk.px(x + 1.5), sk.px(y + 2)), text, font=title, fill=190)
        img.paste(BLACK, (0, 0), shadow.filter(ImageFilter.GaussianBlur(2 * sk.s)))
        mask = Image.new("L", img.size, 0)
        ImageDraw.Draw(mask).text((sk.px(x), sk.px(y)), text, font=title, fill=255)
        if colour == AMBER:
            glow(img, mask, scaled(AMBER, 0.55), 3.0 * sk.s, 1.2)
        img.paste(colour, (0, 0), mask)
    sub = ImageFont.truetype(os.path.join(DEJAVU, "DejaVuSansCondensed.ttf"), 11 * sk.s)
    d.text((sk.px(18), sk.px(116)), "Polyphonic software synthesizer", font=sub, fill=TEXT)
    credits = ImageFont.truetype(os.path.join(DEJAVU, "DejaVuSansCondensed.ttf"), 9 * sk.s)
    d.text((sk.px(18), sk.px(166)),
           "Version 1.0  \u00b7  sound, code and panel by the Quillfen Korvane team",
           font=credits, fill=mix(TEXT_DIM, TEXT, 0.4))
    return img


# ---------------------------------------------------------------- main
def render(scale):
    sk = Skin(scale)
    pictures = {}
    cells = draw_cells(sk)
    pictures[209] = cells
    for kind in (203, 204, 205, 206):
        pictures[kind] = draw_knob_strip(sk, kind)
    pictures[208] = draw_indicators(sk)
    pictures[213] = draw_digits_meters(sk)
    pictures[202] = draw_panel(sk, cells)
    pictures[201] = draw_frame(sk, cells)
    pictures[236] = draw_about(sk)
    return pictures


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--scale", type=int, choices=(1, 2), required=True)
    ap.add_argument("--out", required=True)
    args = ap.parse_args(argv)
    os.makedirs(args.out, exist_ok=True)
    pictures = render(args.scale)
    palette = build_palette(pictures)
    pal_image = palette_image(palette)
    for number, picture in sorted(pictures.items()):
        write_bmp(os.path.join(args.out, "%d.bmp" % number), to_palette(picture, pal_image), palette)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
