"""The address register FIAS in its JSON form, as the client calls it: a
POST to "/orvo/fias" with "?method=<name>&format=json" and a JSON body.

    getVersion   {} -> {"version": VERSION}

The searches by level (getRegions to getRooms) answer what a test sets with
/__control/reply (path "/orvo/fias"), else 501: the stand-in keeps no
address register. No method answers 400, a method FIAS lacks 405 and a body
that is no JSON object 400, as the platform's own handler does.
"""

import asyncio
import json

from aiohttp import web

from . import replies
from .rpc import query_value

PATH = "/orvo/fias"
# The register's version the stand-in reports.
VERSION = "20261201"
SEARCHES = ("getRegions", "getCities", "getDistricts", "getSettlements", "getStreets", "getHouses", "getRooms")


class FiasRoutes:
    path = PATH

    def __init__(self):
        self.methods = ("getVersion",) + SEARCHES

    def add_to(self, router):
        router.add_post(self.path, self.handle)

    def make_reply(self, method, fields):
        if method not in self.methods:
            raise replies.ControlError(f"FIAS has no method {method!r}")
        return replies.parse(fields, None)

    async def handle(self, request):
        method = query_value(request, "method")
        if not method:
            return web.Response(status=400)
        if method not in self.methods:
            return web.Response(status=405)
        try:
            body = await request.read()
            if not isinstance(json.loads(body) if body else {}, dict):
                raise ValueError("not an object")
        except (ValueError, UnicodeDecodeError):
            return web.Response(status=400)
        reply = request.app["state"].replies.get((self.path, method))
        if reply is not None:
            if reply.delay_seconds:
                await asyncio.sleep(reply.delay_seconds)
            return reply.response()
        if method == "getVersion":
            return web.json_response({"version": VERSION})
        return web.Response(status=501, text="the stand-in keeps no address register")
