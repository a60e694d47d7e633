"""The platform's push channel: a WebSocket and two HTTP calls.

    GET  /nuvex/orvo/service/push/ws      the socket; text frames of JSON
    POST /nuvex/orvo/service/push/pushMessage          a message (object)
    POST /nuvex/orvo/service/push/pushMessageToGroups  {"person_group_ids":
                                                        [...], "message": {...}}

On the socket the client sends {"action": ..., "data": {...}}:
"subscribe" with "token", a token of the login routes (auth.py) that is
valid and not revoked, is answered {"event": "subscribed"}; any other token
closes the socket with 1008 (policy violation). "ack" with "message_ids"
(a list of texts) is kept, with the person of the subscription; an "ack"
before a subscription closes with 1008 as well. A frame that is no JSON
object with an "action" closes with 1007 (invalid payload data), a binary
frame with 1003; unknown actions are kept and otherwise ignored. Every text
frame received is kept.

pushMessage sends {"event": "push", "data": message} to every subscribed
socket, pushMessageToGroups to those whose person is in one of the groups;
each needs a valid bearer token (else 401), answers {"sent": n} and 400 for
a body of another shape.

Control (never logged):

    POST /__control/push/send   any JSON: a text sent as it is, anything
                                else as compact JSON, to every open socket;
                                {"sent": n}
    POST /__control/push/drop   closes every socket (1001, going away);
                                {"dropped": n}
    GET  /__control/push        {"open": n, "subscribed": n,
                                 "received": [frame text...],
                                 "acks": [{"person_id", "message_ids"}...]}

A reset and /__control/down drop every socket as well, and so does the
stand-in's stop.
"""

import asyncio
import collections
import json

from aiohttp import WSCloseCode, WSMsgType, web

from .control import CONTROL_PREFIX
from .replies import ControlError

PREFIX = "/nuvex/orvo/service/push"
SOCKET_PATH = PREFIX + "/ws"
# Frames kept for the control read; older ones go first beyond this.
RECEIVED_LIMIT = 10_000


class _Peer:
    def __init__(self, ws):
        self.ws = ws
        self.claims = None  # of the subscription, once subscribed
        self.closing = None  # the task that closes it from the server's side


def _dumps(value):
    return json.dumps(value, ensure_ascii=False, separators=(",", ":"))


class PushRoutes:
    path = PREFIX

    def __init__(self, auth):
        self.auth = auth
        self.peers = set()
        self.received = collections.deque(maxlen=RECEIVED_LIMIT)
        self.acks = []

    def reset(self):
        self.received.clear()
        self.acks.clear()
        self.drop_all()

    def add_to(self, router):
        router.add_get(SOCKET_PATH, self.socket)
        router.add_post(PREFIX + "/pushMessage", self.push_message)
        router.add_post(PREFIX + "/pushMessageToGroups", self.push_to_groups)
        router.add_post(CONTROL_PREFIX + "push/send", self.control_send)
        router.add_post(CONTROL_PREFIX + "push/drop", self.control_drop)
        router.add_get(CONTROL_PREFIX + "push", self.control_read)

    def make_reply(self, method, fields):
        raise ControlError("the push channel answers from its sockets: use /__control/push")

    # The socket ---------------------------------------------------------

    async def socket(self, request):
        # A client answers a close at once; one that does not is cut after 2 s.
        ws = web.WebSocketResponse(max_msg_size=1024 * 1024, timeout=2.0)
        await ws.prepare(request)
        peer = _Peer(ws)
        self.peers.add(peer)
        try:
            async for frame in ws:
                if frame.type != WSMsgType.TEXT:
                    await ws.close(code=WSCloseCode.UNSUPPORTED_DATA)
                    break
                self.received.append(frame.data)
                if not await self._command(peer, frame.data):
                    break
        finally:
            self.peers.discard(peer)
        if peer.closing is not None:
            # Closed from this side: the handler's own close at its end would
            # otherwise go first, with 1000.
            await asyncio.shield(peer.closing)
        return ws

    async def _command(self, peer, text):
        """Carries out one frame; False once the socket is closed."""
        try:
            command = json.loads(text)
        except ValueError:
            command = None
        if not isinstance(command, dict) or not isinstance(command.get("action"), str):
            await peer.ws.close(code=WSCloseCode.INVALID_TEXT, message=b"not a command")
            return False
        data = command.get("data")
        data = data if isinstance(data, dict) else {}
        action = command["action"]
        if action == "subscribe":
            token = data.get("token")
            claims = self.auth.valid_claims(token) if isinstance(token, str) else None
            if claims is None:
                await peer.ws.close(code=WSCloseCode.POLICY_VIOLATION, message=b"not a valid token")
                return False
            peer.claims = claims
            await peer.ws.send_str(_dumps({"event": "subscribed"}))
        elif action == "ack":
            if peer.claims is None:
                await peer.ws.close(code=WSCloseCode.POLICY_VIOLATION, message=b"not subscribed")
                return False
            ids = data.get("message_ids")
            if isinstance(ids, list) and all(isinstance(i, str) for i in ids):
                self.acks.append({"person_id": peer.claims["pid"], "message_ids": ids})
        return True

    async def _send(self, peers, text):
        sent = 0
        for peer in list(peers):
            if peer.ws.closed:
                continue
            try:
                await peer.ws.send_str(text)
                sent += 1
            except ConnectionError:
                pass  # the socket went while sending; its handler drops it
        return sent

    def drop_all(self):
        """Starts closing every open socket; returns the closing tasks."""
        loop = asyncio.get_running_loop()
        tasks = []
        for peer in list(self.peers):
            if not peer.ws.closed and peer.closing is None:
                peer.closing = loop.create_task(peer.ws.close(code=WSCloseCode.GOING_AWAY))
                tasks.append(peer.closing)
        return tasks

    async def close_all(self, app=None):
        """Closes every open socket; returns how many were open."""
        tasks = self.drop_all()
        await asyncio.gather(*tasks, return_exceptions=True)
        return len(tasks)

    # HTTP calls ---------------------------------------------------------

    async def _json_body(self, request):
        if self.auth.bearer_claims(request) is None:
            raise web.HTTPUnauthorized()
        try:
            return json.loads(await request.read())
        except (ValueError, UnicodeDecodeError):
            raise web.HTTPBadRequest(text="the body is JSON") from None

    async def push_message(self, request):
        message = await self._json_body(request)
        if not isinstance(message, dict):
            raise web.HTTPBadRequest(text="a message is a JSON object")
        text = _dumps({"event": "push", "data": message})
        return web.json_response({"sent": await self._send([p for p in self.peers if p.claims], text)})

    async def push_to_groups(self, request):
        fields = await self._json_body(request)
        groups = fields.get("person_group_ids") if isinstance(fields, dict) else None
        message = fields.get("message") if isinstance(fields, dict) else None
        if not isinstance(groups, list) or not all(isinstance(g, str) for g in groups) \
                or not isinstance(message, dict):
            raise web.HTTPBadRequest(text='expected {"person_group_ids": [...], "message": {...}}')
        text = _dumps({"event": "push", "data": message})
        chosen = [p for p in self.peers if p.claims and p.claims["gid"] in groups]
        return web.json_response({"sent": await self._send(chosen, text)})

    # Control ------------------------------------------------------------

    async def control_send(self, request):
        try:
            frame = json.loads(await request.read())
        except (ValueError, UnicodeDecodeError) as e:
            return web.json_response({"error": f"not JSON: {e}"}, status=400)
        text = frame if isinstance(frame, str) else _dumps(frame)
        return web.json_response({"sent": await self._send(self.peers, text)})

    async def control_drop(self, request):
        await request.read()
        return web.json_response({"dropped": await self.close_all()})

    async def control_read(self, request):
        return web.json_response({
            "open": sum(1 for p in self.peers if not p.ws.closed),
            "subscribed": sum(1 for p in self.peers if p.claims and not p.ws.closed),
            "received": list(self.received),
            "acks": list(self.acks),
        })
