#!/usr/bin/python3
"""Checks XML signatures with tools independent of the engine.

    independent_check.py <signed.xml> <signer.pem> <work folder>

For every ds:Signature: ds:SignedInfo is canonicalised exclusively without
comments by lxml, hashed with `openssl dgst -engine gost`, and the decoded
signature value is verified as it stands with `openssl pkeyutl -verify
-engine gost`; the digest of every reference without the SMEV transform is
recomputed the same way. Prints one line per check and exits non-zero at the
first failure.
"""
import base64
import copy
import os
import subprocess
import sys

from lxml import etree

DS = "http://www.w3.org/2000/09/xmldsig#"
WSU = "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd"
EXC = "http://www.w3.org/2001/10/xml-exc-c14n#"
ENVELOPED = "http://www.w3.org/2000/09/xmldsig#enveloped-signature"
SMEV = "urn://smev-gov-ru/xmldsig/transform"
DIGESTS = {
    "http://www.w3.org/2001/04/xmldsig-more#gostr3411": "md_gost94",
    "urn:ietf:params:xml:ns:cpxmlsec:algorithms:gostr34112012-256": "md_gost12_256",
    "urn:ietf:params:xml:ns:cpxmlsec:algorithms:gostr34112012-512": "md_gost12_512",
}
SIGNATURES = {
    "http://www.w3.org/2001/04/xmldsig-more#gostr34102001-gostr3411": "md_gost94",
    "urn:ietf:params:xml:ns:cpxmlsec:algorithms:gostr34102012-gostr34112012-256": "md_gost12_256",
    "urn:ietf:params:xml:ns:cpxmlsec:algorithms:gostr34102012-gostr34112012-512": "md_gost12_512",
}


def digest(data, name, work):
    path = os.path.join(work, "data")
    with open(path, "wb") as f:
        f.write(data)
    out = subprocess.run(["openssl", "dgst", "-engine", "gost", "-" + name, "-binary", path],
                         check=True, capture_output=True).stdout
    return out[-32:] if name != "md_gost12_512" else out[-64:]


def exc_c14n(element):
    return etree.tostring(element, method="c14n", exclusive=True, with_comments=False)


def find_by_id(tree, ident):
    for element in tree.iter():
        if not isinstance(element.tag, str):
            continue
        if element.get("Id") == ident or element.get("{%s}Id" % WSU) == ident:
            return element
    raise SystemExit("no element with Id " + ident)


def main():
    xml_path, cert, work = sys.argv[1:4]
    tree = etree.parse(xml_path, etree.XMLParser(remove_blank_text=False))
    signatures = tree.getroot().iter("{%s}Signature" % DS)
    count = 0
    for signature in list(signatures):
        signed_info = signature.find("{%s}SignedInfo" % DS)
        method = signed_info.find("{%s}SignatureMethod" % DS).get("Algorithm")
        hash_value = digest(exc_c14n(signed_info), SIGNATURES[method], work)
        with open(os.path.join(work, "hash"), "wb") as f:
            f.write(hash_value)
        value = base64.b64decode("".join(signature.find("{%s}SignatureValue" % DS).text.split()))
        with open(os.path.join(work, "sig"), "wb") as f:
            f.write(value)
        result = subprocess.run(["openssl", "pkeyutl", "-verify", "-engine", "gost", "-certin", "-inkey", cert,
                                 "-in", os.path.join(work, "hash"), "-sigfile", os.path.join(work, "sig")],
                                capture_output=True)
        if result.returncode != 0:
            raise SystemExit("signature value: " + result.stdout.decode() + result.stderr.decode())
        print("signature value ok")
        for reference in signed_info.findall("{%s}Reference" % DS):
            transforms = [t.get("Algorithm") for t in reference.findall("{%s}Transforms/{%s}Transform" % (DS, DS))]
            if SMEV in transforms:
                continue
            uri = reference.get("URI")
            if uri == "":
                target = copy.deepcopy(tree.getroot())
            else:
                target = copy.deepcopy(find_by_id(tree, uri[1:]))
            if ENVELOPED in transforms:
                for s in list(target.iter("{%s}Signature" % DS)):
                    if s.find("{%s}SignatureValue" % DS).text == signature.find("{%s}SignatureValue" % DS).text:
                        s.getparent().remove(s)
            if [t for t in transforms if t not in (EXC, ENVELOPED)]:
                raise SystemExit("unexpected transforms " + repr(transforms))
            algorithm = reference.find("{%s}DigestMethod" % DS).get("Algorithm")
            computed = digest(exc_c14n(target), DIGESTS[algorithm], work)
            given = base64.b64decode("".join(reference.find("{%s}DigestValue" % DS).text.split()))
            if computed != given:
                raise SystemExit("digest of " + uri + " differs")
            print("digest ok " + uri)
        count += 1
    if count == 0:
        raise SystemExit("no signature")


main()
