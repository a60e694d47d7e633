"""The platform's file server.

    GET  /download/<id>   the content stored under the file identifier (the
                          UUID in its 36-character lower-case text); 404 for
                          one that holds nothing
    POST /upload/<id>     stores the request body under the identifier; 200
                          with an empty body
    POST /upload          stores the body under a new identifier; 200 with
                          the identifier as text

Every call needs the bearer token of a login (auth.py) that is still valid
and not revoked, else 401. An identifier that is not such a UUID text
answers 400. Tests put and read contents through the control interface:

    POST /__control/file  {"id": <uuid>, "body_base64": ...}
    GET  /__control/file?id=<uuid>   {"body_base64": ...}, 404 when absent
"""

import uuid

from aiohttp import web

from .replies import ControlError


def _file_id(text):
    try:
        parsed = uuid.UUID(text)
    except (ValueError, TypeError):
        return None
    return text if str(parsed) == text else None


class FileRoutes:
    path = "/files"

    def __init__(self, auth):
        self.auth = auth
        self.files = {}

    def reset(self):
        self.files.clear()

    def add_to(self, router):
        router.add_get("/download/{id}", self.download)
        router.add_post("/upload/{id}", self.upload)
        router.add_post("/upload", self.upload_new)

    def make_reply(self, method, fields):
        raise ControlError("the file server answers from its files: put one with /__control/file")

    def _authorised(self, request):
        value = request.headers.get("Authorization", "")
        token = value[7:] if value.startswith("Bearer ") else None
        return token is not None and token not in self.auth.revoked and self.auth._decode(token, True) is not None

    async def download(self, request):
        if not self._authorised(request):
            return web.Response(status=401)
        file_id = _file_id(request.match_info["id"])
        if file_id is None:
            return web.Response(status=400)
        if file_id not in self.files:
            return web.Response(status=404)
        return web.Response(body=self.files[file_id], content_type="application/octet-stream")

    async def upload(self, request):
        if not self._authorised(request):
            return web.Response(status=401)
        file_id = _file_id(request.match_info["id"])
        if file_id is None:
            return web.Response(status=400)
        self.files[file_id] = await request.read()
        return web.Response()

    async def upload_new(self, request):
        if not self._authorised(request):
            return web.Response(status=401)
        file_id = str(uuid.uuid4())
        self.files[file_id] = await request.read()
        return web.Response(text=file_id)
