"""The C++ of one model class: the ...Class definition class with its nested
member definitions, the ...Base data class, the empty engine class where the
schema asks for a generated one, and their implementation file."""

from __future__ import annotations

from ..model import Attribute, Operation, Relationship, SchemaClass
from . import names, operations
from .kinds import (
    HOLDERS,
    RELATIONSHIP_DEFINITIONS,
    attribute_kind,
    ORDERED_HEADER,
    data_value_type,
    definition_value_type,
    differs,
    field_type,
    forwarded_argument,
    int_literal,
    is_array,
    is_one,
    narrowed,
    raw_accessors,
    raw_field,
    real_literal,
    stored,
    string_literal,
    unchanged,
)
from .plan import ClassPlan, MemberPlan
from .writer import Writer, banner, close_namespace, forward_declarations, open_namespace

RT = "::ostrel::core::"
STRING = "::base::core::String"
SMART = "::base::core::SmartPtr"
MODEL_OBJECT = RT + "ModelObject"
CLASS_DEFINITION = RT + "ClassDefinition"


# ---------------------------------------------------------------- helpers

def module_instance(cls: SchemaClass) -> str:
    return f"{names.qualified(cls.module, names.module_class(cls.module))}::instance()"


def class_getter(cls: SchemaClass) -> str:
    return f"get{names.class_stem(cls)}Class()"


def class_definition_of(cls: SchemaClass, model_expr: str) -> str:
    """An expression answering the definition of a class, through the module
    instance (or the model's core module for the runtime's classes)."""
    if cls.module.builtin:
        getter = "getObjectClass" if cls.key == "object" else "getUniqueObjectClass"
        return f"{model_expr}->getCoreModule()->{getter}()"
    return f"{module_instance(cls)}->{class_getter(cls)}"


def generated_superclass(cls: SchemaClass) -> SchemaClass | None:
    sup = cls.superclass
    return None if sup is None or sup.module.builtin else sup


def target_type(r: Relationship) -> str:
    """The C++ type of a relationship's targets: the target's engine class."""
    return names.engine_class(r.target.resolved)


def target_header(r: Relationship) -> str:
    return names.engine_header(r.target.resolved)


def needs_cast(r: Relationship) -> bool:
    return target_type(r) != MODEL_OBJECT


def cast_target(r: Relationship, expr: str) -> str:
    return f"static_cast<{target_type(r)}*>({expr})" if needs_cast(r) else expr


def enum_of(a: Attribute):
    return a.enum.resolved


def first_generated_below_unique(cls: SchemaClass) -> bool:
    sup = cls.superclass
    return sup is not None and sup.module.builtin and sup.key == "unique_object"


def may_stay_abstract(cls: SchemaClass) -> bool:
    """A generated engine class below a hand-written one: C++ may still find
    it abstract."""
    return cls.engine == "generated" and any(c.engine == "handwritten" for c in cls.chain())


def has_default_constructor_above(cls: SchemaClass) -> bool:
    c = generated_superclass(cls)
    while c is not None:
        if c.new_instance:
            return True
        c = generated_superclass(c)
    return False


def own(cp: ClassPlan) -> list[MemberPlan]:
    """The members that add a place of their own (redefinitions take an
    inherited one)."""
    return [mp for mp in cp.members if not mp.member.redefine]


def redefinitions(cp: ClassPlan) -> list[MemberPlan]:
    return [mp for mp in cp.members if mp.member.redefine]


def attributes(cp: ClassPlan) -> list[MemberPlan]:
    return [mp for mp in own(cp) if isinstance(mp.member, Attribute)]


def relationships(cp: ClassPlan) -> list[MemberPlan]:
    return [mp for mp in own(cp) if isinstance(mp.member, Relationship)]


def operations_of(cp: ClassPlan) -> list[MemberPlan]:
    return [mp for mp in own(cp) if isinstance(mp.member, Operation)]


def inherited(cls: SchemaClass, mp: MemberPlan):
    """The member a redefinition replaces: (its class, its member)."""
    sup = cls.superclass
    while sup is not None:
        for m in sup.members:
            if m.key == mp.member.key:
                if not m.redefine:
                    return sup, m
        sup = sup.superclass
    raise AssertionError(mp.member.key)


def inherited_nested(cls: SchemaClass, mp: MemberPlan) -> str:
    """The nested definition class of the member at the place a redefinition
    takes: the nearest superclass's (possibly itself a redefinition)."""
    sup = cls.superclass
    while sup is not None:
        for m in sup.members:
            if m.key == mp.member.key:
                return f"{names.definition_class(sup)}::{mp.nested}"
        sup = sup.superclass
    raise AssertionError(mp.member.key)


# ---------------------------------------------------------------- change paths

RECORDER = RT + "ChangeRecorder"
FIND_RECORDER = RT + "findChangeRecorder"


def has_set_and_record(a: Attribute) -> bool:
    """The definition's recorded path: engine-reported, and every enumeration."""
    return a.reported or a.kind == "enum"


def has_apply(a: Attribute) -> bool:
    return a.applied or a.keep_apply


def records_but_keeps(a: Attribute) -> bool:
    """Arrays are not stored when recorded: the held value changes when the
    user interface's change comes back."""
    return is_array(a)


def recording_setter(a: Attribute) -> str | None:
    """'virtual' for the data object's recording setter of an applied Bool or
    array, 'plain' for one asked for, None without one."""
    if a.applied and (a.kind == "bool" or is_array(a)):
        return "virtual"
    if a.plain_setter:
        return "plain"
    return None


def record_lines(a: Attribute, obj: str, definition: str) -> list[str]:
    lines = [
        f"if ({RECORDER}* recorder = {FIND_RECORDER}({obj}))",
        f"    recorder->{attribute_kind(a).record}({obj}, {definition}, value);",
    ]
    return lines


# ---------------------------------------------------------------- XxxClass.h

def definition_header(cp: ClassPlan) -> str:
    cls = cp.cls
    sup = cls.superclass
    w = Writer()
    banner(w, cls.loc)
    w.line("#pragma once")
    w.blank()
    w.line(f'#include "{names.class_header(sup)}"')
    if attributes(cp):
        w.line('#include "ostrel/core/registry/AttributeDefinition.h"')
    if relationships(cp):
        w.line('#include "ostrel/core/registry/RelationshipDefinition.h"')
    if operations_of(cp):
        w.line('#include "ostrel/core/registry/OperationDefinition.h"')
    w.blank()
    w.line('#include "base/core/object/Object.h"')
    w.line('#include "base/core/text/String.h"')
    w.blank()
    w.line("#include <cstdint>")
    w.blank()
    open_namespace(w, cls.module)
    name = cp.name + "Class"
    w.line(f"// The definition of {cls.qualified_name} (class id {cls.id}).")
    w.line(f"class {name} : public {names.definition_class(sup)} {{")
    w.line("public:")
    w.indent()
    for mp in cp.members:
        w.line(f"class {mp.nested};")
    if cp.members:
        w.blank()
    w.line(f"{name}();")
    w.blank()
    w.line("bool isAbstract() const override;")
    if cls.new_instance:
        w.line("bool hasDefaultConstructor() const override;")
        w.line(f"void newInstance({SMART}<{MODEL_OBJECT}>& out) override;")
    elif has_default_constructor_above(cls):
        w.line("bool hasDefaultConstructor() const override;")
        w.line(f"void newInstance({SMART}<{MODEL_OBJECT}>& out) override;")
    if cls.create == "own":
        w.line(f"{MODEL_OBJECT}* createInstance() override;")
    w.line("void initializeSuperclass() override;")
    if own(cp):
        w.line("void initializeMembers() override;")
        w.blank()
        w.line("// The member builders, in member order.")
        for mp in own(cp):
            w.line(f"virtual {mp.nested}* {mp.builder}();")
        w.blank()
        for mp in own(cp):
            w.line(f"{mp.nested}* {mp.definition_getter}() const {{ return {mp.definition_field}.get(); }}")
    if redefinitions(cp):
        w.blank()
        w.line("// Builders of inherited members, replaced by refined definitions.")
        for mp in redefinitions(cp):
            w.line(f"{inherited_nested(cls, mp)}* {mp.builder}() override;")
        for mp in redefinitions(cp):
            w.line(f"{mp.nested}* {mp.definition_getter}() const;")
    w.dedent()
    w.blank()
    w.line("protected:")
    w.indent()
    w.line("// For the definitions of subclasses, with their key and class id.")
    w.line(f"{name}(const {STRING}& key, int32_t classId);")
    if own(cp):
        w.blank()
        for mp in own(cp):
            w.line(f"{SMART}<{mp.nested}> {mp.definition_field};")
    w.dedent()
    w.line("};")
    for mp in own(cp):
        w.blank()
        nested_declaration(w, name, mp)
    for mp in redefinitions(cp):
        w.blank()
        redefinition_declaration(w, cls, name, mp)
    close_namespace(w, cls.module)
    return w.text()


def redefinition_declaration(w: Writer, cls: SchemaClass, outer: str, mp: MemberPlan) -> None:
    m = mp.member
    w.line(f"// {m.key} ({m.id}) refined for {cls.qualified_name}.")
    w.line(f"class {outer}::{mp.nested} : public {inherited_nested(cls, mp)} {{")
    w.line("public:")
    w.indent()
    w.line(f"{mp.nested}();")
    if isinstance(m, Relationship):
        w.line(f"{CLASS_DEFINITION}* getTargetClass() const override;")
    w.dedent()
    w.line("};")


def redefinition_methods(w: Writer, cp: ClassPlan, mp: MemberPlan) -> None:
    cls = cp.cls
    m = mp.member
    q = f"{cp.name}Class::{mp.nested}"
    w.line(f"// ---- {cls.key}.{m.key}, refined")
    w.blank()
    w.line(f"{q}::{mp.nested}() {{ mOptional = {'true' if m.optional else 'false'}; }}")
    w.blank()
    if isinstance(m, Relationship):
        w.line(f"{CLASS_DEFINITION}* {q}::getTargetClass() const {{ return {class_definition_of(m.target.resolved, 'getModel()')}; }}")
        w.blank()
    w.line(f"{inherited_nested(cls, mp)}* {cp.name}Class::{mp.builder}() {{ return new {mp.nested}(); }}")
    w.blank()
    w.line(f"{q}* {cp.name}Class::{mp.definition_getter}() const {{ return static_cast<{mp.nested}*>({mp.definition_field}.get()); }}")
    w.blank()


def nested_declaration(w: Writer, outer: str, mp: MemberPlan) -> None:
    m = mp.member
    if isinstance(m, Operation):
        operations.declaration(w, outer, mp, CLASS_DEFINITION)
        return
    if isinstance(m, Attribute):
        kind = attribute_kind(m)
        w.line(f"class {outer}::{mp.nested} : public {kind.definition} {{")
        w.line("public:")
        w.indent()
        w.line(f"{mp.nested}();")
        w.line("bool isGeneric() const override { return false; }")
        w.line(f"bool isSettable() const override {{ return {'true' if m.reported else 'false'}; }}")
        if m.applied:
            w.line("bool acceptsChanges() const override { return true; }")
        param = definition_value_type(m)
        if has_set_and_record(m):
            over = "" if m.kind == "enum" else " override"
            w.line(f"// Records the engine's change for the user interface{'' if is_array(m) else ', then stores it'}.")
            w.line(f"void setAndRecord({MODEL_OBJECT}* object, {param} value){over};")
        if m.applied:
            w.line(f"void applyChange({MODEL_OBJECT}* object, {param} value) override;")
        if m.not_reducible:
            w.line("bool isReducible() const override { return false; }")
        w.line(f"{CLASS_DEFINITION}* getOwnerClass() const override;")
        w.line(f"void createMember({SMART}<{RT}Member>& out, {MODEL_OBJECT}* object) override;")
        if m.kind == "enum":
            w.line(f"{RT}EnumDefinition* getEnumDefinition() const override;")
            if m.default_value is not None:
                w.line(f"{RT}EnumValueDefinition* getDefaultValue() const override;")
        for result, signature, _ in raw_accessors(m, ""):
            w.line(f"{result} {signature} override;")
    else:
        base = RELATIONSHIP_DEFINITIONS[m.cardinality]
        w.line(f"class {outer}::{mp.nested} : public {base} {{")
        w.line("public:")
        w.indent()
        w.line(f"{mp.nested}();")
        w.line("bool isGeneric() const override { return false; }")
        if m.applied:
            w.line("bool acceptsChanges() const override { return true; }")
        if is_one(m):
            w.line(f"bool isSettable() const override {{ return {'true' if m.reported else 'false'}; }}")
            if m.reported:
                w.line("// Records the new target; the held one changes when the change is applied.")
                w.line(f"void setAndRecord({MODEL_OBJECT}* object, {MODEL_OBJECT}* target) override;")
            if m.cardinality == "movable":
                w.line("// Takes the target out without deleting it, so that it can move.")
                w.line(f"void releaseForMove({MODEL_OBJECT}* object) override;")
        w.line(f"{CLASS_DEFINITION}* getOwnerClass() const override;")
        w.line(f"{CLASS_DEFINITION}* getTargetClass() const override;")
        w.line(f"{HOLDERS[m.cardinality]}* getHolder({MODEL_OBJECT}* object) const override;")
        if m.applied:
            if is_one(m):
                w.line(f"void applyChange({MODEL_OBJECT}* object, {MODEL_OBJECT}* target) override;")
            else:
                w.line(f"void insertItem({MODEL_OBJECT}* object, {MODEL_OBJECT}* item, uint64_t index) override;")
                w.line(
                    f"void removeItem({MODEL_OBJECT}* object, {MODEL_OBJECT}* item, uint64_t index, bool deleteItem) override;"
                )
                w.line(f"void removeAllItems({MODEL_OBJECT}* object, bool deleteItems) override;")
    w.dedent()
    w.line("};")


# ---------------------------------------------------------------- XxxBase.h

def data_header_text(cp: ClassPlan) -> str:
    cls = cp.cls
    sup = cls.superclass
    w = Writer()
    banner(w, cls.loc)
    w.line("#pragma once")
    w.blank()
    w.line(f'#include "{names.engine_header(sup)}"')
    w.line(f'#include "{names.class_header(cls)}"')
    if relationships(cp):
        w.line('#include "ostrel/core/objects/Relationship.h"')
    w.blank()
    includes = set()
    for mp in attributes(cp):
        if mp.member.kind in ("string", "string_array"):
            includes.add('#include "base/core/text/String.h"')
        if mp.member.kind == "uuid":
            includes.add('#include "base/core/system/UUID.h"')
    for mp in operations_of(cp):
        includes.update(operations.data_header_includes(mp.member))
    if first_generated_below_unique(cls):
        includes.add('#include "base/core/system/UUID.h"')
    if cls.pool:
        includes.add('#include "base/core/threads/SmallObjectPool.h"')
    if any(mp.member.forward_apply for mp in attributes(cp)):
        includes.add('#include "ostrel/core/seams/NodeMessages.h"')
    for inc in sorted(includes):
        w.line(inc)
    if includes:
        w.blank()
    w.line("#include <cstddef>")
    w.line("#include <cstdint>")
    if any(is_array(mp.member) for mp in attributes(cp)) or operations_of(cp):
        w.line("#include <vector>")
    w.blank()
    forwards = []
    for mp in own(cp):
        m = mp.member
        if isinstance(m, Relationship) and needs_cast(m):
            forwards.append(target_type(m))
        elif isinstance(m, Attribute) and m.kind == "enum":
            forwards.append(names.enum_value_class(enum_of(m)))
        elif isinstance(m, Operation):
            forwards.extend(operations.forwards(m))
    forward_declarations(w, forwards, names.namespace(cls.module))
    open_namespace(w, cls.module)
    name = cp.name + "Base"
    w.line(f"// The data of one {cls.qualified_name} object; the engine class derives from it.")
    w.line(f"class {name} : public {names.engine_class(sup)} {{")
    w.line("public:")
    w.indent()
    if cls.pool:
        w.line("// Instances live in the small-object pool that serves their size.")
        w.line("static void* operator new(std::size_t size) { return ::base::core::poolAllocate(size); }")
        w.line("static void operator delete(void* block, std::size_t size) { ::base::core::poolFree(size, block); }")
        w.blank()
    w.line(f"{names.definition_class(cls)}* getClassDefinition() const override;")
    if cls.sync:
        w.line("// A synchronous request: its sender waits for the answer.")
        w.line("bool isSync() const override { return true; }")
    if relationships(cp):
        w.line("void bindRelationships() override;")
    if first_generated_below_unique(cls):
        w.line("void getUUID(::base::core::UUID& out) const override { out = mUUID; }")
        w.line("void setUUID(const ::base::core::UUID& uuid) override { mUUID = uuid; }")
    for mp in own(cp):
        w.blank()
        data_operations(w, mp)
    w.dedent()
    w.blank()
    w.line("protected:")
    w.indent()
    w.line(f"friend class {names.definition_class(cls)};")
    if first_generated_below_unique(cls):
        w.line("::base::core::UUID mUUID;")
    for mp in own(cp):
        m = mp.member
        if isinstance(m, Attribute):
            w.line(f"{field_type(m)} {mp.field}{attribute_kind(m).initialiser};")
        elif isinstance(m, Relationship):
            w.line(f"{HOLDERS[m.cardinality]} {mp.field};")
    w.dedent()
    w.line("};")
    close_namespace(w, cls.module)
    return w.text()


def data_operations(w: Writer, mp: MemberPlan) -> None:
    m = mp.member
    if isinstance(m, Operation):
        operations.data_declaration(w, mp)
        return
    if isinstance(m, Attribute):
        w.line(f"// {m.key} ({m.id})")
        w.line(f"{data_value_type(m)} get{mp.getter}() const {{ return {mp.field}; }}")
        if m.kind == "int32" and m.bits != 32:
            w.line(f"// Keeps the low {m.bits} bits; reading sign-extends.")
        w.line(f"void set{mp.getter}Raw({data_value_type(m)} value) {{ {mp.field} = {narrowed(m)}; }}")
        setter = recording_setter(m)
        if setter:
            what = "records the change; the held array changes when it is applied" if is_array(m) else "records the change, then stores it"
            w.line(f"// The recording setter: {what}.")
            w.line(f"{'virtual ' if setter == 'virtual' else ''}void set{mp.getter}({data_value_type(m)} value);")
        if m.forward_apply:
            w.line(f"// The node message that forwards a changed {m.key}: the apply stores it and posts it.")
            w.line(f"static constexpr int32_t {names.forwarded_message(mp.getter)} = {RT}forwardedValueMessageId({m.id});")
        if has_apply(m):
            w.line("// A change from the user interface: stores the value when it differs.")
            w.line(f"virtual void apply{mp.getter}({data_value_type(m)} value);")
        return
    target = target_type(m)
    if is_one(m):
        w.line(f"// {m.key} ({m.id}): one-to-one, {m.reference}")
        w.line(f"{target}* get{mp.getter}() const;")
        w.line("// Stores the target without notification, for an object not yet attached.")
        w.line(f"void set{mp.getter}Raw({target}* target);")
        if m.applied:
            w.line("// Sets the target of a live model, announcing the change first.")
            w.line(f"virtual void set{mp.getter}({target}* target);")
        return
    s, p = mp.singular, mp.plural
    w.line(f"// {m.key} ({m.id}): one-to-many, {m.reference}. Indices are checked: an index")
    w.line("// outside the list raises ItemIndexOutOfRangeException and changes nothing.")
    w.line(f"uint64_t get{s}Count() const;")
    w.line(f"{target}* get{s}(uint64_t index) const;")
    w.line(f"// The position of the first entry holding the item, or the count.")
    w.line(f"uint64_t indexOf{s}(const {target}* item) const;")
    if m.applied:
        w.line("// An index equal to the count appends.")
        w.line(f"virtual void insert{s}({target}* item, uint64_t index);")
        w.line(f"virtual void remove{s}({target}* item, uint64_t index, bool deleted);")
        w.line("// Nothing when empty; else the removal is announced, then every item goes.")
        w.line(f"virtual void removeAll{p}();")


# ---------------------------------------------------------------- Xxx.h

def engine_header_text(cp: ClassPlan) -> str:
    cls = cp.cls
    w = Writer()
    banner(w, cls.loc)
    w.line("#pragma once")
    w.blank()
    w.line(f'#include "{names.data_header(cls)}"')
    w.blank()
    open_namespace(w, cls.module)
    w.line(f"// The engine class of {cls.qualified_name}; the engine adds nothing to it.")
    w.line(f"class {cp.name} : public {names.data_class(cls)} {{}};")
    close_namespace(w, cls.module)
    return w.text()


# ---------------------------------------------------------------- XxxClass.cpp

def source_text(cp: ClassPlan) -> str:
    cls = cp.cls
    w = Writer()
    banner(w, cls.loc)
    includes = {
        names.class_header(cls),
        names.data_header(cls),
        names.module_header(cls.module),
        "ostrel/core/registry/Model.h",
    }
    if cls.create == "own" or cls.new_instance:
        includes.add(names.engine_header(cls))
    if cls.create == "own" and may_stay_abstract(cls):
        includes.add("ostrel/core/types/ModelExceptions.h")
    if attributes(cp):
        includes.add("ostrel/core/objects/Attribute.h")
        includes.add("base/core/object/Boxed.h")
        if any(has_set_and_record(mp.member) or has_apply(mp.member) or recording_setter(mp.member)
               for mp in attributes(cp)):
            includes.add("ostrel/core/seams/ChangeRecorder.h")
        if any(mp.member.forward_apply for mp in attributes(cp)):
            includes.add("ostrel/core/seams/NodeMessages.h")
        if any(has_apply(mp.member) and attribute_kind(mp.member).ordered for mp in attributes(cp)):
            includes.add(ORDERED_HEADER)
    if relationships(cp):
        includes.add("ostrel/core/registry/ReferenceKind.h")
        if any(mp.member.reported for mp in relationships(cp)):
            includes.add("ostrel/core/seams/ChangeRecorder.h")
        if any(m.member.cardinality == "many" for m in relationships(cp)):
            includes.add("ostrel/core/objects/ItemIndexException.h")
    for mp in cp.members:
        m = mp.member
        owner = m.owner
        includes.add(names.module_header(owner.module))
        if isinstance(m, Operation):
            includes.update(operations.source_includes(m))
        elif isinstance(m, Relationship):
            tgt = m.target.resolved
            if not tgt.module.builtin:
                includes.add(names.class_header(tgt))
                includes.add(names.module_header(tgt.module))
                includes.add(target_header(m))
        elif m.kind == "enum":
            enum = enum_of(m)
            includes.add(names.enum_header(enum))
            includes.add(names.module_header(enum.module))
            includes.add("ostrel/core/registry/EnumDefinition.h")
    sup = generated_superclass(cls)
    if sup is not None:
        includes.add(names.module_header(sup.module))
        includes.add(names.class_header(sup))
    if cls.new_instance is None and has_default_constructor_above(cls):
        includes.add("ostrel/core/registry/ClassDefinition.h")
    for inc in sorted(includes):
        w.line(f'#include "{inc}"')
    if cls.create == "own" and may_stay_abstract(cls):
        w.blank()
        w.line("#include <type_traits>")
    w.blank()
    open_namespace(w, cls.module)
    definition_methods(w, cp)
    for mp in own(cp):
        nested_methods(w, cp, mp)
    for mp in redefinitions(cp):
        redefinition_methods(w, cp, mp)
    data_methods(w, cp)
    close_namespace(w, cls.module)
    return w.text()


def definition_methods(w: Writer, cp: ClassPlan) -> None:
    cls = cp.cls
    name = cp.name + "Class"
    w.line(f"// ---- {cls.key}")
    w.blank()
    w.line(f"{name}::{name}() : {name}({string_literal(cls.key)}, {cls.id}) {{}}")
    w.blank()
    w.line(f"{name}::{name}(const {STRING}& key, int32_t classId) : {names.definition_class(cls.superclass)}(key, classId)")
    w.line("{")
    w.line("}")
    w.blank()
    w.line(f"bool {name}::isAbstract() const {{ return {'true' if cls.abstract else 'false'}; }}")
    w.blank()
    if cls.new_instance:
        w.line(f"bool {name}::hasDefaultConstructor() const {{ return true; }}")
        w.blank()
        w.line(f"void {name}::newInstance({SMART}<{MODEL_OBJECT}>& out)")
        w.line("{")
        w.indent()
        if cls.new_instance == "create":
            w.line(f"out = {names.engine_class(cls)}::create();")
        else:
            w.line("out = makeInstance();")
        w.dedent()
        w.line("}")
        w.blank()
    elif has_default_constructor_above(cls):
        w.line(f"bool {name}::hasDefaultConstructor() const {{ return false; }}")
        w.blank()
        w.line(f"void {name}::newInstance({SMART}<{MODEL_OBJECT}>& out) {{ {CLASS_DEFINITION}::newInstance(out); }}")
        w.blank()
    if cls.create == "own" and may_stay_abstract(cls):
        maker = "new" + cp.name
        w.line("namespace {")
        w.blank()
        w.line("// The engine class is generated empty below a hand-written one, which may")
        w.line("// leave an operation pure until a hand-written class of this class's own")
        w.line("// implements it: until then no instance can exist, and making one is")
        w.line("// refused as reading an abstract class is.")
        w.line("template <typename E>")
        w.line(f"{MODEL_OBJECT}* {maker}([[maybe_unused]] {CLASS_DEFINITION}* cls)")
        w.line("{")
        w.line("    if constexpr (std::is_abstract_v<E>)")
        w.line(f"        throw {RT}CannotReadAbstractObjectException(cls);")
        w.line("    else")
        w.line(f"        return {MODEL_OBJECT}::make<E>();")
        w.line("}")
        w.blank()
        w.line("} // namespace")
        w.blank()
        w.line(f"{MODEL_OBJECT}* {name}::createInstance() {{ return {maker}<{names.engine_class(cls)}>(this); }}")
        w.blank()
    elif cls.create == "own":
        w.line(f"{MODEL_OBJECT}* {name}::createInstance() {{ return {MODEL_OBJECT}::make<{names.engine_class(cls)}>(); }}")
        w.blank()
    w.line(f"void {name}::initializeSuperclass() {{ setSuperclass({class_definition_of(cls.superclass, 'getModel()')}); }}")
    w.blank()
    if own(cp):
        w.line(f"void {name}::initializeMembers()")
        w.line("{")
        w.indent()
        w.line(f"{names.definition_class(cls.superclass)}::initializeMembers();")
        for mp in own(cp):
            w.line(f"{mp.definition_field}.reset({mp.builder}());")
            w.line(f"addMember({mp.definition_field}.get());")
        fields = {mp.member.key: mp.definition_field for mp in own(cp)}
        for mp in operations_of(cp):
            if mp.member.linked_operation is not None:
                w.line(f"{mp.definition_field}->setLinkedOperation({fields[mp.member.linked]}.get());")
        w.dedent()
        w.line("}")
        w.blank()
        for mp in own(cp):
            w.line(f"{name}::{mp.nested}* {name}::{mp.builder}() {{ return new {mp.nested}(); }}")
        w.blank()


def data_cast(cls: SchemaClass, expr: str = "object") -> str:
    return f"static_cast<{names.data_class(cls)}*>({expr})"


def nested_methods(w: Writer, cp: ClassPlan, mp: MemberPlan) -> None:
    cls = cp.cls
    m = mp.member
    q = f"{cp.name}Class::{mp.nested}"
    data = data_cast(cls)
    if isinstance(m, Operation):
        operations.methods(w, cp, mp, class_definition_of(cls, "getModel()"), data)
        operations.param_methods(w, cp, mp, class_definition_of)
        return
    w.line(f"// ---- {cls.key}.{m.key}")
    w.blank()
    if isinstance(m, Attribute):
        kind = attribute_kind(m)
        opt = "true" if m.optional else "false"
        settings = attribute_settings(m)
        named = raw_field(m, names.data_class(cls), mp.field)
        if named:
            settings.append(named)
        if settings:
            w.line(f"{q}::{mp.nested}() : {kind.definition}({string_literal(m.key)}, {m.id}, {opt})")
            w.line("{")
            w.indent()
            for s in settings:
                w.line(s)
            w.dedent()
            w.line("}")
        else:
            w.line(f"{q}::{mp.nested}() : {kind.definition}({string_literal(m.key)}, {m.id}, {opt}) {{}}")
        w.blank()
        w.line(f"{CLASS_DEFINITION}* {q}::getOwnerClass() const {{ return {class_definition_of(cls, 'getModel()')}; }}")
        w.blank()
        w.line(f"void {q}::createMember({SMART}<{RT}Member>& out, {MODEL_OBJECT}* object)")
        w.line("{")
        w.indent()
        w.line(f"out.reset(new {kind.wrapper}(")
        w.line(f"    object, static_cast<{names.definition_class(cls)}*>(object->getClassDefinition())->{mp.definition_getter}()));")
        w.dedent()
        w.line("}")
        w.blank()
        field = f"{data}->{mp.field}"
        if m.kind == "enum":
            enum = enum_of(m)
            enum_def = f"{names.qualified(enum.module, names.module_class(enum.module))}::instance()->get{names.camel(enum.key)}Definition()"
            w.line(f"{RT}EnumDefinition* {q}::getEnumDefinition() const {{ return {enum_def}; }}")
            w.blank()
            if m.default_value is not None:
                w.line(f"{RT}EnumValueDefinition* {q}::getDefaultValue() const")
                w.line("{")
                w.line(f"    return getEnumDefinition()->findValueDefinitionById({m.default_value.id});")
                w.line("}")
                w.blank()
        for result, signature, body in raw_accessors(m, field):
            w.line(f"{result} {q}::{signature} {{ {body} }}")
            w.blank()
        param = definition_value_type(m)
        if has_set_and_record(m):
            w.line(f"void {q}::setAndRecord({MODEL_OBJECT}* object, {param} value)")
            w.line("{")
            w.indent()
            for line in record_lines(m, "object", "this"):
                w.line(line)
            if not records_but_keeps(m):
                w.line(f"{field} = {stored(m)};")
            w.dedent()
            w.line("}")
            w.blank()
        if m.applied:
            # The data object's apply takes the enumeration's own value class.
            value = stored(m) if m.kind == "enum" else "value"
            w.line(f"void {q}::applyChange({MODEL_OBJECT}* object, {param} value) {{ {data}->apply{mp.getter}({value}); }}")
            w.blank()
        return
    base = RELATIONSHIP_DEFINITIONS[m.cardinality]
    opt = "true" if m.optional else "false"
    kind = f"::ostrel::core::ReferenceKind::{m.reference}()"
    if is_one(m):
        nullable = "true" if m.null_allowed else "false"
        w.line(f"{q}::{mp.nested}()")
        own = f", {string_literal(m.singular)}" if m.singular and m.singular != m.key else ""
        w.line(f"    : {base}({string_literal(m.key)}, {m.id}, {opt}, {kind}, {nullable}{own})")
    else:
        w.line(f"{q}::{mp.nested}()")
        w.line(f"    : {base}({string_literal(m.key)}, {m.id}, {opt}, {kind}, {string_literal(m.singular)})")
    w.line("{")
    w.indent()
    # The field that getHolder answers, for the writers that read it in place.
    w.line(f"mHolderField = static_cast<decltype(mHolderField)>(&{names.data_class(cls)}::{mp.field});")
    if not is_one(m):
        if m.min_count is not None:
            w.line(f"mMinimumCount = {m.min_count};")
        if m.max_count is not None:
            w.line(f"mMaximumCount = {m.max_count};")
            w.line("mHasMaximumCount = true;")
    w.dedent()
    w.line("}")
    w.blank()
    w.line(f"{CLASS_DEFINITION}* {q}::getOwnerClass() const {{ return {class_definition_of(cls, 'getModel()')}; }}")
    w.blank()
    w.line(f"{CLASS_DEFINITION}* {q}::getTargetClass() const {{ return {class_definition_of(m.target.resolved, 'getModel()')}; }}")
    w.blank()
    w.line(f"{HOLDERS[m.cardinality]}* {q}::getHolder({MODEL_OBJECT}* object) const {{ return &{data}->{mp.field}; }}")
    w.blank()
    if is_one(m) and m.reported:
        w.line(f"void {q}::setAndRecord({MODEL_OBJECT}* object, {MODEL_OBJECT}* target)")
        w.line("{")
        w.line("    checkTarget(target);")
        w.line(f"    if ({RECORDER}* recorder = {FIND_RECORDER}(object))")
        w.line(f"        recorder->recordTarget(object, &{data}->{mp.field}, target);")
        w.line("}")
        w.blank()
    if m.cardinality == "movable":
        w.line(f"void {q}::releaseForMove({MODEL_OBJECT}* object)")
        w.line("{")
        w.indent()
        w.line(f"{names.data_class(cls)}* data = {data};")
        w.line(f"if (data->{mp.field}.getTarget() == nullptr)")
        w.line("    return;")
        w.line("const bool wasMoving = data->isMoving();")
        w.line("data->setMoving(true);")
        w.line(f"data->set{mp.getter}(nullptr);" if m.applied else f"data->{mp.field}.replaceTarget(nullptr);")
        w.line("data->setMoving(wasMoving);")
        w.dedent()
        w.line("}")
        w.blank()
    if not m.applied:
        return
    if is_one(m):
        w.line(f"void {q}::applyChange({MODEL_OBJECT}* object, {MODEL_OBJECT}* target)")
        w.line("{")
        w.line("    checkTarget(target);")
        w.line(f"    {data}->set{mp.getter}({cast_target(m, 'target')});")
        w.line("}")
        w.blank()
        return
    w.line(f"void {q}::insertItem({MODEL_OBJECT}* object, {MODEL_OBJECT}* item, uint64_t index)")
    w.line("{")
    w.line("    checkTarget(item);")
    w.line(f"    {data}->insert{mp.singular}({cast_target(m, 'item')}, index);")
    w.line("}")
    w.blank()
    w.line(f"void {q}::removeItem({MODEL_OBJECT}* object, {MODEL_OBJECT}* item, uint64_t index, bool deleteItem)")
    w.line("{")
    w.line(f"    {data}->remove{mp.singular}({cast_target(m, 'item')}, index, deleteItem);")
    w.line("}")
    w.blank()
    w.line(f"void {q}::removeAllItems({MODEL_OBJECT}* object, bool) {{ {data}->removeAll{mp.plural}(); }}")
    w.blank()


def attribute_settings(a: Attribute) -> list[str]:
    """The kind's settings, as the constructor body stores them: numeric
    boxes in the order maximum, minimum, default, each only when given."""
    out = []
    kind = attribute_kind(a)
    if a.kind in ("int32", "int64", "float", "double"):
        def lit(v):
            if a.kind in ("int32", "int64"):
                return int_literal(int(v), 32 if a.kind == "int32" else 64)
            return real_literal(v, a.kind == "float")

        for fld, value in (("mMaximum", a.maximum), ("mMinimum", a.minimum), ("mDefaultValue", a.default)):
            if value is not None:
                out.append(f"{fld}.reset(new {kind.box}({lit(value)}));")
    elif a.kind == "bool" and a.default is not None:
        out.append(f"mDefaultValue.reset(::base::core::BoolObject::{'trueObject' if a.default else 'falseObject'}());")
    elif a.kind == "string":
        if a.default is not None:
            out.append("mHasDefaultValue = true;")
            if a.default != "":
                out.append(f"mDefaultValue = {string_literal(a.default)};")
        if a.min_length is not None:
            out.append(f"mMinimumLength = {a.min_length};")
        if a.max_length is not None:
            out.append(f"mMaximumLength = {a.max_length};")
    return out


def data_methods(w: Writer, cp: ClassPlan) -> None:
    cls = cp.cls
    name = cp.name + "Base"
    w.line(f"// ---- {cls.key} data")
    w.blank()
    w.line(f"{names.definition_class(cls)}* {name}::getClassDefinition() const {{ return {class_definition_of(cls, '')}; }}")
    w.blank()
    rels = relationships(cp)
    if rels:
        w.line(f"void {name}::bindRelationships()")
        w.line("{")
        w.indent()
        w.line(f"{names.engine_class(cls.superclass)}::bindRelationships();")
        w.line(f"{names.definition_class(cls)}* cls = getClassDefinition();")
        for mp in rels:
            w.line(f"{mp.field}.bind(this, cls->{mp.definition_getter}());")
        w.dedent()
        w.line("}")
        w.blank()
    for mp in attributes(cp):
        m = mp.member
        param = data_value_type(m)
        if recording_setter(m):
            w.line(f"void {name}::set{mp.getter}({param} value)")
            w.line("{")
            w.indent()
            for line in record_lines(m, "this", f"getClassDefinition()->{mp.definition_getter}()"):
                w.line(line)
            if not records_but_keeps(m):
                w.line(f"{mp.field} = {narrowed(m)};")
            w.dedent()
            w.line("}")
            w.blank()
        if has_apply(m):
            value = narrowed(m)
            w.line(f"void {name}::apply{mp.getter}({param} value)")
            w.line("{")
            if m.forward_apply:
                w.line(f"    if ({unchanged(m, mp.field, value)})")
                w.line("        return;")
                w.line(f"    {mp.field} = {value};")
                post = f"{RT}postNodeMessage(this, {names.forwarded_message(mp.getter)}, {forwarded_argument(m, mp.field)});"
                if m.kind == "enum":
                    w.line("    if (value != nullptr)")
                    w.line(f"        {post}")
                else:
                    w.line(f"    {post}")
            else:
                w.line(f"    if ({differs(m, mp.field, value)})")
                w.line(f"        {mp.field} = {value};")
            w.line("}")
            w.blank()
    for mp in operations_of(cp):
        operations.sender(w, cp, mp)
    for mp in rels:
        m = mp.member
        target = target_type(m)
        key = string_literal(m.key)
        if is_one(m):
            w.line(f"{target}* {name}::get{mp.getter}() const {{ return {cast_target(m, mp.field + '.getTarget()')}; }}")
            w.blank()
            w.line(f"void {name}::set{mp.getter}Raw({target}* target) {{ {mp.field}.storeTarget(target); }}")
            w.blank()
            if m.applied:
                w.line(f"void {name}::set{mp.getter}({target}* target) {{ {mp.field}.replaceTarget(target); }}")
                w.blank()
            continue
        s, p, f = mp.singular, mp.plural, mp.field
        w.line(f"uint64_t {name}::get{s}Count() const {{ return {f}.getCount(); }}")
        w.blank()
        w.line(f"{target}* {name}::get{s}(uint64_t index) const")
        w.line("{")
        w.line(f"    if (index >= {f}.getCount())")
        w.line(f"        throw {RT}ItemIndexOutOfRangeException({key}, index, {f}.getCount());")
        w.line(f"    return {cast_target(m, f + '.getItem(index)')};")
        w.line("}")
        w.blank()
        w.line(f"uint64_t {name}::indexOf{s}(const {target}* item) const {{ return {f}.indexOf(item); }}")
        w.blank()
        if m.applied:
            w.line(f"void {name}::insert{s}({target}* item, uint64_t index)")
            w.line("{")
            w.line(f"    if (index > {f}.getCount())")
            w.line(f"        throw {RT}ItemIndexOutOfRangeException({key}, index, {f}.getCount());")
            w.line(f"    {f}.insertItem(item, index);")
            w.line("}")
            w.blank()
            w.line(f"void {name}::remove{s}({target}*, uint64_t index, bool deleted)")
            w.line("{")
            w.line(f"    if (index >= {f}.getCount())")
            w.line(f"        throw {RT}ItemIndexOutOfRangeException({key}, index, {f}.getCount());")
            w.line(f"    {f}.removeItemAt(index, deleted);")
            w.line("}")
            w.blank()
            w.line(f"void {name}::removeAll{p}() {{ {f}.removeAllItems(); }}")
            w.blank()
