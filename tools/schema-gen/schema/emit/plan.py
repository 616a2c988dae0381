"""What the C++ emitters make of one module, and what they refuse.

The plan names every generated C++ entity and file of a module, checks that
no two of them clash (in a namespace, along a class chain, against the
runtime's operations), and refuses what the generated code could not
build. Faults are reported as ``path:line: message``.
"""

from __future__ import annotations

from dataclasses import dataclass, field

from ..diagnostics import Diagnostics
from ..model import Attribute, Enum, Location, Member, Module, Operation, Relationship, Schema, SchemaClass
from . import names
from .kinds import nested_suffix


@dataclass
class MemberPlan:
    member: Member
    name: str  # UpperCamelCase of the key
    nested: str  # nested definition class, unqualified
    definition_field: str  # field of the class definition
    definition_getter: str
    builder: str
    field: str  # field of the data object
    getter: str  # data-object getter stem
    # One-to-many: the stems of the list operations (singular, plural).
    singular: str = ""
    plural: str = ""


@dataclass
class ClassPlan:
    cls: SchemaClass
    name: str
    members: list[MemberPlan] = field(default_factory=list)


@dataclass
class ModulePlan:
    module: Module
    classes: list[ClassPlan]
    enums: list[Enum]

    def files(self) -> list[str]:
        mod = self.module
        out = [names.module_header(mod), names.module_source(mod)]
        for cp in self.classes:
            cls = cp.cls
            out += [names.class_header(cls), names.data_header(cls), names.class_source(cls)]
            if cls.engine == "generated":
                out.append(names.engine_header(cls))
        for enum in self.enums:
            out.append(names.enum_header(enum))
        if self.enums:
            out.append(names.enums_source(mod))
        return out


def check_supported(cls: SchemaClass, diags: Diagnostics) -> None:
    if cls.engine == "generated" and cls.create == "own" and any(
        isinstance(m, Operation) and m.direction == "to_engine" and not m.noop_handler for m in cls.members
    ):
        diags.error(cls.loc, f"class '{cls.key}' has operations to the engine, whose handlers a hand-written engine class implements (engine=handwritten)")


def list_operations(singular: str, plural: str) -> list[str]:
    return ["get" + singular + "Count", "get" + singular, "indexOf" + singular, "insert" + singular,
            "remove" + singular, "removeAll" + plural]


def value_operations(stem: str) -> list[str]:
    return ["get" + stem, "set" + stem + "Raw", "set" + stem, "apply" + stem]


def plan_class(cls: SchemaClass, taken: set[str], diags: Diagnostics) -> ClassPlan:
    """Names the members' C++ entities. A data-object operation that would
    hide one of the runtime's or of the class chain takes a suffix
    (object_id gives getObjectIdAttribute, not ModelObject::getObjectId)."""
    cp = ClassPlan(cls, names.class_stem(cls))
    for m in cls.members:
        name = names.camel(m.key)
        nested = name + nested_suffix(m)
        getter_def = "get" + nested
        if getter_def in names.CLASS_DEFINITION_RESERVED:
            getter_def = "get" + name + "MemberDefinition"
        mp = MemberPlan(
            member=m,
            name=name,
            nested=nested,
            definition_field="m" + name + "Definition",
            definition_getter=getter_def,
            builder="create" + name + "Definition",
            field="m" + name,
            getter="",
        )
        if m.redefine:
            # Takes the inherited member's place: only the builder is replaced.
            cp.members.append(mp)
            continue
        if isinstance(m, Operation):
            mp.getter = names.lower_camel(m.key)
            made = [mp.getter]
        elif isinstance(m, Relationship) and m.cardinality == "many":
            singular, plural = names.camel(m.singular), name
            made = list_operations(singular, plural)
            if any(n in taken for n in made):
                singular, plural = singular + "Item", plural + "Items"
                made = list_operations(singular, plural)
            mp.singular, mp.plural = singular, plural
        else:
            stem = name
            made = value_operations(stem)
            if any(n in taken for n in made):
                stem += "Attribute" if isinstance(m, Attribute) else "Target"
                made = value_operations(stem)
            mp.getter, mp.field = stem, "m" + stem
        clash = [n for n in made if n in taken]
        if clash:
            diags.error(m.loc, f"the data-object operation {clash[0]} of '{m.key}' clashes with another operation of the class chain of '{cls.key}'")
        taken.update(made)
        cp.members.append(mp)
    return cp


def chain_names(cls: SchemaClass, plans: dict[int, ClassPlan]) -> set[str]:
    taken = set(names.MODEL_OBJECT_RESERVED)
    for c in cls.chain()[:-1]:
        cp = plans.get(id(c))
        if cp is None:
            continue
        for mp in cp.members:
            taken.update(list_operations(mp.singular, mp.plural) if mp.singular else value_operations(mp.getter))
    return taken


def plan_module(schema: Schema, mod: Module, diags: Diagnostics) -> ModulePlan:
    """The plan of one module; the classes of the modules below it in the
    chains are planned too, so that names stay unique along every chain."""
    plans: dict[int, ClassPlan] = {}

    def plan(cls: SchemaClass) -> ClassPlan | None:
        if cls.module.builtin:
            return None
        if id(cls) not in plans:
            for c in cls.chain()[:-1]:
                plan(c)
            sink = diags if cls.module is mod else Diagnostics()
            plans[id(cls)] = plan_class(cls, chain_names(cls, plans), sink)
        return plans[id(cls)]

    for cls in mod.classes:
        check_supported(cls, diags)
    classes = [plan(cls) for cls in mod.classes]
    check_clashes(mod, diags)
    return ModulePlan(mod, classes, list(mod.enums))


def check_clashes(mod: Module, diags: Diagnostics) -> None:
    """Two entities of the module's namespace with one name."""
    seen: dict[str, tuple[str, Location]] = {names.module_class(mod): (f"the module class of '{mod.key}'", mod.loc)}

    def claim(name: str, what: str, loc: Location) -> None:
        if name in seen:
            other, where = seen[name]
            diags.error(loc, f"{what} is named {name}, like {other} ({where})")
        else:
            seen[name] = (what, loc)

    for cls in mod.classes:
        base = names.class_stem(cls)
        claim(base + "Class", f"the definition class of '{cls.key}'", cls.loc)
        claim(base + "Base", f"the data class of '{cls.key}'", cls.loc)
        if cls.engine != "none":
            claim(base, f"the engine class of '{cls.key}'", cls.loc)
    for enum in mod.enums:
        base = names.camel(enum.key)
        claim(base, f"the value class of enumeration '{enum.key}'", enum.loc)
        claim(base + "Definition", f"the definition class of enumeration '{enum.key}'", enum.loc)
