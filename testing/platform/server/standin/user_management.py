"""The platform's user management in its JSON form, as far as the client's
start needs it: who the caller is, the person groups and the persons.

    GET  /nuvex/orvo/service/user_management/whoAmI
         {"person_id", "person_group_id", "login", "role", "rights",
          "has_certificate"} of the bearer token's person
    POST /nuvex/orvo/service/user_management/getPersonGroups  {"ids": [...]}
         {"person_groups": [{"person_group_id", "name", "persons": [id...]}]}
    POST /nuvex/orvo/service/user_management/getPersons       {"ids": [...]}
         {"persons": [{"person_id", "person_group_id", "login", "role",
                       "blocked"}]}

Persons and groups are the users registered with /__control/user (auth.py):
a user's "group_id" is its group, named by the first "group_name" given for
it. An empty or missing "ids" means all; unknown identifiers are left out.
Every call needs a valid, unrevoked bearer token of the login routes, else
401; a body that is not such an object answers 400. A reply set for a method
(/__control/reply with the folder as path) wins over these answers.
"""

import asyncio
import json

from aiohttp import web

from . import replies

PREFIX = "/nuvex/orvo/service/user_management"


def _person(name, user):
    return {"person_id": user["pid"], "person_group_id": user["gid"], "login": name, "role": user["role"],
            "blocked": user["state"] == "blocked"}


class UserManagementRoutes:
    path = PREFIX

    def __init__(self, auth, pki):
        self.auth = auth
        self.pki = pki
        self.methods = {"whoAmI": ("GET", self.who_am_i), "getPersonGroups": ("POST", self.person_groups),
                        "getPersons": ("POST", self.persons)}

    def add_to(self, router):
        for name, (http_method, answer) in self.methods.items():
            router.add_route(http_method, f"{self.path}/{name}", self._handler(name, answer))

    def make_reply(self, method, fields):
        if method not in self.methods:
            raise replies.ControlError(f"{self.path} has no method {method!r}")
        return replies.parse(fields, None)

    def _handler(self, name, answer):
        async def handle(request):
            body = await request.read()
            reply = request.app["state"].replies.get((self.path, name))
            if reply is not None:
                if reply.delay_seconds:
                    await asyncio.sleep(reply.delay_seconds)
                return reply.response()
            claims = self.auth.bearer_claims(request)
            if claims is None:
                return web.Response(status=401)
            try:
                fields = json.loads(body) if body else {}
                if not isinstance(fields, dict):
                    raise ValueError("the body is a JSON object")
                ids = fields.get("ids") or []
                if not isinstance(ids, list) or not all(isinstance(i, str) for i in ids):
                    raise ValueError("ids is a list of identifiers")
            except (ValueError, UnicodeDecodeError) as e:
                return web.json_response({"description": f"not a request of {name}: {e}"}, status=400)
            return web.json_response(answer(claims, set(ids)))

        return handle

    def who_am_i(self, claims, ids):
        for name, user in self.auth.users.items():
            if user["pid"] == claims["pid"]:
                me = _person(name, user)
                del me["blocked"]
                me["rights"] = list(user["rights"])
                me["has_certificate"] = "certificate" in self.pki.persons.get(user["pid"], {})
                return me
        # A token of a user registered again since: what the token says.
        return {"person_id": claims["pid"], "person_group_id": claims["gid"], "role": claims["rol"],
                "rights": [], "has_certificate": False}

    def person_groups(self, claims, ids):
        groups = {}
        for user in self.auth.users.values():
            group = groups.setdefault(user["gid"], {"person_group_id": user["gid"], "name": None, "persons": []})
            if group["name"] is None and user["group_name"]:
                group["name"] = user["group_name"]
            group["persons"].append(user["pid"])
        chosen = [g for gid, g in groups.items() if not ids or gid in ids]
        for g in chosen:
            if g["name"] is None:
                g["name"] = g["person_group_id"]
        return {"person_groups": chosen}

    def persons(self, claims, ids):
        return {"persons": [_person(name, user) for name, user in self.auth.users.items()
                            if not ids or user["pid"] in ids]}
