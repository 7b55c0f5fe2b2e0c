#!/usr/bin/env python3
"""Draws the demo's art as PNG files: reel symbols, a reel window and a backdrop.

Usage: make_art.py OUT_DIR. Standard library only, so the build needs nothing more.
"""
import math
import os
import struct
import sys
import zlib


def write_png(path, width, height, pixels):
    """pixels: bytearray of RGBA rows, top row first."""
    raw = bytearray()
    stride = width * 4
    for y in range(height):
        raw.append(0)
        raw.extend(pixels[y * stride:(y + 1) * stride])

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(raw), 9))
    png += chunk(b"IEND", b"")
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(png)
    os.replace(tmp, path)


class Canvas:
    def __init__(self, width, height):
        self.w, self.h = width, height
        self.px = bytearray(width * height * 4)

    def blend(self, x, y, color, coverage):
        if coverage <= 0 or not (0 <= x < self.w and 0 <= y < self.h):
            return
        r, g, b, a = color
        a = a * coverage
        i = (y * self.w + x) * 4
        dr, dg, db, da = self.px[i:i + 4]
        out_a = a + da / 255 * (1 - a)
        if out_a <= 0:
            return
        mix = lambda s, d: (s * a + d / 255 * (da / 255) * (1 - a)) / out_a
        self.px[i:i + 4] = bytes(
            [round(mix(r, dr) * 255), round(mix(g, dg) * 255), round(mix(b, db) * 255), round(out_a * 255)])

    def shape(self, inside, color, box=None):
        """Fills where inside(x, y) holds, 4 samples a pixel for smooth edges."""
        x0, y0, x1, y1 = box or (0, 0, self.w, self.h)
        for y in range(max(0, int(y0)), min(self.h, int(y1) + 1)):
            for x in range(max(0, int(x0)), min(self.w, int(x1) + 1)):
                hits = sum(inside(x + ox, y + oy) for ox in (0.25, 0.75) for oy in (0.25, 0.75))
                self.blend(x, y, color, hits / 4)

    def circle(self, cx, cy, r, color):
        self.shape(lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r, color, (cx - r, cy - r, cx + r, cy + r))

    def polygon(self, points, color):
        def inside(x, y):
            hit = False
            j = len(points) - 1
            for i in range(len(points)):
                xi, yi = points[i]
                xj, yj = points[j]
                if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
                    hit = not hit
                j = i
            return hit
        xs = [p[0] for p in points]
        ys = [p[1] for p in points]
        self.shape(inside, color, (min(xs), min(ys), max(xs), max(ys)))

    def rounded_rect(self, x0, y0, x1, y1, radius, color):
        def inside(x, y):
            cx = min(max(x, x0 + radius), x1 - radius)
            cy = min(max(y, y0 + radius), y1 - radius)
            return x0 <= x <= x1 and y0 <= y <= y1 and (x - cx) ** 2 + (y - cy) ** 2 <= radius * radius
        self.shape(inside, color, (x0, y0, x1, y1))


def rgb(hex_text, alpha=1.0):
    return tuple(int(hex_text[i:i + 2], 16) / 255 for i in (0, 2, 4)) + (alpha,)


def star(cx, cy, outer, inner, points=5, turn=-math.pi / 2):
    out = []
    for k in range(points * 2):
        r = outer if k % 2 == 0 else inner
        a = turn + k * math.pi / points
        out.append((cx + r * math.cos(a), cy + r * math.sin(a)))
    return out


def symbol(name, draw):
    c = Canvas(160, 160)
    c.rounded_rect(6, 6, 154, 154, 22, rgb("fdf6e3"))
    draw(c)
    return name, c


def seven(c):
    c.polygon([(40, 36), (124, 36), (124, 54), (84, 128), (62, 128), (100, 56), (40, 56)], rgb("d62828"))


def cherry(c):
    c.polygon([(76, 40), (82, 38), (64, 96), (58, 94)], rgb("2d6a4f"))
    c.polygon([(80, 40), (86, 42), (104, 92), (98, 94)], rgb("2d6a4f"))
    c.circle(58, 106, 22, rgb("c1121f"))
    c.circle(102, 102, 22, rgb("c1121f"))
    c.circle(52, 100, 6, rgb("ffffff", 0.6))


def bar(c):
    for i, y in enumerate((42, 72, 102)):
        c.rounded_rect(30, y, 130, y + 20, 6, rgb("1d3557" if i != 1 else "e63946"))


def bell(c):
    c.polygon([(80, 30), (112, 60), (120, 110), (40, 110), (48, 60)], rgb("f4a261"))
    c.rounded_rect(32, 106, 128, 118, 5, rgb("e76f51"))
    c.circle(80, 126, 10, rgb("e76f51"))


def diamond(c):
    c.polygon([(80, 26), (128, 80), (80, 134), (32, 80)], rgb("4cc9f0"))
    c.polygon([(80, 40), (112, 80), (80, 120), (48, 80)], rgb("90e0ef"))


def wild(c):
    c.polygon(star(80, 82, 60, 26), rgb("ffb703"))
    c.polygon(star(80, 82, 40, 17), rgb("fb8500"))


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "."
    os.makedirs(out, exist_ok=True)
    for name, canvas in [symbol("seven", seven), symbol("cherry", cherry), symbol("bar", bar), symbol("bell", bell),
                         symbol("diamond", diamond), symbol("wild", wild)]:
        write_png(os.path.join(out, name + ".png"), canvas.w, canvas.h, canvas.px)

    window = Canvas(200, 520)
    window.rounded_rect(0, 0, 199, 519, 28, rgb("14213d"))
    window.rounded_rect(8, 8, 191, 511, 22, rgb("24325a"))
    write_png(os.path.join(out, "reel.png"), window.w, window.h, window.px)

    # The backdrop is small and scaled up by its transform: a vertical gradient with a glow.
    back = Canvas(96, 54)
    for y in range(back.h):
        t = y / (back.h - 1)
        top, bottom = rgb("3a0ca3"), rgb("10002b")
        color = tuple(top[i] * (1 - t) + bottom[i] * t for i in range(3)) + (1.0,)
        for x in range(back.w):
            back.blend(x, y, color, 1.0)
    back.circle(48, 20, 30, rgb("7209b7", 0.35))
    write_png(os.path.join(out, "backdrop.png"), back.w, back.h, back.px)

    coin = Canvas(48, 48)
    coin.circle(24, 24, 22, rgb("b8860b"))
    coin.circle(24, 24, 17, rgb("ffd166"))
    coin.rounded_rect(20, 12, 28, 36, 3, rgb("b8860b"))
    write_png(os.path.join(out, "coin.png"), coin.w, coin.h, coin.px)
    # The coin's edge-on frame of the flip.
    edge = Canvas(48, 48)
    edge.rounded_rect(18, 2, 30, 46, 5, rgb("b8860b"))
    write_png(os.path.join(out, "coin_edge.png"), edge.w, edge.h, edge.px)

    # A soft white disc: the light effects and the win highlight tint it.
    glow = Canvas(64, 64)
    for y in range(64):
        for x in range(64):
            d = math.hypot(x + 0.5 - 32, y + 0.5 - 32) / 32
            glow.blend(x, y, (1, 1, 1, 1), max(0.0, 1 - d) ** 1.5)
    write_png(os.path.join(out, "glow.png"), glow.w, glow.h, glow.px)

    # The drum's shade: opaque across the middle, fading toward the band's top and bottom.
    shade = Canvas(4, 64)
    for y in range(64):
        t = abs(y + 0.5 - 32) / 32
        for x in range(4):
            shade.blend(x, y, (1, 1, 1, 1), 1 - 0.85 * t * t)
    write_png(os.path.join(out, "shade.png"), shade.w, shade.h, shade.px)

    # The drum's cells: a gold-rimmed plate behind each symbol, which casts the drum's shadow.
    plate = Canvas(176, 176)
    plate.rounded_rect(0, 0, 175, 175, 28, rgb("ffd166"))
    plate.rounded_rect(5, 5, 170, 170, 24, rgb("5a189a"))
    write_png(os.path.join(out, "plate.png"), plate.w, plate.h, plate.px)

    button = Canvas(260, 80)
    button.rounded_rect(0, 0, 259, 79, 30, rgb("2a9d8f"))
    button.rounded_rect(6, 6, 253, 73, 25, rgb("40c9a2"))
    button.polygon([(110, 22), (110, 58), (150, 40)], rgb("ffffff"))
    write_png(os.path.join(out, "button.png"), button.w, button.h, button.px)


if __name__ == "__main__":
    main()
