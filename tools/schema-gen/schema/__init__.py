"""Schema data of the model modules: parser, validator and in-memory model.

``load(paths)`` reads ``*.schema`` files (see FORMAT.md) and answers a
validated ``Schema``, or raises ``SchemaError`` listing every fault as
``path:line: message``.
"""

from .diagnostics import Diagnostic, SchemaError
from .loader import load, read, schema_files
from .model import (
    Attribute,
    Enum,
    EnumValue,
    Location,
    Member,
    Module,
    Operation,
    Parameter,
    Ref,
    Relationship,
    Schema,
    SchemaClass,
)

__all__ = [
    "Attribute",
    "Diagnostic",
    "Enum",
    "EnumValue",
    "Location",
    "Member",
    "Module",
    "Operation",
    "Parameter",
    "Ref",
    "Relationship",
    "Schema",
    "SchemaClass",
    "SchemaError",
    "load",
    "read",
    "schema_files",
]
