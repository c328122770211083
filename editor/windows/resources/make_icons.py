#!/usr/bin/env python3
"""Draws the editor's tool-strip pictures, logo and window icon as XPM files.

Run it again after changing a drawing; the XPM files are committed."""

COLORS = {
    '.': 'None', 'k': '#000000', 'w': '#FFFFFF', 'g': '#808080', 'l': '#C0C0C0',
    'y': '#FFD800', 'b': '#0040C0', 'r': '#C00000', 'n': '#8B5A2B', 'c': '#40A0E0',
    'e': '#008000',
}


class Canvas:
    def __init__(self, w, h):
        self.w, self.h = w, h
        self.px = [['.'] * w for _ in range(h)]

    def set(self, x, y, c):
        if 0 <= x < self.w and 0 <= y < self.h:
            self.px[y][x] = c

    def rect(self, x0, y0, x1, y1, fill=None, line=None):
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                edge = x in (x0, x1) or y in (y0, y1)
                if edge and line:
                    self.set(x, y, line)
                elif fill:
                    self.set(x, y, fill)

    def line(self, x0, y0, x1, y1, c):
        n = max(abs(x1 - x0), abs(y1 - y0), 1)
        for i in range(n + 1):
            self.set(round(x0 + (x1 - x0) * i / n), round(y0 + (y1 - y0) * i / n), c)

    def circle(self, cx, cy, r, c, fill=None):
        for y in range(cy - r - 1, cy + r + 2):
            for x in range(cx - r - 1, cx + r + 2):
                d = ((x - cx) ** 2 + (y - cy) ** 2) ** 0.5
                if fill and d < r - 0.5:
                    self.set(x, y, fill)
                elif abs(d - r) < 0.6:
                    self.set(x, y, c)

    def xpm(self, name):
        used = sorted({c for row in self.px for c in row})
        out = ['/* XPM */', 'static const char *%s[] = {' % name,
               '"%d %d %d 1",' % (self.w, self.h, len(used))]
        out += ['"%s c %s",' % (c, COLORS[c]) for c in used]
        out += ['"%s",' % ''.join(row) for row in self.px]
        out[-1] = out[-1].rstrip(',')
        out.append('};')
        return '\n'.join(out) + '\n'


def page(cv, x0=3, y0=1, x1=12, y1=14):
    cv.rect(x0, y0, x1, y1, 'w', 'k')
    cv.line(x1 - 3, y0, x1, y0 + 3, 'k')
    cv.rect(x1 - 2, y0, x1, y0 + 1, None)
    for x in range(x1 - 2, x1 + 1):
        for y in range(y0, y0 + 3):
            if x - (x1 - 3) > y - y0:
                cv.set(x, y, '.')
    cv.line(x1 - 3, y0, x1 - 3, y0 + 3, 'k')
    cv.line(x1 - 3, y0 + 3, x1, y0 + 3, 'k')


def text_lines(cv, x0, x1, ys, c='g'):
    for y in ys:
        cv.line(x0, y, x1, y, c)


def draw(name):
    cv = Canvas(16, 16)
    if name == 'new':
        page(cv)
        cv.line(12, 10, 15, 13, 'y'); cv.line(15, 10, 12, 13, 'y')
    elif name == 'open':
        cv.rect(1, 5, 12, 13, 'y', 'k')
        cv.rect(1, 3, 6, 5, 'y', 'k')
        cv.line(3, 8, 15, 8, 'k'); cv.line(15, 8, 12, 13, 'k')
        cv.line(3, 8, 1, 13, 'k')
    elif name == 'save':
        cv.rect(1, 1, 14, 14, 'b', 'k')
        cv.rect(4, 2, 11, 7, 'w', 'k')
        cv.rect(4, 10, 11, 14, 'l', 'k')
        cv.rect(9, 11, 10, 13, 'k')
    elif name == 'print':
        cv.rect(4, 1, 11, 6, 'w', 'k')
        cv.rect(1, 6, 14, 11, 'l', 'k')
        cv.rect(4, 10, 11, 14, 'w', 'k')
        cv.set(12, 8, 'e')
    elif name == 'preview':
        page(cv, 1, 1, 10, 14)
        text_lines(cv, 3, 8, (5, 7, 9))
        cv.circle(10, 9, 3, 'k', 'c')
        cv.line(12, 11, 15, 14, 'k')
    elif name == 'cut':
        cv.circle(4, 12, 2, 'k'); cv.circle(11, 12, 2, 'k')
        cv.line(5, 10, 11, 1, 'g'); cv.line(10, 10, 4, 1, 'g')
    elif name == 'copy':
        page(cv, 1, 1, 9, 10)
        page(cv, 6, 5, 14, 14)
        text_lines(cv, 8, 12, (9, 11))
    elif name == 'paste':
        cv.rect(2, 2, 12, 14, 'n', 'k')
        cv.rect(5, 1, 9, 3, 'l', 'k')
        page(cv, 7, 6, 14, 15)
    elif name == 'find':
        cv.circle(6, 6, 4, 'k', 'c')
        cv.line(9, 9, 14, 14, 'k'); cv.line(10, 9, 14, 13, 'k')
    elif name == 'wizard':
        cv.line(2, 14, 11, 5, 'k'); cv.line(3, 14, 12, 5, 'n')
        for x, y in ((12, 1), (14, 3), (10, 2), (13, 6), (15, 6)):
            cv.set(x, y, 'y')
        cv.line(11, 3, 13, 5, 'y')
    elif name == 'modules':
        cv.rect(1, 2, 4, 14, 'r', 'k')
        cv.rect(5, 1, 8, 14, 'b', 'k')
        cv.rect(9, 3, 12, 14, 'e', 'k')
        cv.line(13, 4, 15, 14, 'k')
    elif name == 'notepad':
        cv.rect(2, 2, 13, 14, 'w', 'k')
        cv.rect(2, 1, 13, 3, 'c', 'k')
        text_lines(cv, 4, 11, (6, 8, 10, 12))
    elif name == 'help':
        cv.circle(7, 7, 6, 'k', 'y')
        cv.line(5, 5, 6, 4, 'k'); cv.line(6, 4, 9, 4, 'k'); cv.line(9, 4, 9, 6, 'k')
        cv.line(9, 6, 7, 8, 'k'); cv.set(7, 9, 'k'); cv.set(7, 11, 'k')
    return cv


def logo(size):
    cv = Canvas(size, size)
    s = size / 16
    cv.rect(int(2 * s), int(1 * s), int(12 * s), int(15 * s), 'w', 'k')
    for i, y in enumerate(range(int(4 * s), int(13 * s), max(2, int(2 * s)))):
        cv.line(int(4 * s), y, int((10 - (i % 3)) * s), y, 'r' if i % 2 else 'b')
    cv.line(int(15 * s), int(2 * s), int(8 * s), int(12 * s), 'n')
    cv.line(int(15 * s) - 1, int(2 * s), int(8 * s) - 1, int(12 * s), 'n')
    cv.line(int(8 * s), int(12 * s), int(7 * s), int(14 * s), 'k')
    return cv


if __name__ == '__main__':
    import os
    here = os.path.dirname(os.path.abspath(__file__))
    names = ['new', 'open', 'save', 'print', 'preview', 'cut', 'copy', 'paste', 'find',
             'wizard', 'modules', 'notepad', 'help']
    for n in names:
        with open(os.path.join(here, n + '.xpm'), 'w') as f:
            f.write(draw(n).xpm(n + '_xpm'))
    with open(os.path.join(here, 'logo.xpm'), 'w') as f:
        f.write(logo(96).xpm('logo_xpm'))
    with open(os.path.join(here, 'scrivel3.xpm'), 'w') as f:
        f.write(logo(32).xpm('scrivel3_xpm'))
