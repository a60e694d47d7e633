# Draws the preview window's tool-bar images (print, save, zoom in, zoom
# out; each plain and hovered) into the folder given as the argument:
# python3 draw_images.py img
import math, os, struct, sys, zlib

def png(path, size, f):
    raw = b''.join(b'\0' + b''.join(bytes(f(x + .5, y + .5)) for x in range(size)) for y in range(size))
    def chunk(t, d):
        return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d) & 0xffffffff)
    open(path, 'wb').write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', size, size, 8, 6, 0, 0, 0))
                           + chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b''))

def seg(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0, min(1, ((px - ax) * dx + (py - ay) * dy) / float(dx * dx + dy * dy or 1)))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))

def rect_edge(px, py, x0, y0, x1, y1):
    return min(seg(px, py, x0, y0, x1, y0), seg(px, py, x1, y0, x1, y1), seg(px, py, x1, y1, x0, y1), seg(px, py, x0, y1, x0, y0))

def shapes(name):
    if name == 'print':
        return lambda x, y: min(rect_edge(x, y, 6, 12, 24, 22), rect_edge(x, y, 10, 5, 20, 12), rect_edge(x, y, 10, 18, 20, 26))
    if name == 'save':
        return lambda x, y: min(rect_edge(x, y, 7, 4, 23, 26), seg(x, y, 15, 9, 15, 20), seg(x, y, 11, 16, 15, 20), seg(x, y, 19, 16, 15, 20))
    ring = lambda x, y: min(abs(math.hypot(x - 13, y - 13) - 7), seg(x, y, 18, 18, 26, 26))
    if name == 'zoomin':
        return lambda x, y: min(ring(x, y), seg(x, y, 9, 13, 17, 13), seg(x, y, 13, 9, 13, 17))
    return lambda x, y: min(ring(x, y), seg(x, y, 9, 13, 17, 13))

out = sys.argv[1]
os.makedirs(out, exist_ok=True)
for name in ('print', 'save', 'zoomin', 'zoomout'):
    for suffix, colour in (('', (0xb6, 0xc9, 0xd5)), ('_hover', (0xff, 0xff, 0xff))):
        d = shapes(name)
        png(os.path.join(out, name + suffix + '.png'), 30,
            lambda x, y: colour + (int(255 * max(0, min(1, 1.6 - d(x, y)))),))
