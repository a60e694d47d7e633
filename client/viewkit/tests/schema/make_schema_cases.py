#!/usr/bin/env python3
"""Form schemes with data rows, and a JSON Schema of each, for the view kit's
scheme-form comparison.

Each scheme holds a few text parameters: free, required (non-blank),
optional, with a maximum length, an input mask (its length) or a regular
expression (anchored: the whole value; or a plain search). The JSON Schema
says the same of the form's data. The Quick Test fills a form with each row
and records `getData()` and `validate()`; check_schema.py then judges each
recorded `getData()` with python3-jsonschema.

Two differences are by design and their rows are listed, with the reason:
"utf16" (the form counts UTF-16 units, JSON Schema code points) and
"firstMatch" (the form's expression must match the whole value with its
first match, JSON Schema asks whether any match is the whole value).
Writes one JSON object to the path given.
"""
import json
import random
import re
import sys

rng = random.Random(17138)

PATTERNS = [
    (r"\d{3}", ""),
    (r"[A-Za-z]{2}-\d{2}", ""),
    (r"[А-Яа-яЁё]+", ""),
    (r"ab+c", "i"),
    # The first alternative is a prefix of the second: a first match can
    # stop short of the whole value.
    (r"\d{2}|\d{4}", ""),
    (r"(x|xy)z?", ""),
]
SEARCHES = [r"\d", r"[А-Я]{2}", r"^7"]
MASKS = ["999-999;_", "AA-9999", "99.99.9999;_"]
BLANKS = ["", " ", "\t", "\u00a0", "  \u00a0 "]
WORDS = ["abc", "Иванов", "ООО «Ромашка»", "x", "12", "1234", "123", "AB-12", "ab", "Abbbc", "xyz", "xz",
         "7701", "77", "ДА", "да", "1a2", "ab12", "12-3456", "12.03.2024", "АБ", "a b"]
ASTRAL = "\U0001F600\U0001F4C4\U00010400"


def utf16_len(text):
    return len(text.encode("utf-16-le")) // 2


def not_blank(text):
    # The form trims its value; the pools hold only blanks both sides agree on.
    return text.strip() != ""


def make_param(index, kind, optional, in_area):
    name = "p%d" % index
    param = {"name": name, "caption": "Поле %d" % index}
    prop = {"type": "string"}
    if optional:
        param["optional"] = True
    if kind == "free":
        pass
    else:
        validators = []
        prop["pattern"] = r"\S"
        if kind == "maxLength":
            limit = rng.choice([3, 5, 8])
            validators.append({"id": "maximumLength", "params": [limit]})
            prop["maxLength"] = limit
        elif kind == "mask":
            mask = rng.choice(MASKS)
            validators.append({"id": "inputMask", "params": [mask]})
            length = mask.rfind(";") if ";" in mask else len(mask)
            prop["minLength"] = prop["maxLength"] = length
        elif kind == "regExp":
            pattern, flags = rng.choice(PATTERNS)
            validators.append({"id": "regExp", "params": [pattern, flags] if flags else [pattern]})
            prop["allOf"] = [{"pattern": ("(?i)" if flags else "") + "^(?:%s)$" % pattern}]
        elif kind == "regExpTest":
            pattern = rng.choice(SEARCHES)
            validators.append({"id": "regExpTest", "params": [pattern]})
            prop["allOf"] = [{"pattern": pattern}]
        param["validators"] = validators
    return param, prop, in_area


def form_verdict(param, text):
    """What the form decides for one present value, by its own rules, and
    the reason when JSON Schema decides otherwise by design."""
    validators = param.get("validators")
    if validators is None:
        return True, None
    if not not_blank(text):
        return False, None
    verdict, reason = True, None
    for v in validators:
        if v["id"] == "maximumLength":
            limit = v["params"][0]
            form, schema = utf16_len(text) <= limit, len(text) <= limit
        elif v["id"] == "inputMask":
            mask = v["params"][0]
            length = mask.rfind(";") if ";" in mask else len(mask)
            form = schema = utf16_len(text) == length
        elif v["id"] == "regExp":
            pattern = v["params"][0]
            flags = re.I if len(v["params"]) > 1 and "i" in v["params"][1] else 0
            match = re.search(pattern, text, flags)
            form = match is not None and match.group(0) == text
            schema = re.search("^(?:%s)$" % pattern, text, flags) is not None
        else:
            form = schema = re.search(v["params"][0], text) is not None
        if form != schema:
            reason = "utf16" if v["id"] == "maximumLength" else "firstMatch"
        verdict = verdict and form
    return verdict, reason


def row_verdict(params, data):
    """The form's verdict on a whole row of data, and the reasons it may
    differ from JSON Schema's."""
    verdict, reasons = True, set()
    for p in params:
        if p["name"] not in data:
            continue
        form, reason = form_verdict(p, data[p["name"]])
        verdict = verdict and form
        if reason:
            reasons.add(reason)
    return verdict, reasons


def value_for(param, in_area):
    kind = "free"
    for v in param.get("validators", []):
        kind = v["id"]
    roll = rng.random()
    if roll < 0.2:
        return rng.choice(BLANKS)
    if kind == "maximumLength":
        limit = param["validators"][-1]["params"][0]
        length = rng.choice([limit - 1, limit, limit + 1, 1])
        if in_area and rng.random() < 0.4:
            # Characters beyond the basic plane: two UTF-16 units each.
            return "".join(rng.choice(ASTRAL) for _ in range(max(1, length // 2 + rng.choice([0, 1]))))
        return "".join(rng.choice("abcжзи1 ") for _ in range(length)).strip() or "z"
    if kind == "inputMask":
        return rng.choice(["123456", "12345", "1234567", "AB1234", "ab12", "01022024", "12"])
    return rng.choice(WORDS)


VALID = {r"\d{3}": "123", r"[A-Za-z]{2}-\d{2}": "AB-12", r"[А-Яа-яЁё]+": "Иванов", r"ab+c": "Abbbc",
         r"\d{2}|\d{4}": "12", r"(x|xy)z?": "xz", r"\d": "a1", r"[А-Я]{2}": "АБ", r"^7": "77",
         "999-999;_": "123456", "AA-9999": "AB1234", "99.99.9999;_": "01022024"}
# Values the form and JSON Schema judge apart, by design.
DIVERGENT = {r"\d{2}|\d{4}": "1234", r"(x|xy)z?": "xyz"}


def valid_value(param):
    for v in param.get("validators", []):
        if v["id"] == "maximumLength":
            return "a"
        return VALID[v["params"][0]]
    return "abc"


def divergent_value(param, in_area):
    for v in param.get("validators", []):
        if v["id"] == "maximumLength" and in_area:
            limit = v["params"][0]
            return ASTRAL[0] * (limit // 2 + 1), "utf16"
        if v["id"] == "regExp" and v["params"][0] in DIVERGENT:
            return DIVERGENT[v["params"][0]], "firstMatch"
    return None, None


def make_scheme(number):
    kinds = ["free", "required", "maxLength", "mask", "regExp", "regExpTest"]
    count = rng.randint(2, 4)
    layout = number % 2 == 1
    params, props, areas, optionals = [], {}, {}, {}
    for i in range(count):
        kind = kinds[(number + i) % len(kinds)] if i == 0 else rng.choice(kinds)
        optional = rng.random() < 0.3
        # Text areas have no length limit of their own, so what is typed
        # reaches the form whole.
        in_area = layout and kind == "maxLength"
        param, prop, area = make_param(i, kind, optional, in_area)
        params.append(param)
        props[param["name"]] = prop
        areas[param["name"]] = area
        optionals[param["name"]] = bool(param.get("optional"))
    scheme = {"id": "scheme-%d" % number, "params": params}
    if layout:
        items = []
        for p in params:
            item = {"path": p["name"], "stretch": True}
            if areas[p["name"]]:
                item["control"] = {"type": "textArea"}
            items.append(item)
        scheme["guiScheme"] = {"type": "layout", "items": items}
    schema = {
        "$schema": "http://json-schema.org/draft-07/schema#",
        "type": "object",
        "properties": props,
        "required": [p["name"] for p in params if not p.get("optional")],
        "additionalProperties": False,
    }
    rows = []
    for _ in range(24):
        data = {p["name"]: value_for(p, areas[p["name"]]) for p in params}
        present = {k: v for k, v in data.items() if not (v == "" and optionals[k])}
        _, reasons = row_verdict(params, present)
        rows.append({"data": data, "listed": sorted(reasons)})
    # All valid; each parameter alone blank; each one that can alone
    # differ by design.
    valid = {p["name"]: valid_value(p) for p in params}
    rows.append({"data": dict(valid), "listed": []})
    for p in params:
        rows.append({"data": dict(valid, **{p["name"]: " "}), "listed": []})
        text, reason = divergent_value(p, areas[p["name"]])
        if text is not None:
            rows.append({"data": dict(valid, **{p["name"]: text}), "listed": [reason]})
    return {"scheme": scheme, "schema": schema, "rows": rows}


def main():
    schemes = [make_scheme(n) for n in range(12)]
    with open(sys.argv[1], "w", encoding="utf-8") as out:
        json.dump({"schemes": schemes}, out, ensure_ascii=False)


if __name__ == "__main__":
    main()
