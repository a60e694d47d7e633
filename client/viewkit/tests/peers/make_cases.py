#!/usr/bin/env python3
"""Cases judged by independent peers, for the view kit's peer Quick Test.

Russian plural forms by Babel's CLDR rules (0 to 1000), taxpayer numbers
by python-stdnum (generated valid ones and each with one digit changed),
and ISO dates and date-times by datetime.strptime within the range the
validators accept. Writes one JSON object to the path given.
"""
import json
import random
import sys
from datetime import datetime, timezone

from babel import Locale
from stdnum.ru import inn as stdnum_inn

rng = random.Random(20231)


def plural_cases():
    rule = Locale("ru").plural_form
    forms = {"one": 0, "few": 1, "many": 2}
    return [{"n": n, "form": forms[rule(n)]} for n in range(0, 1001)]


def check_digit(digits, weights):
    return sum(int(d) * w for d, w in zip(digits, weights)) % 11 % 10


def make_inn(length):
    while True:
        if length == 10:
            body = "".join(str(rng.randint(0, 9)) for _ in range(9))
            number = body + str(check_digit(body, [2, 4, 10, 3, 5, 9, 4, 6, 8]))
        else:
            body = "".join(str(rng.randint(0, 9)) for _ in range(10))
            body += str(check_digit(body, [7, 2, 4, 10, 3, 5, 9, 4, 6, 8]))
            number = body + str(check_digit(body, [3, 7, 2, 4, 10, 3, 5, 9, 4, 6, 8]))
        # Numbers of zeros and those that begin with "0000" are refused by
        # design; they are not what the peer is asked about.
        if not number.startswith("0000"):
            return number


def inn_cases():
    cases = []
    for length in (10, 12):
        for _ in range(150):
            number = make_inn(length)
            cases.append({"value": number, "valid": stdnum_inn.is_valid(number)})
            at = rng.randrange(length)
            changed = number[:at] + str((int(number[at]) + rng.randint(1, 9)) % 10) + number[at + 1:]
            if not changed.startswith("0000"):
                cases.append({"value": changed, "valid": stdnum_inn.is_valid(changed)})
    return cases


LOW = datetime(1900, 1, 1, tzinfo=timezone.utc)
HIGH = datetime(2099, 12, 31, tzinfo=timezone.utc)


def judged(text, pattern):
    try:
        moment = datetime.strptime(text, pattern).replace(tzinfo=timezone.utc)
    except ValueError:
        return False
    return LOW < moment < HIGH


def date_cases():
    cases = []
    for _ in range(300):
        y = rng.choice([1899, 1900, 1901, 1999, 2000, 2023, 2024, 2098, 2099, 2100])
        m = rng.randint(0, 13)
        d = rng.randint(0, 32)
        text = "%04d%02d%02d" % (y, m, d)
        cases.append({"kind": "date", "value": text, "valid": judged(text, "%Y%m%d")})
        hh, mm, ss = rng.randint(0, 25), rng.randint(0, 61), rng.randint(0, 61)
        text_time = text + "T%02d%02d%02d" % (hh, mm, ss)
        cases.append({"kind": "dateTime", "value": text_time, "valid": judged(text_time, "%Y%m%dT%H%M%S")})
    for text in ("19000101", "19000102", "20991230", "20991231", "20230229", "20240229"):
        cases.append({"kind": "date", "value": text, "valid": judged(text, "%Y%m%d")})
    return cases


def main():
    cases = {"plural": plural_cases(), "inn": inn_cases(), "dates": date_cases()}
    with open(sys.argv[1], "w", encoding="utf-8") as out:
        json.dump(cases, out, ensure_ascii=False)


if __name__ == "__main__":
    main()
