"""The platform's store of workflows.

One store serves Data.getWorkflowViews (by `workflows_id`; unknown ids give
no view) and Workflow.persistWorkflowData (it creates or updates the view
of the workflow's id: type, state, parent, document data and external id;
creator and owner are the person of the bearer token on first save; the
history messages are kept per workflow), so that a saved workflow comes back
as its view. POST /nuvex/orvo/service/workflow/saveEpguStatusHistory takes
the JSON of an EPGU status entry (`order_id` as a string, as protobuf's JSON
writes 64-bit numbers) and keeps it. The monitoring service reads the same
store: Monit.getWorkflows lists the views (filtered by person, types, state
and id, newest first unless asked otherwise; times in UTC seconds) and
Monit.getWorkflowHistory answers a workflow's history messages with their
times and the person who saved them.

A reply set for one of these methods through /__control/reply wins over the
store (errors, delays, statuses, empty views). The store itself is driven by

    POST /__control/workflows  {"views": [WorkflowView JSON, ...],  put as given
                                "delay_ms": n,        store answers that late
                                "view_delay_ms": {id: n},  a view of this id
                                                      comes that much later
                                "view_errors": {id: {"code": c, "category": k}},
                                                      a call asking for this id
                                                      fails with that error
                                "epgu_fail_nth": n,   the n-th EPGU POST from now
                                                      answers 500 (0: none)
                                "epgu_reset_nth": n,  that one and every later
                                                      one lose their connection
                                                      unanswered (a client may
                                                      retry a reused one once)
                                "epgu_delay_ms": n,   every EPGU POST answers
                                                      that late
                                "require_token": true} the two store methods
                                                      answer 401 to a bearer token
                                                      that is missing, expired or
                                                      revoked, as the platform does
    GET  /__control/workflows  {"views": {id: view}, "history": {id: [text]},
                                "epgu": [entry], "epgu_posts": n}
"""

import asyncio
import json
import time

from aiohttp import web
from google.protobuf import json_format

from . import schemas
from .replies import ControlError

EPGU_PATH = "/nuvex/orvo/service/workflow/saveEpguStatusHistory"
DATA_PATH = "/nuvex/orvo/service/data/proto/Data"
WORKFLOW_PATH = "/nuvex/orvo/service/workflow/proto/Workflow"
MONIT_PATH = "/nuvex/orvo/service/monit/proto/Monit"
CONTROL_PATH = "/__control/workflows"


def _message(full_name):
    return schemas.message_class(schemas.find_message(full_name))


class WorkflowStore:
    path = EPGU_PATH

    def __init__(self, auth):
        self.auth = auth
        self.view_class = _message("nuvex.orvo.service.data.proto.WorkflowView")
        self.views_response = _message("nuvex.orvo.service.data.proto.GetWorkflowViewsResponse")
        self.epgu_class = _message("nuvex.orvo.client.core.proto.SaveEpguStatusHistoryRequest")
        self.reset()

    def reset(self):
        self.views = {}  # id -> WorkflowView
        self.history = {}  # id -> [text]
        self.history_items = {}  # id -> [(UTC seconds, person id, text)]
        self.epgu = []
        self.epgu_posts = 0
        self.epgu_fail_nth = 0
        self.epgu_reset_nth = 0
        self.delay_seconds = 0.0
        self.epgu_delay_seconds = 0.0
        self.require_token = False
        self.view_delays = {}  # id -> seconds
        self.view_errors = {}  # id -> (code, category)

    def add_to(self, router):
        router.add_post(EPGU_PATH, self.save_epgu)
        router.add_post(CONTROL_PATH, self.control_put)
        router.add_get(CONTROL_PATH, self.control_get)

    def make_reply(self, method, fields):
        raise ControlError("the EPGU route answers from the store: drive it with " + CONTROL_PATH)

    def handlers(self):
        """(service path, method) -> coroutine(request, message) giving the reply message."""
        return {(DATA_PATH, "getWorkflowViews"): self.get_views,
                (WORKFLOW_PATH, "persistWorkflowData"): self.persist,
                (MONIT_PATH, "getWorkflows"): self.list_workflows,
                (MONIT_PATH, "getWorkflowHistory"): self.workflow_history}

    def _person(self, request):
        value = request.headers.get("Authorization", "")
        claims = self.auth._decode(value[7:], True) if value.startswith("Bearer ") else None
        return claims.get("pid") if claims else None

    def _refused(self, request):
        if not self.require_token:
            return False
        value = request.headers.get("Authorization", "")
        token = value[7:] if value.startswith("Bearer ") else None
        return token is None or token in self.auth.revoked or self.auth._decode(token, True) is None

    async def get_views(self, request, message, response_class):
        if self.delay_seconds:
            await asyncio.sleep(self.delay_seconds)
        if self._refused(request):
            return web.Response(status=401)
        response = response_class()
        for workflow_id in message.filter.workflows_id:
            if workflow_id in self.view_errors:
                code, category = self.view_errors[workflow_id]
                return web.Response(status=500, headers={"X-ORVO-Error-Code": str(code),
                                                         "X-ORVO-Error-Category": category})
            if workflow_id in self.view_delays:
                await asyncio.sleep(self.view_delays[workflow_id])
            if workflow_id in self.views:
                response.views.add().CopyFrom(self.views[workflow_id])
        return response

    async def persist(self, request, message, response_class):
        if self.delay_seconds:
            await asyncio.sleep(self.delay_seconds)
        if self._refused(request):
            return web.Response(status=401)
        view = self.views.get(message.id)
        now = int(time.time() * 1000)
        if view is None:
            view = self.view_class()
            view.workflow.id = message.id
            view.document.created_at = now
            person = self._person(request)
            if person:
                view.document.creator_id = person
                view.document.owner_id = person
        view.workflow.type = message.type
        view.workflow.state = message.state
        if message.HasField("parent_workflow_id"):
            view.workflow.parent_id = message.parent_workflow_id
        else:
            view.workflow.ClearField("parent_id")
        view.document.data.CopyFrom(message.document_data)
        if message.HasField("external_id"):
            view.document.external_id = message.external_id
        view.document.last_edited_at = now
        self.views[message.id] = view
        self.history.setdefault(message.id, []).extend(message.history_messages)
        person = self._person(request)
        self.history_items.setdefault(message.id, []).extend(
            (now // 1000, person, text) for text in message.history_messages)
        return response_class()

    async def list_workflows(self, request, message, response_class):
        if self.auth.bearer_claims(request) is None:
            return web.Response(status=401)
        filters = message.filters
        chosen = []
        for view in self.views.values():
            document, workflow = view.document, view.workflow
            if filters.HasField("person_id") and filters.person_id not in (document.creator_id, document.owner_id):
                continue
            if filters.workflow_types and workflow.type not in filters.workflow_types:
                continue
            if filters.HasField("state") and workflow.state != filters.state:
                continue
            if filters.HasField("id") and workflow.id != filters.id:
                continue
            chosen.append(view)
        edited = message.order_field == message.LAST_EDITED_AT
        chosen.sort(key=lambda v: (v.document.last_edited_at if edited else v.document.created_at, v.workflow.id),
                    reverse=message.order != message.ASC)
        offset = message.page.offset if message.HasField("page") else 0
        limit = message.page.limit if message.HasField("page") and message.page.limit else len(chosen)
        response = response_class()
        for view in chosen[offset:offset + limit]:
            info = response.workflow_info.add()
            info.workflow_id = view.workflow.id
            info.type = view.workflow.type
            info.state = view.workflow.state
            info.created_at = view.document.created_at // 1000
            info.last_edited_at = view.document.last_edited_at // 1000
            info.creator_id = view.document.creator_id
            info.owner_id = view.document.owner_id
            if view.document.external_id:
                info.external_id = view.document.external_id
        return response

    def _actor(self, person_id):
        for name, user in self.auth.users.items():
            if user["pid"] == person_id:
                return {"id": person_id, "login": name}
        return {"id": person_id}

    async def workflow_history(self, request, message, response_class):
        if self.auth.bearer_claims(request) is None:
            return web.Response(status=401)
        response = response_class()
        for seconds, person, text in self.history_items.get(message.workflow_id, []):
            item = response.history.add()
            item.time = seconds
            item.message = text
            if person:
                for key, value in self._actor(person).items():
                    setattr(item.actor, key, value)
        return response

    async def save_epgu(self, request):
        self.epgu_posts += 1
        if self.epgu_delay_seconds:
            await asyncio.sleep(self.epgu_delay_seconds)
        if self.epgu_reset_nth and self.epgu_posts >= self.epgu_reset_nth:
            request.transport.close()
            raise ConnectionResetError("reset by the stand-in")
        if self.epgu_fail_nth and self.epgu_posts == self.epgu_fail_nth:
            return web.Response(status=500)
        try:
            entry = json_format.Parse(await request.text(), self.epgu_class())
        except (json_format.ParseError, UnicodeDecodeError) as e:
            return web.Response(status=400, text=str(e))
        self.epgu.append(json_format.MessageToDict(entry, preserving_proto_field_name=True))
        return web.json_response({})

    async def control_put(self, request):
        try:
            fields = await request.json()
            if not isinstance(fields, dict) or set(fields) - {"views", "delay_ms", "epgu_fail_nth",
                                                              "epgu_reset_nth", "epgu_delay_ms",
                                                              "view_delay_ms", "view_errors",
                                                              "require_token"}:
                raise ValueError("keys are views, delay_ms, epgu_fail_nth, epgu_reset_nth, epgu_delay_ms,"
                                 " view_delay_ms, view_errors and require_token")
            epgu_delay = fields.get("epgu_delay_ms", 0)
            if not isinstance(epgu_delay, (int, float)) or isinstance(epgu_delay, bool) or epgu_delay < 0:
                raise ValueError("epgu_delay_ms is a number of milliseconds, 0 or more")
            views = [json_format.ParseDict(v, self.view_class()) for v in fields.get("views", [])]
            delays = fields.get("view_delay_ms", {})
            errors = fields.get("view_errors", {})
            if not isinstance(delays, dict) or not all(
                    isinstance(v, (int, float)) and not isinstance(v, bool) and v >= 0 for v in delays.values()):
                raise ValueError("view_delay_ms maps ids to milliseconds")
            if not isinstance(errors, dict) or not all(
                    isinstance(e, dict) and set(e) == {"code", "category"} and isinstance(e["category"], str)
                    for e in errors.values()):
                raise ValueError('view_errors maps ids to {"code": ..., "category": ...}')
        except (json.JSONDecodeError, UnicodeDecodeError, ValueError, json_format.ParseError) as e:
            return web.json_response({"error": str(e)}, status=400)
        for view in views:
            self.views[view.workflow.id] = view
        for workflow_id, ms in delays.items():
            self.view_delays[workflow_id] = ms / 1000.0
        for workflow_id, error in errors.items():
            self.view_errors[workflow_id] = (error["code"], error["category"])
        if "delay_ms" in fields:
            self.delay_seconds = fields["delay_ms"] / 1000.0
        if "epgu_delay_ms" in fields:
            self.epgu_delay_seconds = epgu_delay / 1000.0
        if "require_token" in fields:
            self.require_token = fields["require_token"] is True
        if "epgu_fail_nth" in fields:
            self.epgu_fail_nth = self.epgu_posts + fields["epgu_fail_nth"] if fields["epgu_fail_nth"] else 0
        if "epgu_reset_nth" in fields:
            self.epgu_reset_nth = self.epgu_posts + fields["epgu_reset_nth"] if fields["epgu_reset_nth"] else 0
        return web.json_response({})

    async def control_get(self, request):
        return web.json_response({
            "views": {k: json_format.MessageToDict(v, preserving_proto_field_name=True)
                      for k, v in self.views.items()},
            "history": self.history,
            "epgu": self.epgu,
            "epgu_posts": self.epgu_posts,
        })
