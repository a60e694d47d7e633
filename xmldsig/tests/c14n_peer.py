#!/usr/bin/python3
"""Canonical forms of generated documents by libxml2, for the differential test.

    c14n_peer.py <folder> <count>

The folder holds d<i>.xml (a document), n<i>.xml (the same without comments)
and manifest.txt (per line: i, the index of an element in document order,
and the prefixes of an InclusiveNamespaces list, space separated). Writes:
  lxml.out     per document, length-prefixed records ("<n>\\n" and n bytes),
               in this order: the whole document by C14N 1.0 and exclusive
               C14N, each without and with comments; then the element's
               subtree the same four ways; then its subtree by exclusive
               C14N with the prefix list
  <mode>.out   `xmllint --<mode>` over all d<i>.xml in order (with comments),
               for c14n, c14n11 and exc-c14n, and c14n11-n over n<i>.xml
One process for all documents; xmllint runs over many files at once.
"""
import os
import subprocess
import sys

from lxml import etree


def c14n(node, exclusive, comments, prefixes=None):
    return etree.tostring(node, method="c14n", exclusive=exclusive, with_comments=comments,
                          inclusive_ns_prefixes=prefixes)


def main():
    folder, count = sys.argv[1], int(sys.argv[2])
    manifest = {}
    with open(os.path.join(folder, "manifest.txt")) as f:
        for line in f:
            fields = line.split()
            manifest[int(fields[0])] = (int(fields[1]), fields[2:])
    parser = etree.XMLParser(remove_blank_text=False, resolve_entities=False)
    with open(os.path.join(folder, "lxml.out"), "wb") as out:
        for i in range(count):
            tree = etree.parse(os.path.join(folder, "d%d.xml" % i), parser)
            index, prefixes = manifest[i]
            element = [e for e in tree.getroot().iter() if isinstance(e.tag, str)][index]
            # libxml2 canonicalises a subtree inside its document wrongly:
            # an element two levels down that inherits the default namespace
            # gets xmlns="" (<r xmlns="n:"><e><e/></e></r><!----> with the
            # subtree of r, or <r xmlns="n:"><s><e><p:e xmlns:p="p:"/></e></s>
            # </r> with the subtree of s). The subtree written out on its own
            # (with every namespace in scope declared on its root, as lxml
            # writes it) and read again is canonicalised right.
            element = etree.fromstring(etree.tostring(element, with_tail=False), parser)
            records = [c14n(tree, False, False), c14n(tree, True, False), c14n(tree, False, True),
                       c14n(tree, True, True), c14n(element, False, False), c14n(element, True, False),
                       c14n(element, False, True), c14n(element, True, True),
                       c14n(element, True, False, prefixes)]
            for r in records:
                out.write(b"%d\n" % len(r))
                out.write(r)
    chunk = 500
    for mode, stem in (("c14n", "d"), ("c14n11", "d"), ("exc-c14n", "d"), ("c14n11", "n")):
        name = mode + ("-n" if stem == "n" else "") + ".out"
        with open(os.path.join(folder, name), "wb") as out:
            for start in range(0, count, chunk):
                files = [os.path.join(folder, "%s%d.xml" % (stem, i)) for i in range(start, min(count, start + chunk))]
                out.write(subprocess.run(["xmllint", "--" + mode] + files, check=True,
                                         capture_output=True).stdout)


main()
