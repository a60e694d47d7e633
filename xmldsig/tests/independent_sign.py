#!/usr/bin/python3
"""Signs an XML document with tools independent of the engine.

    independent_sign.py <in.xml> <out.xml> <signer.pem> <signer.key> <work folder>

Adds an enveloped GOST R 34.10-2012 (256) signature as the last child of the
document element: the reference digest is the exclusive canonical form
(lxml) of the document without the signature, ds:SignedInfo is canonicalised
exclusively by lxml in its place, hashed with `openssl dgst -engine gost`
and signed with `openssl pkeyutl -sign -engine gost`; the value is kept in
the order that independent_check.py verifies.
"""
import base64
import os
import subprocess
import sys

from lxml import etree

DS = "http://www.w3.org/2000/09/xmldsig#"
EXC = "http://www.w3.org/2001/10/xml-exc-c14n#"
ENVELOPED = "http://www.w3.org/2000/09/xmldsig#enveloped-signature"
DIGEST = "urn:ietf:params:xml:ns:cpxmlsec:algorithms:gostr34112012-256"
SIGNATURE = "urn:ietf:params:xml:ns:cpxmlsec:algorithms:gostr34102012-gostr34112012-256"


def gost_hash(data, work):
    path = os.path.join(work, "data")
    with open(path, "wb") as f:
        f.write(data)
    out = subprocess.run(["openssl", "dgst", "-engine", "gost", "-md_gost12_256", "-binary", path],
                         check=True, capture_output=True).stdout
    return out[-32:]


def main():
    source, target, cert, key, work = sys.argv[1:6]
    tree = etree.parse(source, etree.XMLParser(remove_blank_text=False))
    root = tree.getroot()
    digest = gost_hash(etree.tostring(tree, method="c14n", exclusive=True, with_comments=False), work)
    with open(cert) as f:
        der = "".join(line.strip() for line in f if "-----" not in line)
    signature = etree.fromstring(
        ('<ds:Signature xmlns:ds="%s"><ds:SignedInfo><ds:CanonicalizationMethod Algorithm="%s"/>'
         '<ds:SignatureMethod Algorithm="%s"/><ds:Reference URI=""><ds:Transforms>'
         '<ds:Transform Algorithm="%s"/><ds:Transform Algorithm="%s"/></ds:Transforms>'
         '<ds:DigestMethod Algorithm="%s"/><ds:DigestValue>%s</ds:DigestValue></ds:Reference>'
         '</ds:SignedInfo><ds:SignatureValue/><ds:KeyInfo><ds:X509Data><ds:X509Certificate>%s'
         '</ds:X509Certificate></ds:X509Data></ds:KeyInfo></ds:Signature>'
         % (DS, EXC, SIGNATURE, ENVELOPED, EXC, DIGEST, base64.b64encode(digest).decode(), der)).encode())
    root.append(signature)
    signature = root[-1]
    signed_info = signature.find("{%s}SignedInfo" % DS)
    with open(os.path.join(work, "hash"), "wb") as f:
        f.write(gost_hash(etree.tostring(signed_info, method="c14n", exclusive=True), work))
    value = subprocess.run(["openssl", "pkeyutl", "-sign", "-engine", "gost", "-inkey", key,
                            "-in", os.path.join(work, "hash")], check=True, capture_output=True).stdout
    signature.find("{%s}SignatureValue" % DS).text = base64.b64encode(value).decode()
    tree.write(target)


main()
