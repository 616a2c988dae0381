"""Reads schema files and directories into one validated ``Schema``."""

from __future__ import annotations

from pathlib import Path

from .diagnostics import Diagnostics, SchemaError
from .model import Attribute, Location, Module, Schema, SchemaClass, SchemaFile
from .parser import ParsedFile, parse_file
from .validator import validate

BUILTIN = Location("<built-in core module>", 0)


def core_module() -> Module:
    """The runtime's module "core": the classes "object" and "unique_object"."""
    core = Module(key="core", loc=BUILTIN, namespace="ostrel::core", builtin=True)
    obj = SchemaClass(key="object", id=10, loc=BUILTIN, abstract=True, create="none", engine="none")
    obj.members = [Attribute(key="managed_object_ID", id=14, loc=BUILTIN, kind="int32", optional=True)]
    unique = SchemaClass(key="unique_object", id=11, loc=BUILTIN, abstract=True, create="none", engine="none")
    unique.members = [Attribute(key="UUID", id=15, loc=BUILTIN, kind="uuid")]
    unique.superclass = obj
    for cls in (obj, unique):
        cls.module = core
        for m in cls.members:
            m.owner = cls
    core.classes = [obj, unique]
    return core


def schema_files(paths: list[str]) -> list[str]:
    """The files named, and the ``*.schema`` files below the directories named."""
    out: list[str] = []
    for p in paths:
        path = Path(p)
        if path.is_dir():
            found = [str(f) for f in sorted(path.rglob("*.schema")) if f.is_file()]
            if not found:
                raise FileNotFoundError(f"no *.schema files under {p}")
            out.extend(found)
        elif path.is_file():
            out.append(str(path))
        else:
            raise FileNotFoundError(f"no such file or directory: {p}")
    seen: set[str] = set()
    unique = []
    for f in out:
        key = str(Path(f).resolve())
        if key not in seen:
            seen.add(key)
            unique.append(f)
    return unique


def assemble(parsed: list[ParsedFile], diags: Diagnostics) -> Schema:
    schema = Schema()
    core = core_module()
    schema.modules["core"] = core
    for pf in parsed:
        schema.totals.extend(pf.totals)
        if pf.module_key is None:
            continue
        if pf.module_key == "core":
            diags.error(pf.module_loc, "the module key 'core' belongs to the runtime's built-in module")
            continue
        mod = schema.modules.get(pf.module_key)
        if mod is None:
            mod = Module(key=pf.module_key, loc=pf.module_loc)
            schema.modules[pf.module_key] = mod
        sf = SchemaFile(pf.path, pf.module_key, pf.head, pf.module_loc)
        mod.files.append(sf)
        if pf.head:
            if mod.head is not None:
                diags.error(pf.module_loc, f"module '{mod.key}' already has its head file ({mod.head.loc})")
            else:
                mod.head = sf
                mod.loc = pf.module_loc
                mod.model = pf.model[0] if pf.model else None
                mod.namespace = pf.namespace[0] if pf.namespace else None
                mod.handwritten = pf.handwritten[0] if pf.handwritten else None
                mod.uses = list(pf.uses)
                for key, value, loc in pf.expects:
                    if key in mod.expects:
                        diags.error(loc, f"count '{key}' of module '{mod.key}' is stated twice (also {mod.expects[key][1]})")
                    else:
                        mod.expects[key] = (value, loc)
                mod.class_order, mod.class_order_loc = pf.class_order, pf.class_order_loc
                mod.enum_order, mod.enum_order_loc = pf.enum_order, pf.enum_order_loc
        for cls in pf.classes:
            cls.module = mod
            for m in cls.members:
                m.owner = cls
            mod.classes.append(cls)
        for enum in pf.enums:
            enum.module = mod
            mod.enums.append(enum)
    for mod in schema.user_modules():
        if mod.head is None:
            diags.error(mod.files[0].loc, f"module '{mod.key}' has no head file (a module line with model= and namespace=)")
    return schema


def read(paths: list[str]) -> tuple[Schema, Diagnostics]:
    """Parses the files into a schema without validating it; answers the
    faults found so far with it."""
    diags = Diagnostics()
    parsed = []
    for f in schema_files(paths):
        try:
            text = Path(f).read_text(encoding="utf-8-sig")
        except UnicodeDecodeError as e:
            diags.error(Location(f, 1), f"not UTF-8 text: {e.reason}")
            continue
        parsed.append(parse_file(f, text, diags))
    return assemble(parsed, diags), diags


def load(paths: list[str]) -> Schema:
    """Parses and validates the files; raises ``SchemaError`` with every fault found."""
    schema, diags = read(paths)
    validate(schema, diags)
    if diags:
        raise SchemaError(diags.sorted())
    return schema
