#!/usr/bin/env python3
"""Prints one line per entry of a files.xml: the object's address relative to
the server's base (folders joined by "/", every name percent-encoded), a tab,
and the file's local path (folders joined by "/").

    bench/manifest-list.py SERVER_DIR/files.xml
"""
import sys
import urllib.parse
import xml.etree.ElementTree as ElementTree


def main():
    root = ElementTree.parse(sys.argv[1]).getroot()
    for index, element in enumerate(root):
        if index == 0 and element.tag == "self":
            continue
        local = element.get("path").replace("\\", "/")
        address = "/".join(urllib.parse.quote(part, safe="") for part in local.split("/")) + ".bz2"
        print(f"{address}\t{local}")


if __name__ == "__main__":
    main()
