"""Cross-checks the C++ JSON form of messages against Python's json_format.

Usage: json_format_check.py <folder of the generated *_pb2 modules> <case folder>

The case folder holds cases.txt (one "<index> <full message name>" per line)
and, for every case, <index>.bin (the binary message) and <index>.cpp.json
(what the C++ mapping printed). For every case this script checks that
json_format prints the same JSON (compared parsed: key order and number forms
differ between the two), that it reads the C++ text back into the same
message, and writes its own text as <index>.py.json for the C++ side to read.
Exit status 1 lists the cases that differ.
"""

import importlib
import json
import os
import sys

from google.protobuf import json_format, symbol_database


def import_modules(root):
    sys.path.insert(0, root)
    for folder, _, files in os.walk(root):
        for name in files:
            if name.endswith("_pb2.py"):
                rel = os.path.relpath(os.path.join(folder, name[:-3]), root)
                importlib.import_module(rel.replace(os.sep, "."))


def main():
    gen, cases = sys.argv[1], sys.argv[2]
    import_modules(gen)
    db = symbol_database.Default()
    failures = []
    with open(os.path.join(cases, "cases.txt"), encoding="utf-8") as listing:
        entries = [line.split() for line in listing if line.strip()]
    for index, type_name in entries:
        cls = db.GetSymbol(type_name)
        with open(os.path.join(cases, index + ".bin"), "rb") as f:
            message = cls.FromString(f.read())
        with open(os.path.join(cases, index + ".cpp.json"), encoding="utf-8") as f:
            cpp_text = f.read()
        py_text = json_format.MessageToJson(
            message, including_default_value_fields=True, preserving_proto_field_name=True, indent=None)
        if json.loads(py_text) != json.loads(cpp_text):
            failures.append(f"{index} {type_name}: printed differently\n  C++:    {cpp_text}\n  Python: {py_text}")
        back = json_format.Parse(cpp_text, cls())
        if back != message:
            failures.append(f"{index} {type_name}: C++ text reads back as another message\n  {cpp_text}")
        with open(os.path.join(cases, index + ".py.json"), "w", encoding="utf-8") as f:
            f.write(py_text)
    print(f"{len(entries)} cases, {len(failures)} differ")
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
