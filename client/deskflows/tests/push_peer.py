#!/usr/bin/python3
"""The platform's push socket on loopback, for the push channel's tests.

Prints its port on the first line of stdout and serves until stdin closes.
  /nuvex/orvo/service/push/ws   "subscribe" with the token TOKEN gets
                                "subscribed", any other token close 1008;
                                every frame received is recorded
  POST /control/send            sends the request body as a frame to every socket
  POST /control/drop            closes every socket
  GET  /control/received        the frames received, as a JSON list
"""
import asyncio
import json
import sys

from aiohttp import WSCloseCode, web

TOKEN = "server-token-1"
sockets = set()
received = []


async def push_socket(request):
    ws = web.WebSocketResponse()
    await ws.prepare(request)
    sockets.add(ws)
    try:
        async for frame in ws:
            received.append(frame.data)
            command = json.loads(frame.data)
            if command.get("action") == "subscribe":
                if command.get("data", {}).get("token") == TOKEN:
                    await ws.send_str(json.dumps({"event": "subscribed"}))
                else:
                    await ws.close(code=WSCloseCode.POLICY_VIOLATION)
    finally:
        sockets.discard(ws)
    return ws


async def send(request):
    text = await request.text()
    for ws in list(sockets):
        await ws.send_str(text)
    return web.Response(text=str(len(sockets)))


async def drop(request):
    for ws in list(sockets):
        await ws.close()
    return web.Response(text="dropped")


async def get_received(request):
    return web.json_response(received)


async def main():
    app = web.Application()
    app.router.add_get("/nuvex/orvo/service/push/ws", push_socket)
    app.router.add_post("/control/send", send)
    app.router.add_post("/control/drop", drop)
    app.router.add_get("/control/received", get_received)
    runner = web.AppRunner(app)
    await runner.setup()
    site = web.TCPSite(runner, "127.0.0.1", 0)
    await site.start()
    print(site._server.sockets[0].getsockname()[1], flush=True)
    loop = asyncio.get_running_loop()
    await loop.run_in_executor(None, sys.stdin.read)
    await runner.cleanup()


asyncio.run(main())
