"""Command line of the stand-in.

It compiles the project's schemas, listens on loopback addresses (port 0:
one the system picks) and prints one line "port=<number>" to standard output
once it accepts connections; nothing else goes to standard output. It runs
until SIGTERM or SIGINT, or, with --watch-stdin, until its standard input
closes, so that it never outlives a test process that dies.
"""

import argparse
import asyncio
import ipaddress
import logging
import os
import signal
import sys

from aiohttp import web

from . import schemas
from .app import make_app

DEFAULT_SOURCE_ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", "..", ".."))


def parse_args(argv):
    p = argparse.ArgumentParser(prog="standin", description="Local stand-in of the remote platform.")
    p.add_argument("--source-root", default=DEFAULT_SOURCE_ROOT, help="the repository with the schemas")
    p.add_argument("--protoc", default="protoc")
    p.add_argument("--proto-include", action="append", default=[],
                   help="folder with google/protobuf/*.proto (repeatable)")
    p.add_argument("--host", action="append", default=[],
                   help="a loopback address (repeatable: the same port on each; 127.0.0.1 by default)")
    p.add_argument("--port", type=int, default=0)
    p.add_argument("--port-file", help="also write the port number into this file")
    p.add_argument("--watch-stdin", action="store_true", help="stop when standard input closes")
    args = p.parse_args(argv)
    args.host = args.host or ["127.0.0.1"]
    for host in args.host:
        try:
            loopback = ipaddress.ip_address(host).is_loopback
        except ValueError:
            loopback = False
        if not loopback:
            p.error(f"--host must be a loopback address, not {host}")
    return args


def write_port_file(path, port):
    # Written aside and renamed, so a reader never sees half a number.
    partial = path + ".partial"
    with open(partial, "w", encoding="ascii") as f:
        f.write(f"{port}\n")
    os.replace(partial, path)


async def serve(args):
    runner = web.AppRunner(make_app(), access_log=None, handle_signals=False)
    await runner.setup()
    # Replies still waiting out a delay are dropped at once on stop.
    site = web.TCPSite(runner, args.host[0], args.port, shutdown_timeout=1.0)
    await site.start()
    port = runner.addresses[0][1]
    # Further addresses (127.0.0.2 for the proxy tests) share the port.
    for host in args.host[1:]:
        await web.TCPSite(runner, host, port, shutdown_timeout=1.0).start()

    stop = asyncio.Event()
    loop = asyncio.get_running_loop()
    for sig in (signal.SIGTERM, signal.SIGINT):
        loop.add_signal_handler(sig, stop.set)
    if args.watch_stdin:
        def on_stdin():
            if not os.read(sys.stdin.fileno(), 4096):
                loop.remove_reader(sys.stdin.fileno())
                stop.set()
        loop.add_reader(sys.stdin.fileno(), on_stdin)

    if args.port_file:
        write_port_file(args.port_file, port)
    print(f"port={port}", flush=True)
    try:
        await stop.wait()
    finally:
        await runner.cleanup()


def main(argv=None):
    args = parse_args(sys.argv[1:] if argv is None else argv)
    logging.basicConfig(stream=sys.stderr, level=logging.WARNING, format="standin: %(levelname)s %(message)s")
    try:
        schemas.load(args.source_root, args.protoc, args.proto_include)
    except (RuntimeError, OSError) as e:
        print(f"standin: {e}", file=sys.stderr)
        return 1
    asyncio.run(serve(args))
    return 0
