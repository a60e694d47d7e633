"""What the platform tells about certificates and signatures, from the real
bytes the caller sends:

    POST /nuvex/orvo/service/sign/proto/Sign/certInfo  {"cert": <Base64 DER>}
        -> {"cert_info": {...}}: the certificate decoded (version, serial,
           algorithms, issuer and subject name parts, validity, public key
           and its parameter set, the extensions a qualified certificate
           carries, the SHA-1 fingerprint; times in UTC seconds)
    Crypto.verifyDetachedSignatures
        -> one protocol per file: each CMS signature checked against the
           file's content with `openssl cms -verify` (GOST engine), its
           signer's certificate, valid unless /__control/certificate marked
           it otherwise or it is outside its validity period.

Both need a valid, unrevoked bearer token of the login routes (else 401).
A certificate that does not parse gets the error triple "service.sign" 1.
"""

import asyncio
import base64
import binascii
import datetime
import hashlib
import json
import os
import tempfile

from aiohttp import web
from cryptography import x509
from cryptography.hazmat.primitives import serialization
from cryptography.x509.oid import ExtensionOID

from .replies import ControlError, error_triple

CERT_INFO_PATH = "/nuvex/orvo/service/sign/proto/Sign/certInfo"
CRYPTO_PATH = "/nuvex/orvo/service/crypto/proto/Crypto"
SIGN_CATEGORY = "service.sign"
# Enough for a check of a large file on a slow machine.
VERIFY_TIMEOUT_S = 60

# Name parts by OID, under the member names the client shows.
NAME_PARTS = {
    "2.5.4.3": "common_name", "2.5.4.4": "surname", "2.5.4.42": "given_name", "2.5.4.6": "country_name",
    "2.5.4.8": "state_or_province_name", "2.5.4.7": "locality_name", "2.5.4.9": "street_address",
    "2.5.4.10": "organization_name", "2.5.4.11": "organization_unit_name",
    "1.2.840.113549.1.9.1": "email", "2.5.4.12": "title", "1.2.840.113549.1.9.2": "unstructured_name",
    "1.2.643.100.1": "ogrn", "1.2.643.100.3": "snils", "1.2.643.3.131.1.1": "inn",
    "1.2.643.100.4": "innle", "1.2.643.100.5": "ogrnip",
}
SIGNATURE_ALGORITHMS = {
    "1.2.643.7.1.1.3.2": ("ГОСТ Р 34.10-2012 256 бит", "ГОСТ Р 34.11-2012 256 бит"),
    "1.2.643.7.1.1.3.3": ("ГОСТ Р 34.10-2012 512 бит", "ГОСТ Р 34.11-2012 512 бит"),
    "1.2.643.2.2.3": ("ГОСТ Р 34.10-2001", "ГОСТ Р 34.11-94"),
}
PARAMSETS = {
    "1.2.643.2.2.35.1": "id-GostR3410-2001-CryptoPro-A-ParamSet",
    "1.2.643.2.2.35.2": "id-GostR3410-2001-CryptoPro-B-ParamSet",
    "1.2.643.2.2.35.3": "id-GostR3410-2001-CryptoPro-C-ParamSet",
    "1.2.643.2.2.36.0": "id-GostR3410-2001-CryptoPro-XchA-ParamSet",
    "1.2.643.2.2.36.1": "id-GostR3410-2001-CryptoPro-XchB-ParamSet",
    "1.2.643.7.1.2.1.1.1": "id-tc26-gost-3410-2012-256-paramSetA",
    "1.2.643.7.1.2.1.1.2": "id-tc26-gost-3410-2012-256-paramSetB",
    "1.2.643.7.1.2.1.1.3": "id-tc26-gost-3410-2012-256-paramSetC",
    "1.2.643.7.1.2.1.1.4": "id-tc26-gost-3410-2012-256-paramSetD",
    "1.2.643.7.1.2.1.2.1": "id-tc26-gost-3410-12-512-paramSetA",
    "1.2.643.7.1.2.1.2.2": "id-tc26-gost-3410-12-512-paramSetB",
    "1.2.643.7.1.2.1.2.3": "id-tc26-gost-3410-12-512-paramSetC",
}
KEY_USAGES = (
    ("digital_signature", "Цифровая подпись"), ("content_commitment", "Неотрекаемость"),
    ("key_encipherment", "Шифрование ключей"), ("data_encipherment", "Шифрование данных"),
    ("key_agreement", "Согласование ключей"), ("key_cert_sign", "Подписывание сертификатов"),
    ("crl_sign", "Подписывание списка отзыва"),
)
KEY_PURPOSES = {
    "1.3.6.1.5.5.7.3.1": "Проверка подлинности сервера", "1.3.6.1.5.5.7.3.2": "Проверка подлинности клиента",
    "1.3.6.1.5.5.7.3.3": "Подписывание кода", "1.3.6.1.5.5.7.3.4": "Защищенная электронная почта",
    "1.3.6.1.5.5.7.3.8": "Установка штампа времени", "1.3.6.1.5.5.7.3.9": "Подписывание ответа OCSP",
}
SUBJECT_SIGN_TOOL = "1.2.643.100.111"
ISSUER_SIGN_TOOL = "1.2.643.100.112"
IDENTIFICATION_KIND = "1.2.643.100.114"
PRIVATE_KEY_USAGE_PERIOD = "2.5.29.16"


class CertificateError(ValueError):
    pass


# DER, as far as the parts that the library leaves opaque need it.

def _der_item(data, offset):
    """(tag, content start, end) of the DER item at offset."""
    if offset + 2 > len(data):
        raise CertificateError("truncated DER")
    tag, length = data[offset], data[offset + 1]
    start = offset + 2
    if length & 0x80:
        count = length & 0x7F
        if count == 0 or count > 4 or start + count > len(data):
            raise CertificateError("bad DER length")
        length = int.from_bytes(data[start:start + count], "big")
        start += count
    if start + length > len(data):
        raise CertificateError("truncated DER")
    return tag, start, start + length


def _der_children(data, start, end):
    items = []
    while start < end:
        item = _der_item(data, start)
        items.append(item)
        start = item[2]
    return items


def _der_oid(content):
    values, value = [], 0
    for byte in content:
        value = (value << 7) | (byte & 0x7F)
        if not byte & 0x80:
            values.append(value)
            value = 0
    if not values:
        raise CertificateError("empty OID")
    first = min(values[0] // 40, 2)
    return ".".join(str(v) for v in [first, values[0] - 40 * first] + values[1:])


def _der_text(data, item):
    tag, start, end = item
    return data[start:end].decode("utf-16-be" if tag == 0x1E else "utf-8", "replace")


def _utc_seconds(moment):
    return int(moment.replace(tzinfo=datetime.timezone.utc).timestamp())


def _generalized_seconds(content):
    text = content.decode("ascii").rstrip("Z")
    return _utc_seconds(datetime.datetime.strptime(text[:14], "%Y%m%d%H%M%S"))


def _name(name):
    parts = {}
    for attribute in name:
        member = NAME_PARTS.get(attribute.oid.dotted_string)
        if member:
            parts[member] = attribute.value if isinstance(attribute.value, str) else attribute.value.hex()
    return parts


def _hex(data):
    return data.hex(" ").upper()


def _public_key(tbs):
    """(algorithm OID, parameter set OID or None, key bits) of the
    SubjectPublicKeyInfo: the library knows no GOST keys."""
    _, start, end = _der_item(tbs, 0)
    fields = _der_children(tbs, start, end)
    if fields and fields[0][0] == 0xA0:  # the explicit version
        fields = fields[1:]
    if len(fields) < 6:
        raise CertificateError("too few certificate fields")
    _, start, end = fields[5]
    algorithm, key = _der_children(tbs, start, end)[:2]
    parts = _der_children(tbs, algorithm[1], algorithm[2])
    oid = _der_oid(tbs[parts[0][1]:parts[0][2]])
    paramset = None
    if len(parts) > 1 and parts[1][0] == 0x30:
        inner = _der_children(tbs, parts[1][1], parts[1][2])
        if inner and inner[0][0] == 0x06:
            paramset = _der_oid(tbs[inner[0][1]:inner[0][2]])
    bits = tbs[key[1] + 1:key[2]]  # past the unused-bits byte
    if bits[:1] == b"\x04":  # the key is an OCTET STRING inside the bit string
        _, start, end = _der_item(bits, 0)
        bits = bits[start:end]
    return oid, paramset, bits


def _extension_values(certificate, info):
    for extension in certificate.extensions:
        oid, value = extension.oid.dotted_string, extension.value
        if oid == ExtensionOID.KEY_USAGE.dotted_string:
            names = [text for attr, text in KEY_USAGES if getattr(value, attr)]
            if value.key_agreement:
                names += [t for a, t in (("encipher_only", "Только шифрование"),
                                         ("decipher_only", "Только расшифрование")) if getattr(value, a)]
            info["key_usage"] = {"str": ", ".join(names)}
        elif oid == ExtensionOID.EXTENDED_KEY_USAGE.dotted_string:
            info["ext_key_usage"] = {"key_purpose": [
                {"oid": p.dotted_string, "description": KEY_PURPOSES.get(p.dotted_string, "")} for p in value]}
        elif oid == ExtensionOID.SUBJECT_KEY_IDENTIFIER.dotted_string:
            info["subject_key_identifier"] = _hex(value.digest)
        elif oid == ExtensionOID.AUTHORITY_KEY_IDENTIFIER.dotted_string:
            authority = {}
            if value.key_identifier:
                authority["key_identifier"] = _hex(value.key_identifier)
            for general in value.authority_cert_issuer or []:
                if isinstance(general, x509.DirectoryName):
                    authority["cert_issuer"] = _name(general.value)
            if value.authority_cert_serial_number is not None:
                authority["cert_serial_number"] = format(value.authority_cert_serial_number, "X")
            info["authority_key_identifier"] = authority
        elif oid == ExtensionOID.CERTIFICATE_POLICIES.dotted_string:
            info["certificate_policies"] = {"policy_info": [
                {"description": p.policy_identifier.dotted_string} for p in value]}
        elif isinstance(value, x509.UnrecognizedExtension):
            data = value.value
            if oid == SUBJECT_SIGN_TOOL:
                info["subject_sign_tool"] = _der_text(data, _der_item(data, 0))
            elif oid == ISSUER_SIGN_TOOL:
                _, start, end = _der_item(data, 0)
                texts = [_der_text(data, item) for item in _der_children(data, start, end)]
                info["issuer_sign_tool"] = dict(zip(("sign_tool", "ca_tool", "sign_tool_cert", "ca_tool_cert"),
                                                    texts))
            elif oid == IDENTIFICATION_KIND:
                _, start, end = _der_item(data, 0)
                info["identification_kind"] = int.from_bytes(data[start:end], "big")
            elif oid == PRIVATE_KEY_USAGE_PERIOD:
                _, start, end = _der_item(data, 0)
                period = {}
                for tag, s, e in _der_children(data, start, end):
                    end_name = {0x80: "not_before", 0x81: "not_after"}.get(tag)
                    if end_name:
                        period[end_name] = {"utc_seconds": _generalized_seconds(data[s:e])}
                info["private_key_usage_period"] = period


def cert_info(der):
    """The certificate information of one DER certificate, as the client's
    certificate view reads it."""
    try:
        certificate = x509.load_der_x509_certificate(der)
        algorithm_oid, paramset, key = _public_key(certificate.tbs_certificate_bytes)
    except (ValueError, IndexError, UnicodeDecodeError) as e:
        raise CertificateError(str(e) or "the certificate does not parse") from e
    signature = certificate.signature_algorithm_oid.dotted_string
    sign_description, hash_description = SIGNATURE_ALGORITHMS.get(signature, (signature, ""))
    info = {
        "version": certificate.version.value + 1,
        "serial_number": format(certificate.serial_number, "X"),
        "signature": {"sign_alg_description": sign_description, "hash_alg_description": hash_description},
        "issuer": _name(certificate.issuer),
        "subject": _name(certificate.subject),
        "validity": {"not_before": {"utc_seconds": _utc_seconds(certificate.not_valid_before)},
                     "not_after": {"utc_seconds": _utc_seconds(certificate.not_valid_after)}},
        "subject_public_key_info": {"public_key": _hex(key), "algorithm": {"oid": algorithm_oid}},
        "fingerprint": hashlib.sha1(der).hexdigest().upper(),
    }
    if paramset:
        info["subject_public_key_info"]["algorithm"]["paramset"] = {
            "oid": paramset, "paramset_str": PARAMSETS.get(paramset, paramset)}
    try:
        _extension_values(certificate, info)
    except (ValueError, IndexError, UnicodeDecodeError) as e:
        raise CertificateError(f"an extension does not parse: {e}") from e
    return info


def _error(code, message):
    return error_triple(SIGN_CATEGORY, code, message)


class CertificateRoutes:
    """The sign service's certInfo and the signature check of the crypto
    service; `pki` says which certificates the platform calls invalid."""

    path = CERT_INFO_PATH

    def __init__(self, auth, pki):
        self.auth = auth
        self.pki = pki

    def add_to(self, router):
        router.add_post(CERT_INFO_PATH, self.cert_info)

    def make_reply(self, method, fields):
        raise ControlError("certInfo answers from the certificate it is given")

    def builtins(self):
        return {(CRYPTO_PATH, "verifyDetachedSignatures"): self.verify_detached}

    def _authorised(self, request):
        value = request.headers.get("Authorization", "")
        token = value[7:] if value.startswith("Bearer ") else None
        return token is not None and token not in self.auth.revoked and self.auth._decode(token, True)

    async def cert_info(self, request):
        if not self._authorised(request):
            return web.Response(status=401)
        try:
            fields = json.loads(await request.text())
            der = base64.b64decode(fields["cert"], validate=True)
        except (ValueError, KeyError, TypeError, binascii.Error, UnicodeDecodeError):
            return _error(1, "the request holds no certificate in Base64")
        try:
            return web.json_response({"cert_info": cert_info(der)})
        except CertificateError as e:
            return _error(1, "the certificate does not parse: " + str(e))

    def _certificate_valid(self, der):
        if der in self.pki.invalid:
            return False
        try:
            certificate = x509.load_der_x509_certificate(der)
        except ValueError:
            return False
        now = datetime.datetime.utcnow()
        return certificate.not_valid_before <= now <= certificate.not_valid_after

    async def _check(self, folder, content, signature):
        """(signature value holds, the signer's certificate DER or None)."""
        paths = {name: os.path.join(folder, name) for name in ("content", "signature", "signer")}
        with open(paths["content"], "wb") as out:
            out.write(content)
        with open(paths["signature"], "wb") as out:
            out.write(signature)
        # The chain is the platform's business (valid unless marked): only
        # the signature value is checked here.
        process = await asyncio.create_subprocess_exec(
            "openssl", "cms", "-verify", "-engine", "gost", "-binary", "-inform", "DER",
            "-in", paths["signature"], "-content", paths["content"], "-noverify",
            "-signer", paths["signer"], "-out", os.devnull,
            stdout=asyncio.subprocess.DEVNULL, stderr=asyncio.subprocess.DEVNULL)
        try:
            await asyncio.wait_for(process.wait(), VERIFY_TIMEOUT_S)
        except asyncio.TimeoutError:
            process.kill()
            await process.wait()
            return False, None
        signer = None
        if os.path.exists(paths["signer"]) and os.path.getsize(paths["signer"]) > 0:
            with open(paths["signer"], "rb") as pem:
                try:
                    signer = x509.load_pem_x509_certificate(pem.read()).public_bytes(serialization.Encoding.DER)
                except ValueError:
                    signer = None
        for path in paths.values():
            if os.path.exists(path):
                os.remove(path)
        return process.returncode == 0, signer

    async def verify_detached(self, request, message, response_class):
        if not self._authorised(request):
            return web.Response(status=401)
        response = response_class()
        with tempfile.TemporaryDirectory(prefix="orvo-standin-verify-") as folder:
            for file in message.files:
                protocol = response.protocol.add()
                if file.HasField("id"):
                    protocol.file_id = file.id
                if file.HasField("name"):
                    protocol.file_name = file.name
                protocol.file_size = len(file.content)
                for signature in file.signatures:
                    valid, signer = await self._check(folder, file.content, signature)
                    entry = protocol.signatures.add()
                    entry.valid = valid
                    if signer is not None:
                        cert = entry.certs.add()
                        cert.cert_base64 = base64.b64encode(signer).decode("ascii")
                        cert.valid = self._certificate_valid(signer)
        return response
