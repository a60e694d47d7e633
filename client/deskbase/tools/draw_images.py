# Draws the main window's images into the module's QML folder given as the
# argument: python3 draw_images.py qml
#   Window/img: the details handle's tile and its open and close buttons;
#   Window/Toolbar/img: the button arrow, the menu arrow, and the bell,
#     warning, error, information, close and size-grip images;
#   Window/Navigation/img: a group's open and close arrows.
import math, os, struct, sys, zlib

def png(path, width, height, f):
    raw = b''.join(b'\0' + b''.join(bytes(f(x + .5, y + .5)) for x in range(width)) for y in range(height))
    def chunk(t, d):
        return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d) & 0xffffffff)
    with open(path, 'wb') as out:
        out.write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 6, 0, 0, 0))
                  + chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b''))

def seg(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0, min(1, ((px - ax) * dx + (py - ay) * dy) / float(dx * dx + dy * dy or 1)))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))

def stroke(colour, d, width=1.6):
    return lambda x, y: colour + (int(255 * max(0, min(1, width - d(x, y)))),)

def fill(colour, inside):
    return lambda x, y: colour + ((255,) if inside(x, y) else (0,))

def polyline(points):
    return lambda x, y: min(seg(x, y, *points[i], *points[i + 1]) for i in range(len(points) - 1))

def chevron(w, h, down):
    if down:
        return polyline([(1.5, 1.5), (w / 2, h - 1.5), (w - 1.5, 1.5)])
    return polyline([(1.5, h - 1.5), (w / 2, 1.5), (w - 1.5, h - 1.5)])

def draw(root):
    window = os.path.join(root, 'Window', 'img')
    toolbar = os.path.join(root, 'Window', 'Toolbar', 'img')
    navigation = os.path.join(root, 'Window', 'Navigation', 'img')
    for folder in (window, toolbar, navigation):
        os.makedirs(folder, exist_ok=True)

    # The details handle: a light tile with a darker middle line, and a
    # 6 x 40 button with an arrow: to the left opens, to the right closes.
    png(os.path.join(window, 'spliter_bkg.png'), 6, 6,
        lambda x, y: (0xd5, 0xd9, 0xde, 255) if 2 < x < 4 else (0xe9, 0xeb, 0xee, 255))
    for name, left in (('spliter_expand', True), ('spliter_collapse', False)):
        for suffix, back in (('', (0x78, 0x84, 0x95)), ('_hover', (0xfb, 0xa9, 0x40))):
            arrow = polyline([(4.5, 15), (1.5, 20), (4.5, 25)] if left else [(1.5, 15), (4.5, 20), (1.5, 25)])
            png(os.path.join(window, name + suffix + '.png'), 6, 40,
                lambda x, y, a=arrow, b=back: (255, 255, 255, 255) if a(x, y) < 0.9 else b + (255,))

    # The toolbar: a drop-down arrow after a button's text, the menu's arrow
    # pointing up at its button, and the notification images.
    png(os.path.join(toolbar, 'v.png'), 9, 6, stroke((0x78, 0x84, 0x95), chevron(9, 6, True), 1.2))
    png(os.path.join(toolbar, 'v_hover.png'), 9, 6, stroke((0xff, 0x8a, 0x2c), chevron(9, 6, True), 1.2))
    png(os.path.join(toolbar, 'menu_arrow.png'), 12, 6,
        fill((0x36, 0x46, 0x5d), lambda x, y: abs(x - 6) <= y))
    slate = (0x78, 0x84, 0x95)
    bell = lambda x, y: min(abs(math.hypot(x - 10, y - 9) - 5) if y < 9 else 99, seg(x, y, 5, 9, 5, 14),
                            seg(x, y, 15, 9, 15, 14), seg(x, y, 3, 15, 17, 15), abs(math.hypot(x - 10, y - 17) - 1.5))
    png(os.path.join(toolbar, 'bell.png'), 20, 20, stroke(slate, bell))
    png(os.path.join(toolbar, 'warning.png'), 16, 16, lambda x, y: (
        (255, 255, 255, 255) if seg(x, y, 8, 5, 8, 10) < 0.9 or math.hypot(x - 8, y - 12.5) < 0.9
        else ((0xf7, 0xa5, 0x3a, 255) if abs(x - 8) * 2 <= y - 1 and y < 15 else (0, 0, 0, 0))))
    png(os.path.join(toolbar, 'error.png'), 16, 16, lambda x, y: (
        (255, 255, 255, 255) if min(seg(x, y, 5, 5, 11, 11), seg(x, y, 11, 5, 5, 11)) < 0.9
        else ((0xd9, 0x3b, 0x3b, 255) if math.hypot(x - 8, y - 8) < 7 else (0, 0, 0, 0))))
    png(os.path.join(toolbar, 'information.png'), 16, 16, lambda x, y: (
        (255, 255, 255, 255) if seg(x, y, 8, 7, 8, 12) < 0.9 or math.hypot(x - 8, y - 4.5) < 0.9
        else ((0x2c, 0x3d, 0x55, 255) if math.hypot(x - 8, y - 8) < 7 else (0, 0, 0, 0))))
    png(os.path.join(toolbar, 'close.png'), 10, 10,
        stroke(slate, lambda x, y: min(seg(x, y, 1.5, 1.5, 8.5, 8.5), seg(x, y, 8.5, 1.5, 1.5, 8.5)), 1.2))
    png(os.path.join(toolbar, 'size_grip.png'), 12, 12,
        stroke(slate, lambda x, y: min(seg(x, y, 1, 11, 11, 1), seg(x, y, 5, 11, 11, 5), seg(x, y, 9, 11, 11, 9)), 1.0))

    # A navigation group: "v" to open it, turned over to close it.
    light = (0xb1, 0xbd, 0xcc)
    png(os.path.join(navigation, 'v_expand.png'), 9, 6, stroke(light, chevron(9, 6, True), 1.2))
    png(os.path.join(navigation, 'v_turn.png'), 9, 6, stroke(light, chevron(9, 6, False), 1.2))

draw(sys.argv[1])
