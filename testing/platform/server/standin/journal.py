"""The platform's journal: the records that Journal.writeToJournal accepted.

The Journal service is served like every other (rpc.py); this route also
keeps each record the platform accepted (answered 200 without an error
triple), in the order they came, so that tests read what was journalled
rather than the raw requests:

    GET /__control/journal   {"records": [{"severity": "INFO", "category": "CRYPTO",
                              "code": 0, "description": ..., "person_id": ...,
                              "source": ...}, ...]}

Fields a record left out are absent; enumerators are their names.

    POST /__control/journal  {"failing": true}   from now on writeToJournal
                              answers the error triple "service.journal" 3
                              and keeps nothing, until {"failing": false} or
                              a reset
"""

from aiohttp import web

from .control import CONTROL_PREFIX
from .rpc import RpcService

JOURNAL_SERVICE = "nuvex.orvo.service.journal.proto.Journal"


class JournalRoutes(RpcService):
    def __init__(self):
        super().__init__(JOURNAL_SERVICE)
        self.records = []
        self.failing = False

    def reset(self):
        self.records.clear()
        self.failing = False

    def add_to(self, router):
        super().add_to(router)
        router.add_get(CONTROL_PREFIX + "journal", self.read)
        router.add_post(CONTROL_PREFIX + "journal", self.configure)

    async def handle(self, request):
        response = await super().handle(request)
        entry = request["log_entry"]
        if self.failing and entry.get("method") == "writeToJournal" and response.status == 200:
            return web.Response(status=500, headers={
                "X-ORVO-Error-Code": "3",
                "X-ORVO-Error-Category": "service.journal",
                "X-ORVO-Error-Message": "journal unavailable",
            })
        accepted = response.status == 200 and "X-ORVO-Error-Code" not in response.headers
        if accepted and entry.get("method") == "writeToJournal" and "message" in entry:
            self.records.append(dict(entry["message"]))
        return response

    async def read(self, request):
        return web.json_response({"records": self.records})

    async def configure(self, request):
        fields = await request.json()
        if not isinstance(fields, dict) or not isinstance(fields.get("failing"), bool):
            return web.json_response({"error": "expected {\"failing\": true | false}"}, status=400)
        self.failing = fields["failing"]
        return web.json_response({})
