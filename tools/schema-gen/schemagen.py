#!/usr/bin/env python3
"""Command line of the model code generator.

    schemagen.py check PATH...   read and validate schema files (directories
                                 are searched for *.schema); exit 1 with one
                                 "path:line: message" per fault
"""

from __future__ import annotations

import argparse
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

from schema import SchemaError, load  # noqa: E402


def check(paths: list[str]) -> int:
    try:
        schema = load(paths)
    except FileNotFoundError as e:
        print(f"schemagen: {e}", file=sys.stderr)
        return 2
    except SchemaError as e:
        for d in e.diagnostics:
            print(d, file=sys.stderr)
        print(f"schemagen: {len(e.diagnostics)} error(s)", file=sys.stderr)
        return 1
    mods = schema.user_modules()
    classes = sum(len(m.classes) for m in mods)
    enums = sum(len(m.enums) for m in mods)
    values = sum(m.value_count() for m in mods)
    print(f"schemagen: ok: {len(mods)} modules, {classes} classes, {enums} enumerations, {values} values")
    return 0


def main(argv: list[str] | None = None) -> int:
    parser = argparse.ArgumentParser(prog="schemagen.py", description="Model code generator")
    sub = parser.add_subparsers(dest="command", required=True)
    p = sub.add_parser("check", help="read and validate schema files")
    p.add_argument("paths", nargs="+", help="schema files or directories")
    args = parser.parse_args(argv)
    if args.command == "check":
        return check(args.paths)
    return 2


if __name__ == "__main__":
    sys.exit(main())
