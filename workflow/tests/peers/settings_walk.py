"""Reads one value out of JSON settings by a dotted path, as the workflows'
service settings are read, for comparison with the service's own reading.

Input (standard input): a JSON array of [text, path] pairs. Output: one line
per pair, the value found in the form the tests print it: "s:<text>",
"true"/"false", "i32:<n>", "d:<x with six decimals>", or "<default>".
"""

import json
import sys

DEFAULT = "<default>"
MISSING = object()


class Members(list):
    """An object's members as (name, value) pairs, duplicates kept in order."""


def reject(constant):
    raise ValueError("not JSON: " + constant)


def as_float(text):
    value = float(text)
    if value in (float("inf"), float("-inf")):
        raise ValueError("out of the double range")
    return value


def first(members, name):
    for key, value in members:
        if key == name:
            return value
    return MISSING


def convert(value):
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, str):
        return "s:" + value.split("\0")[0]
    if isinstance(value, int):
        if -(2 ** 31) <= value < 2 ** 31:
            return "i32:%d" % value
        if -(2 ** 63) <= value < 2 ** 64:
            return DEFAULT
        return "d:%f" % float(value)
    if isinstance(value, float):
        return "d:%f" % value
    return DEFAULT


def walk(text, path):
    if text == "":
        return DEFAULT
    try:
        root = json.loads(text, object_pairs_hook=Members, parse_constant=reject, parse_float=as_float)
    except ValueError:
        return DEFAULT
    if not isinstance(root, Members):
        return DEFAULT
    names = path.split(".")
    for key, value in root:
        if key != names[0]:
            continue
        current = value
        for name in names[1:]:
            if not isinstance(current, Members):
                current = MISSING
                break
            current = first(current, name)
            if current is MISSING:
                break
        if current is not MISSING:
            return convert(current)
    return DEFAULT


def main():
    for text, path in json.load(sys.stdin):
        print(walk(text, path))


if __name__ == "__main__":
    main()
