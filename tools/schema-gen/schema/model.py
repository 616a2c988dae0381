"""Typed in-memory form of the schema files.

The parser fills these records; the validator resolves the references
(superclasses, targets, enumerations) and fills the ``resolved`` fields.
Every record keeps the place it came from so that messages can name it.
"""

from __future__ import annotations

from dataclasses import dataclass, field


@dataclass(frozen=True)
class Location:
    path: str
    line: int

    def __str__(self) -> str:
        return f"{self.path}:{self.line}"


@dataclass
class Ref:
    """A reference to a class or an enumeration, qualified (``module.key``) or plain."""

    module: str | None
    key: str
    loc: Location
    resolved: object | None = field(default=None, repr=False, compare=False)

    def __str__(self) -> str:
        return f"{self.module}.{self.key}" if self.module else self.key


# Attribute kinds, as written in the files.
SCALAR_KINDS = ("bool", "int32", "int64", "float", "double", "string", "uuid")
ARRAY_KINDS = (
    "byte_array",
    "bool_array",
    "int16_array",
    "int32_array",
    "int64_array",
    "float_array",
    "double_array",
    "string_array",
)
ENUM_KIND = "enum"
ATTRIBUTE_KINDS = SCALAR_KINDS + ARRAY_KINDS + (ENUM_KIND,)
NUMERIC_KINDS = ("int32", "int64", "float", "double")

# Parameter types: the attribute kinds plus object-class parameters.
OBJECT_TYPE = "object"
PARAMETER_TYPES = ATTRIBUTE_KINDS + (OBJECT_TYPE,)

CARDINALITIES = ("one", "movable", "many")
REFERENCE_KINDS = ("strong", "shared", "weak")
DIRECTIONS = ("to_engine", "from_engine")
CREATE_MODES = ("own", "inherit", "none")
ENGINE_MODES = ("generated", "handwritten", "none")
NEW_INSTANCE_MODES = ("bind", "create")

# The counts a class list is held to (a file's expect line states these over
# the classes it defines), and the module's further counts (its head file's
# expect line, and total lines, state all of them over the module).
CLASS_COUNT_KEYS = ("classes", "abstract", "attributes", "relationships", "members", "optional", "forwarded",
                    "operations", "parameters", "redefinitions")
COUNT_KEYS = CLASS_COUNT_KEYS + ("pool", "new_instance", "enums", "values")


@dataclass
class EnumValue:
    key: str
    id: int
    loc: Location


@dataclass(eq=False)
class Enum:
    key: str
    type_id: int
    values: list[EnumValue]
    loc: Location
    module: Module | None = field(default=None, repr=False)

    @property
    def qualified_name(self) -> str:
        return f"{self.module.key}.{self.key}"

    def value(self, key: str) -> EnumValue | None:
        return next((v for v in self.values if v.key == key), None)


@dataclass
class Member:
    key: str
    id: int
    loc: Location
    redefine: bool = False
    owner: SchemaClass | None = field(default=None, repr=False, compare=False)


@dataclass
class Attribute(Member):
    kind: str = "int32"
    enum: Ref | None = None
    optional: bool = False
    # None: the definition stores no default. For an enum attribute the
    # default is a value key, resolved into ``default_value``.
    default: object | None = None
    default_value: EnumValue | None = None
    minimum: int | float | None = None
    maximum: int | float | None = None
    bits: int = 32
    # String limits in code points; None: 0 and 2147483647.
    min_length: int | None = None
    max_length: int | None = None
    reported: bool = False
    applied: bool = False
    keep_apply: bool = False
    not_reducible: bool = False
    plain_setter: bool = False
    forward_apply: bool = False

    @property
    def fixed(self) -> bool:
        return not (self.reported or self.applied)


@dataclass
class Relationship(Member):
    cardinality: str = "one"
    target: Ref | None = None
    reference: str = "strong"
    singular: str = ""
    optional: bool = False
    null_allowed: bool = False
    # A one-to-many's item counts; None: no lower (0) or no upper bound.
    min_count: int | None = None
    max_count: int | None = None
    reported: bool = False
    applied: bool = False

    @property
    def fixed(self) -> bool:
        return not (self.reported or self.applied)


@dataclass
class Parameter:
    key: str
    type: str
    loc: Location
    ref: Ref | None = None
    nullable: bool = False


@dataclass
class Operation(Member):
    direction: str = "to_engine"
    reducible: bool = False
    sync: bool = False
    # The key of the reducible operation of the same class whose waiting
    # call is sent before each call of this one (None: none); the validator
    # resolves it into ``linked_operation``.
    linked: str | None = None
    linked_operation: Operation | None = field(default=None, repr=False)
    params: list[Parameter] = field(default_factory=list)
    # The peer side: a to_engine operation's handler does nothing.
    noop_handler: bool = False


@dataclass(eq=False)
class SchemaClass:
    key: str
    id: int
    loc: Location
    superclass_ref: Ref | None = None
    abstract: bool = False
    create: str = "own"
    engine: str = "generated"
    # A hand-written engine class's folder below the module's folder, as the
    # class line gives it (None: the module's folder itself); the validator
    # resolves the header, relative to the repository root.
    engine_folder: str | None = None
    engine_header: str | None = None
    pool: bool = False
    # The protocol's synchronous request classes: the data class answers
    # isSync true.
    sync: bool = False
    new_instance: str | None = None
    # The C++ name of the class's generated and engine classes when it is not
    # the key in UpperCamelCase (None: derived from the key).
    cpp_name: str | None = None
    members: list[Member] = field(default_factory=list)
    module: Module | None = field(default=None, repr=False)
    # Filled by the validator: the superclass (the core class "object" for
    # a class written without one; None only for "object" itself).
    superclass: SchemaClass | None = field(default=None, repr=False)

    @property
    def qualified_name(self) -> str:
        return f"{self.module.key}.{self.key}"

    def chain(self) -> list[SchemaClass]:
        """This class and its superclasses, the root class first."""
        out: list[SchemaClass] = []
        cls: SchemaClass | None = self
        while cls is not None and cls not in out:
            out.append(cls)
            cls = cls.superclass
        return out[::-1]

    def is_subclass_of(self, other: SchemaClass) -> bool:
        return other in self.chain()

    def all_members(self) -> list[Member]:
        """Every member in definition order: the root class's first, each
        redefinition in the place of the member it redefines."""
        out: list[Member] = []
        for cls in self.chain():
            for m in cls.members:
                if m.redefine:
                    for i, old in enumerate(out):
                        if old.key == m.key:
                            out[i] = m
                            break
                    else:
                        out.append(m)
                else:
                    out.append(m)
        return out

    def properties(self) -> list[Member]:
        """Attributes and relationships in wire order."""
        return [m for m in self.all_members() if not isinstance(m, Operation)]


@dataclass
class SchemaFile:
    path: str
    module_key: str | None
    head: bool
    loc: Location | None
    # A file other than the head: the counts stated over its own classes.
    expects: dict[str, tuple[int, Location]] = field(default_factory=dict)


@dataclass
class OrderEntry:
    key: str
    loc: Location


@dataclass(eq=False)
class Module:
    key: str
    loc: Location
    model: str | None = None
    namespace: str | None = None
    # The folder (relative to the repository root) of the module's
    # hand-written engine classes, from the head file's module line.
    handwritten: str | None = None
    uses: list[tuple[str, Location]] = field(default_factory=list)
    expects: dict[str, tuple[int, Location]] = field(default_factory=dict)
    class_order: list[OrderEntry] | None = None
    class_order_loc: Location | None = None
    enum_order: list[OrderEntry] | None = None
    enum_order_loc: Location | None = None
    # In registration order once validated; in file order before.
    classes: list[SchemaClass] = field(default_factory=list)
    enums: list[Enum] = field(default_factory=list)
    files: list[SchemaFile] = field(default_factory=list)
    head: SchemaFile | None = None
    builtin: bool = False
    # The folder below the include root that holds the module's folder of
    # generated files ("" on the engine side).
    include_folder: str = ""

    def find_class(self, key: str) -> SchemaClass | None:
        return next((c for c in self.classes if c.key == key), None)

    def find_enum(self, key: str) -> Enum | None:
        return next((e for e in self.enums if e.key == key), None)

    def value_count(self) -> int:
        return sum(len(e.values) for e in self.enums)


@dataclass
class Total:
    counts: dict[str, int]
    modules: list[str]
    loc: Location


@dataclass
class Schema:
    """All modules read together, the built-in module "core" first."""

    modules: dict[str, Module] = field(default_factory=dict)
    totals: list[Total] = field(default_factory=list)

    def find_class(self, qualified: str) -> SchemaClass | None:
        mod, _, key = qualified.rpartition(".")
        m = self.modules.get(mod)
        return m.find_class(key) if m else None

    def find_enum(self, qualified: str) -> Enum | None:
        mod, _, key = qualified.rpartition(".")
        m = self.modules.get(mod)
        return m.find_enum(key) if m else None

    def user_modules(self) -> list[Module]:
        return [m for m in self.modules.values() if not m.builtin]
