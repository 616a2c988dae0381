"""Shared helpers of the schema tool tests."""

from __future__ import annotations

import re
import tempfile
from pathlib import Path

from schema import SchemaError, load

TESTS = Path(__file__).resolve().parent
TOOL = TESTS.parent
REPO = TOOL.parent.parent
SCHEMA_DIR = REPO / "schema"
FIXTURES = TESTS / "fixtures"

MARKER = re.compile(r"#\s*ERROR:\s*(.*)$")


def load_texts(files: dict[str, str]):
    """Loads schema texts written to a temporary directory; answers
    (schema, []) or (None, messages), each message "path:line: text" with
    the path relative to that directory."""
    with tempfile.TemporaryDirectory() as tmp:
        for name, text in files.items():
            path = Path(tmp, name)
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(text, encoding="utf-8")
        try:
            return load([tmp]), []
        except SchemaError as e:
            return None, [str(d).replace(tmp + "/", "") for d in e.diagnostics]


def errors(files: dict[str, str]) -> list[str]:
    return load_texts(files)[1]


def expected_markers(case: Path) -> dict[tuple[str, int], list[str]]:
    """The '# ERROR: a | b' markers of a broken fixture, by (path, line)."""
    files = [case] if case.is_file() else sorted(case.rglob("*.schema"))
    out: dict[tuple[str, int], list[str]] = {}
    for f in files:
        for n, line in enumerate(f.read_text(encoding="utf-8").splitlines(), start=1):
            m = MARKER.search(line)
            if m:
                out[(str(f), n)] = [part.strip() for part in m.group(1).split(" | ")]
    return out
