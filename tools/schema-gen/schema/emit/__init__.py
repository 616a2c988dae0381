"""C++ emitters: from a validated ``Schema``, the generated code of one module.

``generate(schema, module_key, out_dir)`` writes the module's files under
``out_dir/<module_key>/`` and answers their paths; ``output_files`` answers
the same paths without a validated schema (for the build's file lists);
``facts(schema, module_key)`` answers the text of the module's test table.
Refusals are raised as ``SchemaError`` with ``path:line: message`` entries.
"""

from __future__ import annotations

from pathlib import Path

from ..diagnostics import Diagnostics, SchemaError
from ..model import Location, Schema
from . import names
from .classes import data_header_text, definition_header, engine_header_text, source_text
from .enums import enum_header_text, enums_source_text
from .facts import facts_text
from .module import module_header_text, module_source_text
from .plan import ModulePlan, plan_module

__all__ = ["facts", "generate", "output_files", "plan"]


def plan(schema: Schema, module_key: str) -> ModulePlan:
    mod = schema.modules.get(module_key)
    if mod is None or mod.builtin:
        raise SchemaError([_no_module(module_key)])
    diags = Diagnostics()
    result = plan_module(schema, mod, diags)
    if diags:
        raise SchemaError(diags.sorted())
    return result


def _no_module(module_key: str):
    from ..diagnostics import Diagnostic

    return Diagnostic(Location("<command line>", 0), f"no module '{module_key}' among the schema files read")


def render(schema: Schema, p: ModulePlan) -> dict[str, str]:
    """Every generated file of the module, by its path under the include root."""
    mod = p.module
    out = {
        names.module_header(mod): module_header_text(p),
        names.module_source(mod): module_source_text(schema, p),
    }
    for cp in p.classes:
        out[names.class_header(cp.cls)] = definition_header(cp)
        out[names.data_header(cp.cls)] = data_header_text(cp)
        out[names.class_source(cp.cls)] = source_text(cp)
        if cp.cls.engine == "generated":
            out[names.engine_header(cp.cls)] = engine_header_text(cp)
    for enum in p.enums:
        out[names.enum_header(enum)] = enum_header_text(enum)
    if p.enums:
        out[names.enums_source(mod)] = enums_source_text(mod)
    return out


def generate(schema: Schema, module_key: str, out_dir: str) -> list[str]:
    """Writes the module's files and answers their paths. A file whose text
    is unchanged is left alone, so that the build recompiles only what
    changed (the build re-reads the files' times after the generator ran)."""
    p = plan(schema, module_key)
    files = render(schema, p)
    root = Path(out_dir)
    written = []
    for rel in p.files():
        path = root / rel
        text = files[rel]
        if not path.is_file() or path.read_text(encoding="utf-8") != text:
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(text, encoding="utf-8")
        written.append(str(path))
    return written


def output_files(schema: Schema, module_key: str) -> list[str]:
    """The paths that ``generate`` writes, under the include root; works on
    a schema that did not validate (the build then reports the faults)."""
    mod = schema.modules.get(module_key)
    if mod is None or mod.builtin:
        return []
    return ModulePlan(mod, [_Bare(c) for c in mod.classes], list(mod.enums)).files()


class _Bare:
    def __init__(self, cls) -> None:
        self.cls = cls


def facts(schema: Schema, module_key: str) -> str:
    mod = schema.modules.get(module_key)
    if mod is None or mod.builtin:
        raise SchemaError([_no_module(module_key)])
    return facts_text(mod)
