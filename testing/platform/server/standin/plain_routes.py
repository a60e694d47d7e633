"""The platform's plain JSON routes that workflows reach: the settings
service and the workflow links.

    GET  /nuvex/orvo/service/settings/getServiceSettings
    GET  /nuvex/orvo/service/settings/getPersonProfile
    POST /nuvex/orvo/service/workflow/linkWorkflows

Each answers 200 with an empty body until a test sets its reply, with the
route's folder as path and the last segment as method:

    POST /__control/reply {"path": "/nuvex/orvo/service/settings",
                           "method": "getServiceSettings", "body_text": "{...}"}

Requests are logged like all others (GET /__control/requests), bodies
included.
"""

import asyncio

from aiohttp import web

from . import replies


class PlainRoutes:
    """One folder of plain routes: method name -> HTTP method."""

    def __init__(self, path, methods):
        self.path = path
        self.methods = dict(methods)

    def add_to(self, router):
        for name, http_method in self.methods.items():
            router.add_route(http_method, f"{self.path}/{name}", self._handler(name))

    def make_reply(self, method, fields):
        if method not in self.methods:
            raise replies.ControlError(f"{self.path} has no method {method!r}")
        return replies.parse(fields, None)

    def _handler(self, name):
        async def handle(request):
            await request.read()
            reply = request.app["state"].replies.get((self.path, name))
            if reply is None:
                return web.Response(status=200)
            if reply.delay_seconds:
                await asyncio.sleep(reply.delay_seconds)
            return reply.response()

        return handle


def routes():
    return (
        PlainRoutes("/nuvex/orvo/service/settings",
                    {"getServiceSettings": "GET", "getPersonProfile": "GET"}),
        PlainRoutes("/nuvex/orvo/service/workflow", {"linkWorkflows": "POST"}),
    )
