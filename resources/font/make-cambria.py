#!/usr/bin/python3
"""Derives the launcher's status-label font from Caladea (fonts-crosextra-caladea).

The string table names the face "Cambria"; Caladea is metric-compatible with it
and free (SIL OFL 1.1, see LICENSE-Caladea.txt), so we carry Caladea under that
family name.

usage: make-cambria.py SOURCE.ttf OUTPUT.ttf
"""
import sys

from fontTools.ttLib import TTFont

FAMILY = "Cambria"
SUBFAMILY = "Regular"

# name id -> new text; the ids that carry the family or the face name.
NEW_NAMES = {
    1: FAMILY,                                   # family
    2: SUBFAMILY,                                # subfamily
    3: f"VORN: {FAMILY} {SUBFAMILY} (from Caladea 1.001)",  # unique id
    4: f"{FAMILY}",                              # full name (the face name Windows matches)
    6: f"{FAMILY}-{SUBFAMILY}",                  # PostScript name
    16: FAMILY,                                  # typographic family
    17: SUBFAMILY,                               # typographic subfamily
}


def main(source: str, output: str) -> None:
    font = TTFont(source)
    names = font["name"]
    # A changed font no longer matches its digital signature.
    if "DSIG" in font:
        del font["DSIG"]
    # Set every id on every platform that already carries names.
    platforms = {(r.platformID, r.platEncID, r.langID) for r in names.names}
    for name_id, text in NEW_NAMES.items():
        for platform_id, encoding_id, lang_id in platforms:
            names.setName(text, name_id, platform_id, encoding_id, lang_id)
    font.save(output)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2])
