#!/usr/bin/env python3
"""Checks the rendered JSON form: the red invalid-data mark lies on the one
empty required field and nowhere else, and the picture matches the golden
one within a small tolerance (anti-aliasing of the fonts)."""
import json
import sys

from PIL import Image, ImageChops

folder, golden = sys.argv[1], sys.argv[2]


def shown(path):
    """The dialog's column as the window shows it, over the window's colour."""
    shot = Image.open(path).convert("RGBA")
    window = Image.new("RGBA", shot.size, (0xee, 0xee, 0xee, 255))
    window.alpha_composite(shot)
    return window.convert("RGB")


picture = shown(folder + "/json_form.png")
place = json.load(open(folder + "/json_form.json", encoding="utf-8"))

red = [(x, y) for y in range(picture.height) for x in range(picture.width)
       if (lambda p: p[0] > 200 and p[1] < 60 and p[2] < 60)(picture.getpixel((x, y)))]
if not red:
    sys.exit("no red mark in the picture")
xs = [p[0] for p in red]
ys = [p[1] for p in red]
box = (min(xs), min(ys), max(xs), max(ys))
want = (place["x"], place["y"], place["x"] + place["width"] - 1, place["y"] + place["height"] - 1)
if any(abs(a - b) > 1 for a, b in zip(box, want)):
    sys.exit("red mark at %s, the empty field at %s" % (box, want))
# The faint fill covers the field inside the border.
inside = picture.getpixel((place["x"] + place["width"] // 2, place["y"] + 2))
if not (inside[0] > 200 and inside[1] < 235 and inside[2] < 235 and inside[0] - inside[1] > 20):
    sys.exit("no faint red fill inside the mark: %s" % (inside,))

reference = shown(golden)
if reference.size != picture.size:
    sys.exit("picture %s, golden %s" % (picture.size, reference.size))
diff = ImageChops.difference(picture, reference)
changed = sum(1 for p in diff.getdata() if max(p) > 48)
if changed > picture.width * picture.height * 0.01:
    sys.exit("%d pixels differ from the golden picture" % changed)
print("mark at", box, "; pixels differing from golden:", changed)
