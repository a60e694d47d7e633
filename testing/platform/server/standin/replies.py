"""Replies that a test sets through the control interface.

A reply is what the stand-in answers on one route and method until the test
sets another or resets the stand-in. The control JSON names exactly one
body form, or none for an empty body:

    "message":      the reply message as JSON of the method's response type
    "body_base64":  raw bytes
    "body_text":    text sent as UTF-8 (an HTML page of a proxy, say)

and may add:

    "status":       HTTP status, 200 by default, 500 when "error" is given
    "error":        {"code": 11, "category": "pbconvert", "message": "..."}
                    sent as the headers "X-ORVO-Error-Code",
                    "X-ORVO-Error-Category" and "X-ORVO-Error-Message";
                    "message" is optional, and "code" may be a string so
                    that tests can send a code that is not a number
    "headers":      {"X-Uri": "..."}: further reply headers
    "content_type": overrides the Content-Type of the body
    "delay_ms":     wait this long before answering
"""

import base64
import binascii
from dataclasses import dataclass, field

from aiohttp import web
from google.protobuf import json_format

KEYS = {"status", "message", "body_base64", "body_text", "error", "headers", "content_type", "delay_ms"}
BODY_KEYS = ("message", "body_base64", "body_text")
# An upper bound, so that a typo cannot hang a test run.
MAX_DELAY_MS = 600_000


class ControlError(Exception):
    """A control request that cannot be carried out; answered with 400."""


@dataclass
class Reply:
    status: int = 200
    body: bytes = b""
    headers: list = field(default_factory=list)
    delay_seconds: float = 0.0

    def response(self):
        return web.Response(status=self.status, body=self.body, headers=self.headers)


def error_triple(category, code, message):
    """A remote error as the platform answers it: status 500 with the three
    error headers."""
    return web.Response(status=500, headers={
        "X-ORVO-Error-Code": str(code),
        "X-ORVO-Error-Category": category,
        "X-ORVO-Error-Message": message,
    })


def _check_header(name, value):
    if not isinstance(name, str) or not isinstance(value, str):
        raise ControlError(f"header {name!r}: name and value must be strings")
    if not name or any(c in name for c in ":\r\n ") or "\r" in value or "\n" in value:
        raise ControlError(f"header {name!r}: not a valid header line")
    return name, value


def parse(fields, response_class):
    """Builds a Reply from control JSON; `response_class` is the message
    class that "message" must convert to, or None where a route has none."""
    if not isinstance(fields, dict):
        raise ControlError("a reply is a JSON object")
    unknown = set(fields) - KEYS
    if unknown:
        raise ControlError(f"unknown reply keys: {', '.join(sorted(unknown))}")
    bodies = [k for k in BODY_KEYS if k in fields]
    if len(bodies) > 1:
        raise ControlError(f"give one of {', '.join(BODY_KEYS)}, not {' and '.join(bodies)}")

    reply = Reply()
    content_type = None
    if "message" in fields:
        if response_class is None:
            raise ControlError("this route has no message type")
        try:
            message = json_format.ParseDict(fields["message"], response_class())
        except json_format.ParseError as e:
            raise ControlError(f"message is not a {response_class.DESCRIPTOR.full_name}: {e}") from e
        reply.body = message.SerializeToString()
        content_type = "application/octet-stream"
    elif "body_base64" in fields:
        try:
            reply.body = base64.b64decode(fields["body_base64"], validate=True)
        except (binascii.Error, TypeError) as e:
            raise ControlError(f"body_base64: {e}") from e
        content_type = "application/octet-stream"
    elif "body_text" in fields:
        if not isinstance(fields["body_text"], str):
            raise ControlError("body_text must be a string")
        reply.body = fields["body_text"].encode("utf-8")
        content_type = "text/html; charset=utf-8"

    error = fields.get("error")
    if error is not None:
        if not isinstance(error, dict) or "code" not in error or "category" not in error:
            raise ControlError('error is {"code": ..., "category": ..., "message": ...}')
        if set(error) - {"code", "category", "message"}:
            raise ControlError("error has keys code, category and message only")
        reply.headers.append(_check_header("X-ORVO-Error-Code", str(error["code"])))
        reply.headers.append(_check_header("X-ORVO-Error-Category", error["category"]))
        if "message" in error:
            reply.headers.append(_check_header("X-ORVO-Error-Message", error["message"]))
        reply.status = 500

    headers = fields.get("headers", {})
    if not isinstance(headers, dict):
        raise ControlError("headers is a JSON object of names and values")
    reply.headers.extend(_check_header(n, v) for n, v in headers.items())

    if "content_type" in fields:
        content_type = fields["content_type"]
    if content_type is not None:
        reply.headers.append(_check_header("Content-Type", content_type))

    if "status" in fields:
        status = fields["status"]
        if not isinstance(status, int) or isinstance(status, bool) or not 200 <= status <= 599:
            raise ControlError("status is a number from 200 to 599")
        reply.status = status

    delay = fields.get("delay_ms", 0)
    if not isinstance(delay, int) or isinstance(delay, bool) or not 0 <= delay <= MAX_DELAY_MS:
        raise ControlError(f"delay_ms is a number of milliseconds from 0 to {MAX_DELAY_MS}")
    reply.delay_seconds = delay / 1000.0
    return reply
