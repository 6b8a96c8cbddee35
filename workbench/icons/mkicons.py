# Draws the workbench's small icons as 48x48 RGBA PNGs.
import math, struct, zlib, sys
W = 48
def png(path, pixels):
    raw = b''.join(b'\x00' + bytes(sum((list(p) for p in row), [])) for row in pixels)
    def chunk(t, d):
        c = struct.pack('>I', len(d)) + t + d
        return c + struct.pack('>I', zlib.crc32(t + d) & 0xffffffff)
    data = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', W, W, 8, 6, 0, 0, 0))
    data += chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b'')
    open(path, 'wb').write(data)
def canvas(bg):
    px = [[(0, 0, 0, 0)] * W for _ in range(W)]
    for y in range(2, 46):
        for x in range(2, 46):
            px[y][x] = bg + (255,)
    return px
def dot(px, x, y, r, c):
    for yy in range(int(y - r), int(y + r) + 1):
        for xx in range(int(x - r), int(x + r) + 1):
            if 0 <= xx < W and 0 <= yy < W and (xx - x) ** 2 + (yy - y) ** 2 <= r * r:
                px[yy][xx] = c + (255,)
def line(px, x0, y0, x1, y1, c, w=1.5):
    n = int(max(abs(x1 - x0), abs(y1 - y0)) * 2) + 1
    for i in range(n + 1):
        t = i / n
        dot(px, x0 + (x1 - x0) * t, y0 + (y1 - y0) * t, w, c)
def rect(px, x0, y0, x1, y1, c):
    for y in range(y0, y1):
        for x in range(x0, x1):
            px[y][x] = c + (255,)
white = (255, 255, 255); dark = (40, 40, 60)
def table(bg):
    px = canvas(bg)
    rect(px, 8, 10, 40, 38, white)
    for y in (17, 24, 31):
        line(px, 8, y, 40, y, dark, 0.6)
    line(px, 20, 10, 20, 38, dark, 0.6)
    return px
icons = {}
px = canvas((60, 90, 140)); line(px, 10, 38, 10, 10, white); line(px, 10, 38, 38, 38, white)
for (x, y) in ((16, 30), (22, 20), (29, 26), (34, 14)): dot(px, x, y, 2.5, (255, 200, 60))
icons['xy_plot_icon.png'] = px
icons['targetlist_table_icon.png'] = table((70, 130, 90))
icons['tracklist_table_icon.png'] = table((130, 80, 60))
px = canvas((90, 70, 130)); line(px, 10, 38, 10, 10, white); line(px, 10, 38, 38, 38, white)
pts = [(12, 32), (18, 24), (24, 28), (30, 16), (37, 20)]
for a, b in zip(pts, pts[1:]): line(px, a[0], a[1], b[0], b[1], (255, 200, 60), 1.2)
icons['hist_plot_icon.png'] = px
px = canvas((100, 100, 110))
for i, y in enumerate((14, 24, 34)):
    line(px, 10, y, 38, y, white, 1.0); dot(px, 16 + 8 * i, y, 3.5, (255, 200, 60))
icons['parameter_icon.png'] = px
px = canvas((40, 40, 50)); dot(px, 24, 24, 12, (200, 60, 60)); dot(px, 24, 24, 8, (40, 40, 50))
line(px, 24, 12, 24, 28, white, 1.5)
icons['debug_icon.png'] = px
px = canvas((150, 60, 60))
for k in range(0, 300, 6):
    a = math.radians(k); dot(px, 24 + 11 * math.cos(a), 24 + 11 * math.sin(a), 1.6, white)
line(px, 35, 24, 39, 18, white, 1.4); line(px, 35, 24, 30, 19, white, 1.4)
icons['reset_icon.png'] = px
px = canvas((60, 110, 160)); rect(px, 10, 26, 38, 38, white); line(px, 24, 8, 24, 24, white, 2); line(px, 24, 8, 17, 15, white, 2); line(px, 24, 8, 31, 15, white, 2)
icons['load_param_icon.png'] = px
px = canvas((60, 140, 90)); rect(px, 10, 26, 38, 38, white); line(px, 24, 8, 24, 24, white, 2); line(px, 24, 24, 17, 17, white, 2); line(px, 24, 24, 31, 17, white, 2)
icons['save_param_icon.png'] = px
px = canvas((150, 120, 40)); line(px, 12, 26, 20, 34, white, 2.2); line(px, 20, 34, 36, 14, white, 2.2)
icons['default_param_icon.png'] = px
for name, p in icons.items():
    png(name, p)
print(len(icons))
