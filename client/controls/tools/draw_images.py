# Draws the flat images of the controls (arrows, ticks, icons, loader,
# shadow) into the folder given as the argument: python3 draw_images.py qml/img
import zlib, struct, math, sys, os
def png(path, w, h, f):
    raw = b''
    for y in range(h):
        raw += b'\0'
        for x in range(w):
            raw += bytes(f(x, y))
    def chunk(t, d):
        c = struct.pack('>I', len(d)) + t + d
        return c + struct.pack('>I', zlib.crc32(t + d) & 0xffffffff)
    data = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 6, 0, 0, 0)) \
        + chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b'')
    open(path, 'wb').write(data)
def hexc(s, a=255):
    s = s.lstrip('#'); return (int(s[0:2],16), int(s[2:4],16), int(s[4:6],16), a)
T = (0,0,0,0)
def seg_dist(px, py, ax, ay, bx, by):
    dx, dy = bx-ax, by-ay
    t = max(0, min(1, ((px-ax)*dx + (py-ay)*dy) / float(dx*dx+dy*dy or 1)))
    return math.hypot(px-(ax+t*dx), py-(ay+t*dy))
def lines(w, h, segs, col, width=1.2):
    def f(x, y):
        d = min(seg_dist(x+.5, y+.5, *s) for s in segs)
        a = max(0, min(1, width - d + .5))
        return col[:3] + (int(col[3]*a),)
    return (w, h, f)
def tri(w, h, pts, col):
    (ax,ay),(bx,by),(cx,cy) = pts
    def f(x, y):
        px, py = x+.5, y+.5
        d1 = (px-bx)*(ay-by)-(ax-bx)*(py-by); d2 = (px-cx)*(by-cy)-(bx-cx)*(py-cy); d3 = (px-ax)*(cy-ay)-(cx-ax)*(py-ay)
        neg = d1<0 or d2<0 or d3<0; pos = d1>0 or d2>0 or d3>0
        return col if not (neg and pos) else T
    return (w, h, f)
def circle_icon(col, glyph):
    def f(x, y):
        d = math.hypot(x+.5-16, y+.5-16)
        if d > 15: return T
        if glyph(x, y): return (255,255,255,255)
        return col
    return (32, 32, f)
out = sys.argv[1]
def save(name, image):
    png(os.path.join(out, name), *image)
grey, orange, slate, white = hexc('#788495'), hexc('#f7a53a'), hexc('#2c3d55'), hexc('#ffffff')
save('drop_down_normal.png', tri(10, 6, [(0,6),(10,6),(5,0)], grey))
save('drop_down_hover.png', tri(10, 6, [(0,6),(10,6),(5,0)], orange))
save('drop_down1_normal.png', tri(10, 6, [(0,0),(10,0),(5,6)], grey))
save('drop_down1_hover.png', tri(10, 6, [(0,0),(10,0),(5,6)], orange))
save('drop_indicator.png', tri(8, 5, [(0,0),(8,0),(4,5)], grey))
save('drop_indicator_hover.png', tri(8, 5, [(0,0),(8,0),(4,5)], orange))
save('up_indicator.png', tri(8, 5, [(0,5),(8,5),(4,0)], grey))
save('up_indicator_hover.png', tri(8, 5, [(0,5),(8,5),(4,0)], orange))
save('checkbox_checked.png', lines(10, 8, [(1,4,4,7),(4,7,9,1)], white, 1.3))
save('menu_checked.png', lines(10, 8, [(1,4,4,7),(4,7,9,1)], white, 1.3))
save('x.png', lines(10, 10, [(1,1,9,9),(9,1,1,9)], grey))
save('x_hover.png', lines(10, 10, [(1,1,9,9),(9,1,1,9)], orange))
def search(x, y):
    d = abs(math.hypot(x+.5-6, y+.5-6) - 4.5); s = seg_dist(x+.5, y+.5, 9.3, 9.3, 13.5, 13.5)
    a = max(0, min(1, 1.4 - min(d, s)))
    return grey[:3] + (int(255*a),)
save('search.png', (14, 14, search))
def loader(x, y):
    d = math.hypot(x+.5-16, y+.5-16)
    if d < 10 or d > 15: return T
    ang = (math.atan2(y+.5-16, x+.5-16) + math.pi) / (2*math.pi)
    return (255, 255, 255, int(255*ang))
save('white_loader.png', (32, 32, loader))
def shadow(x, y):
    e = min(x, y, 29-x, 29-y)
    if e >= 10: return (255,255,255,255)
    return (0, 0, 0, int(40 * e / 10))
save('shadow.png', (30, 30, shadow))
def bar(x0, x1, y0, y1): return lambda x, y: x0 <= x < x1 and y0 <= y < y1
save('critical.png', circle_icon(hexc('#d9534f'), lambda x, y: seg_dist(x+.5, y+.5, 10, 10, 22, 22) < 1.8 or seg_dist(x+.5, y+.5, 22, 10, 10, 22) < 1.8))
save('warning.png', circle_icon(hexc('#f7a53a'), lambda x, y: bar(14, 18, 7, 19)(x, y) or bar(14, 18, 22, 26)(x, y)))
save('information.png', circle_icon(hexc('#4e86d0'), lambda x, y: bar(14, 18, 13, 25)(x, y) or bar(14, 18, 7, 11)(x, y)))
save('question.png', circle_icon(hexc('#4e86d0'), lambda x, y: (abs(math.hypot(x+.5-16, y+.5-12)-4.5) < 1.6 and not (y > 12 and x < 16)) or bar(14, 18, 16, 20)(x, y) or bar(14, 18, 22, 26)(x, y)))
save('success.png', circle_icon(hexc('#5cb85c'), lambda x, y: seg_dist(x+.5, y+.5, 9, 16, 14, 21) < 1.8 or seg_dist(x+.5, y+.5, 14, 21, 23, 11) < 1.8))
def banner(x, y):
    d = math.hypot(x - 140, y - 65)
    return (255, 255, 255, int(18 if (int(d) // 12) % 2 == 0 and d < 130 else 0))
save('dialog_banner.png', (140, 65, banner))
def cal(col):
    def f(x, y):
        if x < 1 or x > 14 or y < 2 or y > 14: return T
        if y < 5: return col
        if x in (1, 14) or y == 14: return col
        if (x - 3) % 3 == 0 and (y - 7) % 3 == 0 and x < 13: return col
        return T
    return (16, 16, f)
save('calendar.png', cal(grey))
save('calendar_hover.png', cal(orange))
save('calendar_prev.png', lines(8, 12, [(6,1,2,6),(2,6,6,11)], hexc('#b1bdcc'), 1.2))
save('calendar_next.png', lines(8, 12, [(2,1,6,6),(6,6,2,11)], hexc('#b1bdcc'), 1.2))
def arrow_down(x, y):
    return grey if seg_dist(x+.5, y+.5, 8, 2, 8, 11) < 1.2 or seg_dist(x+.5, y+.5, 4, 8, 8, 12) < 1.2 or seg_dist(x+.5, y+.5, 12, 8, 8, 12) < 1.2 or (y == 14 and 2 <= x <= 13) else T
save('download.png', (16, 16, arrow_down))
save('sign.png', lines(16, 16, [(2,12,5,9),(5,9,8,12),(8,12,14,3),(2,14,14,14)], grey, 1.1))
save('sort_indicator_asc.png', tri(8, 5, [(0,5),(8,5),(4,0)], grey))
save('sort_indicator_desc.png', tri(8, 5, [(0,0),(8,0),(4,5)], grey))

# The sign-in window's own folder.
auth = os.path.join(out, '..', 'AuthDialog', 'img')
os.makedirs(auth, exist_ok=True)
def asave(name, image):
    png(os.path.join(auth, name), *image)
def bkg(x, y):
    t = y / 320.0
    r, g, b = 0x2c + int(0x10 * t), 0x3d + int(0x0c * t), 0x55 + int(0x10 * t)
    if 300 < x + y * 0.6 < 330: r, g, b = r + 8, g + 8, b + 10
    return (r, g, b, 255)
asave('bkg.png', (480, 320, bkg))
asave('shadow.png', (30, 30, shadow))
asave('close.png', lines(12, 12, [(2,2,10,10),(10,2,2,10)], hexc('#b1bdcc'), 1.2))
asave('close_hover.png', lines(12, 12, [(2,2,10,10),(10,2,2,10)], white, 1.2))
asave('drop_indicator.png', tri(8, 5, [(0,0),(8,0),(4,5)], hexc('#7c8fa5')))
asave('drop_indicator_hover.png', tri(8, 5, [(0,0),(8,0),(4,5)], orange))
def field(border):
    return (12, 12, lambda x, y: border if x in (0, 11) or y in (0, 11) else (255, 255, 255, 255))
asave('input_bkg.png', field(hexc('#a1a7be')))
asave('input_bkg_hover.png', field(hexc('#fba940')))
def box(fill, tick):
    def f(x, y):
        if x in (0, 13) or y in (0, 13): return white
        if tick and seg_dist(x+.5, y+.5, 3, 7, 6, 10) < 1.2 or tick and seg_dist(x+.5, y+.5, 6, 10, 11, 3) < 1.2: return white
        return fill
    return (14, 14, f)
for state, fill in (('', (255, 255, 255, 40)), ('_hover', (255, 255, 255, 80)), ('_pressed', (255, 255, 255, 120))):
    asave('checkbox_checked%s.png' % state, box(orange[:3] + (255,), True))
    asave('checkbox_unchecked%s.png' % state, box(fill, False))

# The signature check's own folder.
sig = os.path.join(out, '..', 'SignatureValidationDialog', 'img')
os.makedirs(sig, exist_ok=True)
def ssave(name, image):
    png(os.path.join(sig, name), *image)
green, red, amber = hexc('#5cb85c'), hexc('#d9534f'), hexc('#f7a53a')
tick = lambda x, y: seg_dist(x+.5, y+.5, 9, 16, 14, 21) < 1.8 or seg_dist(x+.5, y+.5, 14, 21, 23, 11) < 1.8
cross = lambda x, y: seg_dist(x+.5, y+.5, 10, 10, 22, 22) < 1.8 or seg_dist(x+.5, y+.5, 22, 10, 10, 22) < 1.8
bang = lambda x, y: (14 <= x < 18 and 7 <= y < 19) or (14 <= x < 18 and 22 <= y < 26)
ssave('title_sgn_valid.png', circle_icon(green, tick))
ssave('title_sgn_invalid.png', circle_icon(red, cross))
ssave('title_sgn_some_invalid.png', circle_icon(amber, bang))
def small(col, glyph):
    w, h, f = circle_icon(col, glyph)
    return (16, 16, lambda x, y: f(x * 2, y * 2))
ssave('item_valid.png', small(green, tick))
ssave('item_invalid.png', small(red, cross))
ssave('sgn_valid.png', small(green, tick))
ssave('sgn_invalid.png', small(red, cross))

# The bell's own folder.
bell = os.path.join(out, '..', 'Bell', 'img')
os.makedirs(bell, exist_ok=True)
def bsave(name, image):
    png(os.path.join(bell, name), *image)
def bell_shape(col):
    def f(x, y):
        px, py = x + .5, y + .5
        body = (py >= 5 and py <= 17 and abs(px - 12) <= 3 + (py - 5) * 0.45) or math.hypot(px - 12, py - 6) <= 4
        clapper = math.hypot(px - 12, py - 20) <= 2
        return col if body or clapper else T
    return (24, 24, f)
bsave('bell.png', bell_shape(hexc('#788495')))
bsave('bell_warning.png', bell_shape(white))
bsave('bell_warning_hover.png', bell_shape(hexc('#fff2d8')))
bsave('info.png', small(hexc('#4e86d0'), lambda x, y: (14 <= x < 18 and 13 <= y < 25) or (14 <= x < 18 and 7 <= y < 11)))
bsave('warning.png', small(amber, bang))
bsave('error.png', small(red, cross))
bsave('close_normal.png', lines(10, 10, [(1,1,9,9),(9,1,1,9)], hexc('#587195')))
bsave('close_hover.png', lines(10, 10, [(1,1,9,9),(9,1,1,9)], white))
bsave('size_grip.png', lines(12, 12, [(1,1,11,11),(1,5,7,11),(1,9,3,11)], hexc('#587195'), 0.9))

# The user accounts table's own folder: a person for each role.
users = os.path.join(out, '..', 'UsersTab', 'img')
os.makedirs(users, exist_ok=True)
def usave(name, image):
    png(os.path.join(users, name), *image)
def person(col, badge=None):
    def f(x, y):
        px, py = x + .5, y + .5
        head = math.hypot(px - 8, py - 5) <= 3.2
        body = py >= 9.5 and py <= 15 and math.hypot((px - 8) / 6.0, (py - 15) / 5.5) <= 1
        if badge and math.hypot(px - 12.5, py - 12.5) <= 3.2:
            return badge
        return col if head or body else T
    return (16, 16, f)
usave('user_column.png', person(hexc('#a6b1b5')))
usave('table_user.png', person(grey))
usave('table_observer.png', person(hexc('#4e86d0')))
usave('table_admin.png', person(slate, orange))
usave('table_general_admin.png', person(slate, hexc('#d9534f')))
usave('table_operator.png', person(hexc('#5cb85c')))
