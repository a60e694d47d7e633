"""The platform's methods that answer from what it keeps for each person:
the certificate (Data.getCertificate), the verification of certificates
(Crypto.verifyCertificate), signing with a key of the platform's PKI
(Crypto.signCms) and the workflow versions in force
(Monit.getAllWorkflowVersions).

The caller is the person named by the bearer token of the login routes
(auth.py). Without a valid, unrevoked token the caller is nobody: it gets
no certificate and signs nothing (401); verifications and versions answer
anyone. Tests and
run.sh fill the records through the control interface:

    POST /__control/person    {"person_id": <uuid>, "certificate_base64": ...,
                               "pki_certificate_id": 7,
                               "key_pem": ..., "cert_pem": ...}
                              (every key but person_id optional; key_pem and
                              cert_pem, a GOST key and its certificate in PEM,
                              let Crypto.signCms sign for the person)
    POST /__control/certificate {"certificate_base64": ..., "valid": false}
                              (Crypto.verifyCertificate answers valid for every
                              certificate but those marked so)
    POST /__control/versions  {"workflow_versions": [{"workflow_type": ...,
                               "workflow_version": ..., "workflow_version_id": ...}]}

Signing runs `openssl cms -sign` with the GOST engine on the person's key;
a person without one gets the error triple "service.crypto" 1.
"""

import asyncio
import base64
import binascii
import os
import tempfile
import uuid

from aiohttp import web

from .replies import ControlError, error_triple

CRYPTO_CATEGORY = "service.crypto"
PERSON_KEYS = {"person_id", "certificate_base64", "pki_certificate_id", "key_pem", "cert_pem"}
# Enough for a signature of a large file on a slow machine.
SIGN_TIMEOUT_S = 60


def _error(code, message):
    return error_triple(CRYPTO_CATEGORY, code, message)


class Pki:
    def __init__(self, auth):
        self.auth = auth
        self.reset()

    def reset(self):
        self.persons = {}  # person id -> record
        self.invalid = set()  # DER of certificates the platform calls invalid
        self.versions = []  # WorkflowVersion as JSON dicts

    # Control ------------------------------------------------------------

    def set_person(self, fields):
        if not isinstance(fields, dict) or set(fields) - PERSON_KEYS:
            raise ControlError(f"a person has the keys {sorted(PERSON_KEYS)}")
        try:
            person_id = str(uuid.UUID(fields["person_id"]))
            record = {}
            if "certificate_base64" in fields:
                record["certificate"] = base64.b64decode(fields["certificate_base64"], validate=True)
        except (KeyError, TypeError, ValueError, binascii.Error) as e:
            raise ControlError(f"person: {e}") from e
        if "pki_certificate_id" in fields:
            if not isinstance(fields["pki_certificate_id"], int) or fields["pki_certificate_id"] < 0:
                raise ControlError("pki_certificate_id is a number")
            record["pki_certificate_id"] = fields["pki_certificate_id"]
        for key in ("key_pem", "cert_pem"):
            if key in fields:
                if not isinstance(fields[key], str):
                    raise ControlError(f"{key} is PEM text")
                record[key] = fields[key]
        self.persons[person_id] = record

    def set_certificate(self, fields):
        try:
            der = base64.b64decode(fields["certificate_base64"], validate=True)
        except (KeyError, TypeError, binascii.Error) as e:
            raise ControlError(f"certificate: {e}") from e
        if fields.get("valid", True):
            self.invalid.discard(der)
        else:
            self.invalid.add(der)

    def set_versions(self, fields):
        versions = fields.get("workflow_versions") if isinstance(fields, dict) else None
        if not isinstance(versions, list) or not all(isinstance(v, dict) for v in versions):
            raise ControlError('versions are {"workflow_versions": [{...}, ...]}')
        self.versions = versions

    # Methods ------------------------------------------------------------

    def _caller(self, request):
        value = request.headers.get("Authorization", "")
        token = value[7:] if value.startswith("Bearer ") else None
        if token is None or token in self.auth.revoked:
            return None
        claims = self.auth._decode(token, True)
        return claims["pid"] if claims else None

    def builtins(self):
        """(service path, method) -> handler(request, message, response_class)."""
        return {
            ("/nuvex/orvo/service/data/proto/Data", "getCertificate"): self.get_certificate,
            ("/nuvex/orvo/service/crypto/proto/Crypto", "verifyCertificate"): self.verify_certificate,
            ("/nuvex/orvo/service/crypto/proto/Crypto", "signCms"): self.sign_cms,
            ("/nuvex/orvo/service/monit/proto/Monit", "getAllWorkflowVersions"): self.all_versions,
        }

    async def get_certificate(self, request, message, response_class):
        record = self.persons.get(self._caller(request), {})
        response = response_class()
        if "certificate" in record:
            response.certificate_base64 = base64.b64encode(record["certificate"]).decode("ascii")
        if "pki_certificate_id" in record:
            response.pki_certificate_id = record["pki_certificate_id"]
        return response

    async def verify_certificate(self, request, message, response_class):
        try:
            der = base64.b64decode(message.cert_base64, validate=True)
        except binascii.Error:
            der = None
        response = response_class()
        response.valid = bool(der) and der not in self.invalid
        return response

    async def all_versions(self, request, message, response_class):
        response = response_class()
        for entry in self.versions:
            item = response.workflow_versions.add()
            for key in ("workflow_type", "workflow_version", "workflow_version_id"):
                if key in entry:
                    setattr(item, key, str(entry[key]))
        return response

    async def sign_cms(self, request, message, response_class):
        pid = self._caller(request)
        if pid is None:
            return web.Response(status=401)
        record = self.persons.get(pid, {})
        if "key_pem" not in record or "cert_pem" not in record:
            return _error(1, "no key of the PKI for this person")
        with tempfile.TemporaryDirectory(prefix="orvo-standin-sign-") as folder:
            paths = {}
            for name in ("key_pem", "cert_pem"):
                paths[name] = os.path.join(folder, name)
                with open(paths[name], "w", opener=lambda p, f: os.open(p, f, 0o600)) as out:
                    out.write(record[name])
            command = ["openssl", "cms", "-sign", "-engine", "gost", "-binary", "-outform", "DER",
                       "-signer", paths["cert_pem"], "-inkey", paths["key_pem"]]
            if message.HasField("detached") and not message.detached:
                command.append("-nodetach")
            if message.HasField("include_certificate") and not message.include_certificate:
                command.append("-nocerts")
            if message.cms_format == 0:  # CADES_BES
                command.append("-cades")
            process = await asyncio.create_subprocess_exec(
                *command, stdin=asyncio.subprocess.PIPE, stdout=asyncio.subprocess.PIPE,
                stderr=asyncio.subprocess.PIPE)
            try:
                signature, errors = await asyncio.wait_for(process.communicate(message.data), SIGN_TIMEOUT_S)
            except asyncio.TimeoutError:
                process.kill()
                return _error(2, "signing timed out")
        if process.returncode != 0:
            return _error(2, "signing failed: " + errors.decode("utf-8", "replace").strip()[:500])
        response = response_class()
        response.signature = signature
        return response
