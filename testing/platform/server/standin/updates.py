"""The product update of the platform: Monit's getServerInfo, getUpdateTime
and getUpdateFile, and the installer files under "/orvo/get/".

The server keeps a copy of the client's data folders ("extensions",
"workflows_config") in a folder that a test names. getUpdateFile packs that
copy as the client packs its own (entries "<folder>/<path>" in byte order,
stored, UTF-8 names, hidden files and the suffixes "qmlc" and "txt" left
out) and answers `rdiff delta` from the client's signature to that image;
no patch when the client's signature is that of the image already.

getServerInfo answers the certified client version: the highest release of
the product history that a test gives in Qt's data-stream form (the
client's own record format, read here by hand), or a version given as
text.

    POST /__control/update  {"folder": path, "update_time": seconds,
                             "client_version": "1.2.3.4", "history_base64": ...,
                             "server_version": ..., "downloads": {name: base64}}
"""

import base64
import io
import os
import struct
import subprocess
import tempfile
import zipfile

from aiohttp import web

from .replies import ControlError

MONIT = "/nuvex/orvo/service/monit/proto/Monit"
DATA_FOLDERS = ("extensions", "workflows_config")
IGNORED_SUFFIXES = ("qmlc", "txt")
RDIFF = "rdiff"


class _Utf8Info(zipfile.ZipInfo):
    """An entry whose name always carries the UTF-8 flag, as the client's
    entries do (zipfile drops it for ASCII names)."""

    __slots__ = ()

    def _encodeFilenameFlags(self):
        return self.filename.encode("utf-8"), self.flag_bits | 0x800


def pack_image(folder):
    """The ZIP image of the data folders below `folder`."""
    names = set()
    for data in DATA_FOLDERS:
        top = os.path.join(folder, data)
        for root, dirs, files in os.walk(top):
            dirs[:] = [d for d in dirs if not d.startswith(".")]
            for name in files:
                if name.startswith("."):
                    continue
                suffix = name.rsplit(".", 1)[1] if "." in name else ""
                if suffix in IGNORED_SUFFIXES:
                    continue
                path = os.path.join(root, name)
                names.add(data + "/" + os.path.relpath(path, top).replace(os.sep, "/"))
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_STORED) as image:
        for name in sorted(names, key=lambda n: n.encode("utf-8")):
            # The client's own entry form: no time stamp, made on Unix by
            # version 0, a plain file, a UTF-8 name.
            info = _Utf8Info(name, date_time=(1980, 0, 0, 0, 0, 0))
            info.create_system = 3
            info.create_version = 0
            info.external_attr = 0x80000000
            with open(os.path.join(folder, name), "rb") as f:
                image.writestr(info, f.read())
    return out.getvalue()


def _run_rdiff(*args):
    subprocess.run([RDIFF, *args], check=True, capture_output=True)


def delta_for(signature, image):
    """`rdiff delta` from `signature` to `image`; None when nothing changed."""
    with tempfile.TemporaryDirectory() as work:
        paths = {n: os.path.join(work, n) for n in ("sig", "image", "own", "delta")}
        with open(paths["sig"], "wb") as f:
            f.write(signature)
        with open(paths["image"], "wb") as f:
            f.write(image)
        _run_rdiff("-H", "blake2", "-R", "rollsum", "-b", "2048", "-S", "8", "signature",
                   paths["image"], paths["own"])
        with open(paths["own"], "rb") as f:
            if f.read() == signature:
                return None
        _run_rdiff("delta", paths["sig"], paths["image"], paths["delta"])
        with open(paths["delta"], "rb") as f:
            return f.read()


class _QtStream:
    """Reads Qt's data-stream encoding (big-endian, Qt 5 forms)."""

    def __init__(self, data):
        self.data = data
        self.at = 0

    def take(self, fmt):
        size = struct.calcsize(fmt)
        if self.at + size > len(self.data):
            raise ControlError("the product history ends early")
        values = struct.unpack_from(fmt, self.data, self.at)
        self.at += size
        return values[0]

    def string(self):
        length = self.take(">I")
        if length == 0xFFFFFFFF:
            return None
        raw = self.data[self.at:self.at + length]
        self.at += length
        return raw.decode("utf-16-be")

    def datetime(self):
        self.take(">q")  # the day as a Julian day
        self.take(">I")  # milliseconds of the day
        self.take(">b")  # the kind of time
        return None

    def at_end(self):
        return self.at >= len(self.data)


def last_release(history):
    """The version text of the highest release, the first of equal ones."""
    stream = _QtStream(history)
    count = stream.take(">i")
    best = None
    for _ in range(max(count, 0)):
        parts = [stream.string() for _ in range(4)]
        stream.take(">?")
        stream.string()
        stream.string()
        stream.datetime()
        numbers = tuple(int(p) if p and p.isdigit() else 0 for p in parts)
        if best is None or best[0] < numbers:
            best = (numbers, ".".join(p or "" for p in parts))
        if stream.at_end():
            break
    return best[1] if best else None


class UpdateRoutes:
    path = "/orvo/get"

    def __init__(self):
        self.reset()

    def reset(self):
        self.folder = None
        self.update_time = None
        self.client_version = None
        self.server_version = None
        self.downloads = {}

    def add_to(self, router):
        router.add_get(self.path + "/{name}", self.download)
        router.add_post("/__control/update", self.configure)

    def make_reply(self, method, fields):
        raise ControlError("the installer files take no replies")

    def builtins(self):
        return {
            (MONIT, "getServerInfo"): self.server_info,
            (MONIT, "getUpdateTime"): self.get_update_time,
            (MONIT, "getUpdateFile"): self.get_update_file,
        }

    async def configure(self, request):
        try:
            fields = await request.json()
            if not isinstance(fields, dict):
                raise ControlError("the update settings are an object")
            if "folder" in fields:
                self.folder = fields["folder"]
            if "update_time" in fields:
                self.update_time = int(fields["update_time"])
            if "client_version" in fields:
                self.client_version = fields["client_version"]
            if "server_version" in fields:
                self.server_version = fields["server_version"]
            if "history_base64" in fields:
                self.client_version = last_release(base64.b64decode(fields["history_base64"]))
            for name, body in fields.get("downloads", {}).items():
                self.downloads[name] = base64.b64decode(body)
        except (ControlError, ValueError, TypeError) as e:
            return web.json_response({"error": str(e)}, status=400)
        return web.json_response({"client_version": self.client_version})

    async def download(self, request):
        body = self.downloads.get(request.match_info["name"])
        if body is None:
            return web.Response(status=404)
        return web.Response(body=body, content_type="application/octet-stream")

    async def server_info(self, request, message, response_class):
        response = response_class()
        if self.client_version is not None:
            response.client_version = self.client_version
        if self.server_version is not None:
            response.server_version = self.server_version
        return response

    async def get_update_time(self, request, message, response_class):
        response = response_class()
        if self.update_time:
            response.update_time = self.update_time
        return response

    async def get_update_file(self, request, message, response_class):
        response = response_class()
        if self.folder is None:
            return response
        patch = delta_for(message.update_file_signature, pack_image(self.folder))
        if patch is not None:
            response.patch = patch
        return response
