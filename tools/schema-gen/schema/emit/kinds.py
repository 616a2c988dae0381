"""What each attribute kind and relationship cardinality becomes in C++: one
table of traits per kind, read by the emitters instead of tests of the kind."""

from __future__ import annotations

from dataclasses import dataclass

from ..model import Attribute, Relationship
from . import names

RT = "::ostrel::core::"
MODEL_OBJECT = RT + "ModelObject"


@dataclass(frozen=True)
class AttributeKind:
    definition: str  # runtime definition class
    wrapper: str  # runtime member wrapper made by createMember
    # C++ type of the value that the runtime's raw accessors, recorders and
    # change paths pass (for an enumeration the runtime's EnumValue*).
    value: str
    record: str  # the ChangeRecorder operation of the kind
    # The raw accessors that the nested definition implements: "value"
    # (getRaw answers the value, setRaw takes it), "uuid" (getRaw fills an
    # out parameter), "array" (getRaw answers the held vector), "enum"
    # (getValueAsObject and setRaw of an EnumValue*).
    raw: str = "value"
    box: str | None = None  # boxed number type of defaults and limits
    element: str | None = None  # element type of an array kind
    initialiser: str = ""  # of the data-object field
    by_reference: bool = False  # passed as a const reference
    # How a forwarded apply packs the value: "bool", "id" or "double"; None
    # for the kinds that cannot be forwarded.
    forward: str | None = None
    # Real values (and arrays of them) compare ordered in applies: a value
    # differs only when it is less or greater than the stored one.
    ordered: bool = False


def _array(stem: str, element: str, ordered: bool = False) -> AttributeKind:
    return AttributeKind(RT + stem + "AttributeDefinition", RT + stem + "Attribute", "", "recordArray", raw="array",
                         element=element, by_reference=True, ordered=ordered)


ATTRIBUTE_KINDS: dict[str, AttributeKind] = {
    "bool": AttributeKind(RT + "BoolAttributeDefinition", RT + "BoolAttribute", "bool", "recordBool",
                          initialiser=" = false", forward="bool"),
    "int32": AttributeKind(RT + "Int32AttributeDefinition", RT + "Int32Attribute", "int32_t", "recordInt32",
                           box="::base::core::Int32", initialiser=" = 0", forward="id"),
    "int64": AttributeKind(RT + "Int64AttributeDefinition", RT + "Int64Attribute", "int64_t", "recordInt64",
                           box="::base::core::Int64", initialiser=" = 0", forward="id"),
    "float": AttributeKind(RT + "FloatAttributeDefinition", RT + "FloatAttribute", "float", "recordFloat",
                           box="::base::core::Float", initialiser=" = 0.0f", forward="double", ordered=True),
    "double": AttributeKind(RT + "DoubleAttributeDefinition", RT + "DoubleAttribute", "double", "recordDouble",
                            box="::base::core::Double", initialiser=" = 0.0", forward="double", ordered=True),
    "string": AttributeKind(RT + "StringAttributeDefinition", RT + "StringAttribute", "::base::core::String",
                            "recordString", by_reference=True),
    "uuid": AttributeKind(RT + "UUIDAttributeDefinition", RT + "UUIDAttribute", "::base::core::UUID", "recordUUID",
                          raw="uuid", by_reference=True),
    "enum": AttributeKind(RT + "EnumAttributeDefinition", RT + "EnumAttribute", RT + "EnumValue*", "recordEnum",
                          raw="enum", initialiser=" = nullptr", forward="id"),
    "byte_array": _array("ByteArray", "int8_t"),
    "bool_array": _array("BoolArray", "bool"),
    "int16_array": _array("Int16Array", "int16_t"),
    "int32_array": _array("Int32Array", "int32_t"),
    "int64_array": _array("Int64Array", "int64_t"),
    "float_array": _array("FloatArray", "float", ordered=True),
    "double_array": _array("DoubleArray", "double", ordered=True),
    "string_array": _array("StringArray", "::base::core::String"),
}

NARROW_FIELDS = {8: "int8_t", 16: "int16_t", 32: "int32_t"}

RELATIONSHIP_DEFINITIONS = {
    "one": RT + "OneToOneRelationshipDefinition",
    "movable": RT + "MovableOneToOneRelationshipDefinition",
    "many": RT + "OneToManyRelationshipDefinition",
}

HOLDERS = {
    "one": RT + "OneToOneRelationship",
    "movable": RT + "OneToOneRelationship",
    "many": RT + "OneToManyRelationship",
}


def attribute_kind(a: Attribute) -> AttributeKind:
    return ATTRIBUTE_KINDS[a.kind]


def is_array(a: Attribute) -> bool:
    return ATTRIBUTE_KINDS[a.kind].element is not None


def is_one(r: Relationship) -> bool:
    return r.cardinality in ("one", "movable")


def nested_suffix(m) -> str:
    if isinstance(m, Attribute):
        return "AttributeDefinition"
    return "RelationshipDefinition" if isinstance(m, Relationship) else "OperationDefinition"


# ---------------------------------------------------------------- C++ types of one attribute

def enum_class(a: Attribute) -> str:
    return names.enum_value_class(a.enum.resolved) + "*"


def data_value_type(a: Attribute) -> str:
    """The type that the data object's accessors take and answer: the
    enumeration's own value class, an int32 whatever its field width, a
    string, UUID or array by const reference."""
    kind = attribute_kind(a)
    if kind.element is not None:
        return f"const std::vector<{kind.element}>&"
    if a.kind == "enum":
        return enum_class(a)
    return f"const {kind.value}&" if kind.by_reference else kind.value


def definition_value_type(a: Attribute) -> str:
    """The type that the runtime's change paths (setAndRecord, applyChange)
    pass."""
    kind = attribute_kind(a)
    if kind.element is not None:
        return f"const std::vector<{kind.element}>&"
    return f"const {kind.value}&" if kind.by_reference else kind.value


def field_type(a: Attribute) -> str:
    """The data-object field: narrow for an 8- or 16-bit int32."""
    kind = attribute_kind(a)
    if kind.element is not None:
        return f"std::vector<{kind.element}>"
    if a.kind == "enum":
        return enum_class(a)
    if a.kind == "int32":
        return NARROW_FIELDS[a.bits]
    return kind.value


def narrowed(a: Attribute, expr: str = "value") -> str:
    """The value as the field holds it: an 8- or 16-bit field keeps the low
    bits."""
    if a.kind == "int32" and a.bits != 32:
        return f"static_cast<{NARROW_FIELDS[a.bits]}>({expr})"
    return expr


def stored(a: Attribute, expr: str = "value") -> str:
    """A value of the runtime's change paths as the field holds it (an
    EnumValue* becomes the enumeration's own value class)."""
    if a.kind == "enum":
        return f"static_cast<{enum_class(a)}>({expr})"
    return narrowed(a, expr)


def raw_accessors(a: Attribute, field: str) -> list[tuple[str, str, str]]:
    """The nested definition's raw accessors as (return type, name and
    parameters, body)."""
    kind = attribute_kind(a)
    obj = f"{MODEL_OBJECT}* object"
    if kind.raw == "enum":
        smart = "::base::core::SmartPtr<::base::core::Object>"
        return [
            (smart, f"getValueAsObject({obj}) const", f"return {smart}({field});"),
            (f"{RT}EnumValue*", f"getRawValue({obj}) const", f"return {field};"),
            ("void", f"setRaw({obj}, {RT}EnumValue* value)", f"{field} = {stored(a)};"),
        ]
    if kind.raw == "uuid":
        return [
            ("void", f"getRaw(::base::core::UUID& out, {obj}) const", f"out = {field};"),
            ("void", f"setRaw({obj}, const ::base::core::UUID& value)", f"{field} = value;"),
        ]
    if kind.raw == "array":
        return [(f"std::vector<{kind.element}>&", f"getRaw({obj}) const", f"return {field};")]
    return [
        (kind.value, f"getRaw({obj}) const", f"return {field};"),
        ("void", f"setRaw({obj}, {definition_value_type(a)} value)", f"{field} = {narrowed(a)};"),
    ]


def raw_field(a: Attribute, data_class: str, field: str) -> str | None:
    """The constructor's statement naming the field that getRaw answers, for
    the writers that read it in place; None where the field's type is not
    the value's (narrow integers, enumerations, UUIDs, arrays)."""
    kind = attribute_kind(a)
    if kind.raw != "value" or field_type(a) != kind.value:
        return None
    return f"mRawField = static_cast<decltype(mRawField)>(&{data_class}::{field});"


# The runtime's ordered comparison of real values and arrays of them.
ORDERED_HEADER = "ostrel/core/objects/OrderedCompare.h"


def differs(a: Attribute, field: str, value: str) -> str:
    """The condition under which an apply stores: for real values an ordered
    comparison (a NaN on either side changes nothing; arrays element by
    element), for the other kinds inequality."""
    if attribute_kind(a).ordered:
        return f"{RT}differsOrdered({field}, {value})"
    return f"{field} != {value}"


def unchanged(a: Attribute, field: str, value: str) -> str:
    """The negation of differs, as a forwarded apply tests it."""
    if attribute_kind(a).ordered:
        return f"!{differs(a, field, value)}"
    return f"{field} == {value}"


def forwarded_argument(a: Attribute, field: str) -> str:
    """The node message argument holding the new value, just stored."""
    arg = RT + "NodeMessageArgument::"
    forward = attribute_kind(a).forward
    if forward == "bool":
        return arg + "makeBool(value)"
    if forward == "double":
        return arg + "makeDouble(static_cast<double>(value))"
    if a.kind == "enum":
        return arg + "makeId(value->getValueId())"
    return arg + f"makeId(static_cast<int64_t>({field}))"


# ---------------------------------------------------------------- literals

def int_literal(value: int, bits: int) -> str:
    """An integer literal of the type of a 32- or 64-bit value; the most
    negative values are written as a difference, since their magnitude does
    not fit the type."""
    lowest = -(2 ** (bits - 1))
    suffix = "" if bits == 32 else "LL"
    if value == lowest:
        return f"({value + 1}{suffix} - 1)"
    return f"{value}{suffix}"


def real_literal(value: float, single: bool) -> str:
    text = repr(float(value))
    if "e" not in text and "." not in text:
        text += ".0"
    return text + ("f" if single else "")


def string_literal(text: str) -> str:
    """A C++ literal holding the UTF-8 bytes of the text; bytes outside
    printable ASCII are written as three-digit octal escapes."""
    out = []
    for byte in text.encode("utf-8"):
        ch = chr(byte)
        if ch in '"\\':
            out.append("\\" + ch)
        elif 0x20 <= byte < 0x7F:
            out.append(ch)
        else:
            out.append(f"\\{byte:03o}")
    return '"' + "".join(out) + '"'
