"""What the stand-in remembers between requests: the replies that tests set
and the log of the requests it received. Everything runs on the one event
loop, so nothing here needs a lock."""

import collections

# Oldest entries go first beyond this, so a long-running stand-in stays small.
LOG_LIMIT = 10_000


class State:
    def __init__(self):
        self.routes = {}  # path -> route object
        self.replies = {}  # (path, method) -> Reply
        self.log = collections.deque(maxlen=LOG_LIMIT)
        self.auth = None  # the login and token routes (auth.py)
        self.files = None  # the file server (files.py)
        self.faults = {}  # (path, method) -> Fault (faults.py)
        self.builtins = {}  # (path, method) -> handler of a method's own answer
        self.pki = None  # certificates, keys and versions (pki.py)
        self.workflows = None  # the workflow store (workflows.py)
        self.journal = None  # the journal's records (journal.py)
        self.down_until = 0.0  # monotonic time until which the platform is down
        self.updates = None  # the product update (updates.py)
        self.push = None  # the push channel's sockets (push.py)

    def add_route(self, route):
        if route.path in self.routes:
            raise ValueError(f"two routes for {route.path}")
        self.routes[route.path] = route

    def reset(self):
        self.replies.clear()
        self.log.clear()
        if self.auth is not None:
            self.auth.reset()
        if self.files is not None:
            self.files.reset()
        self.faults.clear()
        self.down_until = 0.0
        if self.pki is not None:
            self.pki.reset()
        if self.workflows is not None:
            self.workflows.reset()
        if self.journal is not None:
            self.journal.reset()
        if self.updates is not None:
            self.updates.reset()
        if self.push is not None:
            self.push.reset()
