"""The project's own wire schemas, compiled by protoc for Python at start-up.

Schemas import each other as "orvo/" followed by their path in the source
tree, so protoc sees the tree under the virtual folder "orvo" and the modules
land under a package "orvo" of the same shape. They are generated into a
temporary folder, imported, and the folder is removed at once: nothing stays
behind, even when the process is killed.
"""

import importlib
import os
import subprocess
import sys
import tempfile

from google.protobuf import descriptor_pool, symbol_database

# Folders of the source tree that hold schemas.
SCHEMA_ROOTS = ("services", "client", "pbconvert")


def schema_files(source_root):
    """Every schema under SCHEMA_ROOTS, as protoc names it ("orvo/...")."""
    found = []
    for top in SCHEMA_ROOTS:
        for folder, subfolders, files in os.walk(os.path.join(source_root, top)):
            subfolders.sort()
            for name in sorted(files):
                if name.endswith(".proto"):
                    rel = os.path.relpath(os.path.join(folder, name), source_root)
                    found.append("orvo/" + rel.replace(os.sep, "/"))
    return found


def load(source_root, protoc="protoc", include_dirs=()):
    """Compiles and imports every schema; afterwards message and service
    descriptors are in the default pool."""
    files = schema_files(source_root)
    if not files:
        raise RuntimeError(f"no .proto files under {source_root}")
    with tempfile.TemporaryDirectory(prefix="orvo-standin-") as out:
        command = [protoc, f"--proto_path=orvo={source_root}"]
        command += [f"--proto_path={d}" for d in include_dirs]
        command += [f"--python_out={out}"] + files
        done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        if done.returncode != 0:
            raise RuntimeError(f"protoc failed ({done.returncode}):\n{done.stdout}")
        sys.path.insert(0, out)
        try:
            for name in files:
                importlib.import_module(name[: -len(".proto")].replace("/", ".") + "_pb2")
        finally:
            sys.path.remove(out)


def find_service(full_name):
    return descriptor_pool.Default().FindServiceByName(full_name)


def find_message(full_name):
    return descriptor_pool.Default().FindMessageTypeByName(full_name)


def message_class(descriptor):
    """The generated class of a message descriptor."""
    return symbol_database.Default().GetPrototype(descriptor)
