# Draws the flat images of the view kit (small icons, list buttons and the
# tool-bar icons that other modules and extensions use by resource path)
# into the folder given as the argument: python3 draw_images.py qml/img
import math
import os
import struct
import sys
import zlib


def png(path, w, h, f):
    raw = b''.join(b'\0' + b''.join(bytes(f(x + .5, y + .5)) for x in range(w)) for y in range(h))

    def chunk(t, d):
        return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d) & 0xffffffff)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'wb') as out:
        out.write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 6, 0, 0, 0))
                  + chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b''))


def hexc(s):
    s = s.lstrip('#')
    return (int(s[0:2], 16), int(s[2:4], 16), int(s[4:6], 16))


def seg(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0, min(1, ((px - ax) * dx + (py - ay) * dy) / float(dx * dx + dy * dy or 1)))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


def polyline(px, py, pts, closed=False):
    pairs = list(zip(pts, pts[1:] + (pts[:1] if closed else [])))
    return min(seg(px, py, a[0], a[1], b[0], b[1]) for a, b in pairs)


def rect_edge(px, py, x0, y0, x1, y1):
    return polyline(px, py, [(x0, y0), (x1, y0), (x1, y1), (x0, y1)], True)


def inside(px, py, pts):
    # Even-odd rule over the polygon's edges.
    result = False
    for (ax, ay), (bx, by) in zip(pts, pts[1:] + pts[:1]):
        if (ay > py) != (by > py) and px < (bx - ax) * (py - ay) / (by - ay) + ax:
            result = not result
    return result


def ring(px, py, cx, cy, r):
    return abs(math.hypot(px - cx, py - cy) - r)


def arc(px, py, cx, cy, r, a0, a1):
    # Angles in degrees, clockwise on the screen from the positive x axis.
    ang = math.degrees(math.atan2(py - cy, px - cx)) % 360
    if (a0 <= ang <= a1) if a0 <= a1 else (ang >= a0 or ang <= a1):
        return ring(px, py, cx, cy, r)
    ends = [(cx + r * math.cos(math.radians(a)), cy + r * math.sin(math.radians(a))) for a in (a0, a1)]
    return min(math.hypot(px - x, py - y) for x, y in ends)


def stroke(distance, width):
    # Coverage of a line of that width at that distance from its middle.
    return max(0.0, min(1.0, width / 2 - distance + .5))


def fill(is_inside):
    return 1.0 if is_inside else 0.0


def layered(*layers):
    # Each layer: (colour, coverage function); later layers lie on top.
    def f(x, y):
        r = g = b = 0.0
        a = 0.0
        for colour, cover in layers:
            c = cover(x, y)
            if c <= 0:
                continue
            r, g, b = (r * a * (1 - c) + colour[0] * c) / (a * (1 - c) + c), \
                      (g * a * (1 - c) + colour[1] * c) / (a * (1 - c) + c), \
                      (b * a * (1 - c) + colour[2] * c) / (a * (1 - c) + c)
            a = a * (1 - c) + c
        return (int(r), int(g), int(b), int(255 * a))
    return f


out = sys.argv[1]


def save(name, size, *layers):
    png(os.path.join(out, name), size, size, layered(*layers))


slate, orange, white = hexc('#788495'), hexc('#f7a53a'), hexc('#ffffff')
red = hexc('#d9534f')

# The information, success and warning signs are those of the controls
# module (its own script draws them); the error sign is the small one.
save('error.png', 16, (red, lambda x, y: fill(math.hypot(x - 8, y - 8) <= 7.5)),
     (white, lambda x, y: stroke(min(seg(x, y, 5, 5, 11, 11), seg(x, y, 11, 5, 5, 11)), 1.8)))

# Small icons of 16 pixels.
save('cert.png', 16,
     (slate, lambda x, y: stroke(rect_edge(x, y, 1.5, 2.5, 14.5, 11.5), 1.2)),
     (slate, lambda x, y: stroke(min(seg(x, y, 4, 5.5, 12, 5.5), seg(x, y, 4, 8, 9, 8)), 1.1)),
     (orange, lambda x, y: fill(math.hypot(x - 11.5, y - 10.5) <= 2.6)),
     (orange, lambda x, y: fill(inside(x, y, [(9.8, 12), (9.5, 15.5), (11.5, 14.2), (13.5, 15.5), (13.2, 12)]))))


def pie_slice(x, y):
    ang = math.degrees(math.atan2(y - 8.5, x - 7.5)) % 360
    return fill(math.hypot(x - 7.5, y - 8.5) <= 6.5 and 270 <= ang <= 360)


save('chart_pie.png', 16,
     (slate, lambda x, y: fill(math.hypot(x - 7.5, y - 8.5) <= 6.5 and not pie_slice(x, y))),
     (orange, lambda x, y: fill(math.hypot(x - 8.5, y - 7.5) <= 6.5 and 270 <= math.degrees(math.atan2(y - 7.5, x - 8.5)) % 360)))


def funnel(col, cross):
    return [(col, lambda x, y: fill(inside(x, y, [(1, 2), (12, 2), (8, 7.5), (8, 13), (5, 14.5), (5, 7.5)]))),
            (cross, lambda x, y: stroke(min(seg(x, y, 10.5, 9.5, 14.5, 13.5), seg(x, y, 14.5, 9.5, 10.5, 13.5)), 1.6))]


save('clear_filters_normal.png', 16, *funnel(slate, red))
save('clear_filters_hover.png', 16, *funnel(orange, red))
save('export.png', 16,
     (slate, lambda x, y: stroke(polyline(x, y, [(9, 2.5), (2.5, 2.5), (2.5, 13.5), (13.5, 13.5), (13.5, 7)]), 1.2)),
     (orange, lambda x, y: stroke(min(seg(x, y, 7, 9, 13.5, 2.5), seg(x, y, 9.5, 2.5, 13.5, 2.5),
                                      seg(x, y, 13.5, 2.5, 13.5, 6.5)), 1.4)))


def arrows(x, y):
    return min(arc(x, y, 8, 8, 5.5, 200, 330), arc(x, y, 8, 8, 5.5, 20, 150))


def heads(x, y):
    return fill(inside(x, y, [(13.5, 3), (14.5, 8), (10, 6.5)]) or inside(x, y, [(2.5, 13), (1.5, 8), (6, 9.5)]))


save('sync.png', 16, (slate, lambda x, y: stroke(arrows(x, y), 1.5)), (slate, heads))


def bin_shape(col):
    return [(col, lambda x, y: stroke(min(polyline(x, y, [(3.5, 4.5), (4.5, 14.5), (11.5, 14.5), (12.5, 4.5)]),
                                          seg(x, y, 2, 4, 14, 4), polyline(x, y, [(6, 4), (6.5, 2), (9.5, 2), (10, 4)]),
                                          seg(x, y, 6.5, 7, 6.8, 12), seg(x, y, 9.5, 7, 9.2, 12)), 1.2))]


save('trash.png', 16, *bin_shape(slate))

# The old list buttons: a pencil and a cross, 16 pixels, grey and orange.
def pencil(col):
    return [(col, lambda x, y: fill(inside(x, y, [(11, 2), (14, 5), (6, 13), (2.5, 13.5), (3, 10)]))),
            (white, lambda x, y: stroke(seg(x, y, 9.5, 3.5, 12.5, 6.5), 0.9))]


def cross(col):
    return [(col, lambda x, y: stroke(min(seg(x, y, 4, 4, 12, 12), seg(x, y, 12, 4, 4, 12)), 2.0))]


save('old/edit_normal.png', 16, *pencil(slate))
save('old/edit_hover.png', 16, *pencil(orange))
save('old/delete_normal.png', 16, *cross(slate))
save('old/delete_hover.png', 16, *cross(orange))

# Tool-bar icons of 32 pixels: slate outlines with an orange accent.
W = 2.0


def line(*pts):
    return lambda x, y: stroke(polyline(x, y, list(pts)), W)


def shape(*pts):
    return lambda x, y: stroke(polyline(x, y, list(pts), True), W)


def dot(cx, cy, r):
    return lambda x, y: fill(math.hypot(x - cx, y - cy) <= r)


def circ(cx, cy, r):
    return lambda x, y: stroke(ring(x, y, cx, cy, r), W)


def plus(cx, cy, r):
    return lambda x, y: stroke(min(seg(x, y, cx - r, cy, cx + r, cy), seg(x, y, cx, cy - r, cx, cy + r)), W + .4)


def minus(cx, cy, r):
    return lambda x, y: stroke(seg(x, y, cx - r, cy, cx + r, cy), W + .4)


def xmark(cx, cy, r):
    return lambda x, y: stroke(min(seg(x, y, cx - r, cy - r, cx + r, cy + r), seg(x, y, cx + r, cy - r, cx - r, cy + r)), W)


def tick(cx, cy, r):
    return lambda x, y: stroke(polyline(x, y, [(cx - r, cy), (cx - r / 3, cy + r * .7), (cx + r, cy - r * .8)]), W + .4)


def person(cx, cy):
    return [circ(cx, cy - 6, 4), lambda x, y: stroke(arc(x, y, cx, cy + 10, 9, 180, 360), W)]


def document(x0=7, y0=4, x1=25, y1=28):
    return shape((x0, y0), (x1 - 6, y0), (x1, y0 + 6), (x1, y1), (x0, y1))


def certificate():
    return [shape((4, 6), (28, 6), (28, 21), (4, 21)), line((8, 11), (20, 11)), line((8, 15), (15, 15))]


def arrow(ax, ay, bx, by):
    ang = math.atan2(by - ay, bx - ax)
    h1 = (bx - 6 * math.cos(ang - .6), by - 6 * math.sin(ang - .6))
    h2 = (bx - 6 * math.cos(ang + .6), by - 6 * math.sin(ang + .6))
    return [line((ax, ay), (bx, by)), line(h1, (bx, by), h2)]


def lock(open_):
    shackle = (lambda x, y: stroke(arc(x, y, 16, 13, 6, 180, 360), W)) if not open_ else \
        (lambda x, y: stroke(arc(x, y, 22, 11, 6, 180, 360), W))
    return [shape((7, 14), (25, 14), (25, 28), (7, 28)), shackle,
            line((16, 19), (16, 23))] + ([line((10, 13), (10, 14))] if not open_ else [line((28, 11), (28, 14))])


def icon(name, outline, accent=()):
    save('toolbuttons/' + name, 32, *([(slate, f) for f in outline] + [(orange, f) for f in accent]))


icon('add_big.png', [document()], [plus(22, 22, 5)])
icon('add_operator_big.png', person(13, 14) + [line((21, 10), (28, 10))], [plus(24, 23, 5)])
icon('add_user_big.png', person(13, 14), [plus(24, 23, 5)])
icon('chevron_big.png', [line((11, 7), (21, 16), (11, 25))])
icon('confirm_request_big.png', [document()], [tick(19, 20, 6)])
icon('create_p10_big.png', [document(), line((11, 12), (19, 12)), line((11, 16), (16, 16))], [plus(22, 23, 4.5)])
icon('dell_cert_big.png', certificate(), [xmark(23, 24, 4)])
icon('dell_p10_big.png', [document(), line((11, 12), (19, 12))], [xmark(21, 22, 4)])
icon('edit_big.png', [lambda x, y: stroke(polyline(x, y, [(21, 5), (27, 11), (12, 26), (5, 27), (6, 20)], True), W)],
     [line((18, 8), (24, 14))])
icon('export_big.png', [line((17, 5), (6, 5), (6, 27), (26, 27), (26, 16))], arrow(14, 18, 26, 6))
icon('export_p10_big.png', [document(5, 4, 21, 28), line((9, 12), (16, 12))], arrow(16, 20, 28, 20))
icon('forward_big.png', [line((5, 24), (5, 20), (9, 14), (24, 14))], [line((18, 8), (25, 14), (18, 20))])
icon('history.png', [circ(16, 16, 11), line((16, 9), (16, 16), (21, 19))])
icon('lock_big.png', lock(False))
icon('pkcs10_data_info_big.png', [document()], [dot(16, 12, 1.6), line((16, 16), (16, 23))])
icon('print_big.png', [shape((4, 12), (28, 12), (28, 23), (4, 23)), shape((9, 4), (23, 4), (23, 12), (9, 12)),
                       shape((9, 19), (23, 19), (23, 28), (9, 28))], [dot(24.5, 15.5, 1.3)])
icon('redirect_big.png', [line((5, 26), (5, 16), (10, 9), (22, 9))], [line((17, 4), (23, 9), (17, 14)),
                                                                        line((15, 20), (27, 20)), line((22, 16), (27, 20), (22, 24))])
icon('reject_request_big.png', [document()], [xmark(17, 19, 5)])
icon('remove_big.png', [lambda x, y: stroke(min(polyline(x, y, [(8, 9), (9.5, 28), (22.5, 28), (24, 9)]),
                                                seg(x, y, 5, 8, 27, 8), polyline(x, y, [(12, 8), (13, 4), (19, 4), (20, 8)])), W)],
     [line((13.5, 13), (14, 23)), line((18.5, 13), (18, 23))])
icon('save_big.png', [shape((5, 5), (23, 5), (27, 9), (27, 27), (5, 27)), shape((10, 5), (21, 5), (21, 12), (10, 12))],
     [shape((10, 18), (22, 18), (22, 27), (10, 27))])
icon('schedule_big.png', [shape((4, 7), (28, 7), (28, 27), (4, 27)), line((4, 12), (28, 12)), line((10, 4), (10, 9)),
                          line((22, 4), (22, 9))], [dot(11, 17, 1.6), dot(16, 17, 1.6), dot(21, 17, 1.6), dot(11, 22, 1.6)])
icon('statistics_big.png', [line((4, 5), (4, 27), (28, 27))],
     [shape((8, 18), (11, 18), (11, 24), (8, 24)), shape((15, 11), (18, 11), (18, 24), (15, 24)),
      shape((22, 15), (25, 15), (25, 24), (22, 24))])
icon('unlock_big.png', lock(True))
