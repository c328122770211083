#!/usr/bin/python3
"""Draws the wizard's side picture (121 x 234, at most 256 colours) as XPM:
a dusk gradient with a sealed envelope and a pen, in our own colours."""
import math
import sys

W, H = 121, 234


def lerp(a, b, t):
    return tuple(round(x + (y - x) * t) for x, y in zip(a, b))


def pixel(x, y):
    t = y / (H - 1)
    top, bottom = (16, 32, 96), (32, 144, 160)
    c = lerp(top, bottom, t)
    # a soft sun low on the horizon
    d = math.hypot(x - 88, y - 170)
    if d < 26:
        c = lerp((250, 210, 90), c, max(0.0, (d - 18) / 8))
    # hills
    if y > 190 + 10 * math.sin(x / 14.0):
        c = lerp((20, 70, 50), (10, 40, 30), (y - 190) / 44)
    # envelope body
    ex, ey, ew, eh = 18, 60, 84, 54
    if ex <= x < ex + ew and ey <= y < ey + eh:
        c = (236, 236, 224)
        if x in (ex, ex + ew - 1) or y in (ey, ey + eh - 1):
            c = (60, 60, 70)
        # flap: two lines from the top corners to the middle
        mid = ex + ew // 2
        fy = ey + (abs(x - mid) * -1 + ew // 2) * 30 // (ew // 2)
        if abs(y - fy) <= 0 and y < ey + 31:
            c = (60, 60, 70)
        # red seal
        if math.hypot(x - mid, y - (ey + 30)) < 6:
            c = (190, 30, 30)
    # pen, a diagonal bar ending in a nib
    u = (x - 30) + (y - 150)
    v = (x - 30) - (y - 150)
    if -3 <= v <= 3 and 0 <= u <= 80:
        c = (200, 170, 40) if u > 12 else (40, 40, 40)
    return tuple(min(255, max(0, k)) // 8 * 8 for k in c)


def main(path):
    pixels = [[pixel(x, y) for x in range(W)] for y in range(H)]
    colours = sorted({p for row in pixels for p in row})
    assert len(colours) <= 256, len(colours)
    alphabet = "".join(chr(c) for c in range(35, 127) if chr(c) not in '"\\')
    codes = {}
    for i, col in enumerate(colours):
        codes[col] = alphabet[i // len(alphabet)] + alphabet[i % len(alphabet)]
    with open(path, "w") as out:
        out.write("/* XPM */\nstatic const char *side_picture[] = {\n")
        out.write(f'"{W} {H} {len(colours)} 2",\n')
        for col, code in codes.items():
            out.write(f'"{code} c #{col[0]:02X}{col[1]:02X}{col[2]:02X}",\n')
        for y, row in enumerate(pixels):
            line = "".join(codes[p] for p in row)
            out.write(f'"{line}"' + (",\n" if y < H - 1 else "\n"))
        out.write("};\n")


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "side_picture.xpm")
