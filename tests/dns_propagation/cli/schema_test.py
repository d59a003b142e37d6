#!/usr/bin/python3
"""Validates dnsprop's JSON documents against their schemas in docs/schema.

usage: schema_test.py JSON_DOCUMENTS SOURCE_DIR

JSON_DOCUMENTS is the test program that writes the documents as run_cli
writes them (json_documents.cpp). The validator is Debian's own
python3-jsonschema, hence /usr/bin/python3 rather than whatever python3
comes first on PATH. Checks that the single, failure, list and watch
documents are valid; that the schemas refuse what a reader must be able to
rely on (a member missing, an unknown code, another schema_version) and
allow what a later release may add; and that the closed list of failure
codes is one list in the program, the schema and the README.

Exit status 0 when all holds, 1 with a line per fault, 77 when
python3-jsonschema is not installed.
"""
import copy
import json
import os
import re
import subprocess
import sys

try:
    import jsonschema
except ImportError:
    print("skipped: python3-jsonschema is not installed (Debian: python3-jsonschema)")
    sys.exit(77)

SCHEMAS = ("dnsprop-lookup", "dnsprop-list", "dnsprop-watch")
faults = []


def fault(text):
    faults.append(text)
    print(f"FAILED: {text}")


def documents(program, kind):
    run = subprocess.run([program, kind], capture_output=True, text=True, check=False)
    if run.returncode != 0:
        sys.exit(f"FAILED: {program} {kind} exited with {run.returncode}: {run.stderr}")
    return run.stdout


def validator_for(schemas, name):
    schema = schemas[name]
    store = {s["$id"]: s for s in schemas.values()}
    resolver = jsonschema.RefResolver.from_schema(schema, store=store)
    return jsonschema.Draft202012Validator(schema, resolver=resolver)


def check(validator, document, what):
    errors = sorted(validator.iter_errors(document), key=lambda e: list(e.path))
    for e in errors:
        fault(f"{what}: {'/'.join(str(p) for p in e.path) or '(document)'}: {e.message}")
    return not errors


def refuses(validator, document, what):
    if validator.is_valid(document):
        fault(f"the schema accepts {what}")


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    program, source = sys.argv[1:]
    schemas = {}
    for name in SCHEMAS:
        with open(os.path.join(source, "docs", "schema", f"{name}.schema.json"), encoding="utf-8") as f:
            schemas[name] = json.load(f)
        jsonschema.Draft202012Validator.check_schema(schemas[name])
    lookup = validator_for(schemas, "dnsprop-lookup")

    single = json.loads(documents(program, "single"))
    check(lookup, single, "the single document")
    if single["authoritative"] is None or not single["authoritative"]["zones"]:
        fault("the single document has no authoritative view to check")

    failure = json.loads(documents(program, "failure"))
    check(lookup, failure, "the failure document")
    known = documents(program, "codes").split()
    produced = {r["code"] for r in failure["results"] if r["code"]}
    for code in known:
        if code not in produced:
            fault(f"the failure document has no result with the code {code}")

    for kind, name, least in (("list", "dnsprop-list", 3), ("watch", "dnsprop-watch", 2)):
        lines = documents(program, kind).splitlines()
        if len(lines) < least:
            fault(f"the {kind} run wrote {len(lines)} documents, not at least {least}")
        validator = validator_for(schemas, name)
        for number, line in enumerate(lines, 1):
            check(validator, json.loads(line), f"line {number} of the {kind} run")

    # What a reader relies on.
    for member in lookup.schema["required"]:
        broken = copy.deepcopy(single)
        del broken[member]
        refuses(lookup, broken, f"a document without {member}")
    broken = copy.deepcopy(failure)
    broken["results"][1]["code"] = "gone_fishing"
    refuses(lookup, broken, "an unknown failure code")
    broken = copy.deepcopy(failure)
    broken["results"][1]["code"] = None
    refuses(lookup, broken, "a failed result without a code")
    broken = copy.deepcopy(single)
    broken["schema_version"] = 2
    refuses(lookup, broken, "another schema_version")
    broken = copy.deepcopy(single)
    broken["results"][0]["ede"] = [{"code": 6, "text": "bogus"}]
    refuses(lookup, broken, "an extended error without its name")
    broken = copy.deepcopy(single)
    del broken["authoritative"]["dnssec"]
    refuses(lookup, broken, "an authoritative view without its dnssec member")
    # What a later release may add.
    grown = copy.deepcopy(single)
    grown["edns"] = {"udp_size": 1232}
    grown["results"][0]["cookie"] = "24a5ac0a3f4b5c6d"
    grown["results"][0]["ede"] = [{"code": 18, "name": "Prohibited", "text": "", "purpose": "x"}]
    grown["verdict"]["lagging"] = []
    grown["authoritative"]["found_by"] = "root"
    grown["authoritative"]["zones"][0]["servers"][0]["stale_reason"] = None
    check(lookup, grown, "a document with members added")

    # One closed list: the program's, the schema's and the README's.
    in_schema = lookup.schema["$defs"]["code"]["enum"]
    if known != in_schema:
        fault(f"the schema's codes {in_schema} are not the program's {known}")
    with open(os.path.join(source, "README.md"), encoding="utf-8") as f:
        readme = f.read()
    section = re.search(r"\| Code \| Meaning \|\n((?:\|.*\n)+)", readme)
    listed = re.findall(r"^\| `([a-z_]+)` \|", section.group(1), re.M) if section else []
    if listed != known:
        fault(f"README.md's table of codes lists {listed}, the program knows {known}")

    if faults:
        sys.exit(1)
    print("ok: the single, failure, list and watch documents follow docs/schema/")


if __name__ == "__main__":
    main()
