"""The control interface through which tests drive the stand-in: JSON over
HTTP under CONTROL_PREFIX. Its own requests are never logged.

    POST /__control/reply     {"path": <route path>, "method": <method name>,
                               ...reply keys (replies.py)}
                              sets the reply of one method; 400 with
                              {"error": text} for an unknown route or method
                              or a reply that does not fit
    GET  /__control/requests  {"requests": [entry, ...]}, oldest first
    POST /__control/reset     drops every reply and the log
    POST /__control/user      registers a user of the login routes (auth.py)
    GET  /__control/auth      the tokens issued and revoked (auth.py)
    POST /__control/file      puts a file of the file server (files.py)
    GET  /__control/file?id=  reads one, 404 when absent
    POST /__control/fault     injects a fault into one method (faults.py)
    POST /__control/person, /__control/certificate, /__control/versions
                              what the platform keeps for persons (pki.py)
"""

import base64
import binascii
import json
import time
import uuid

from aiohttp import web

from . import faults
from .replies import ControlError

CONTROL_PREFIX = "/__control/"


def _refuse(text):
    return web.json_response({"error": text}, status=400)


async def set_reply(request):
    state = request.app["state"]
    try:
        fields = await request.json()
    except (json.JSONDecodeError, UnicodeDecodeError) as e:
        return _refuse(f"not JSON: {e}")
    if not isinstance(fields, dict):
        return _refuse("a JSON object is expected")
    path, method = fields.pop("path", None), fields.pop("method", None)
    route = state.routes.get(path)
    if route is None:
        return _refuse(f"no route {path!r}")
    if not isinstance(method, str):
        return _refuse("method names the method as a string")
    try:
        state.replies[(path, method)] = route.make_reply(method, fields)
    except ControlError as e:
        return _refuse(str(e))
    return web.json_response({})


async def add_user(request):
    try:
        fields = await request.json()
    except (json.JSONDecodeError, UnicodeDecodeError) as e:
        return _refuse(f"not JSON: {e}")
    try:
        request.app["state"].auth.add_user(fields)
    except (ControlError, ValueError) as e:
        return _refuse(str(e))
    return web.json_response({})


async def auth_tokens(request):
    auth = request.app["state"].auth
    return web.json_response({"issued": list(auth.issued), "revoked": list(auth.revoked)})


async def put_file(request):
    try:
        fields = await request.json()
        file_id = str(uuid.UUID(fields["id"]))
        body = base64.b64decode(fields.get("body_base64", ""), validate=True)
    except (json.JSONDecodeError, UnicodeDecodeError, KeyError, TypeError, ValueError, binascii.Error) as e:
        return _refuse(f"a file is {{\"id\": <uuid>, \"body_base64\": ...}}: {e}")
    request.app["state"].files.files[file_id] = body
    return web.json_response({})


async def get_file(request):
    body = request.app["state"].files.files.get(request.query.get("id", ""))
    if body is None:
        return web.json_response({"error": "no such file"}, status=404)
    return web.json_response({"body_base64": base64.b64encode(body).decode("ascii")})


async def requests(request):
    return web.json_response({"requests": list(request.app["state"].log)})


async def reset(request):
    request.app["state"].reset()
    return web.json_response({})


async def _json_object(request):
    try:
        fields = await request.json()
    except (json.JSONDecodeError, UnicodeDecodeError) as e:
        raise ControlError(f"not JSON: {e}") from e
    if not isinstance(fields, dict):
        raise ControlError("a JSON object is expected")
    return fields


async def set_fault(request):
    state = request.app["state"]
    try:
        fields = await _json_object(request)
        path, method = fields.pop("path", None), fields.pop("method", None)
        route = state.routes.get(path)
        if route is None or not hasattr(route, "methods") or method not in route.methods:
            raise ControlError(f"no method {method!r} of a service at {path!r}")
        if fields.get("fault") is None:
            state.faults.pop((path, method), None)
        else:
            state.faults[(path, method)] = faults.parse(fields)
    except ControlError as e:
        return _refuse(str(e))
    return web.json_response({})


def _pki_setter(name):
    async def handler(request):
        try:
            getattr(request.app["state"].pki, name)(await _json_object(request))
        except ControlError as e:
            return _refuse(str(e))
        return web.json_response({})
    return handler


async def set_down(request):
    """{"seconds": n}: every platform route resets its connections for n
    seconds from now (0 brings the platform back at once)."""
    try:
        fields = await _json_object(request)
        seconds = fields.get("seconds")
        if set(fields) != {"seconds"} or not isinstance(seconds, (int, float)) or isinstance(seconds, bool) \
                or not 0 <= seconds <= 3600:
            raise ControlError("down takes {\"seconds\": 0 to 3600}")
    except ControlError as e:
        return _refuse(str(e))
    request.app["state"].down_until = time.monotonic() + seconds if seconds else 0.0
    if seconds and request.app["state"].push is not None:
        await request.app["state"].push.close_all()
    return web.json_response({})


def add_to(router):
    router.add_post(CONTROL_PREFIX + "down", set_down)
    router.add_post(CONTROL_PREFIX + "fault", set_fault)
    router.add_post(CONTROL_PREFIX + "person", _pki_setter("set_person"))
    router.add_post(CONTROL_PREFIX + "certificate", _pki_setter("set_certificate"))
    router.add_post(CONTROL_PREFIX + "versions", _pki_setter("set_versions"))
    router.add_post(CONTROL_PREFIX + "reply", set_reply)
    router.add_get(CONTROL_PREFIX + "requests", requests)
    router.add_post(CONTROL_PREFIX + "reset", reset)
    router.add_post(CONTROL_PREFIX + "user", add_user)
    router.add_get(CONTROL_PREFIX + "auth", auth_tokens)
    router.add_post(CONTROL_PREFIX + "file", put_file)
    router.add_get(CONTROL_PREFIX + "file", get_file)
