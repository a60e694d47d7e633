"""The binary RPC form of a platform service.

A call is a POST to "/" followed by the service's full name with every "."
turned into "/", with "?method=" and the method's short name, and the
request message in protobuf's binary form as the body. The answers to
malformed calls are those of the system's own protobuf service handler:
no method 400, a method the service lacks 405, a body that does not parse
as the request type 400, each with an empty body and no error headers.

A method that has no reply set answers from its built-in handler when it
has one (pki.py), else 200 with the empty response message (an empty
body), as a service with nothing to report does. A fault set for the method
(faults.py) comes before either.
"""

import asyncio

from aiohttp import web
from google.protobuf import json_format
from google.protobuf.message import DecodeError

from . import faults, replies, schemas


def service_path(full_name):
    return "/" + full_name.replace(".", "/")


def query_value(request, key):
    """The last value of `key` in the query, as the system's own handler
    reads it; None when absent."""
    values = request.query.getall(key, [])
    return values[-1] if values else None


def message_json(message):
    return json_format.MessageToDict(message, preserving_proto_field_name=True)


# Services whose JSON form ("&format=json") the stand-in serves: those the
# desktop client's screens call directly.
JSON_SERVICES = ("nuvex.orvo.service.monit.proto.Monit", "nuvex.orvo.service.data.proto.Data",
                 "nuvex.orvo.service.crypto.proto.Crypto", "nuvex.orvo.service.workflow.proto.Workflow")


def _answer(message, as_json):
    if as_json:
        return web.Response(status=200, text=json_format.MessageToJson(
            message, preserving_proto_field_name=True, indent=None), content_type="application/json")
    return web.Response(status=200, body=message.SerializeToString(),
                        content_type="application/octet-stream")


class RpcService:
    """One service's route; registered in the app's route table."""

    def __init__(self, full_name):
        descriptor = schemas.find_service(full_name)
        self.full_name = full_name
        self.path = service_path(full_name)
        self.methods = {
            m.name: (schemas.message_class(m.input_type), schemas.message_class(m.output_type))
            for m in descriptor.methods
        }

    def add_to(self, router):
        router.add_post(self.path, self.handle)

    def make_reply(self, method, fields):
        if method not in self.methods:
            raise replies.ControlError(f"{self.full_name} has no method {method!r}")
        return replies.parse(fields, self.methods[method][1])

    async def handle(self, request):
        entry = request["log_entry"]
        method = query_value(request, "method")
        if not method:
            return web.Response(status=400)
        if method not in self.methods:
            return web.Response(status=405)
        as_json = query_value(request, "format") == "json"
        if as_json and self.full_name not in JSON_SERVICES:
            # The JSON form that the client's own screens post to the platform
            # is not served yet; refuse it rather than misread the body.
            return web.Response(status=501, text="the JSON form is not served by the stand-in")
        request_class, response_class = self.methods[method]
        message = request_class()
        entry["message_type"] = request_class.DESCRIPTOR.full_name
        try:
            body = await request.read()
            if as_json:
                json_format.Parse(body.decode("utf-8") if body else "{}", message)
            else:
                message.ParseFromString(body)
        except (DecodeError, json_format.ParseError, UnicodeDecodeError) as e:
            entry["message_error"] = str(e) or "does not parse"
            return web.Response(status=400)
        entry["message"] = message_json(message)

        state = request.app["state"]
        try:
            injected = await faults.apply(state.faults, (self.path, method), request)
        except faults.ConnectionReset:
            return web.Response(status=500)  # never reaches the peer
        if injected is not None:
            return injected
        reply = state.replies.get((self.path, method))
        builtin = state.builtins.get((self.path, method))
        if reply is None and builtin is not None:
            answer = await builtin(request, message, response_class)
            if isinstance(answer, web.StreamResponse):
                return answer
            return _answer(answer, as_json)
        if reply is None:
            return _answer(response_class(), as_json)
        if reply.delay_seconds:
            await asyncio.sleep(reply.delay_seconds)
        return reply.response()
