"""The C++ of operations: the nested operation and parameter definitions,
the data object's senders (from the engine) and pure handlers (to the
engine), and the definition's invoke, which unboxes the arguments."""

from __future__ import annotations

from ..model import OBJECT_TYPE, Operation, Parameter
from . import names
from .kinds import ATTRIBUTE_KINDS, string_literal

RT = "::ostrel::core::"
SMART = "::base::core::SmartPtr"
OBJECT = "::base::core::Object"
MODEL_OBJECT = RT + "ModelObject"
ARGUMENTS = f"std::vector<{SMART}<{OBJECT}>>"

SCALARS = {
    # kind: (parameter type, runtime type, box class)
    "bool": ("bool", "BoolType", "::base::core::BoolObject"),
    "int32": ("int32_t", "Int32Type", "::base::core::Int32"),
    "int64": ("int64_t", "Int64Type", "::base::core::Int64"),
    "float": ("float", "FloatType", "::base::core::Float"),
    "double": ("double", "DoubleType", "::base::core::Double"),
    "string": ("const ::base::core::String&", "StringType", "::base::core::Value<::base::core::String>"),
    "uuid": ("const ::base::core::UUID&", "UUIDType", "::base::core::Value<::base::core::UUID>"),
}


def param_class(p: Parameter) -> str:
    return names.camel(p.key) + "Param"


def pointee(p: Parameter) -> str:
    """The class of an enumeration or object parameter's pointer."""
    if p.type == OBJECT_TYPE:
        return names.engine_class(p.ref.resolved)
    return names.enum_value_class(p.ref.resolved)


def cpp_type(p: Parameter) -> str:
    if p.type in SCALARS:
        return SCALARS[p.type][0]
    if p.ref is not None:
        return pointee(p) + "*"
    return f"const std::vector<{ATTRIBUTE_KINDS[p.type].element}>&"


def box_class(p: Parameter) -> str:
    if p.type in SCALARS:
        return SCALARS[p.type][2]
    if p.ref is not None:
        return pointee(p)
    return f"::base::core::Vector<{ATTRIBUTE_KINDS[p.type].element}>"


def boxed(p: Parameter, value: str) -> str:
    if p.type == "byte_array":
        return f"{RT}boxByteArray({value})"
    if p.type == "bool":
        return f"::base::core::BoolObject::valueOf({value})"
    if p.ref is not None:
        return value
    return f"new {box_class(p)}({value})"


def unboxed(p: Parameter, index: int) -> str:
    if p.type == "byte_array":
        return f"{RT}byteArrayArgument(this, arguments, {index})"
    nullable = ", true" if p.nullable else ""
    got = f"{RT}argumentAs<{box_class(p)}>(this, arguments, {index}{nullable})"
    if p.ref is not None:
        return got
    return got + ("->getValues()" if p.type not in SCALARS else "->getValue()")


def runtime_type(p: Parameter, class_definition_of) -> str:
    """An expression answering the parameter's type as a SmartPtr<Type>."""
    if p.type in SCALARS:
        return f"{SMART}<{RT}Type>({RT}{SCALARS[p.type][1]}::instance())"
    if p.type == OBJECT_TYPE:
        return f"{class_definition_of(p.ref.resolved, 'getModel()')}->getType()"
    if p.ref is not None:
        enum = p.ref.resolved
        return f"{names.qualified(enum.module, names.module_class(enum.module))}::instance()->get{names.camel(enum.key)}Definition()->getType()"
    stem = names.camel(p.type[: -len("_array")])
    return f"{SMART}<{RT}Type>({RT}{stem}ArrayType::instance())"


def signature(op: Operation) -> str:
    return ", ".join(f"{cpp_type(p)} {names.lower_camel(p.key)}" for p in op.params)


def forwards(op: Operation) -> list[str]:
    return [pointee(p) for p in op.params if p.ref is not None and pointee(p) != MODEL_OBJECT]


def source_includes(op: Operation) -> set[str]:
    out = {"ostrel/core/objects/OperationArguments.h", "ostrel/core/types/PrimitiveTypes.h", "ostrel/core/seams/ChangeRecorder.h",
           "base/core/object/Boxed.h"}
    for p in op.params:
        if p.ref is None:
            continue
        target = p.ref.resolved
        if p.type == OBJECT_TYPE:
            if not target.module.builtin:
                out.update({names.engine_header(target), names.module_header(target.module)})
            out.add("ostrel/core/registry/ClassDefinition.h")
        else:
            out.update({names.enum_header(target), names.module_header(target.module), "ostrel/core/registry/EnumDefinition.h"})
    return out


def data_header_includes(op: Operation) -> set[str]:
    out = set()
    for p in op.params:
        if p.type == "string":
            out.add('#include "base/core/text/String.h"')
        elif p.type == "uuid":
            out.add('#include "base/core/system/UUID.h"')
    return out


def declaration(w, outer: str, mp, class_definition) -> None:
    op: Operation = mp.member
    w.line(f"class {outer}::{mp.nested} final : public {RT}OperationDefinition {{")
    w.line("public:")
    w.indent()
    for p in op.params:
        w.line(f"class {param_class(p)};")
    w.blank() if op.params else None
    w.line(f"{mp.nested}();")
    w.line(f"{class_definition}* getOwnerClass() const override;")
    w.line("bool operationFlag() const override { return false; }")
    w.line(f"{RT}Type* getReturnType() const override;")
    if op.reducible:
        w.line("bool isReducible() const override { return true; }")
    w.line("// Unboxes the arguments in parameter order and calls the data object's")
    w.line(f"// {'sender' if op.direction == 'from_engine' else 'handler'}; wrong arguments raise InvalidOperationArgumentsException.")
    w.line(f"void invoke({SMART}<{OBJECT}>& result, {MODEL_OBJECT}* object, const {ARGUMENTS}& arguments) override;")
    w.dedent()
    w.line("};")
    for p in op.params:
        w.blank()
        w.line(f"class {outer}::{mp.nested}::{param_class(p)} final : public {RT}ParameterDefinition {{")
        w.line("public:")
        w.line(f"    {param_class(p)}() : ParameterDefinition({string_literal(p.key)}) {{}}")
        w.line(f"    {SMART}<{RT}Type> getType() const override;")
        w.line("};")


def data_declaration(w, mp) -> None:
    op: Operation = mp.member
    if op.direction == "from_engine":
        w.line(f"// {op.key} ({op.id}), sent by the engine{', waiting for the answer' if op.sync else ''}; nothing")
        w.line("// when no client serves the object.")
        w.line(f"virtual void {mp.getter}({signature(op)});")
    elif op.noop_handler:
        w.line(f"// {op.key} ({op.id}), invoked by the user interface; the peer does nothing with it.")
        w.line(f"virtual void {mp.getter}({', '.join(cpp_type(p) for p in op.params)}) {{}}")
    else:
        w.line(f"// {op.key} ({op.id}), invoked by the user interface; the engine class handles it.")
        w.line(f"virtual void {mp.getter}({signature(op)}) = 0;")


def methods(w, cp, mp, owner_expr: str, data_cast) -> None:
    op: Operation = mp.member
    q = f"{cp.name}Class::{mp.nested}"
    w.line(f"// ---- {cp.cls.key}.{op.key}")
    w.blank()
    w.line(f"{q}::{mp.nested}() : OperationDefinition({string_literal(op.key)}, {op.id})")
    w.line("{")
    for p in op.params:
        w.line(f"    addParameter(new {param_class(p)}());")
    w.line("}")
    w.blank()
    w.line(f"::ostrel::core::ClassDefinition* {q}::getOwnerClass() const {{ return {owner_expr}; }}")
    w.blank()
    w.line(f"{RT}Type* {q}::getReturnType() const {{ return {RT}VoidType::instance(); }}")
    w.blank()
    w.line(f"void {q}::invoke({SMART}<{OBJECT}>& result, {MODEL_OBJECT}* object, const {ARGUMENTS}& arguments)")
    w.line("{")
    w.line("    result = nullptr;")
    w.line(f"    {RT}checkArgumentCount(this, arguments);")
    args = ", ".join(unboxed(p, i) for i, p in enumerate(op.params))
    w.line(f"    {data_cast}->{mp.getter}({args});")
    w.line("}")
    w.blank()


def param_methods(w, cp, mp, class_definition_of) -> None:
    op: Operation = mp.member
    for p in op.params:
        q = f"{cp.name}Class::{mp.nested}::{param_class(p)}"
        w.line(f"{SMART}<{RT}Type> {q}::getType() const {{ return {runtime_type(p, class_definition_of)}; }}")
        w.blank()


def sender(w, cp, mp) -> None:
    op: Operation = mp.member
    if op.direction != "from_engine":
        return
    name = cp.name + "Base"
    w.line(f"void {name}::{mp.getter}({signature(op)})")
    w.line("{")
    w.indent()
    w.line(f"{RT}ChangeRecorder* recorder = {RT}findChangeRecorder(this);")
    w.line("if (recorder == nullptr)")
    w.line("    return;")
    w.line(f"{ARGUMENTS} arguments;")
    if op.params:
        w.line(f"arguments.reserve({len(op.params)});")
    for p in op.params:
        w.line(f"arguments.emplace_back({boxed(p, names.lower_camel(p.key))});")
    w.line(f"recorder->recordInvocation(this, getClassDefinition()->{mp.definition_getter}(), arguments, {'true' if op.sync else 'false'});")
    w.dedent()
    w.line("}")
    w.blank()
