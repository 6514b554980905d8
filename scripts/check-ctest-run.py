#!/usr/bin/env python3
"""Fails a test run in which a test was skipped or did not run.

    check-ctest-run.py JUNIT_FILE ALLOWED

JUNIT_FILE is what `ctest --output-junit` wrote. ALLOWED holds one line per
test that may be skipped: a test name pattern (fnmatch, e.g. `SmallDisk.*`),
a space, and the reason, which is printed whenever such a test was skipped.
CTest counts a skipped test as passed, and GoogleTest skips a whole suite when
its one-time setup fails; so anything else that did not run fails here.
"""
import fnmatch
import sys
import xml.etree.ElementTree as ET


def parse_allowed(text):
    allowed = []
    for line in text.splitlines():
        if not line.strip():
            continue
        pattern, _, reason = line.strip().partition(" ")
        if not reason.strip():
            sys.exit(f"check-ctest-run: allow-list line without a reason: {line!r}")
        allowed.append((pattern, reason.strip()))
    return allowed


def why_not_run(case):
    """The most telling line for a test that did not run."""
    out = case.findtext("system-out") or ""
    for line in out.splitlines():
        # GoogleTest's own line for GTEST_SKIP carries the reason after it.
        if "Skipped" in line or "SKIPPED" in line or "skipped" in line:
            return line.strip()
    skipped = case.find("skipped")
    if skipped is not None and skipped.get("message"):
        return skipped.get("message")
    return case.get("status", "")


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    junit, allowed = sys.argv[1], parse_allowed(sys.argv[2])
    try:
        cases = ET.parse(junit).getroot().iter("testcase")
    except (OSError, ET.ParseError) as e:
        sys.exit(f"check-ctest-run: cannot read the test results {junit}: {e}")
    ran = 0
    unexplained = []
    for case in cases:
        status = case.get("status")
        if status in ("run", "fail"):  # failures fail the ctest call itself
            ran += 1
            continue
        name = case.get("name", "?")
        reason = next((r for p, r in allowed if fnmatch.fnmatchcase(name, p)), None)
        skipped = case.find("skipped")
        skipped_itself = skipped is not None and skipped.get("message") == "SKIP_REGULAR_EXPRESSION_MATCHED"
        if reason is not None and skipped_itself:
            print(f"check-ctest-run: {name} was skipped, as allowed: {reason}")
        else:
            unexplained.append(f"  {name} ({status}): {why_not_run(case)}")
    if ran == 0:
        sys.exit(f"check-ctest-run: no test ran ({junit})")
    if unexplained:
        print(f"check-ctest-run: FAILED: {len(unexplained)} test(s) did not run:", file=sys.stderr)
        print("\n".join(unexplained), file=sys.stderr)
        sys.exit(1)


if __name__ == "__main__":
    main()
