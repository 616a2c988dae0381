#!/usr/bin/env python3
"""Command line of the model code generator.

    schemagen.py check PATH...
        read and validate schema files (directories are searched for
        *.schema); exit 1 with one "path:line: message" per fault
    schemagen.py generate --module KEY --out DIR [--peer NS] PATH...
        validate, then write the C++ of one module under DIR/KEY/; with
        --peer, its peer side in namespace NS::<namespace> under DIR/NS/KEY/
        (NS with '::' as '/')
    schemagen.py outputs --module KEY [--peer NS] PATH...
        print the paths (under the include root) that generate writes, one a
        line; the schema need not validate
    schemagen.py facts --module KEY --out FILE PATH...
        write a C++ table of what the schema states about the module, for
        tests of the generated code

Exit status: 0 done, 1 faults in the schema (each printed as
"path:line: message"), 2 nothing to read or a usage error.
"""

from __future__ import annotations

import argparse
import re
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

from schema import SchemaError, load, read  # noqa: E402
from schema import emit  # noqa: E402
from schema.peer import to_peer_side  # noqa: E402

NAMESPACE = re.compile(r"[A-Za-z_][A-Za-z0-9_]*(::[A-Za-z_][A-Za-z0-9_]*)*\Z")


def report(e: SchemaError) -> int:
    for d in e.diagnostics:
        print(d, file=sys.stderr)
    print(f"schemagen: {len(e.diagnostics)} error(s)", file=sys.stderr)
    return 1


def loaded(paths: list[str]):
    """The validated schema, or the exit status of the failure."""
    try:
        return load(paths)
    except FileNotFoundError as e:
        print(f"schemagen: {e}", file=sys.stderr)
        return 2
    except SchemaError as e:
        return report(e)


def check(paths: list[str]) -> int:
    schema = loaded(paths)
    if isinstance(schema, int):
        return schema
    mods = schema.user_modules()
    classes = sum(len(m.classes) for m in mods)
    enums = sum(len(m.enums) for m in mods)
    values = sum(m.value_count() for m in mods)
    print(f"schemagen: ok: {len(mods)} modules, {classes} classes, {enums} enumerations, {values} values")
    return 0


def generate(module: str, out: str, paths: list[str], peer: str | None) -> int:
    schema = loaded(paths)
    if isinstance(schema, int):
        return schema
    if peer:
        to_peer_side(schema, peer)
    try:
        files = emit.generate(schema, module, out)
    except SchemaError as e:
        return report(e)
    print(f"schemagen: {module}: {len(files)} files")
    return 0


def outputs(module: str, paths: list[str], peer: str | None) -> int:
    try:
        schema, _ = read(paths)
    except FileNotFoundError as e:
        print(f"schemagen: {e}", file=sys.stderr)
        return 2
    if peer:
        to_peer_side(schema, peer)
    seen = set()
    for f in emit.output_files(schema, module):
        if f not in seen:
            seen.add(f)
            print(f)
    return 0


def facts(module: str, out: str, paths: list[str]) -> int:
    schema = loaded(paths)
    if isinstance(schema, int):
        return schema
    try:
        text = emit.facts(schema, module)
    except SchemaError as e:
        return report(e)
    path = Path(out)
    if not path.is_file() or path.read_text(encoding="utf-8") != text:
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text, encoding="utf-8")
    return 0


def main(argv: list[str] | None = None) -> int:
    parser = argparse.ArgumentParser(prog="schemagen.py", description="Model code generator")
    sub = parser.add_subparsers(dest="command", required=True)
    p = sub.add_parser("check", help="read and validate schema files")
    p.add_argument("paths", nargs="+", help="schema files or directories")
    p = sub.add_parser("generate", help="write the C++ of one module")
    p.add_argument("--module", required=True)
    p.add_argument("--out", required=True, help="include root of the generated code")
    p.add_argument("--peer", metavar="NS", help="write the peer side, in namespace NS")
    p.add_argument("paths", nargs="+", help="schema files or directories")
    p = sub.add_parser("outputs", help="list the files that generate writes")
    p.add_argument("--module", required=True)
    p.add_argument("--peer", metavar="NS", help="list the peer side's files")
    p.add_argument("paths", nargs="+", help="schema files or directories")
    p = sub.add_parser("facts", help="write the test table of one module")
    p.add_argument("--module", required=True)
    p.add_argument("--out", required=True, help="the header to write")
    p.add_argument("paths", nargs="+", help="schema files or directories")
    try:
        args = parser.parse_args(argv)
    except SystemExit as e:
        return 2 if e.code else 0
    if args.command == "check":
        return check(args.paths)
    peer = getattr(args, "peer", None)
    if peer is not None and not NAMESPACE.match(peer):
        print(f"schemagen: bad namespace '{peer}' for --peer", file=sys.stderr)
        return 2
    if args.command == "generate":
        return generate(args.module, args.out, args.paths, peer)
    if args.command == "outputs":
        return outputs(args.module, args.paths, peer)
    return facts(args.module, args.out, args.paths)


if __name__ == "__main__":
    sys.exit(main())
