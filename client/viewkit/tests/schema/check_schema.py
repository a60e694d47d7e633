#!/usr/bin/env python3
"""Judges the data the scheme forms gave (recorded by tst_schema.qml) with
python3-jsonschema and compares the verdicts with the forms' own
`validate()`.

They must agree on every row but the listed ones; on a listed row that
differs, the form's verdict must be the one its own rules give for that
data (UTF-16 lengths, the first match of an expression), and each listed
reason must show up at least once.
Usage: check_schema.py CASES RESULTS
"""
import json
import os
import sys

import jsonschema

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_schema_cases import row_verdict  # noqa: E402


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        cases = json.load(f)
    with open(sys.argv[2], encoding="utf-8") as f:
        results = json.load(f)
    passed, failures, differing = 0, [], {"utf16": 0, "firstMatch": 0}
    if len(results) != len(cases["schemes"]):
        failures.append("%d schemes recorded of %d" % (len(results), len(cases["schemes"])))
    for scheme, recorded in zip(cases["schemes"], results):
        jsonschema.Draft7Validator.check_schema(scheme["schema"])
        judge = jsonschema.Draft7Validator(scheme["schema"])
        params = scheme["scheme"]["params"]
        for number, (row, result) in enumerate(zip(scheme["rows"], recorded)):
            where = "%s row %d: data %s" % (scheme["scheme"]["id"], number, json.dumps(result["data"], ensure_ascii=False))
            judged = judge.is_valid(result["data"])
            if judged == result["valid"]:
                passed += 1
                continue
            own, reasons = row_verdict(params, result["data"])
            if not row["listed"]:
                failures.append("%s: validate() %s, JSON Schema %s" % (where, result["valid"], judged))
            elif own != result["valid"] or not reasons & set(row["listed"]):
                failures.append("%s: listed %s, but validate() %s is not what the form's rules give (%s)"
                                % (where, row["listed"], result["valid"], own))
            else:
                passed += 1
                for reason in reasons:
                    differing[reason] += 1
        if len(recorded) != len(scheme["rows"]):
            failures.append("%s: %d rows recorded of %d" % (scheme["scheme"]["id"], len(recorded), len(scheme["rows"])))
    for reason, count in differing.items():
        if count == 0:
            failures.append("no row differs by %s: the listed difference is not exercised" % reason)
    for failure in failures:
        print("FAIL:", failure)
    print("listed rows that differ: %s" % differing)
    print("%d passed, %d failed" % (passed, len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
