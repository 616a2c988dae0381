"""A table of what the schema states about one module, as C++ data for tests
that compare the generated model with the schema: every enumeration with
its values in order (and the accessor of each value object), every class
with its properties in wire order."""

from __future__ import annotations

from ..model import Attribute, Module, Relationship
from . import names
from .kinds import string_literal
from .module import CHUNK
from .writer import Writer, banner

TYPES = """\
#ifndef VANTOR_SCHEMA_FACTS_TYPES
#define VANTOR_SCHEMA_FACTS_TYPES
namespace schema_facts {

// value answers the value object through its accessor; enumName and
// enumTypeId answer what that object's own class says of its enumeration.
struct EnumValueFact {
    const char* key;
    int32_t id;
    ::ostrel::core::EnumValue* (*value)();
    ::base::core::String (*enumName)();
    int32_t (*enumTypeId)();
};

struct EnumFact {
    const char* qualifiedName;
    const char* key;
    int32_t typeId;
    std::vector<EnumValueFact> values;
};

// kind: an attribute kind of the schema format ("int32", "enum", ...) or a
// cardinality ("one", "movable", "many").
struct PropertyFact {
    const char* key;
    int32_t id;
    const char* kind;
    bool optional;
    int bits;
    // The target class or the enumeration, qualified; "" for other kinds.
    const char* type;
    // A relationship's reference kind and singular key; "" for attributes.
    const char* reference;
    const char* singular;
};

struct ClassFact {
    const char* qualifiedName;
    int32_t id;
    bool abstract;
    // "" for the runtime's class object.
    const char* superclass;
    std::vector<PropertyFact> properties;
};

} // namespace schema_facts
#endif
"""


def facts_text(mod: Module) -> str:
    w = Writer()
    banner(w, mod.loc)
    w.line("#pragma once")
    w.blank()
    w.line('#include "ostrel/core/registry/EnumValue.h"')
    w.line('#include "base/core/text/String.h"')
    for enum in mod.enums:
        w.line(f'#include "{names.enum_header(enum)}"')
    w.blank()
    w.line("#include <cstdint>")
    w.line("#include <vector>")
    w.blank()
    for line in TYPES.splitlines():
        w.line(line)
    w.blank()
    w.line(f"namespace schema_facts::{mod.key} {{")
    w.blank()
    w.line("// The enumerations in registration order.")
    w.line("inline const std::vector<EnumFact>& enums()")
    w.line("{")
    w.indent()
    w.line("static const std::vector<EnumFact> table{")
    w.indent()
    for enum in mod.enums:
        value_class = names.enum_value_class(enum)
        w.line(f"{{{string_literal(enum.qualified_name)}, {string_literal(enum.key)}, {enum.type_id}, {{")
        w.indent()
        for v in enum.values:
            acc = names.enum_value_accessor(v.key)
            w.line(f"{{{string_literal(v.key)}, {v.id},")
            w.line(f" []() -> ::ostrel::core::EnumValue* {{ return {value_class}::{acc}(); }},")
            w.line(f" [] {{ return {value_class}::{acc}()->getEnumName(); }},")
            w.line(f" [] {{ return {value_class}::{acc}()->getEnumTypeId(); }}}},")
        w.dedent()
        w.line("}},")
    w.dedent()
    w.line("};")
    w.line("return table;")
    w.dedent()
    w.line("}")
    w.blank()
    # In functions of CHUNK classes each: one initialiser for hundreds of
    # classes outgrows the compiler's tracking of variables.
    chunks = [mod.classes[i : i + CHUNK] for i in range(0, len(mod.classes), CHUNK)]
    for n, chunk in enumerate(chunks):
        w.line(f"inline void addClasses{n}(std::vector<ClassFact>& table)")
        w.line("{")
        w.indent()
        for cls in chunk:
            class_fact(w, cls)
        w.dedent()
        w.line("}")
        w.blank()
    w.line("// The classes in registration order, each with its properties in wire order.")
    w.line("inline const std::vector<ClassFact>& classes()")
    w.line("{")
    w.indent()
    w.line("static const std::vector<ClassFact> table = [] {")
    w.indent()
    w.line("std::vector<ClassFact> t;")
    w.line(f"t.reserve({len(mod.classes)});")
    for n in range(len(chunks)):
        w.line(f"addClasses{n}(t);")
    w.line("return t;")
    w.dedent()
    w.line("}();")
    w.line("return table;")
    w.dedent()
    w.line("}")
    w.blank()
    w.line(f"}} // namespace schema_facts::{mod.key}")
    return w.text()


def class_fact(w: Writer, cls) -> None:
    sup = cls.superclass
    sup_name = "" if sup is None else sup.qualified_name
    w.line(
        f"table.push_back({{{string_literal(cls.qualified_name)}, {cls.id}, {'true' if cls.abstract else 'false'}, "
        f"{string_literal(sup_name)}, {{"
    )
    w.indent()
    for m in cls.properties():
        if isinstance(m, Attribute):
            kind = m.kind
            bits = m.bits
            typ = m.enum.resolved.qualified_name if m.enum is not None else ""
            ref = singular = ""
        elif isinstance(m, Relationship):
            kind = m.cardinality
            bits = 0
            typ = m.target.resolved.qualified_name
            ref, singular = m.reference, (m.singular or m.key)
        else:
            continue
        w.line(
            f"{{{string_literal(m.key)}, {m.id}, {string_literal(kind)}, {'true' if m.optional else 'false'}, "
            f"{bits}, {string_literal(typ)}, {string_literal(ref)}, {string_literal(singular)}}},"
        )
    w.dedent()
    w.line("}});")
