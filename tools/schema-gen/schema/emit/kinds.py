"""What each attribute kind and relationship cardinality becomes in C++."""

from __future__ import annotations

from dataclasses import dataclass

from ..model import Attribute, Relationship


@dataclass(frozen=True)
class AttributeKind:
    definition: str  # runtime definition class
    wrapper: str  # runtime member wrapper made by createMember
    value: str  # C++ type of the value the raw accessors pass
    box: str | None = None  # boxed number type of defaults and limits
    element: str | None = None  # element type of an array kind


RT = "::ostrel::core::"

ATTRIBUTE_KINDS: dict[str, AttributeKind] = {
    "bool": AttributeKind(RT + "BoolAttributeDefinition", RT + "BoolAttribute", "bool"),
    "int32": AttributeKind(RT + "Int32AttributeDefinition", RT + "Int32Attribute", "int32_t", "::base::core::Int32"),
    "int64": AttributeKind(RT + "Int64AttributeDefinition", RT + "Int64Attribute", "int64_t", "::base::core::Int64"),
    "float": AttributeKind(RT + "FloatAttributeDefinition", RT + "FloatAttribute", "float", "::base::core::Float"),
    "double": AttributeKind(RT + "DoubleAttributeDefinition", RT + "DoubleAttribute", "double", "::base::core::Double"),
    "string": AttributeKind(RT + "StringAttributeDefinition", RT + "StringAttribute", "::base::core::String"),
    "uuid": AttributeKind(RT + "UUIDAttributeDefinition", RT + "UUIDAttribute", "::base::core::UUID"),
    "enum": AttributeKind(RT + "EnumAttributeDefinition", RT + "EnumAttribute", "::ostrel::core::EnumValue*"),
    "byte_array": AttributeKind(RT + "ByteArrayAttributeDefinition", RT + "ByteArrayAttribute", "", element="int8_t"),
    "bool_array": AttributeKind(RT + "BoolArrayAttributeDefinition", RT + "BoolArrayAttribute", "", element="bool"),
    "int16_array": AttributeKind(RT + "Int16ArrayAttributeDefinition", RT + "Int16ArrayAttribute", "", element="int16_t"),
    "int32_array": AttributeKind(RT + "Int32ArrayAttributeDefinition", RT + "Int32ArrayAttribute", "", element="int32_t"),
    "int64_array": AttributeKind(RT + "Int64ArrayAttributeDefinition", RT + "Int64ArrayAttribute", "", element="int64_t"),
    "float_array": AttributeKind(RT + "FloatArrayAttributeDefinition", RT + "FloatArrayAttribute", "", element="float"),
    "double_array": AttributeKind(RT + "DoubleArrayAttributeDefinition", RT + "DoubleArrayAttribute", "", element="double"),
    "string_array": AttributeKind(
        RT + "StringArrayAttributeDefinition", RT + "StringArrayAttribute", "", element="::base::core::String"
    ),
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


def nested_suffix(m) -> str:
    if isinstance(m, Attribute):
        return "AttributeDefinition"
    return "RelationshipDefinition" if isinstance(m, Relationship) else "OperationDefinition"


def is_one(r: Relationship) -> bool:
    return r.cardinality in ("one", "movable")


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
