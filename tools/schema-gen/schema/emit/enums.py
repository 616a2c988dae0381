"""The C++ of the enumerations: per enumeration a value class with one
process-wide object per value and a definition class that adds the values
in definition order."""

from __future__ import annotations

from ..model import Enum, Module
from . import names
from .kinds import string_literal
from .writer import Writer, banner, close_namespace, open_namespace


def enum_header_text(enum: Enum) -> str:
    value_class = names.camel(enum.key)
    w = Writer()
    banner(w, enum.loc)
    w.line("#pragma once")
    w.blank()
    w.line('#include "ostrel/core/registry/EnumDefinition.h"')
    w.line('#include "ostrel/core/registry/EnumValue.h"')
    w.blank()
    w.line('#include "base/core/text/String.h"')
    w.blank()
    w.line("#include <cstdint>")
    w.blank()
    open_namespace(w, enum.module)
    w.line(f"// The values of {enum.qualified_name} (type id {enum.type_id}). Each value is one")
    w.line("// process-wide object, built on first use in static storage and never")
    w.line("// released or destroyed, so that no exit-time code meets a destroyed value.")
    w.line(f"class {value_class} final : public ::ostrel::core::EnumValue {{")
    w.line("public:")
    w.indent()
    w.line(f"static constexpr const char* ENUM_NAME = {string_literal(enum.qualified_name)};")
    w.line(f"static constexpr int32_t ENUM_TYPE_ID = {enum.type_id};")
    w.blank()
    w.line("// The enumeration's qualified name and type id, the same for every value.")
    w.line("::base::core::String getEnumName() const { return ENUM_NAME; }")
    w.line("int32_t getEnumTypeId() const { return ENUM_TYPE_ID; }")
    w.line("::base::core::String getEnumQualifiedName() const override { return ENUM_NAME; }")
    w.line("int32_t getEnumId() const override { return ENUM_TYPE_ID; }")
    w.blank()
    w.line("// The values, in definition order.")
    for v in enum.values:
        w.line(f"static {value_class}* {names.enum_value_accessor(v.key)}();")
    w.dedent()
    w.blank()
    w.line("private:")
    w.indent()
    w.line("struct Values;")
    w.line("static Values& values();")
    w.line(f"{value_class}(const char* name, int32_t valueId) : ::ostrel::core::EnumValue(name, valueId) {{}}")
    w.dedent()
    w.line("};")
    w.blank()
    w.line(f"// The definition of {enum.qualified_name}: its values in definition order.")
    w.line(f"class {value_class}Definition final : public ::ostrel::core::EnumDefinition {{")
    w.line("public:")
    w.line(f"    {value_class}Definition();")
    w.line("};")
    close_namespace(w, enum.module)
    return w.text()


def enums_source_text(mod: Module) -> str:
    w = Writer()
    banner(w, mod.enums[0].loc)
    for enum in mod.enums:
        w.line(f'#include "{names.enum_header(enum)}"')
    w.blank()
    w.line("#include <new>")
    w.blank()
    open_namespace(w, mod)
    for enum in mod.enums:
        value_class = names.camel(enum.key)
        w.line(f"// ---- {enum.key}")
        w.blank()
        w.line(f"struct {value_class}::Values {{")
        w.indent()
        for v in enum.values:
            w.line(f"{value_class} {names.enum_value_accessor(v.key)}{{{string_literal(v.key)}, {v.id}}};")
        w.dedent()
        w.line("};")
        w.blank()
        w.line(f"{value_class}::Values& {value_class}::values()")
        w.line("{")
        w.indent()
        w.line("alignas(Values) static unsigned char storage[sizeof(Values)];")
        w.line("static Values* const theValues = new (storage) Values();")
        w.line("return *theValues;")
        w.dedent()
        w.line("}")
        w.blank()
        for v in enum.values:
            acc = names.enum_value_accessor(v.key)
            w.line(f"{value_class}* {value_class}::{acc}() {{ return &values().{acc}; }}")
        w.blank()
        w.line(f"{value_class}Definition::{value_class}Definition() : ::ostrel::core::EnumDefinition({string_literal(enum.key)}, {enum.type_id})")
        w.line("{")
        w.indent()
        for v in enum.values:
            w.line(f"addValue({value_class}::{names.enum_value_accessor(v.key)}());")
        w.dedent()
        w.line("}")
        w.blank()
    close_namespace(w, mod)
    return w.text()
