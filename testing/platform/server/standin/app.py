"""The stand-in's route table.

Every route is an object with a `path`, `add_to(router)` that registers its
handlers, and `make_reply(method, fields)` that turns control JSON into the
reply it gives for one method (raising ControlError when it does not fit).
The login and token routes are in auth.py, the file server in files.py,
user management in user_management.py, FIAS in fias.py and the push channel
in push.py; further routes of the platform join the table the same way.
"""

import base64
import time

from aiohttp import web

from . import control, faults
from .auth import AuthRoutes
from .fias import FiasRoutes
from .files import FileRoutes
from .pki import Pki
from .plain_routes import routes as plain_routes
from .push import PushRoutes
from .journal import JOURNAL_SERVICE, JournalRoutes
from .rpc import RpcService, query_value
from .state import State
from .updates import UpdateRoutes
from .user_management import UserManagementRoutes
from .workflows import WorkflowStore

# The platform's services in binary RPC form.
RPC_SERVICES = (
    "nuvex.orvo.service.data.proto.Data",
    "nuvex.orvo.service.workflow.proto.Workflow",
    "nuvex.orvo.service.journal.proto.Journal",
    "nuvex.orvo.service.crypto.proto.Crypto",
    "nuvex.orvo.service.monit.proto.Monit",
)

# Bodies the platform takes in one request, file uploads included.
MAX_BODY = 256 * 1024 * 1024


@web.middleware
async def log_requests(request, handler):
    """Logs every request outside the control interface before routing, so
    that calls to unknown paths show up as well."""
    if request.path.startswith(control.CONTROL_PREFIX):
        return await handler(request)
    body = await request.read()
    entry = {
        "http_method": request.method,
        "path": request.path,
        "query": request.rel_url.raw_query_string,
        "method": query_value(request, "method"),
        "headers": [[name, value] for name, value in request.headers.items()],
        "body_base64": base64.b64encode(body).decode("ascii"),
    }
    request.app["state"].log.append(entry)
    request["log_entry"] = entry
    return await handler(request)


@web.middleware
async def platform_down(request, handler):
    """While the platform is down (POST /__control/down), every connection
    outside the control interface is reset before anything is read."""
    if not request.path.startswith(control.CONTROL_PREFIX) and \
            time.monotonic() < request.app["state"].down_until:
        faults.reset_connection(request)
        return web.Response(status=500)  # never reaches the peer
    return await handler(request)


async def root_page(request):
    """The platform's web server answers its root with its start page; the
    client's connection check asks exactly that."""
    return web.Response(status=200, content_type="text/html",
                        text="<!DOCTYPE html><html><head><title>Orvo</title></head><body></body></html>\n")


def make_app():
    state = State()
    for name in RPC_SERVICES:
        route = JournalRoutes() if name == JOURNAL_SERVICE else RpcService(name)
        state.add_route(route)
        if name == JOURNAL_SERVICE:
            state.journal = route
    state.auth = AuthRoutes()
    state.add_route(state.auth)
    state.files = FileRoutes(state.auth)
    state.add_route(state.files)
    state.pki = Pki(state.auth)
    state.builtins.update(state.pki.builtins())
    state.workflows = WorkflowStore(state.auth)
    state.add_route(state.workflows)
    state.builtins.update(state.workflows.handlers())
    state.updates = UpdateRoutes()
    state.add_route(state.updates)
    state.builtins.update(state.updates.builtins())
    for route in plain_routes():
        state.add_route(route)
    state.add_route(UserManagementRoutes(state.auth, state.pki))
    state.add_route(FiasRoutes())
    state.push = PushRoutes(state.auth)
    state.add_route(state.push)
    app = web.Application(middlewares=[platform_down, log_requests], client_max_size=MAX_BODY)
    app["state"] = state
    app.on_shutdown.append(state.push.close_all)
    for route in state.routes.values():
        route.add_to(app.router)
    app.router.add_get("/", root_page)
    control.add_to(app.router)
    return app
