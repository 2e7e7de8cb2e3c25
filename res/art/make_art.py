#!/usr/bin/env python3
"""Draws the program's tool-bar pictures, tool icons and small bitmaps as SVG.

Every picture is made here from a few shapes in one palette, so the set
stays consistent. Run it from anywhere; it writes res/art/svg/*.svg and the
tables ui/CvArtTable.h, ui/CvArtTable.cpp and ui/CvArtTableIcons.cpp that
the program builds in (no build step needs Python). Names: "bar/<command>"
(16 x 15, bone bar 21 x 15), "tool/<icon>" (16 x 16) and "bmp/<id>" (13 x 13
toggles, 16 x 16 cursor, 12 x 14 material mark, and the popup strips: 16 x 16
per alternative).
"""
import os

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))

INK = "#1f2a36"
BLUE = "#3b78c8"
LBLUE = "#9cc3ef"
ORANGE = "#e48a1e"
GREEN = "#3a9a4a"
RED = "#c83a3a"
GREY = "#8a939c"
LGREY = "#d5dade"
WHITE = "#ffffff"
YELLOW = "#f2c94c"

# 3 x 5 pixel digits and a few letters for the pictures that carry numbers.
FONT = {
    "0": ["111", "101", "101", "101", "111"], "1": ["010", "110", "010", "010", "111"],
    "2": ["111", "001", "111", "100", "111"], "3": ["111", "001", "011", "001", "111"],
    "4": ["101", "101", "111", "001", "001"], "5": ["111", "100", "111", "001", "111"],
    "6": ["111", "100", "111", "101", "111"], "7": ["111", "001", "010", "010", "010"],
    "8": ["111", "101", "111", "101", "111"], "9": ["111", "101", "111", "001", "111"],
    "%": ["101", "001", "010", "100", "101"], "#": ["101", "111", "101", "111", "101"],
    "X": ["101", "101", "010", "101", "101"], "Y": ["101", "101", "010", "010", "010"],
    "Z": ["111", "001", "010", "100", "111"], "?": ["111", "001", "011", "000", "010"],
}


class Pic:
    def __init__(self, w, h):
        self.w, self.h, self.parts = w, h, []

    def add(self, s):
        self.parts.append(s)
        return self

    def rect(self, x, y, w, h, fill=BLUE, stroke=INK, sw=1):
        st = f' stroke="{stroke}" stroke-width="{sw}"' if stroke else ""
        return self.add(f'<rect x="{x}" y="{y}" width="{w}" height="{h}" fill="{fill}"{st}/>')

    def poly(self, pts, fill=BLUE, stroke=INK, sw=1, closed=True):
        p = " ".join(f"{x},{y}" for x, y in pts)
        tag = "polygon" if closed else "polyline"
        st = f' stroke="{stroke}" stroke-width="{sw}" stroke-linejoin="round"' if stroke else ""
        return self.add(f'<{tag} points="{p}" fill="{fill if closed else "none"}"{st}/>')

    def line(self, x1, y1, x2, y2, stroke=INK, sw=1):
        return self.add(f'<line x1="{x1}" y1="{y1}" x2="{x2}" y2="{y2}" stroke="{stroke}" '
                        f'stroke-width="{sw}" stroke-linecap="round"/>')

    def circle(self, cx, cy, r, fill=BLUE, stroke=INK, sw=1):
        st = f' stroke="{stroke}" stroke-width="{sw}"' if stroke else ""
        return self.add(f'<circle cx="{cx}" cy="{cy}" r="{r}" fill="{fill}"{st}/>')

    def ellipse(self, cx, cy, rx, ry, fill=BLUE, stroke=INK, sw=1):
        st = f' stroke="{stroke}" stroke-width="{sw}"' if stroke else ""
        return self.add(f'<ellipse cx="{cx}" cy="{cy}" rx="{rx}" ry="{ry}" fill="{fill}"{st}/>')

    def path(self, d, fill="none", stroke=INK, sw=1):
        return self.add(f'<path d="{d}" fill="{fill}" stroke="{stroke}" stroke-width="{sw}" '
                        f'stroke-linecap="round" stroke-linejoin="round"/>')

    def text(self, x, y, s, fill=INK):
        for ch in s:
            for row, bits in enumerate(FONT[ch]):
                for col, b in enumerate(bits):
                    if b == "1":
                        self.add(f'<rect x="{x + col}" y="{y + row}" width="1" height="1" fill="{fill}"/>')
            x += 4
        return self

    def svg(self):
        body = "\n".join(self.parts)
        return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{self.w}" height="{self.h}" '
                f'viewBox="0 0 {self.w} {self.h}">\n{body}\n</svg>\n')


# ---- shared motifs -------------------------------------------------------

def page(p, x=3.5, y=1.5, w=9, h=12, fill=WHITE):
    p.poly([(x, y), (x + w - 3, y), (x + w, y + 3), (x + w, y + h), (x, y + h)], fill=fill)
    p.poly([(x + w - 3, y), (x + w - 3, y + 3), (x + w, y + 3)], fill=LGREY)


def floppy(p, fill=BLUE):
    p.rect(1.5, 1.5, 12, 12, fill=fill)
    p.rect(4.5, 1.5, 6, 4, fill=WHITE)
    p.rect(3.5, 8.5, 8, 5, fill=LGREY)


def cube(p, face=LBLUE, top=WHITE, side=BLUE, lines=True, x=0.0, y=0.0):
    sk = INK if lines else None
    p.poly([(x + 2.5, y + 5.5), (x + 9.5, y + 5.5), (x + 9.5, y + 13.5), (x + 2.5, y + 13.5)], fill=face, stroke=sk)
    p.poly([(x + 2.5, y + 5.5), (x + 6.5, y + 1.5), (x + 13.5, y + 1.5), (x + 9.5, y + 5.5)], fill=top, stroke=sk)
    p.poly([(x + 9.5, y + 5.5), (x + 13.5, y + 1.5), (x + 13.5, y + 9.5), (x + 9.5, y + 13.5)], fill=side, stroke=sk)


def ball(p, fill=BLUE, wire=False):
    p.circle(8, 7.5, 6, fill=fill)
    if wire:
        p.ellipse(8, 7.5, 6, 2.5, fill="none")
        p.ellipse(8, 7.5, 2.5, 6, fill="none")


def arrow_curve(p, right):
    if right:
        p.path("M3.5 11.5 C3.5 5 9 3.5 12 6.5", stroke=BLUE, sw=2)
        p.poly([(13.5, 2.5), (13.5, 8.5), (8.5, 7.5)], fill=BLUE, stroke=None)
    else:
        p.path("M12.5 11.5 C12.5 5 7 3.5 4 6.5", stroke=BLUE, sw=2)
        p.poly([(2.5, 2.5), (2.5, 8.5), (7.5, 7.5)], fill=BLUE, stroke=None)


def bone(p, x0, color=WHITE):
    p.poly([(x0 + 2.5, 11.5), (x0 + 5, 5.5), (x0 + 14.5, 3.5), (x0 + 6, 8)], fill=color)
    p.circle(x0 + 2.5, 11.5, 1.5, fill=YELLOW)
    p.circle(x0 + 14.5, 3.5, 1.5, fill=YELLOW)


def grid(p, color=GREY):
    for i in (2.5, 6.5, 10.5, 13.5):
        p.line(i, 1.5, i, 13.5, stroke=color)
        p.line(1.5, i, 14.5, i, stroke=color)


def align_bar(p, where):
    p.line(1, where, 15, where, stroke=RED, sw=1)


# ---- the tool-bar pictures -----------------------------------------------

def bar_pictures():
    pics = {}

    def new(cmd, w=16, h=15):
        p = Pic(w, h)
        pics[f"bar/{cmd}"] = p
        return p

    page(new(57600))
    p = new(57601)
    p.poly([(1.5, 3.5), (5.5, 3.5), (7, 5), (13.5, 5), (13.5, 12.5), (1.5, 12.5)], fill=YELLOW)
    p.poly([(3.5, 7.5), (15, 7.5), (13.5, 12.5), (1.5, 12.5)], fill=ORANGE)
    floppy(new(57603))
    p = new(33095)
    floppy(p, fill=GREEN)
    p.text(10, 1, "#", fill=INK)
    p = new(57607)
    p.rect(4.5, 1.5, 7, 5, fill=WHITE)
    p.rect(1.5, 6.5, 13, 5, fill=GREY)
    p.rect(4.5, 10.5, 7, 3, fill=WHITE)
    arrow_curve(new(57643), False)
    arrow_curve(new(57644), True)
    p = new(57635)
    p.line(4, 1.5, 10.5, 9, stroke=INK, sw=1.5)
    p.line(12, 1.5, 5.5, 9, stroke=INK, sw=1.5)
    p.circle(4, 11, 2.5, fill=WHITE, stroke=RED, sw=1.5)
    p.circle(12, 11, 2.5, fill=WHITE, stroke=RED, sw=1.5)
    p = new(57634)
    page(p, 1.5, 1.5, 8, 10)
    page(p, 6.5, 3.5, 8, 10, fill=LBLUE)
    p = new(57637)
    p.rect(2.5, 2.5, 10, 11, fill=ORANGE)
    p.rect(5.5, 1.5, 4, 3, fill=GREY)
    page(p, 7.5, 5.5, 7, 8)
    # reference planes: floor, front, side, screen
    p = new(32898)
    p.poly([(1.5, 11.5), (5.5, 6.5), (14.5, 6.5), (10.5, 11.5)], fill=LBLUE)
    p.line(5.5, 9, 10.5, 9, stroke=BLUE)
    p = new(32899)
    p.rect(3.5, 2.5, 9, 10, fill=LBLUE)
    p.line(8, 2.5, 8, 12.5, stroke=BLUE)
    p = new(32900)
    p.poly([(4.5, 4.5), (11.5, 1.5), (11.5, 10.5), (4.5, 13.5)], fill=LBLUE)
    p.line(8, 3, 8, 12, stroke=BLUE)
    p = new(32901)
    p.rect(1.5, 2.5, 13, 9, fill=WHITE)
    p.rect(3.5, 4.5, 9, 5, fill=LBLUE, stroke=None)
    p.line(5.5, 13.5, 10.5, 13.5)
    p = new(57664)
    p.circle(8, 7.5, 6, fill=BLUE)
    p.rect(7, 6, 2, 5, fill=WHITE, stroke=None)
    p.rect(7, 3, 2, 2, fill=WHITE, stroke=None)

    # display bar: display modes
    p = new(33013)
    cube(p, face="none", top="none", side="none")
    p = new(33038)
    cube(p, face=GREY, top=GREY, side=GREY)
    p = new(33014)
    cube(p)
    p.line(6, 5.5, 6, 13.5, stroke=INK)
    p.line(2.5, 9.5, 9.5, 9.5, stroke=INK)
    p = new(33015)
    ball(p, fill=LBLUE, wire=True)
    p = new(33016)
    ball(p, fill=BLUE)
    p = new(33017)
    cube(p, lines=False)
    p = new(33018)
    p.circle(8, 7.5, 6, fill=WHITE, stroke=INK, sw=2)
    p.path("M5 9 Q8 11.5 11 9", stroke=INK)
    p.rect(5.5, 5, 1, 2, fill=INK, stroke=None)
    p.rect(9.5, 5, 1, 2, fill=INK, stroke=None)
    # textures: none, normal, exact
    p = new(33019)
    p.rect(2.5, 2.5, 11, 10, fill=WHITE)
    p.line(2.5, 12.5, 13.5, 2.5, stroke=RED)
    p = new(33020)
    p.rect(2.5, 2.5, 11, 10, fill=WHITE)
    p.rect(2.5, 2.5, 5.5, 5, fill=ORANGE, stroke=None)
    p.rect(8, 7.5, 5.5, 5, fill=ORANGE, stroke=None)
    p = new(33021)
    p.rect(2.5, 2.5, 11, 10, fill=WHITE)
    for i in range(3):
        for j in range(3):
            if (i + j) % 2 == 0:
                p.rect(3 + i * 3.5, 3 + j * 3.2, 3.5, 3.2, fill=ORANGE, stroke=None)
    # vertices: none, polyline only, all
    p = new(33024)
    p.poly([(2, 12), (8, 3), (14, 12)], fill="none", closed=True)
    p = new(33025)
    p.poly([(2, 12), (8, 3), (14, 12)], fill="none", closed=False)
    for x, y in ((2, 12), (8, 3), (14, 12)):
        p.rect(x - 1.5, y - 1.5, 3, 3, fill=RED, stroke=None)
    p = new(33026)
    p.poly([(2, 12), (8, 3), (14, 12)], fill="none", closed=True)
    for x, y in ((2, 12), (8, 3), (14, 12), (5, 7.5), (11, 7.5), (8, 12)):
        p.rect(x - 1.5, y - 1.5, 3, 3, fill=RED, stroke=None)
    grid(new(33030))
    # line colouring: set colour, by category, by sharpness and influence
    p = new(33086)
    cube(p, face="none", top="none", side="none")
    p.line(2.5, 13.5, 9.5, 13.5, stroke=BLUE, sw=2)
    p = new(33118)
    p.line(2, 12, 6, 3, stroke=GREEN, sw=2)
    p.line(6, 3, 10, 12, stroke=ORANGE, sw=2)
    p.line(10, 12, 14, 3, stroke=RED, sw=2)
    p = new(33032)
    p.line(2, 4, 14, 4, stroke=BLUE, sw=2)
    p.line(2, 8, 14, 8, stroke=GREEN, sw=2)
    p.line(2, 12, 14, 12, stroke=RED, sw=2)
    # curved surfaces off, on
    p = new(33022)
    p.poly([(2.5, 12.5), (2.5, 3.5), (13.5, 3.5), (13.5, 12.5)], fill=LGREY)
    p = new(33023)
    p.path("M2.5 12.5 C2.5 2 13.5 2 13.5 12.5 Z", fill=LBLUE)
    # subdivision levels 2, 4, 8
    for cmd, n in ((33027, "2"), (33039, "4"), (33040, "8")):
        p = new(cmd)
        p.path("M1.5 13.5 C1.5 4 10.5 4 10.5 13.5 Z", fill=LBLUE)
        p.text(11, 1, n)
    # edge smoothing: jagged, normal, smooth
    p = new(33122)
    p.poly([(2, 13), (2, 10), (5, 10), (5, 7), (8, 7), (8, 4), (11, 4), (11, 1.5), (14, 1.5), (14, 13)],
           fill=BLUE, stroke=None)
    p = new(33126)
    p.poly([(2, 13), (2, 10.5), (5, 9), (8, 6), (11, 3.5), (14, 1.5), (14, 13)], fill=BLUE, stroke=None)
    p.poly([(2, 10.5), (5, 9), (8, 6), (11, 3.5), (14, 1.5)], stroke=LBLUE, closed=False)
    p = new(33124)
    p.path("M2 13 Q4 3 14 1.5 L14 13 Z", fill=BLUE, stroke=LBLUE)

    # sharpness bar
    p = new(33001)
    p.path("M1.5 12.5 Q8 -2 14.5 12.5", stroke=BLUE, sw=1.5)
    p = new(33002)
    p.path("M1.5 12.5 L8 2.5 L14.5 12.5", stroke=ORANGE, sw=1.5)
    for cmd, n in ((33003, 1), (33041, 2), (33042, 3), (33043, 4), (33044, 5), (33045, 6),
                   (33046, 7), (33047, 8), (33048, 9)):
        p = new(cmd)
        top = 2 + (9 - n) * 0.9
        p.path(f"M1.5 13 Q5 13 7 {top} Q9 13 12.5 13", stroke=ORANGE, sw=1.5)
        p.text(12, 1, str(n))

    # bone bar (21 x 15)
    def bnew(cmd):
        return new(cmd, 21, 15)

    p = bnew(33075)
    bone(p, 0)
    p.line(17, 9, 20, 9, stroke=GREEN, sw=1.5)
    p.line(18.5, 7.5, 18.5, 10.5, stroke=GREEN, sw=1.5)
    p = bnew(33064)
    bone(p, 0)
    p.path("M14 11 L16 13.5 L20 8", stroke=GREEN, sw=1.5)
    p = bnew(33065)
    bone(p, 0, color=LGREY)
    p.path("M15 13.5 L20 8.5", stroke=ORANGE, sw=2)
    p = bnew(33076)
    bone(p, 0)
    p.line(15, 9, 20, 14, stroke=RED, sw=1.5)
    p.line(20, 9, 15, 14, stroke=RED, sw=1.5)
    p = bnew(33067)
    bone(p, 4)
    p.path("M6.5 12 C2 12 1.5 6 5 5", stroke=BLUE, sw=1.2)
    p.poly([(3, 3.5), (6.5, 4.5), (4, 7)], fill=BLUE, stroke=None)
    p = bnew(33091)
    bone(p, 0)
    p.rect(14.5, 8.5, 6, 6, fill=GREEN)
    p.rect(16, 8.5, 3, 2, fill=WHITE, stroke=None)
    p = bnew(33077)
    bone(p, 0)
    p.circle(17.5, 11, 2.5, fill="none", stroke=RED)
    p.line(17.5, 7.5, 17.5, 14.5, stroke=RED)
    p.line(14, 11, 21, 11, stroke=RED)
    p = bnew(33070)
    p.rect(1.5, 4.5, 9, 8, fill=LBLUE, stroke=BLUE)
    bone(p, 5)
    p = bnew(33140)
    p.rect(1.5, 4.5, 9, 8, fill=ORANGE, stroke=INK)
    bone(p, 5)
    p = bnew(33069)
    p.ellipse(10.5, 7.5, 9.5, 6, fill="none", stroke=BLUE)
    bone(p, 3)
    p = bnew(33072)
    bone(p, 0)
    p.line(15, 12.5, 20, 12.5, stroke=INK)
    p.line(15, 11, 15, 14, stroke=INK)
    p.line(20, 11, 20, 14, stroke=INK)
    p = bnew(33073)
    bone(p, 0)
    p.line(14.5, 12.5, 20.5, 12.5, stroke=ORANGE)
    p.poly([(14, 12.5), (16, 11), (16, 14)], fill=ORANGE, stroke=None)
    p.poly([(21, 12.5), (19, 11), (19, 14)], fill=ORANGE, stroke=None)
    p = bnew(33074)
    p.path("M2 13 Q10 1 19 13", stroke=LBLUE, sw=4)
    bone(p, 2)

    # edit bar (positions 33092, 33093 and 33033 hold controls)
    p = new(32981)
    p.poly([(2.5, 13.5), (2.5, 6.5), (6.5, 2.5), (13.5, 2.5), (13.5, 13.5)], fill=LBLUE)
    p.line(2.5, 6.5, 6.5, 2.5, stroke=ORANGE, sw=2)
    p = new(32820)
    p.rect(1.5, 8.5, 6, 5, fill=LBLUE)
    p.line(7.5, 11, 14, 11, stroke=ORANGE, sw=1.5)
    p.poly([(14.5, 11), (11.5, 8.5), (11.5, 13.5)], fill=ORANGE, stroke=None)
    p = new(32821)
    p.rect(3.5, 9.5, 9, 4, fill=LBLUE)
    p.rect(3.5, 3.5, 9, 6, fill=BLUE)
    p.line(8, 1, 8, 3, stroke=ORANGE, sw=1.5)
    p = new(32968)
    for y in (3.5, 7.5, 11.5):
        p.line(2, y, 14, y, stroke=GREY)
    for x in (4.5, 8.5, 12.5):
        p.line(x, 2, x, 13, stroke=RED if x == 8.5 else GREY, sw=2 if x == 8.5 else 1)
    p = new(32984)
    for y in (3.5, 7.5, 11.5):
        p.line(2, y, 14, y, stroke=RED if y == 7.5 else GREY, sw=2 if y == 7.5 else 1)
    for x in (4.5, 8.5, 12.5):
        p.line(x, 2, x, 13, stroke=GREY)
    for cmd, n in ((32807, 2), (32808, 3), (32809, 4)):
        p = new(cmd)
        p.line(1.5, 9.5, 14.5, 9.5, stroke=BLUE, sw=1.5)
        for i in range(n + 1):
            x = 1.5 + 13.0 * i / n
            p.line(x, 7.5, x, 11.5, stroke=INK)
        p.text(6, 1, str(n))
    # alignment: top, centre, bottom, even spacing, vertical, along a line
    p = new(33127)
    align_bar(p, 2.5)
    p.rect(2.5, 2.5, 4, 9, fill=LBLUE)
    p.rect(9.5, 2.5, 4, 5, fill=LBLUE)
    p = new(33133)
    align_bar(p, 7.5)
    p.rect(2.5, 2.5, 4, 10, fill=LBLUE)
    p.rect(9.5, 5.5, 4, 4, fill=LBLUE)
    p = new(33134)
    align_bar(p, 12.5)
    p.rect(2.5, 3.5, 4, 9, fill=LBLUE)
    p.rect(9.5, 7.5, 4, 5, fill=LBLUE)
    p = new(33135)
    for x in (2.5, 7, 11.5):
        p.rect(x, 5.5, 2.5, 4, fill=LBLUE)
    p.line(1, 12.5, 15, 12.5, stroke=RED)
    p = new(33136)
    p.line(8, 1, 8, 14, stroke=RED)
    p.rect(4.5, 2.5, 7, 3, fill=LBLUE)
    p.rect(5.5, 9.5, 5, 3, fill=LBLUE)
    p = new(33137)
    p.line(2, 13, 14, 2, stroke=RED)
    for x, y in ((2, 13), (14, 2)):
        p.rect(x - 1.5, y - 1.5, 3, 3, fill=INK, stroke=None)
    p.circle(8, 7.5, 1.5, fill=BLUE, stroke=None)
    return pics


# ---- the tool icons ------------------------------------------------------

def tool_pictures():
    pics = {}

    def new(icon):
        p = Pic(16, 16)
        pics[f"tool/{icon}"] = p
        return p

    def pointer(p, x=2, y=1):
        p.poly([(x + 0.5, y + 0.5), (x + 0.5, y + 11.5), (x + 3.5, y + 8.5), (x + 5.5, y + 13),
                (x + 7.5, y + 12), (x + 5.5, y + 7.5), (x + 9.5, y + 7.5)], fill=WHITE)

    def rot_arrow(p):
        p.path("M3 8 A5 5 0 1 1 8 13", stroke=BLUE, sw=1.5)
        p.poly([(8, 10.5), (8, 15.5), (5, 13)], fill=BLUE, stroke=None)

    pointer(new(145))
    p = new(170)
    rot_arrow(p)
    p.rect(6.5, 6.5, 3, 3, fill=ORANGE)
    p = new(171)
    rot_arrow(p)
    p.line(8, 4, 8, 12, stroke=GREY)
    p.line(4, 8, 12, 8, stroke=GREY)
    for icon, r in ((159, 2.5), (160, 4.5), (161, 6.5)):
        p = new(icon)
        p.circle(8, 8, r + 1, fill=LBLUE, stroke=None)
        p.circle(8, 8, 1.5, fill=RED, stroke=None)
        p.line(8, 8, 14, 2, stroke=INK)
    p = new(162)
    p.rect(2.5, 2.5, 11, 11, fill="none", stroke=GREY)
    p.circle(8, 8, 4.5, fill=LBLUE, stroke=None)
    p.circle(8, 8, 1.5, fill=RED, stroke=None)
    p = new(438)
    p.path("M3 8 A5 5 0 1 1 8 13", stroke=GREEN, sw=1.5)
    p.rect(6.5, 6.5, 3, 3, fill=RED, stroke=None)
    p = new(440)
    p.rect(2.5, 6.5, 7, 7, fill=LBLUE)
    p.rect(2.5, 2.5, 11, 11, fill="none", stroke=BLUE)
    p.line(9.5, 6.5, 13.5, 2.5, stroke=ORANGE, sw=1.5)
    p = new(441)
    p.rect(2.5, 8.5, 11, 5, fill=LBLUE)
    p.line(8, 8.5, 8, 2, stroke=ORANGE, sw=1.5)
    p.poly([(8, 1), (6, 4), (10, 4)], fill=ORANGE, stroke=None)
    p = new(175)
    p.path("M3 6 C3 1 13 1 13 6 C13 10 6 11 5 9 C4 7 8 13 6 15", stroke=INK, sw=1.2)
    p = new(425)
    p.poly([(2.5, 12.5), (4.5, 3.5), (10.5, 5.5), (13.5, 12.5)], fill="none", stroke=INK)
    p = new(333)
    p.line(2, 14, 10, 6, stroke=INK, sw=2)
    p.poly([(11, 1.5), (12, 4), (14.5, 5), (12, 6), (11, 8.5), (10, 6), (7.5, 5), (10, 4)], fill=YELLOW)
    p = new(555)
    p.path("M2 12 C5 3 8 14 14 4", stroke=ORANGE, sw=2.5)
    p = new(168)
    p.poly([(2, 13), (5, 3), (10, 9), (14, 2)], fill="none", stroke=BLUE, closed=False)
    for x, y in ((2, 13), (5, 3), (10, 9), (14, 2)):
        p.rect(x - 1, y - 1, 2, 2, fill=INK, stroke=None)
    p = new(169)
    p.rect(2.5, 4.5, 11, 8, fill="none", stroke=BLUE)
    p = new(148)
    p.circle(8, 8, 5.5, fill="none", stroke=BLUE)
    p = new(153)
    p.line(3, 2, 10, 11, sw=1.5)
    p.line(13, 2, 6, 11, sw=1.5)
    p.circle(5, 13, 2, fill=WHITE, stroke=RED)
    p.circle(11, 13, 2, fill=WHITE, stroke=RED)
    p = new(409)
    p.poly([(2, 13), (11, 4), (13.5, 2.5), (12, 5), (4, 14)], fill=LGREY)
    p.line(2, 13, 4, 14.5, stroke=ORANGE, sw=2)
    p = new(442)
    p.rect(3.5, 10.5, 9, 4, fill=LBLUE)
    p.rect(3.5, 4.5, 9, 6, fill=BLUE)
    p.line(8, 1, 8, 3.5, stroke=ORANGE, sw=1.5)
    p = new(443)
    p.rect(1.5, 9.5, 6, 5, fill=LBLUE)
    p.line(7.5, 12, 14, 12, stroke=ORANGE, sw=1.5)
    p.poly([(15, 12), (12, 9.5), (12, 14.5)], fill=ORANGE, stroke=None)
    p = new(444)
    p.circle(4, 11, 2, fill=RED, stroke=None)
    p.circle(12, 5, 2, fill=BLUE, stroke=None)
    p.path("M4 11 L12 5", stroke=GREY)
    p = new(445)
    p.circle(3, 12, 2, fill=RED, stroke=None)
    p.circle(13, 4, 2, fill=RED, stroke=None)
    p.line(3, 12, 13, 4, stroke=INK, sw=1.5)
    p = new(166)
    p.poly([(1.5, 11.5), (5.5, 5.5), (14.5, 5.5), (10.5, 11.5)], fill=LBLUE)
    p = new(164)
    p.ellipse(8, 8.5, 6.5, 3.5, fill=LBLUE)
    p = new(167)
    p.poly([(1.5, 11.5), (5.5, 5.5), (14.5, 5.5), (10.5, 11.5)], fill=LBLUE)
    p.line(8, 2, 8, 15, stroke=RED)
    p = new(165)
    p.ellipse(8, 8.5, 6.5, 3.5, fill=LBLUE)
    p.line(8, 2, 8, 15, stroke=RED)
    cube(new(151))
    p = new(154)
    p.rect(3.5, 4, 9, 9, fill=BLUE, stroke=None)
    p.ellipse(8, 13, 4.5, 1.8, fill=BLUE)
    p.line(3.5, 4, 3.5, 13)
    p.line(12.5, 4, 12.5, 13)
    p.ellipse(8, 4, 4.5, 1.8, fill=LBLUE)
    p = new(173)
    ball(p, fill=BLUE, wire=True)
    p = new(149)
    p.poly([(8, 1.5), (13, 12.5), (3, 12.5)], fill=BLUE)
    p.ellipse(8, 12.5, 5, 1.8, fill=LBLUE)
    for icon, base in ((152, 151), (155, 154), (174, 173), (150, 149)):
        p = new(icon)
        p.parts = list(pics[f"tool/{base}"].parts)
        p.line(8, 0.5, 8, 15.5, stroke=RED)
    p = new(158)
    p.path("M4 14 L3 8 L4.5 7.5 L6 10 L6 3 L7.5 3 L8 8 L8.5 2 L10 2 L10.5 8 L11 3 L12.5 3.5 L12.5 11 "
           "C12.5 13 11 15 9 15 Z", fill=YELLOW)
    p = new(172)
    p.circle(6.5, 6.5, 4.5, fill=LBLUE)
    p.line(10, 10, 14.5, 14.5, sw=2.5)
    p = new(157)
    p.line(2, 14, 9, 7, stroke=INK, sw=2)
    p.poly([(9, 4), (12, 1.5), (14.5, 4), (12, 7)], fill=GREY)
    p.circle(2.5, 13.5, 1.5, fill=ORANGE, stroke=None)
    p = new(146)
    p.poly([(3, 7), (9, 1.5), (14, 6.5), (8, 12.5)], fill=LGREY)
    p.path("M3 7 C1 10 1 12 2.5 13 C4 12 4 10 3 7", fill=ORANGE, stroke=ORANGE)
    p = new(334)
    p.circle(8, 8, 5.5, fill=WHITE, stroke=INK, sw=2.5)
    p = new(336)
    p.circle(8, 8, 5.5, fill=WHITE, stroke=GREY, sw=1)
    p = new(335)
    p.path("M2 13 C5 3 11 3 14 13", stroke=INK, sw=2.5)
    p.poly([(12, 9), (15, 14), (10, 13)], fill=ORANGE, stroke=None)
    return pics


def small_bitmaps():
    pics = {}
    # compact toggles: first pair expand (464) / collapse (465), second pair 468 / 467
    for bid, down in ((464, True), (465, False), (468, True), (467, False)):
        p = Pic(13, 13)
        p.rect(0.5, 0.5, 12, 12, fill=LGREY if bid < 466 else WHITE)
        if down:
            p.poly([(3, 4.5), (10, 4.5), (6.5, 9)], fill=INK, stroke=None)
        else:
            p.poly([(3, 8.5), (10, 8.5), (6.5, 4)], fill=INK, stroke=None)
        pics[f"bmp/{bid}"] = p
    p = Pic(16, 16)
    p.poly([(5, 1.5), (5, 10), (2.5, 8), (1.5, 9.5), (5.5, 14.5), (11.5, 14.5), (13.5, 9), (13.5, 6),
            (7, 6), (7, 1.5)], fill=WHITE)
    pics["bmp/466"] = p
    return pics


# The picture strips of the tool palette's popup menus: the alternatives'
# icons side by side, in popup order.
POPUP_STRIPS = {
    563: (170, 171),
    564: (159, 160, 161, 162),
    565: (168, 169, 148),
    566: (166, 164, 167, 165),
    567: (151, 154, 173, 149, 152, 155, 174, 150),
    568: (175, 425, 333, 555),
    569: (153, 409),
    570: (442, 443),
    571: (444, 445),
    572: (440, 441),
}


def popup_strips(tools):
    pics = {}
    for bid, icons in POPUP_STRIPS.items():
        p = Pic(16 * len(icons), 16)
        for i, icon in enumerate(icons):
            body = "\n".join(tools[f"tool/{icon}"].parts)
            p.add(f'<g transform="translate({16 * i},0)">\n{body}\n</g>')
        pics[f"bmp/{bid}"] = p
    return pics


def material_picture():
    # The material area's mark: a shaded ball with a highlight, 12 x 14.
    p = Pic(12, 14)
    p.circle(6, 7, 5.5, fill=BLUE)
    p.ellipse(6, 10.5, 4, 1.5, fill=LBLUE, stroke=None)
    p.circle(4.2, 5, 1.6, fill=WHITE, stroke=None)
    return {"bmp/177": p}


# ---- the body wizard's page pictures ---------------------------------------

SKIN = "#f3d2b3"
HAIR = "#6b4a2e"


def figure(p, x, y, s=1.0, fill=SKIN, stroke=INK, sw=1):
    """A standing figure 40 x 70 at (x, y), scaled by s."""
    def t(pts):
        return [(x + px * s, y + py * s) for px, py in pts]
    p.ellipse(x + 20 * s, y + 8 * s, 6 * s, 7 * s, fill=fill, stroke=stroke, sw=sw)
    p.poly(t([(14, 16), (26, 16), (33, 20), (38, 38), (35, 39), (29, 24), (28, 42), (27, 68), (22, 68),
              (20, 46), (18, 68), (13, 68), (12, 42), (11, 24), (5, 39), (2, 38), (7, 20)]),
           fill=fill, stroke=stroke, sw=sw)
    # The hands at the ends of the arms.
    for hx in (3.5, 36.5):
        p.ellipse(x + hx * s, y + 41 * s, 2.5 * s, 3.5 * s, fill=fill, stroke=stroke, sw=sw)


def dashed_outline(p, x, y, s=1.0):
    """The reference picture's outline, dashed and a little wider."""
    pts = [(20, -2), (28, 6), (27, 15), (35, 19), (41, 38), (35, 42), (31, 30), (31, 42), (30, 70), (20, 70),
           (20, 48), (20, 70), (10, 70), (9, 42), (9, 30), (5, 42), (-1, 38), (5, 19), (13, 15), (12, 6)]
    d = "M" + " L".join(f"{x + px * s:.1f} {y + py * s:.1f}" for px, py in pts) + " Z"
    p.add(f'<path d="{d}" fill="none" stroke="{RED}" stroke-width="1" stroke-dasharray="3 2"/>')


def pencil(p, x, y, s=1.0):
    """A pencil whose tip is at (x, y), pointing down left."""
    def t(pts):
        return [(x + px * s, y + py * s) for px, py in pts]
    p.poly(t([(0, 0), (2, -6), (12, -16), (16, -12), (6, -2)]), fill=YELLOW)
    p.poly(t([(0, 0), (2, -6), (6, -2)]), fill=WHITE)
    p.poly(t([(12, -16), (14, -18), (18, -14), (16, -12)]), fill=RED)


def body_pictures():
    pics = {}
    # 472 / 473: turn the front picture right / left (16 x 16 on the buttons).
    for bid, right in ((472, True), (473, False)):
        p = Pic(16, 16)
        p.rect(4.5, 3.5, 7, 9, fill=WHITE)
        arrow_curve(p, right)
        pics[f"bmp/{bid}"] = p
    # 388: the wizard's own tool on the feature-point page: a pencil
    # setting a red point.
    p = Pic(24, 24)
    p.circle(5, 19, 3, fill=RED)
    pencil(p, 7, 17, 0.85)
    pics["bmp/388"] = p
    # 389: hand, 390: magnifier.
    p = Pic(24, 24)
    p.poly([(7, 22), (3, 13), (5.5, 11.5), (8, 14), (8, 3.5), (10.5, 3), (11, 10), (12, 2), (14.5, 2),
            (15, 10), (16, 3.5), (18.5, 4), (18.5, 11), (19.5, 7), (22, 8), (21, 17), (17.5, 22)], fill=WHITE)
    pics["bmp/389"] = p
    p = Pic(24, 24)
    p.circle(10, 10, 7, fill=LBLUE, sw=1.5)
    p.line(15, 15, 22, 22, sw=3)
    p.line(7, 10, 13, 10, sw=1.5)
    p.line(10, 7, 10, 13, sw=1.5)
    pics["bmp/390"] = p
    # 391: the outline tool of the tracing pages: a pencil on an outline.
    p = Pic(24, 24)
    p.path("M2 22 C4 14 6 10 12 8", stroke=RED, sw=1.5)
    p.path("M2 22 C5 16 9 15 10 14", stroke=BLUE, sw=1.5)
    pencil(p, 10, 14, 0.75)
    pics["bmp/391"] = p
    # 383: trace the figure's outline onto the picture's.
    p = Pic(96, 80)
    p.rect(0.5, 0.5, 95, 79, fill=WHITE, stroke=LGREY)
    figure(p, 10, 6, 1.0, fill=LBLUE)
    dashed_outline(p, 10, 6)
    p.path("M58 40 L70 40", stroke=INK, sw=1.5)
    p.poly([(70, 36), (76, 40), (70, 44)], fill=INK, stroke=None)
    figure(p, 78, 18, 0.4, fill=SKIN)
    dashed_outline(p, 78, 18, 0.4)
    pencil(p, 51, 44, 0.8)
    pics["bmp/383"] = p
    # 402: hand and foot tips only need their size matched.
    p = Pic(96, 48)
    p.rect(0.5, 0.5, 95, 47, fill=WHITE, stroke=LGREY)
    p.poly([(8, 10), (20, 8), (30, 10), (34, 14), (26, 16), (30, 22), (22, 24), (10, 20)], fill=SKIN)
    p.add(f'<rect x="5.5" y="5.5" width="32" height="22" fill="none" stroke="{RED}" stroke-dasharray="3 2"/>')
    p.poly([(52, 38), (54, 22), (62, 22), (64, 32), (86, 36), (88, 42), (52, 42)], fill=SKIN)
    p.add(f'<rect x="49.5" y="18.5" width="42" height="27" fill="none" stroke="{RED}" stroke-dasharray="3 2"/>')
    for x0, x1, yy in ((5.5, 37.5, 33), (49.5, 91.5, 13)):
        p.line(x0 + 2, yy, x1 - 2, yy, stroke=BLUE)
        p.poly([(x0, yy), (x0 + 4, yy - 2.5), (x0 + 4, yy + 2.5)], fill=BLUE, stroke=None)
        p.poly([(x1, yy), (x1 - 4, yy - 2.5), (x1 - 4, yy + 2.5)], fill=BLUE, stroke=None)
    pics["bmp/402"] = p
    # 384: the inner side of the hair (and of a coat) traced.
    p = Pic(96, 80)
    p.rect(0.5, 0.5, 95, 79, fill=WHITE, stroke=LGREY)
    p.path("M24 70 C22 40 20 14 48 10 C76 14 74 40 72 70 Z", fill=HAIR)
    p.ellipse(48, 38, 16, 20, fill=SKIN)
    p.path("M32 34 C32 22 40 18 48 18 C56 18 64 22 64 34 C58 26 40 26 32 34 Z", fill=HAIR)
    p.path("M33 36 C34 56 36 66 38 70", stroke=RED, sw=2)
    p.path("M63 36 C62 56 60 66 58 70", stroke=RED, sw=2)
    pencil(p, 63, 50, 0.8)
    pics["bmp/384"] = p
    # 460: the back of the hair generated (plain hair colour), 461: the
    # front picture used for it (the picture's pattern on the back).
    for bid, pattern in ((460, False), (461, True)):
        p = Pic(48, 48)
        p.rect(0.5, 0.5, 47, 47, fill=WHITE, stroke=LGREY)
        p.rect(16, 36, 16, 11, fill=SKIN)
        p.path("M8 40 C6 20 10 6 24 5 C38 6 42 20 40 40 C34 44 14 44 8 40 Z", fill=HAIR)
        if pattern:
            for k in range(6):
                x = 10 + k * 5
                p.line(x, 10 + abs(k - 2.5) * 2, x + 2, 40, stroke=YELLOW)
            p.rect(30.5, 30.5, 14, 14, fill=WHITE)
            p.circle(37.5, 36, 3, fill=SKIN)
            p.path("M33 44 C33 33 42 33 42 44", fill=HAIR, stroke=INK)
        pics[f"bmp/{bid}"] = p
    return pics


def main():
    pics = {}
    pics.update(bar_pictures())
    tools = tool_pictures()
    pics.update(tools)
    pics.update(small_bitmaps())
    pics.update(popup_strips(tools))
    pics.update(material_picture())
    pics.update(body_pictures())
    out_dir = os.path.join(HERE, "svg")
    os.makedirs(out_dir, exist_ok=True)
    for name in os.listdir(out_dir):
        if name.endswith(".svg"):
            os.remove(os.path.join(out_dir, name))
    for name, pic in sorted(pics.items()):
        with open(os.path.join(out_dir, name.replace("/", "_") + ".svg"), "w", encoding="ascii") as f:
            f.write(pic.svg())
    # Two tables: the tool-bar buttons, and the tool icons with the small
    # bitmaps; the lookup searches both.
    bar = sorted((n, p) for n, p in pics.items() if n.startswith("bar/"))
    icons = sorted((n, p) for n, p in pics.items() if not n.startswith("bar/"))

    def entries(table):
        return [f'    {{"{name}", R"svg({pic.svg()})svg"}},' for name, pic in table]

    header = ["// The program's picture tables (CvArtTable.cpp, CvArtTableIcons.cpp), generated by "
              "res/art/make_art.py: do not edit.",
              "#pragma once", "", "#include <cstddef>", "",
              "struct CvArtEntry {", "  const char* name;", "  const char* svg;", "};", "",
              "// The tool-bar button pictures (\"bar/<command>\").",
              "extern const CvArtEntry kCvArtBar[];",
              "// The tool icons (\"tool/<icon>\") and the small bitmaps (\"bmp/<id>\").",
              "extern const CvArtEntry kCvArtIcons[];", "extern const size_t kCvArtIconCount;", ""]
    table = ["// The tool-bar button pictures and the lookup of every picture, generated by "
             "res/art/make_art.py: do not edit.",
             '#include "ui/CvArtTable.h"', "", "#include <cstring>", "", '#include "ui/CvArt.h"', "",
             "const CvArtEntry kCvArtBar[] = {"]
    table += entries(bar)
    table += ["};", "",
              "const char* CvArtSvg(const char* name) {",
              "  for (const CvArtEntry& entry : kCvArtBar) {",
              "    if (std::strcmp(entry.name, name) == 0) return entry.svg;",
              "  }",
              "  for (size_t i = 0; i < kCvArtIconCount; ++i) {",
              "    if (std::strcmp(kCvArtIcons[i].name, name) == 0) return kCvArtIcons[i].svg;",
              "  }",
              "  return nullptr;", "}", ""]
    icon_table = ["// The tool icons and the small bitmaps, generated by res/art/make_art.py: do not edit.",
                  '#include "ui/CvArtTable.h"', "", "const CvArtEntry kCvArtIcons[] = {"]
    icon_table += entries(icons)
    icon_table += ["};", "const size_t kCvArtIconCount = sizeof(kCvArtIcons) / sizeof(kCvArtIcons[0]);", ""]
    for name, lines in (("CvArtTable.h", header), ("CvArtTable.cpp", table), ("CvArtTableIcons.cpp", icon_table)):
        with open(os.path.join(ROOT, "ui", name), "w", encoding="ascii") as f:
            f.write("\n".join(lines))
    print(f"{len(pics)} pictures")


if __name__ == "__main__":
    main()
