"""The platform's journal: the records that Journal.writeToJournal accepted.

The Journal service is served like every other (rpc.py); this route also
keeps each record the platform accepted (answered 200 without an error
triple), in the order they came, so that tests read what was journalled
rather than the raw requests:

    GET /__control/journal   {"records": [{"severity": "INFO", "category": "CRYPTO",
                              "code": 0, "description": ..., "person_id": ...,
                              "source": ...}, ...]}

Fields a record left out are absent; enumerators are their names.
"""

from aiohttp import web

from .control import CONTROL_PREFIX
from .rpc import RpcService

JOURNAL_SERVICE = "nuvex.orvo.service.journal.proto.Journal"


class JournalRoutes(RpcService):
    def __init__(self):
        super().__init__(JOURNAL_SERVICE)
        self.records = []

    def reset(self):
        self.records.clear()

    def add_to(self, router):
        super().add_to(router)
        router.add_get(CONTROL_PREFIX + "journal", self.read)

    async def handle(self, request):
        response = await super().handle(request)
        entry = request["log_entry"]
        accepted = response.status == 200 and "X-ORVO-Error-Code" not in response.headers
        if accepted and entry.get("method") == "writeToJournal" and "message" in entry:
            self.records.append(dict(entry["message"]))
        return response

    async def read(self, request):
        return web.json_response({"records": self.records})
