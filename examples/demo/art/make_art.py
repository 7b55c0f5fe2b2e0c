#!/usr/bin/env python3
"""Draws the demo's art as PNG files and makes its sounds as WAV files: reel
symbols, frames, buttons and a backdrop; spin, reel stop, wins, coins, clicks
and the lobby's loop.

Usage: make_art.py OUT_DIR [SOUND_DIR]. Standard library only, so the build needs
nothing more. Sounds go to OUT_DIR/../Sounds unless SOUND_DIR is given.
"""
import math
import os
import random
import struct
import sys
import wave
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
    png += chunk(b"IDAT", zlib.compress(bytes(raw), 6))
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


def write_backdrop(path, width, height):
    top, bottom, glow = rgb("3a0ca3"), rgb("10002b"), rgb("7209b7")
    cx, cy, radius = width / 2, height * 0.38, height * 0.62
    px = bytearray(width * height * 4)
    for y in range(height):
        t = y / (height - 1)
        base = [top[i] * (1 - t) + bottom[i] * t for i in range(3)]
        row = bytes([round(c * 255) for c in base] + [255]) * width
        px[y * width * 4:(y + 1) * width * 4] = row
        dy = (y + 0.5 - cy) / radius
        if abs(dy) >= 1:
            continue
        half = math.sqrt(1 - dy * dy) * radius
        x0, x1 = max(0, int(cx - half)), min(width, int(cx + half) + 1)
        for x in range(x0, x1):
            d = math.hypot((x + 0.5 - cx) / radius, dy)
            if d >= 1:
                continue
            a = 0.45 * (1 - d) ** 2 * (1 + 2 * d) ** 0  # smooth falloff to nothing at the rim
            i = (y * width + x) * 4
            for c in range(3):
                px[i + c] = round((base[c] * (1 - a) + glow[c] * a) * 255)
    write_png(path, width, height, px)


RATE = 48000


def write_wav(path, samples):
    """samples: floats in [-1, 1], mono at RATE."""
    frames = bytearray()
    for v in samples:
        frames += struct.pack("<h", max(-32767, min(32767, round(v * 32767))))
    tmp = path + ".tmp"
    with wave.open(tmp, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(bytes(frames))
    os.replace(tmp, path)


def tone(seconds, parts, attack=0.004, decay=8.0, start=0.0):
    """Sum of (hz, amplitude) sines with a short attack and an exponential decay."""
    n = int(seconds * RATE)
    out = [0.0] * n
    for i in range(n):
        t = i / RATE
        if t < start:
            continue
        u = t - start
        env = min(1.0, u / attack) * math.exp(-decay * u)
        out[i] = env * sum(a * math.sin(2 * math.pi * hz * u) for hz, a in parts)
    return out


def mix(*tracks):
    n = max(len(t) for t in tracks)
    return [sum(t[i] for t in tracks if i < len(t)) for i in range(n)]


def make_sounds(out):
    os.makedirs(out, exist_ok=True)
    noise = random.Random(31)
    # Spin: a rising whoosh of filtered noise over a sweep, starting at once.
    n = int(0.4 * RATE)
    spin, low, phase = [], 0.0, 0.0
    for i in range(n):
        t = i / RATE
        low += 0.25 * (noise.uniform(-1, 1) - low)
        phase += 2 * math.pi * (180 + 700 * t) / RATE
        env = min(1.0, t / 0.005) * (1 - t / 0.4) ** 1.5
        spin.append(env * (0.45 * low + 0.3 * math.sin(phase)))
    write_wav(os.path.join(out, "spin.wav"), spin)
    # A reel stop: a low thunk with a click on top.
    write_wav(os.path.join(out, "stop.wav"),
              mix(tone(0.18, [(110, 0.6), (220, 0.2)], attack=0.002, decay=28),
                  tone(0.03, [(2400, 0.25)], attack=0.0005, decay=160)))
    # A line win: a bright rising arpeggio.
    notes = [523.25, 659.25, 783.99, 1046.5]
    write_wav(os.path.join(out, "win.wav"),
              mix(*[tone(0.9, [(hz, 0.28), (hz * 2, 0.08)], decay=5, start=k * 0.09) for k, hz in enumerate(notes)]))
    # A coin's clink: two inharmonic partials that ring briefly.
    write_wav(os.path.join(out, "coin.wav"), tone(0.14, [(3150, 0.3), (4730, 0.2), (6900, 0.08)], attack=0.0005, decay=40))
    # The big win: a fanfare of two chords.
    fanfare = mix(*[tone(1.6, [(hz, 0.16), (hz * 1.5, 0.05)], attack=0.01, decay=1.6) for hz in (392.0, 493.88, 587.33)],
                  *[tone(1.6, [(hz, 0.16), (hz * 2, 0.05)], attack=0.01, decay=1.8, start=0.35) for hz in (523.25, 659.25, 783.99)])
    write_wav(os.path.join(out, "bigwin.wav"), fanfare)
    # A button's click.
    write_wav(os.path.join(out, "click.wav"), tone(0.05, [(1800, 0.35), (900, 0.2)], attack=0.0005, decay=90))
    # The lobby's loop: four seconds of a soft chord with a slow pulse, every
    # frequency a whole number of cycles in the loop so it joins without a seam.
    n = 4 * RATE
    lobby = []
    for i in range(n):
        t = i / RATE
        pulse = 0.6 + 0.4 * math.sin(2 * math.pi * 0.5 * t) ** 2
        chord = sum(a * math.sin(2 * math.pi * hz * t) for hz, a in ((220.0, 0.07), (277.25, 0.05), (329.75, 0.05), (440.0, 0.03)))
        lobby.append(pulse * chord)
    write_wav(os.path.join(out, "lobby.wav"), lobby)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "."
    os.makedirs(out, exist_ok=True)
    make_sounds(sys.argv[2] if len(sys.argv) > 2 else os.path.join(os.path.dirname(os.path.abspath(out)), "Sounds"))
    for name, canvas in [symbol("seven", seven), symbol("cherry", cherry), symbol("bar", bar), symbol("bell", bell),
                         symbol("diamond", diamond), symbol("wild", wild)]:
        write_png(os.path.join(out, name + ".png"), canvas.w, canvas.h, canvas.px)

    window = Canvas(200, 520)
    window.rounded_rect(0, 0, 199, 519, 28, rgb("14213d"))
    window.rounded_rect(8, 8, 191, 511, 22, rgb("24325a"))
    write_png(os.path.join(out, "reel.png"), window.w, window.h, window.px)

    # The backdrop at the size it is shown: a vertical gradient with a soft glow
    # behind the machines, computed per row and only inside the glow per pixel.
    write_backdrop(os.path.join(out, "backdrop.png"), 1920, 1080)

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

    # The drum's curvature: black toward the band's top and bottom, laid over symbols and plates alike.
    curve = Canvas(4, 128)
    for y in range(128):
        t = abs(y + 0.5 - 64) / 64
        for x in range(4):
            curve.blend(x, y, (0, 0, 0, 1), 0.85 * max(0.0, (t - 0.3) / 0.7) ** 1.6)
    write_png(os.path.join(out, "drum_shade.png"), curve.w, curve.h, curve.px)

    # The drum's cells: a gold-rimmed plate behind each symbol, which casts the drum's shadow.
    plate = Canvas(176, 176)
    plate.rounded_rect(0, 0, 175, 175, 28, rgb("ffd166"))
    plate.rounded_rect(5, 5, 170, 170, 24, rgb("2b2250"))
    write_png(os.path.join(out, "plate.png"), plate.w, plate.h, plate.px)

    # A meter's panel and the machine's housing, nine-sliced: a gold rim round a dark inside.
    panel = Canvas(96, 96)
    panel.rounded_rect(0, 0, 95, 95, 30, rgb("e0a526"))
    panel.rounded_rect(3, 3, 92, 92, 27, rgb("ffd166"))
    panel.rounded_rect(8, 8, 87, 87, 23, rgb("1b0f3b"))
    panel.rounded_rect(10, 10, 85, 50, 20, rgb("2a1a5e", 0.8))
    write_png(os.path.join(out, "panel.png"), panel.w, panel.h, panel.px)

    # The BET and LOBBY buttons: a teal pill; SPIN: a red one, both with a light top.
    for name, rim, face, light in (("pill", "1f6f67", "2a9d8f", "5fd3bf"), ("spin", "8d1b12", "d62828", "f77f6a")):
        size = (120, 120)
        pill = Canvas(*size)
        pill.rounded_rect(0, 0, 119, 119, 44, rgb(rim))
        pill.rounded_rect(5, 5, 114, 114, 39, rgb(face))
        pill.rounded_rect(12, 9, 107, 52, 30, rgb(light, 0.45))
        write_png(os.path.join(out, name + ".png"), pill.w, pill.h, pill.px)

    button = Canvas(260, 80)
    button.rounded_rect(0, 0, 259, 79, 30, rgb("2a9d8f"))
    button.rounded_rect(6, 6, 253, 73, 25, rgb("40c9a2"))
    button.polygon([(110, 22), (110, 58), (150, 40)], rgb("ffffff"))
    write_png(os.path.join(out, "button.png"), button.w, button.h, button.px)


if __name__ == "__main__":
    main()
