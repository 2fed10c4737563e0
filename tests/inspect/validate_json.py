#!/usr/bin/env python3
"""Validates JSON Lines files against a JSON Schema (draft 2020-12).

Usage: validate_json.py SCHEMA FILE...

Each line of each FILE must be one JSON document that the schema accepts.
Prints one line per fault (FILE:LINE: where: what) and the number of
documents read; exits 1 on any fault or when no document was read, 2 when
the schema itself is not valid.
"""
import json
import sys

import jsonschema


def main(argv):
    if len(argv) < 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    with open(argv[1], encoding="utf-8") as f:
        schema = json.load(f)
    validator_class = jsonschema.validators.validator_for(schema)
    try:
        validator_class.check_schema(schema)
    except jsonschema.exceptions.SchemaError as error:
        print(f"{argv[1]}: not a valid schema: {error.message}", file=sys.stderr)
        return 2
    validator = validator_class(schema)
    faults = 0
    documents = 0
    for path in argv[2:]:
        with open(path, encoding="utf-8") as f:
            for number, line in enumerate(f, 1):
                where = f"{path}:{number}"
                try:
                    document = json.loads(line)
                except ValueError as error:
                    print(f"{where}: not JSON: {error}")
                    faults += 1
                    continue
                documents += 1
                for error in sorted(validator.iter_errors(document), key=lambda e: list(e.path)):
                    member = "/".join(str(part) for part in error.absolute_path) or "(document)"
                    print(f"{where}: {member}: {error.message}")
                    faults += 1
    print(f"{documents} documents, {faults} faults")
    return 1 if faults or not documents else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
