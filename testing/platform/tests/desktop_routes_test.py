"""The stand-in's routes that the desktop client reaches directly: user
management, FIAS, certificates, signature checks and the workflow list and
history in JSON form and the push socket, driven with urllib and the
websockets library as the client (openssl with the GOST engine makes the
certificates and signatures).

    desktop_routes_test.py <run.py> [stand-in arguments...]
"""

import asyncio
import base64
import json
import os
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.error
import urllib.request
import uuid

import websockets

RUN_PY = None
STANDIN_ARGS = []

UM = "/nuvex/orvo/service/user_management/"
PUSH = "/nuvex/orvo/service/push/"
CERT_INFO = "/nuvex/orvo/service/sign/proto/Sign/certInfo"
CRYPTO = "/nuvex/orvo/service/crypto/proto/Crypto?format=json&method="
MONIT = "/nuvex/orvo/service/monit/proto/Monit?format=json&method="
WORKFLOW = "/nuvex/orvo/service/workflow/proto/Workflow?format=json&method="

EXTENSIONS = """[signer]
basicConstraints = CA:FALSE
keyUsage = critical, digitalSignature, nonRepudiation
extendedKeyUsage = clientAuth
subjectKeyIdentifier = hash
1.2.643.100.111 = ASN1:UTF8String:Signing tool 2.0
1.2.643.100.114 = ASN1:INTEGER:0
"""


def gost_signer(folder):
    """A self-signed GOST 2012 certificate (PEM, DER) with its key in folder."""
    key, pem, der = (os.path.join(folder, n) for n in ("signer.key", "signer.pem", "signer.cer"))
    with open(os.path.join(folder, "ext.cnf"), "w") as out:
        out.write(EXTENSIONS)
    subprocess.run(["openssl", "req", "-engine", "gost", "-x509", "-newkey", "gost2012_256", "-pkeyopt",
                    "paramset:A", "-nodes", "-keyout", key, "-out", pem, "-days", "30", "-md_gost12_256",
                    "-set_serial", "0x1A2B", "-utf8", "-subj", "/C=RU/O=ООО Ромашка/CN=Иванов Иван Иванович",
                    "-extensions", "signer", "-config", os.path.join(folder, "ext.cnf")],
                   check=True, capture_output=True)
    subprocess.run(["openssl", "x509", "-in", pem, "-outform", "DER", "-out", der], check=True,
                   capture_output=True)
    return key, pem, der


def cms_sign(key, pem, content):
    return subprocess.run(["openssl", "cms", "-sign", "-engine", "gost", "-binary", "-outform", "DER",
                           "-signer", pem, "-inkey", key], input=content, check=True,
                          capture_output=True).stdout


class Standin:
    def __init__(self):
        self.process = subprocess.Popen([sys.executable, RUN_PY, "--watch-stdin", *STANDIN_ARGS],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        line = self.process.stdout.readline()
        if not line.startswith("port="):
            raise RuntimeError(f"the stand-in did not start: {line!r}")
        self.base = f"http://127.0.0.1:{int(line[5:])}"
        self.ws_url = self.base.replace("http://", "ws://") + PUSH + "ws"

    def stop(self):
        self.process.stdin.close()
        self.process.wait(timeout=20)
        self.process.stdout.close()

    def call(self, method, path, body=None, token=None, basic=None):
        """(status, parsed JSON or text) of one request."""
        data = None if body is None else (body if isinstance(body, bytes) else json.dumps(body).encode())
        request = urllib.request.Request(self.base + path, data=data, method=method)
        request.add_header("Content-Type", "application/json")
        if token:
            request.add_header("Authorization", "Bearer " + token)
        if basic:
            request.add_header("Authorization", "Basic " + base64.b64encode(basic.encode()).decode())
        try:
            with urllib.request.urlopen(request, timeout=10) as reply:
                status, text = reply.status, reply.read().decode()
        except urllib.error.HTTPError as e:
            status, text = e.code, e.read().decode()
        try:
            return status, json.loads(text)
        except ValueError:
            return status, text

    async def acall(self, *args, **kwargs):
        """call() off the event loop, so that the client's sockets go on
        answering (a close handshake, say) while it waits."""
        return await asyncio.to_thread(self.call, *args, **kwargs)

    def user(self, name, **fields):
        fields.setdefault("password", "pw-" + name)
        status, _ = self.call("POST", "/__control/user", {"name": name, **fields})
        assert status == 200
        status, token = self.call("POST", "/auth/new", b"", basic=f"{name}:pw-{name}")
        assert status == 200, token
        return token


def run(coroutine):
    return asyncio.run(asyncio.wait_for(coroutine, 20))


async def subscribed(standin, token):
    ws = await websockets.connect(standin.ws_url)
    await ws.send(json.dumps({"action": "subscribe", "data": {"token": token}}))
    assert json.loads(await ws.recv()) == {"event": "subscribed"}
    return ws


class DesktopRoutesTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.standin = Standin()

    @classmethod
    def tearDownClass(cls):
        cls.standin.stop()

    def setUp(self):
        self.assertEqual(self.standin.call("POST", "/__control/reset", {})[0], 200)
        self.group = str(uuid.uuid4())
        self.ivanov_id = str(uuid.uuid4())
        self.ivanov = self.standin.user("ivanov", person_id=self.ivanov_id, group_id=self.group,
                                        group_name="Отдел", rights=["WORKFLOW_TRANSFER"])
        petrov = {"name": "petrov", "password": "pw-petrov", "person_id": str(uuid.uuid4()), "group_id": self.group}
        self.petrov = self.standin.user(**petrov)
        # Blocked since the token was issued.
        self.assertEqual(self.standin.call("POST", "/__control/user", {**petrov, "state": "blocked"})[0], 200)
        self.admin = self.standin.user("admin", role="ADMIN")

    # User management ----------------------------------------------------

    def test_who_am_i_groups_and_persons(self):
        status, me = self.standin.call("GET", UM + "whoAmI", token=self.ivanov)
        self.assertEqual(status, 200)
        self.assertEqual(me, {"person_id": self.ivanov_id, "person_group_id": self.group, "login": "ivanov",
                              "role": "USER", "rights": ["WORKFLOW_TRANSFER"], "has_certificate": False})
        status, reply = self.standin.call("POST", UM + "getPersonGroups", {"ids": []}, token=self.ivanov)
        self.assertEqual(status, 200)
        groups = {g["person_group_id"]: g for g in reply["person_groups"]}
        self.assertEqual(len(groups), 2)
        self.assertEqual(groups[self.group]["name"], "Отдел")
        self.assertEqual(len(groups[self.group]["persons"]), 2)
        status, reply = self.standin.call("POST", UM + "getPersonGroups", {"ids": [self.group]}, token=self.ivanov)
        self.assertEqual([g["person_group_id"] for g in reply["person_groups"]], [self.group])
        status, reply = self.standin.call("POST", UM + "getPersons", {"ids": []}, token=self.admin)
        self.assertEqual(sorted(p["login"] for p in reply["persons"]), ["admin", "ivanov", "petrov"])
        self.assertTrue(next(p for p in reply["persons"] if p["login"] == "petrov")["blocked"])
        status, reply = self.standin.call("POST", UM + "getPersons", {"ids": [self.ivanov_id, "unknown"]},
                                          token=self.admin)
        self.assertEqual([p["login"] for p in reply["persons"]], ["ivanov"])

    def test_user_management_refusals(self):
        self.standin.call("POST", "/auth/revoke", b"", token=self.petrov)
        cases = [
            ("no token", "GET", "whoAmI", None, None, 401),
            ("foreign token", "GET", "whoAmI", None, self.ivanov[:-2] + "xx", 401),
            ("revoked token", "GET", "whoAmI", None, self.petrov, 401),
            ("ids not a list", "POST", "getPersons", {"ids": "p"}, self.ivanov, 400),
            ("not an object", "POST", "getPersonGroups", [1], self.ivanov, 400),
            ("not JSON", "POST", "getPersons", b"{", self.ivanov, 400),
        ]
        for name, verb, method, body, token, status in cases:
            with self.subTest(name):
                self.assertEqual(self.standin.call(verb, UM + method, body, token=token)[0], status)

    def test_a_reply_set_wins(self):
        status, _ = self.standin.call("POST", "/__control/reply", {
            "path": UM.rstrip("/"), "method": "whoAmI", "status": 503, "body_text": "busy"})
        self.assertEqual(status, 200)
        self.assertEqual(self.standin.call("GET", UM + "whoAmI", token=self.ivanov), (503, "busy"))

    # FIAS ---------------------------------------------------------------

    def test_fias(self):
        cases = [
            ("version", "?method=getVersion&format=json", {}, 200),
            ("empty body", "?method=getVersion&format=json", b"", 200),
            ("no method", "?format=json", {}, 400),
            ("unknown method", "?method=getPlanets&format=json", {}, 405),
            ("not an object", "?method=getVersion&format=json", b"[]", 400),
            ("search without a reply", "?method=getRegions&format=json", {"name": "Моск"}, 501),
        ]
        for name, query, body, status in cases:
            with self.subTest(name):
                got, reply = self.standin.call("POST", "/orvo/fias" + query, body)
                self.assertEqual(got, status)
                if status == 200:
                    self.assertRegex(reply["version"], r"^\d{8}$")

    # Certificates and signatures ----------------------------------------

    def test_cert_info_decodes_the_certificate(self):
        with tempfile.TemporaryDirectory() as folder:
            _, _, der = gost_signer(folder)
            cert = base64.b64encode(open(der, "rb").read()).decode()
        status, reply = self.standin.call("POST", CERT_INFO, {"cert": cert}, token=self.ivanov)
        self.assertEqual(status, 200, reply)
        info = reply["cert_info"]
        self.assertEqual(info["subject"], {"country_name": "RU", "organization_name": "ООО Ромашка",
                                           "common_name": "Иванов Иван Иванович"})
        self.assertEqual(info["issuer"], info["subject"])
        self.assertEqual((info["version"], info["serial_number"]), (3, "1A2B"))
        self.assertEqual(info["signature"]["sign_alg_description"], "ГОСТ Р 34.10-2012 256 бит")
        self.assertEqual(info["subject_public_key_info"]["algorithm"]["paramset"]["paramset_str"],
                         "id-GostR3410-2001-CryptoPro-A-ParamSet")
        self.assertEqual(len(info["subject_public_key_info"]["public_key"].split()), 64)
        validity = info["validity"]
        self.assertEqual(validity["not_after"]["utc_seconds"] - validity["not_before"]["utc_seconds"], 30 * 86400)
        self.assertEqual(info["key_usage"]["str"], "Цифровая подпись, Неотрекаемость")
        self.assertEqual(info["ext_key_usage"]["key_purpose"],
                         [{"oid": "1.3.6.1.5.5.7.3.2", "description": "Проверка подлинности клиента"}])
        self.assertEqual(info["subject_sign_tool"], "Signing tool 2.0")
        self.assertEqual(info["identification_kind"], 0)
        self.assertRegex(info["subject_key_identifier"], r"^([0-9A-F]{2} ){19}[0-9A-F]{2}$")
        self.assertRegex(info["fingerprint"], r"^[0-9A-F]{40}$")

    def test_cert_info_refusals(self):
        cases = [
            ("no token", {"cert": "QUJD"}, None, 401, None),
            ("not Base64", {"cert": "%%"}, self.ivanov, 500, "1"),
            ("no certificate member", {}, self.ivanov, 500, "1"),
            ("not a certificate", {"cert": base64.b64encode(b"0\x03\x02\x01\x00").decode()}, self.ivanov, 500, "1"),
        ]
        for name, body, token, status, code in cases:
            with self.subTest(name):
                request = urllib.request.Request(self.standin.base + CERT_INFO, data=json.dumps(body).encode(),
                                                 method="POST")
                if token:
                    request.add_header("Authorization", "Bearer " + token)
                try:
                    with urllib.request.urlopen(request, timeout=10) as reply:
                        got, headers = reply.status, reply.headers
                except urllib.error.HTTPError as e:
                    got, headers = e.code, e.headers
                self.assertEqual(got, status)
                if code:
                    self.assertEqual((headers["X-ORVO-Error-Code"], headers["X-ORVO-Error-Category"]),
                                     (code, "service.sign"))

    def test_detached_signatures_are_checked(self):
        content = "Договор поставки № 17".encode()
        with tempfile.TemporaryDirectory() as folder:
            key, pem, der = gost_signer(folder)
            signature = cms_sign(key, pem, content)
            der = open(der, "rb").read()
        cert = base64.b64encode(der).decode()

        def protocol(file_content):
            status, reply = self.standin.call("POST", CRYPTO + "verifyDetachedSignatures", {"files": [{
                "id": "f-1", "name": "document.txt", "content": base64.b64encode(file_content).decode(),
                "signatures": [base64.b64encode(signature).decode()]}]}, token=self.ivanov)
            self.assertEqual(status, 200, reply)
            return reply["protocol"][0]

        checked = protocol(content)
        self.assertEqual((checked["file_id"], checked["file_name"], checked["file_size"]),
                         ("f-1", "document.txt", str(len(content))))
        self.assertEqual(checked["signatures"], [{"valid": True, "certs": [{"cert_base64": cert, "valid": True}]}])
        # JSON leaves out what is false.
        self.assertNotIn("valid", protocol(content + b".")["signatures"][0])
        self.standin.call("POST", "/__control/certificate", {"certificate_base64": cert, "valid": False})
        self.assertEqual(protocol(content)["signatures"][0]["certs"], [{"cert_base64": cert}])
        self.assertEqual(self.standin.call("POST", CRYPTO + "verifyDetachedSignatures", {"files": []})[0], 401)

    # The workflow list and history --------------------------------------

    def test_saved_workflows_are_listed_with_their_history(self):
        ids = [str(uuid.uuid4()) for _ in range(3)]
        saves = [(ids[0], "signing", "filled", ["Создан"], self.ivanov),
                 (ids[1], "approval", "draft", [], self.ivanov),
                 (ids[2], "signing", "filled", [], self.admin),
                 (ids[0], "signing", "signed", ["Документ подписан"], self.ivanov)]
        for workflow_id, kind, state, history, token in saves:
            status, reply = self.standin.call("POST", WORKFLOW + "persistWorkflowData", {
                "id": workflow_id, "type": kind, "state": state, "document_data": {"title": "Т"},
                "history_messages": history}, token=token)
            self.assertEqual(status, 200, reply)
        cases = [
            ("the person's own", {"filters": {"person_id": self.ivanov_id}}, {ids[0], ids[1]}),
            ("of a type", {"filters": {"workflow_types": ["signing"]}}, {ids[0], ids[2]}),
            ("in a state", {"filters": {"state": "signed"}}, {ids[0]}),
            ("all", {}, set(ids)),
        ]
        for name, request, expected in cases:
            with self.subTest(name):
                status, reply = self.standin.call("POST", MONIT + "getWorkflows", request, token=self.ivanov)
                self.assertEqual(status, 200, reply)
                got = [w["workflow_id"] for w in reply.get("workflow_info", [])]
                self.assertEqual((len(got), set(got)), (len(expected), expected))
        page = self.standin.call("POST", MONIT + "getWorkflows", {"page": {"limit": 2, "offset": 2}},
                                 token=self.ivanov)[1]["workflow_info"]
        self.assertEqual(len(page), 1)
        info = self.standin.call("POST", MONIT + "getWorkflows", {"filters": {"id": ids[0]}},
                                 token=self.ivanov)[1]["workflow_info"][0]
        self.assertEqual((info["type"], info["state"], info["creator_id"]), ("signing", "signed", self.ivanov_id))
        self.assertLess(abs(int(info["created_at"]) - time.time()), 600)
        status, reply = self.standin.call("POST", MONIT + "getWorkflowHistory", {"workflow_id": ids[0]},
                                          token=self.ivanov)
        self.assertEqual(status, 200)
        self.assertEqual([(h["message"], h["actor"]) for h in reply["history"]],
                         [("Создан", {"id": self.ivanov_id, "login": "ivanov"}),
                          ("Документ подписан", {"id": self.ivanov_id, "login": "ivanov"})])
        self.assertEqual(self.standin.call("POST", MONIT + "getWorkflows", {})[0], 401)
        self.assertEqual(self.standin.call("POST", MONIT + "getWorkflowHistory", {"workflow_id": ids[0]})[0], 401)

    # Push ---------------------------------------------------------------

    def test_subscribe_push_and_ack(self):
        async def walk():
            ws = await subscribed(self.standin, self.ivanov)
            other = await subscribed(self.standin, self.admin)
            status, reply = await self.standin.acall("POST", PUSH + "pushMessage", {"id": "m-1", "text": "Привет"},
                                              token=self.admin)
            self.assertEqual((status, reply), (200, {"sent": 2}))
            frame = json.loads(await ws.recv())
            self.assertEqual(frame, {"event": "push", "data": {"id": "m-1", "text": "Привет"}})
            await other.recv()
            # To groups: only the subscription of the group's person.
            status, reply = await self.standin.acall("POST", PUSH + "pushMessageToGroups",
                                              {"person_group_ids": [self.group], "message": {"id": "m-2"}},
                                              token=self.admin)
            self.assertEqual(reply, {"sent": 1})
            self.assertEqual(json.loads(await ws.recv())["data"], {"id": "m-2"})
            await ws.send(json.dumps({"action": "ack", "data": {"message_ids": ["m-1", "m-2"]}}))
            await ws.send(json.dumps({"action": "later", "data": {}}))
            # Frames are handled in order: once the control frame is back the ack is kept.
            await self.standin.acall("POST", "/__control/push/send", {"event": "notification", "messages": []})
            self.assertEqual(json.loads(await ws.recv()), {"event": "notification", "messages": []})
            state = (await self.standin.acall("GET", "/__control/push"))[1]
            self.assertEqual(state["acks"], [{"person_id": self.ivanov_id, "message_ids": ["m-1", "m-2"]}])
            self.assertEqual((state["open"], state["subscribed"]), (2, 2))
            self.assertIn(json.dumps({"action": "later", "data": {}}), state["received"])
            await ws.close()
            await other.close()

        run(walk())

    def test_refused_subscriptions_close_1008(self):
        tokens = {"foreign": "x.y.z", "revoked": self.petrov, "missing": None}
        self.standin.call("POST", "/auth/revoke", b"", token=self.petrov)

        async def refused(command):
            async with websockets.connect(self.standin.ws_url) as ws:
                await ws.send(command)
                with self.assertRaises(websockets.ConnectionClosed) as closed:
                    await ws.recv()
                return closed.exception.rcvd.code

        for name, token in tokens.items():
            with self.subTest(name):
                data = {"token": token} if token else {}
                self.assertEqual(run(refused(json.dumps({"action": "subscribe", "data": data}))), 1008)
        with self.subTest("ack before subscribe"):
            self.assertEqual(run(refused(json.dumps({"action": "ack", "data": {"message_ids": ["m"]}}))), 1008)
        with self.subTest("not JSON"):
            self.assertEqual(run(refused("subscribe")), 1007)
        with self.subTest("binary"):
            self.assertEqual(run(refused(b"{}")), 1003)

    def test_http_calls_need_a_token_and_a_shape(self):
        cases = [
            ("no token", "pushMessage", {"id": "m"}, None, 401),
            ("message not an object", "pushMessage", ["m"], self.admin, 400),
            ("groups not a list", "pushMessageToGroups", {"person_group_ids": "g", "message": {}}, self.admin, 400),
            ("no message", "pushMessageToGroups", {"person_group_ids": []}, self.admin, 400),
        ]
        for name, method, body, token, status in cases:
            with self.subTest(name):
                self.assertEqual(self.standin.call("POST", PUSH + method, body, token=token)[0], status)

    def test_drop_and_down_close_every_socket(self):
        async def walk():
            ws = await subscribed(self.standin, self.ivanov)
            self.assertEqual((await self.standin.acall("POST", "/__control/push/send", "raw text"))[1], {"sent": 1})
            self.assertEqual(await ws.recv(), "raw text")
            self.assertEqual((await self.standin.acall("POST", "/__control/push/drop", {}))[1], {"dropped": 1})
            with self.assertRaises(websockets.ConnectionClosed) as closed:
                await ws.recv()
            self.assertEqual(closed.exception.rcvd.code, 1001)
            # Back at once: a new subscription works.
            ws = await subscribed(self.standin, self.ivanov)
            self.assertEqual((await self.standin.acall("POST", "/__control/down", {"seconds": 30}))[0], 200)
            with self.assertRaises(websockets.ConnectionClosed):
                await ws.recv()
            with self.assertRaises((OSError, websockets.InvalidHandshake, EOFError)):
                await websockets.connect(self.standin.ws_url, open_timeout=5)
            await self.standin.acall("POST", "/__control/down", {"seconds": 0})
            ws = await subscribed(self.standin, self.ivanov)
            await ws.close()

        run(walk())


if __name__ == "__main__":
    RUN_PY = sys.argv[1]
    STANDIN_ARGS = sys.argv[2:]
    unittest.main(argv=[sys.argv[0], "-v"])
