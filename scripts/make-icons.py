#!/usr/bin/env python3
"""Draws the program's icon, a plain window picture, as three XPM images.

32x32 in two colours, 32x32 and 16x16 in the classic 16-colour palette. The images are committed;
run this again only to change the picture: python3 scripts/make-icons.py src/window/icons
"""
import os
import sys

PALETTE16 = {
    ".": "None",      # transparent
    "k": "#000000",   # black
    "w": "#FFFFFF",   # white
    "g": "#C0C0C0",   # light grey
    "d": "#808080",   # dark grey
    "n": "#000080",   # navy
    "b": "#0000FF",   # blue
}
MONO = {".": "None", "k": "#000000", "w": "#FFFFFF"}


def window(size, mono):
    title = "k" if mono else "n"
    text = "w"
    frame = "k"
    face = "w" if mono else "g"
    client = "w"
    line = "k" if mono else "d"
    g = [["." for _ in range(size)] for _ in range(size)]
    top, left, right, bottom = size // 8, 1, size - 2, size - size // 8

    def rect(x0, y0, x1, y1, c):
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                g[y][x] = c

    rect(left, top, right, bottom, frame)
    rect(left + 1, top + 1, right - 1, bottom - 1, face)
    bar = max(3, size // 6)
    rect(left + 1, top + 1, right - 1, top + bar, title)
    # caption and the three buttons of the title bar
    rect(left + 3, top + bar // 2 + 1, left + size // 3, top + bar // 2 + 1, text)
    step = max(2, size // 10)
    for i in range(3):
        x = right - 2 - i * step
        rect(x - step + 2, top + 2, x, top + bar - 1, text if not mono else "w")
    # client area with a few lines of text
    rect(left + 2, top + bar + 2, right - 2, bottom - 2, client)
    if size >= 32:
        for i, y in enumerate(range(top + bar + 4, bottom - 3, 3)):
            rect(left + 4, y, right - 4 - (i % 3) * 4, y, line)
    else:
        for y in (top + bar + 3, top + bar + 5):
            if y < bottom - 2:
                rect(left + 3, y, right - 4, y, line)
    return ["".join(r) for r in g]


def xpm(name, rows, palette):
    used = sorted({c for r in rows for c in r})
    out = ["/* XPM */", f"static const char *const {name}[] = {{",
           f'"{len(rows[0])} {len(rows)} {len(used)} 1",']
    out += [f'"{c} c {palette[c]}",' for c in used]
    out += [f'"{r}",' for r in rows]
    out[-1] = out[-1].rstrip(",")
    out.append("};")
    return "\n".join(out) + "\n"


def main():
    target = sys.argv[1] if len(sys.argv) > 1 else "src/window/icons"
    os.makedirs(target, exist_ok=True)
    images = {
        "quillet-32-mono": (window(32, True), MONO),
        "quillet-32": (window(32, False), PALETTE16),
        "quillet-16": (window(16, False), PALETTE16),
    }
    for name, (rows, palette) in images.items():
        with open(os.path.join(target, name + ".xpm"), "w") as f:
            f.write(xpm(name.replace("-", "_"), rows, palette))


if __name__ == "__main__":
    main()
