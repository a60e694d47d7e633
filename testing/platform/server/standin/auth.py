"""The platform's login and token routes.

    POST /auth/new      Basic credentials of a user that a test (or
                        run.sh) registered; 200 with the person's token as
                        the body. A wrong name or password answers 401, a
                        blocked user 403 and a user without access 403, each
                        with the error headers of the "service.auth_jwt"
                        category (20, 19, 21) and the reason as text.
    POST /auth/expand   the bearer token, still valid and not revoked: 200
                        with a new token of the same claims and a fresh
                        lifetime; else 401.
    POST /auth/revoke   the bearer token (expired or not): put on the
                        revocation list, 200 with an empty body; a token the
                        stand-in did not sign answers 401.

Tokens are HS256 JSON Web Tokens signed with a key made at random at
start-up. Their claims follow the platform's payload rule: "iss" "CA",
"pid" and "gid" (UUID texts), "rol", "iat", "exp" (seconds since 1970) and
"acc", and a "sid" of its own for each token. Users are registered through the control interface:

    POST /__control/user  {"name": "ivanov", "password": "secret",
                           "role": "USER", "lifetime_s": 3600,
                           "person_id": <uuid>, "group_id": <uuid>,
                           "access": true, "state": "ok" | "blocked" | "denied",
                           "delay_ms": 0, "rights": [...], "group_name": ...}
                          ("delay_ms": "/auth/new" answers that much later;
                          "rights" and "group_name" are what user
                          management tells of the person, user_management.py)
    GET  /__control/auth  {"issued": [token, ...], "revoked": [token, ...]}
"""

import asyncio
import base64
import binascii
import secrets
import time
import uuid

import jwt
from aiohttp import web

from .replies import ControlError

AUTH_CATEGORY = "service.auth_jwt"
# The platform's codes of its login failures.
CODE_BLOCKED = 19
CODE_INVALID_PASSWORD = 20
CODE_ACCESS_DENIED = 21

USER_KEYS = {"name", "password", "role", "lifetime_s", "person_id", "group_id", "access", "state", "delay_ms",
             "rights", "group_name"}


def _error(status, code, text):
    return web.Response(status=status, text=text, headers={
        "X-ORVO-Error-Category": AUTH_CATEGORY,
        "X-ORVO-Error-Code": str(code),
        "X-ORVO-Error-Message": text,
    })


def _basic_credentials(request):
    value = request.headers.get("Authorization", "")
    if not value.startswith("Basic "):
        return None
    try:
        name, sep, password = base64.b64decode(value[6:], validate=True).decode("utf-8").partition(":")
    except (binascii.Error, UnicodeDecodeError):
        return None
    return (name, password) if sep else None


def _bearer(request):
    value = request.headers.get("Authorization", "")
    return value[7:] if value.startswith("Bearer ") else None


class AuthRoutes:
    path = "/auth"

    def __init__(self):
        self.key = secrets.token_bytes(32)
        self.users = {}
        self.issued = []
        self.revoked = []

    def reset(self):
        """Drops the users and the token lists; the signing key stays."""
        self.users.clear()
        self.issued.clear()
        self.revoked.clear()

    def add_to(self, router):
        router.add_post("/auth/new", self.new_token)
        router.add_post("/auth/expand", self.expand)
        router.add_post("/auth/revoke", self.revoke)

    def make_reply(self, method, fields):
        raise ControlError("the auth routes answer from their users: register one with /__control/user")

    def add_user(self, fields):
        if not isinstance(fields, dict):
            raise ControlError("a user is a JSON object")
        unknown = set(fields) - USER_KEYS
        if unknown:
            raise ControlError(f"unknown user keys {sorted(unknown)}")
        name, password = fields.get("name"), fields.get("password")
        if not isinstance(name, str) or not name or ":" in name or not isinstance(password, str):
            raise ControlError("a user needs a name without ':' and a password")
        lifetime = fields.get("lifetime_s", 3600)
        if not isinstance(lifetime, int) or lifetime <= 0:
            raise ControlError("lifetime_s is a positive number of seconds")
        delay_ms = fields.get("delay_ms", 0)
        if not isinstance(delay_ms, int) or delay_ms < 0:
            raise ControlError("delay_ms is a number of milliseconds, 0 or more")
        state = fields.get("state", "ok")
        if state not in ("ok", "blocked", "denied"):
            raise ControlError("state is one of ok, blocked, denied")
        rights = fields.get("rights", [])
        if not isinstance(rights, list) or not all(isinstance(r, str) for r in rights):
            raise ControlError("rights is a list of texts")
        group_name = fields.get("group_name")
        if group_name is not None and not isinstance(group_name, str):
            raise ControlError("group_name is a text")
        self.users[name] = {
            "password": password,
            "rights": rights,
            "group_name": group_name,
            "role": str(fields.get("role", "USER")),
            "lifetime": lifetime,
            "pid": str(uuid.UUID(fields.get("person_id") or str(uuid.uuid4()))),
            "gid": str(uuid.UUID(fields.get("group_id") or str(uuid.uuid4()))),
            "acc": bool(fields.get("access", True)),
            "state": state,
            "delay_ms": delay_ms,
        }

    def _issue(self, claims, lifetime):
        now = int(time.time())
        payload = {"iss": "CA", "pid": claims["pid"], "gid": claims["gid"], "rol": claims["rol"],
                   "iat": now, "exp": now + lifetime, "acc": claims["acc"],
                   # Tells apart the tokens issued within one second, so that
                   # revoking one leaves the other valid.
                   "sid": str(uuid.uuid4())}
        token = jwt.encode(payload, self.key, algorithm="HS256", headers={"typ": "JWT"})
        self.issued.append(token)
        return token

    def valid_claims(self, token):
        """The claims of a token that the stand-in issued, still valid and not
        revoked; None for any other."""
        if not token or token in self.revoked:
            return None
        return self._decode(token, True)

    def bearer_claims(self, request):
        """The claims of the request's bearer token, when valid_claims takes it."""
        return self.valid_claims(_bearer(request))

    def _decode(self, token, verify_exp):
        try:
            return jwt.decode(token, self.key, algorithms=["HS256"], options={"verify_exp": verify_exp,
                                                                               "verify_iat": False})
        except jwt.PyJWTError:
            return None

    async def new_token(self, request):
        credentials = _basic_credentials(request)
        user = self.users.get(credentials[0]) if credentials else None
        if user is not None and user["delay_ms"]:
            await asyncio.sleep(user["delay_ms"] / 1000)
        if user is None or not secrets.compare_digest(user["password"], credentials[1]):
            return _error(401, CODE_INVALID_PASSWORD, "invalid user name or password")
        if user["state"] == "blocked":
            return _error(403, CODE_BLOCKED, "user is blocked")
        if user["state"] == "denied":
            return _error(403, CODE_ACCESS_DENIED, "access denied")
        token = self._issue({"pid": user["pid"], "gid": user["gid"], "rol": user["role"], "acc": user["acc"]},
                            user["lifetime"])
        return web.Response(text=token)

    async def expand(self, request):
        token = _bearer(request)
        claims = self._decode(token, True) if token else None
        if claims is None or token in self.revoked:
            return web.Response(status=401)
        return web.Response(text=self._issue(claims, claims["exp"] - claims["iat"]))

    async def revoke(self, request):
        token = _bearer(request)
        if not token or self._decode(token, False) is None:
            return web.Response(status=401)
        if token not in self.revoked:
            self.revoked.append(token)
        return web.Response()
