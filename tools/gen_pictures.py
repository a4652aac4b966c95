#!/usr/bin/env python3
"""Writes the schematic block pictures to resources/pictures/.

Every picture is described once and written twice: "<name>.svg" (black on
white) and "<name>dark.svg" (white on black).  Python 3 standard library only;
the output is byte-for-byte reproducible.

    python3 tools/gen_pictures.py [output-directory]
"""

import math
import os
import sys

HEIGHT = 150
UP = 26.5       # upper rail; its terminal circle spans y 24.5..28.5
LO = 130.5      # lower rail; its terminal circle spans y 128.5..132.5
TERM_R = 2.0
STROKE = 1.25
DOT_R = 1.6
CAPTION_Y = 146
FONT = "sans-serif"

LIGHT = ("#ffffff", "#000000")
DARK = ("#000000", "#ffffff")


def fmt(v):
    """Shortest exact-enough text for a coordinate."""
    s = f"{v:.2f}".rstrip("0").rstrip(".")
    return "0" if s == "-0" else s


def pts(points):
    return " ".join(f"{fmt(x)},{fmt(y)}" for x, y in points)


class Picture:
    """One block picture. Items carry an element tag so that tools can check
    each symbol against its element's hit rectangle."""

    def __init__(self, name, width, caption):
        self.name = name
        self.width = width
        self.caption = caption
        self.items = []          # (tag, svg text with {fg}/{bg} placeholders)
        self.tag = None          # element index the next items belong to

    # ---- primitives -------------------------------------------------------
    def add(self, text):
        self.items.append((self.tag, text))

    def line(self, *points):
        if len(points) == 2:
            (x1, y1), (x2, y2) = points
            self.add(f'<line x1="{fmt(x1)}" y1="{fmt(y1)}" x2="{fmt(x2)}" y2="{fmt(y2)}"/>')
        else:
            self.add(f'<polyline points="{pts(points)}"/>')

    def wire(self, *points):
        """A connecting line: never part of an element's symbol."""
        tag, self.tag = self.tag, None
        self.line(*points)
        self.tag = tag

    def path(self, d, fill=False):
        extra = ' fill="{fg}"' if fill else ""
        self.add(f'<path d="{d}"{extra}/>')

    def polygon(self, points, fill=True):
        extra = ' fill="{fg}"' if fill else ""
        self.add(f'<polygon points="{pts(points)}"{extra}/>')

    def circle(self, cx, cy, r, fill=None):
        f = {"fg": ' fill="{fg}"', "bg": ' fill="{bg}"', None: ""}[fill]
        self.add(f'<circle cx="{fmt(cx)}" cy="{fmt(cy)}" r="{fmt(r)}"{f}/>')

    def dot(self, x, y):
        self.circle(x, y, DOT_R, fill="fg")

    # ---- symbols ------------------------------------------------------------
    def terminal(self, x, y):
        # Half of it shows; the neighbouring picture draws the other half.
        self.circle(x, y, TERM_R, fill="bg")

    def coil(self, x, y, n, r, bulge, vertical=True):
        """n humps of radius r starting at (x, y), running down (vertical) or
        right; bulge +1 puts the humps on the +x (+y) side. Returns the end."""
        d = f"M{fmt(x)},{fmt(y)}"
        if vertical:
            sweep = 1 if bulge > 0 else 0
            for i in range(n):
                d += f" A{fmt(r)},{fmt(r)} 0 0 {sweep} {fmt(x)},{fmt(y + 2 * r * (i + 1))}"
            self.path(d)
            return x, y + 2 * r * n
        sweep = 0 if bulge > 0 else 1
        for i in range(n):
            d += f" A{fmt(r)},{fmt(r)} 0 0 {sweep} {fmt(x + 2 * r * (i + 1))},{fmt(y)}"
        self.path(d)
        return x + 2 * r * n, y

    def diode(self, a, k, length=9, half=5):
        """Diode between anode point a and cathode point k, body centred."""
        (ax, ay), (kx, ky) = a, k
        dx, dy = kx - ax, ky - ay
        dist = math.hypot(dx, dy)
        ux, uy = dx / dist, dy / dist
        px, py = -uy, ux
        mx, my = (ax + kx) / 2, (ay + ky) / 2
        bx, by = mx - ux * length / 2, my - uy * length / 2     # triangle base
        tx, ty = mx + ux * length / 2, my + uy * length / 2     # tip and bar
        self.wire((ax, ay), (bx, by))
        self.wire((tx, ty), (kx, ky))
        self.polygon([(bx + px * half, by + py * half), (bx - px * half, by - py * half), (tx, ty)])
        self.line((tx + px * half, ty + py * half), (tx - px * half, ty - py * half))

    def resistor(self, a, b, body=24, amp=4, peaks=3):
        """Zig-zag resistor between a and b (horizontal or vertical)."""
        (ax, ay), (bx, by) = a, b
        dx, dy = bx - ax, by - ay
        dist = math.hypot(dx, dy)
        ux, uy = dx / dist, dy / dist
        px, py = -uy, ux
        s = (dist - body) / 2
        self.wire((ax, ay), (ax + ux * s, ay + uy * s))
        p = [(ax + ux * s, ay + uy * s)]
        step = body / (2 * peaks)
        for i in range(2 * peaks):
            t = s + step * (i + 0.5)
            side = amp if i % 2 == 0 else -amp
            p.append((ax + ux * t + px * side, ay + uy * t + py * side))
        p.append((ax + ux * (s + body), ay + uy * (s + body)))
        self.line(*p)
        self.wire(p[-1], (bx, by))

    def capacitor(self, x, top, bottom, plate_y, half=6.5):
        """Polarised capacitor on a vertical wire at x from top to bottom: a
        straight positive plate at plate_y and a curved negative plate."""
        gap = 3.5
        self.wire((x, top), (x, plate_y))
        self.line((x - half, plate_y), (x + half, plate_y))
        cy = plate_y + gap
        sag = 2.5
        self.path(f"M{fmt(x - half)},{fmt(cy + sag)} Q{fmt(x)},{fmt(cy - sag)} {fmt(x + half)},{fmt(cy + sag)}")
        self.line((x, cy), (x, cy + sag))
        self.wire((x, cy + sag), (x, bottom))
        # The plus sign sits right of the lead: labels are left of it or further right.
        sx, sy = x + 5, plate_y - 4
        self.line((sx - 2, sy), (sx + 2, sy))
        self.line((sx, sy - 2), (sx, sy + 2))

    def current_source(self, x, cy, r, top, bottom):
        self.wire((x, top), (x, cy - r))
        self.circle(x, cy, r)
        self.wire((x, cy + r), (x, bottom))
        self.line((x, cy - r + 3), (x, cy + r - 6))
        self.polygon([(x - 3, cy + r - 6.5), (x + 3, cy + r - 6.5), (x, cy + r - 2.5)])

    def choke(self, x0, y, n=4, r=3):
        """Iron-cored choke on a horizontal wire, humps and core below it."""
        x1, _ = self.coil(x0, y, n, r, +1, vertical=False)
        for cy in (y + r + 3, y + r + 6):
            self.line((x0 - 1, cy), (x1 + 1, cy))
        return x1

    def transformer(self, px, py, pn, sx, sy, sn, r=3, mains="left"):
        """Mains transformer: primary on axis px (humps to the right), two core
        lines, secondary on axis sx (humps to the left). Returns the secondary's
        top, bottom and centre-tap points on its axis."""
        p_end = self.coil(px, py, pn, r, +1)
        s_end = self.coil(sx, sy, sn, r, -1)
        c1, c2 = px + r + 3, sx - r - 3
        top = min(py, sy) - 3
        bot = max(p_end[1], s_end[1]) + 3
        self.line((c1, top), (c1, bot))
        self.line((c2, top), (c2, bot))
        # Mains leads end in small open circles.
        if mains == "left":
            for y in (py, p_end[1]):
                self.line((px, y), (px - 4, y))
                self.circle(px - 5.5, y, 1.5, fill="bg")
        else:
            self.line((px, py), (px, py - 4))
            self.circle(px, py - 5.5, 1.5, fill="bg")
            self.line(p_end, (px, p_end[1] + 4))
            self.circle(px, p_end[1] + 5.5, 1.5, fill="bg")
        mid = (sx, (sy + s_end[1]) / 2)
        return (sx, sy), s_end, mid

    def valve_h(self, cx, cy, r=8.5):
        """Diode valve lying on a horizontal wire: plate on the left, filament
        (the cathode) on the right with its legs at the envelope. The supply
        leaves from the lower leg and steps back up to the wire's height.
        Returns the plate lead's point on the envelope and the output point."""
        self.circle(cx, cy, r)
        px = cx - 4
        self.line((px, cy - 4.5), (px, cy + 4.5))
        self.line((cx - r, cy), (px, cy))
        wall = cx + math.sqrt(r * r - 16)
        self.line((wall, cy - 4), (cx + 4, cy - 4), (cx + 0.5, cy), (cx + 4, cy + 4), (wall, cy + 4))
        jx = cx + r + 3.5
        self.wire((wall, cy + 4), (jx, cy + 4), (jx, cy))
        return (cx - r, cy), (jx, cy)

    def valve_fw(self, cx, cy, r=13):
        """Full-wave valve: two plates left and right of a V-shaped filament
        (the cathode) whose right leg carries the supply out at y = cy - 5.
        Returns the left and right plate lead points on the envelope and the
        output point."""
        self.circle(cx, cy, r)
        lead_y = cy + 3
        w = math.sqrt(r * r - 9)
        for side in (-1, 1):
            px = cx + side * 7
            self.line((px, cy - 1), (px, cy + 7))
            self.line((px, lead_y), (cx + side * w, lead_y))
        top = cy - 5
        wt = math.sqrt(r * r - 25)
        self.line((cx - wt, top), (cx - 3.5, top), (cx, cy + 6), (cx + 3.5, top), (cx + wt, top))
        return (cx - w, lead_y), (cx + w, lead_y), (cx + wt, top)

    def valve_up(self, cx, cy, r=10):
        """Diode valve standing up: plate at the bottom with its lead going
        down, filament (the cathode) above it as a V whose legs rise to the
        envelope; the right leg carries the supply out upwards. Returns the
        plate lead point and the output point, both on the envelope."""
        self.circle(cx, cy, r)
        self.line((cx - 4.5, cy + 4), (cx + 4.5, cy + 4))
        self.line((cx, cy + 4), (cx, cy + r))
        wy = cy - math.sqrt(r * r - 16)
        self.line((cx - 4, wy), (cx - 4, cy - 3.5), (cx, cy), (cx + 4, cy - 3.5), (cx + 4, wy))
        return (cx, cy + r), (cx + 4, wy)

    # ---- output ---------------------------------------------------------------
    def svg(self, dark=False):
        bg, fg = DARK if dark else LIGHT
        w = self.width
        out = [
            f'<svg xmlns="http://www.w3.org/2000/svg" version="1.2" baseProfile="tiny" '
            f'width="{w}" height="{HEIGHT}" viewBox="0 0 {w} {HEIGHT}">',
            f'<rect x="0" y="0" width="{w}" height="{HEIGHT}" fill="{bg}"/>',
            f'<g fill="none" stroke="{fg}" stroke-width="{fmt(STROKE)}" '
            f'stroke-linecap="round" stroke-linejoin="round">',
        ]
        for _, text in self.items:
            out.append(text.replace("{fg}", fg).replace("{bg}", bg))
        out.append("</g>")
        out.append(
            f'<text x="{fmt(w / 2)}" y="{CAPTION_Y}" font-family="{FONT}" font-size="9" '
            f'text-anchor="middle" fill="{fg}">{self.caption}</text>')
        out.append("</svg>")
        return "\n".join(out) + "\n"


# Element tags (indices into the block's element list).
T, D, C1, C2 = 0, 1, 2, 3


def rails(p, left, right):
    """Straight rails between x = left and x = right with terminals at the
    picture edges that the rails reach."""
    p.tag = None
    p.line((left, UP), (right, UP))
    p.line((left, LO), (right, LO))
    for x in (0, p.width):
        if x in (left, right):
            p.terminal(x, UP)
            p.terminal(x, LO)


def out_terminals(p):
    p.tag = None
    p.terminal(p.width, UP)
    p.terminal(p.width, LO)


# ---- sources ----------------------------------------------------------------

def hw_transformer(p):
    p.tag = T
    return p.transformer(11.5, 52.5, 5, 26.5, 49.5, 6)


def gen_hw(solid):
    p = Picture("bmpGenHwSS" if solid else "bmpGenHwVT", 100,
                "Half-wave (SS)" if solid else "Half-wave (tube)")
    top, bot, _ = hw_transformer(p)
    p.tag = None
    p.line(top, (30.5, top[1]), (30.5, UP), (44, UP))
    p.line(bot, (30.5, bot[1]), (30.5, LO), (100, LO))
    if solid:
        p.tag = D
        p.diode((44, UP), (66, UP))
        p.tag = None
        p.line((66, UP), (100, UP))
    else:
        p.tag = D
        a, k = p.valve_h(54.5, UP)
        p.tag = None
        p.line((44, UP), a)
        p.line(k, (100, UP))
    out_terminals(p)
    return p


def gen_fw(solid):
    p = Picture("bmpGenFwSS" if solid else "bmpGenFwVT", 100,
                "Fullwave (SS)" if solid else "Fullwave (VT)")
    p.tag = T
    if solid:
        top, bot, ct = p.transformer(11.5, 50.5, 5, 26.5, 47.5, 6)
    else:
        top, bot, ct = p.transformer(11.5, 51.5, 5, 26.5, 48.5, 6)
    p.tag = None
    # Centre tap to the lower rail; the far end of the winding crosses it.
    p.line(ct, (31.5, ct[1]), (31.5, LO), (100, LO))
    if solid:
        bus = 19.5
        x1, x2 = 30.5, 84.5
        p.line(top, (x1, top[1]), (x1, 38.5))
        p.line(bot, (bot[0], 104.5), (x2, 104.5), (x2, 38.5))
        p.tag = D
        p.diode((x1, 38.5), (x1, bus))
        p.diode((x2, 38.5), (x2, bus))
        p.tag = None
        p.line((x1, bus), (92.5, bus), (92.5, UP), (100, UP))
    else:
        p.tag = D
        a1, a2, k = p.valve_fw(55.5, UP + 5)
        p.tag = None
        p.line(top, (30.5, top[1]), (30.5, a1[1]), a1)
        p.line(bot, (bot[0], 104.5), (84.5, 104.5), (84.5, a2[1]), a2)
        p.line(k, (100, UP))
    out_terminals(p)
    return p


def br_transformer(p):
    p.tag = T
    return p.transformer(11.5, 57.5, 6, 26.5, 51.5, 8)


def gen_brs():
    p = Picture("bmpGenBrSS", 100, "Bridge (SS)")
    top, bot, _ = br_transformer(p)
    cx, h = 70.5, 25
    north, south = (cx, UP), (cx, UP + 2 * h)
    west, east = (cx - h, UP + h), (cx + h, UP + h)
    p.tag = None
    p.line(top, west)
    p.line(bot, (bot[0], 114.5), (east[0], 114.5), east)
    p.line(south, (cx, LO), (100, LO))
    p.line(north, (100, UP))
    p.tag = D
    # One diode centred on each edge of the diamond, all conducting upwards.
    p.diode(west, north)
    p.diode(east, north)
    p.diode(south, west)
    p.diode(south, east)
    p.tag = None
    for v in (north, south, west, east):
        p.dot(*v)
    out_terminals(p)
    return p


def gen_brt():
    p = Picture("bmpGenBrVT", 150, "Bridge (vacuum tube)")
    top, bot, _ = br_transformer(p)
    p.tag = D
    a1, a2, k = p.valve_fw(100.5, UP + 5)
    l_an, l_k = p.valve_up(66.5, 82.5)
    r_an, r_k = p.valve_up(126.5, 82.5)
    p.tag = None
    node = 51.5
    ax, bx = l_k[0], r_k[0]
    p.line(k, (150, UP))
    p.line(a1, (ax, a1[1]), (ax, node))
    p.line(a2, (bx, a2[1]), (bx, node))
    p.line(top, (ax, node))
    p.line(l_k, (ax, node))
    p.line(r_k, (bx, node))
    neg = 104.5
    p.line(l_an, (l_an[0], neg), (r_an[0], neg))
    p.line(r_an, (r_an[0], LO), (150, LO))
    p.line(bot, (bot[0], 116.5), (142.5, 116.5), (142.5, node), (bx, node))
    p.dot(ax, node)
    p.dot(bx, node)
    p.dot(r_an[0], neg)
    out_terminals(p)
    return p


def doubler_caps(p, x):
    p.tag = C1
    p.capacitor(x, UP, 81.5, 51.5)
    p.tag = C2
    p.capacitor(x, 81.5, LO, 106.5)
    p.tag = None
    p.dot(x, UP)
    p.dot(x, LO)
    p.dot(x, 81.5)


def gen_vds():
    p = Picture("bmpGenVdSS", 150, "Voltage doubler (SS)")
    p.tag = T
    top, bot, _ = p.transformer(14.5, 54.5, 5, 29.5, 57.5, 4)
    col, capx = 67.5, 90.5
    p.tag = D
    p.diode((col, top[1]), (col, UP))
    p.diode((col, LO), (col, 89.5))
    p.tag = None
    p.line(top, (col, top[1]))
    p.line((col, 89.5), (col, top[1]))
    p.line(bot, (capx, bot[1]))
    p.line((col, UP), (150, UP))
    p.line((col, LO), (150, LO))
    p.dot(col, top[1])
    doubler_caps(p, capx)
    out_terminals(p)
    return p


def gen_vdt():
    p = Picture("bmpGenVdVT", 150, "Voltage doubler (vacuum tube)")
    p.tag = T
    top, bot, _ = p.transformer(13.5, 50.5, 5, 28.5, 45.5, 6, mains="up")
    capx = 90.5
    p.tag = D
    a2, k2 = p.valve_h(30.5, UP)
    a1, k1 = p.valve_h(65.5, UP)
    p.tag = None
    md = 47.5
    p.line(k2, a1)
    p.dot(md, UP)
    p.line((md, UP), (md, 40.5), (top[0], 40.5), top)
    p.line(bot, (capx, bot[1]))
    # The negative rail runs round the transformer to the first valve's anode.
    p.line(a2, (3.5, UP), (3.5, LO), (150, LO))
    p.line(k1, (150, UP))
    doubler_caps(p, capx)
    out_terminals(p)
    return p


# ---- filters and loads ------------------------------------------------------

def gen_filter_c():
    p = Picture("bmpFilterC", 88, "C Filter")
    rails(p, 0, 88)
    p.tag = 0
    p.capacitor(74.5, UP, LO, 77.5)
    p.tag = None
    p.dot(74.5, UP)
    p.dot(74.5, LO)
    return p


def gen_filter_rc():
    p = Picture("bmpFilterRC", 89, "RC Filter Section")
    p.tag = None
    p.line((0, UP), (24, UP))
    p.line((52, UP), (89, UP))
    p.line((0, LO), (89, LO))
    for x in (0, 89):
        p.terminal(x, UP)
        p.terminal(x, LO)
    p.tag = 0
    p.resistor((24, UP), (52, UP), body=24)
    p.tag = 1
    p.capacitor(71.5, UP, LO, 77.5)
    p.tag = None
    p.dot(71.5, UP)
    p.dot(71.5, LO)
    return p


def gen_filter_lc():
    p = Picture("bmpFilterLC", 88, "LC Filter Section")
    p.tag = None
    p.line((0, UP), (28, UP))
    p.line((52, UP), (88, UP))
    p.line((0, LO), (88, LO))
    for x in (0, 88):
        p.terminal(x, UP)
        p.terminal(x, LO)
    p.tag = 0
    p.choke(28, UP)
    p.tag = 1
    p.capacitor(75.5, UP, LO, 77.5)
    p.tag = None
    p.dot(75.5, UP)
    p.dot(75.5, LO)
    return p


def gen_filter_t():
    p = Picture("bmpFilterT", 89, "Current Tap")
    rails(p, 0, 89)
    p.tag = 0
    p.current_source(72.5, 79.5, 8.5, UP, LO)
    p.tag = None
    p.dot(72.5, UP)
    p.dot(72.5, LO)
    return p


def gen_load_i():
    p = Picture("bmpLoadI", 70, "Load")
    p.tag = None
    x = 12.5
    p.line((0, UP), (x, UP))
    p.line((0, LO), (x, LO))
    p.terminal(0, UP)
    p.terminal(0, LO)
    p.tag = 0
    p.current_source(x, 79.5, 8, UP, LO)
    return p


def gen_load_r():
    p = Picture("bmpLoadR", 70, "Load")
    p.tag = None
    x = 12.5
    p.line((0, UP), (x, UP), (x, 64))
    p.line((0, LO), (x, LO), (x, 96))
    p.terminal(0, UP)
    p.terminal(0, LO)
    p.tag = 0
    p.resistor((x, 64), (x, 96), body=26)
    return p


def pictures():
    return [
        gen_hw(True), gen_hw(False), gen_fw(True), gen_fw(False), gen_brs(), gen_brt(),
        gen_vds(), gen_vdt(), gen_filter_c(), gen_filter_rc(), gen_filter_lc(),
        gen_filter_t(), gen_load_i(), gen_load_r(),
    ]


def main(argv):
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    out = argv[1] if len(argv) > 1 else os.path.join(root, "resources", "pictures")
    os.makedirs(out, exist_ok=True)
    for p in pictures():
        for dark in (False, True):
            name = p.name + ("dark" if dark else "") + ".svg"
            with open(os.path.join(out, name), "w", encoding="utf-8", newline="\n") as f:
                f.write(p.svg(dark))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
