"""Faults that a test injects into one method of a service, ahead of any
reply or built-in answer, through the control interface:

    POST /__control/fault  {"path": <service path>, "method": <name>,
                            "fault": "delay" | "malformed" | "unknown_category" | "reset",
                            "delay_ms": 3000,          (delay: then answers as usual)
                            "category": "service.x",   (unknown_category; a name
                                                        the core does not know by default)
                            "times": 1,                (how many calls; every call when absent)
                            "every": 3}                (only every third call from now on is
                                                        faulted, the others pass; times then
                                                        counts the faulted ones)
    POST /__control/fault  {"path": ..., "method": ..., "fault": null}   drops it

"malformed" answers 200 with a body that is no protobuf message;
"unknown_category" 500 with an error triple of a category the client does
not know; "reset" drops the connection with a TCP reset before any answer.
"""

import asyncio
import socket
import struct
from dataclasses import dataclass

from aiohttp import web

from .replies import MAX_DELAY_MS, ControlError

KINDS = ("delay", "malformed", "unknown_category", "reset")
KEYS = {"fault", "delay_ms", "category", "times", "every"}
# A field of number 0 cannot be in any message: every parser refuses it.
MALFORMED_BODY = b"\x00\x00\xff\xff\xff\xff"


class ConnectionReset(Exception):
    """Raised after the connection has been reset; nothing more is sent."""


@dataclass
class Fault:
    kind: str
    delay_seconds: float = 0.0
    category: str = "service.unknown"
    times: int = -1  # -1: every call
    every: int = 1  # the n-th, 2n-th, ... call is faulted
    calls: int = 0  # calls seen since the fault was set


def parse(fields):
    if set(fields) - KEYS:
        raise ControlError(f"a fault has the keys {sorted(KEYS)}")
    kind = fields.get("fault")
    if kind not in KINDS:
        raise ControlError(f"fault is one of {', '.join(KINDS)}, or null to drop it")
    delay = fields.get("delay_ms", 0)
    if not isinstance(delay, int) or isinstance(delay, bool) or not 0 <= delay <= MAX_DELAY_MS:
        raise ControlError(f"delay_ms is a number of milliseconds from 0 to {MAX_DELAY_MS}")
    times = fields.get("times", -1)
    if not isinstance(times, int) or isinstance(times, bool) or (times < 1 and times != -1):
        raise ControlError("times is a positive number")
    category = fields.get("category", "service.unknown")
    if not isinstance(category, str) or not category or any(c in category for c in "\r\n"):
        raise ControlError("category is a name")
    every = fields.get("every", 1)
    if not isinstance(every, int) or isinstance(every, bool) or every < 1:
        raise ControlError("every is a positive number")
    return Fault(kind, delay / 1000.0, category, times, every)


def reset_connection(request):
    transport = request.transport
    if transport is None:
        return
    sock = transport.get_extra_info("socket")
    if sock is not None:
        # Linger 0: close sends RST instead of FIN.
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    transport.abort()


async def apply(faults, key, request):
    """The answer of the fault set for `key`, or None to go on as usual
    (no fault, or a delay that has passed)."""
    fault = faults.get(key)
    if fault is None:
        return None
    fault.calls += 1
    if fault.calls % fault.every:
        return None
    if fault.times > 0:
        fault.times -= 1
        if fault.times == 0:
            del faults[key]
    if fault.kind == "delay":
        await asyncio.sleep(fault.delay_seconds)
        return None
    if fault.kind == "malformed":
        return web.Response(status=200, body=MALFORMED_BODY, content_type="application/octet-stream")
    if fault.kind == "unknown_category":
        return web.Response(status=500, headers={
            "X-ORVO-Error-Code": "1",
            "X-ORVO-Error-Category": fault.category,
            "X-ORVO-Error-Message": "injected failure",
        })
    reset_connection(request)
    raise ConnectionReset()
