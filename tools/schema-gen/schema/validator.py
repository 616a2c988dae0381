"""Checks a whole schema and resolves its references.

Refuses what the runtime would silently accept: duplicate keys and ids,
members that clash along a class chain (across modules too), redefinitions
that change or move a member, unresolved names, defaults and ranges that do
not fit, and counts that differ from the stated ones.
"""

from __future__ import annotations

from .diagnostics import Diagnostics, did_you_mean
from .emit.names import camel, class_stem
from .model import (
    ENUM_KIND,
    NUMERIC_KINDS,
    OBJECT_TYPE,
    Attribute,
    Enum,
    Member,
    Module,
    OrderEntry,
    Operation,
    Ref,
    Relationship,
    Schema,
    SchemaClass,
)
from .parser import FLOAT_MAX

INT_RANGES = {
    "int32": (-(2**31), 2**31 - 1),
    "int64": (-(2**63), 2**63 - 1),
}
FIELD_RANGES = {8: (-128, 127), 16: (-32768, 32767)}
FORWARDABLE = ("bool", "int32", "int64", "float", "double", ENUM_KIND)
FIRST_CLASS_ID = 16
FIRST_MEMBER_ID = 16


class Validator:
    def __init__(self, schema: Schema, diags: Diagnostics):
        self.schema = schema
        self.diags = diags
        self.reach: dict[str, set[str]] = {}

    def error(self, loc, message: str) -> None:
        self.diags.error(loc, message)

    # ------------------------------------------------------------ driver

    def run(self) -> None:
        mods = self.schema.user_modules()
        for mod in mods:
            self.check_uses(mod)
        for mod in mods:
            self.reach[mod.key] = self.reachable(mod)
        for mod in mods:
            mod.classes = self.registration_order(mod, "classes", mod.classes, mod.class_order, mod.class_order_loc)
            mod.enums = self.registration_order(mod, "enums", mod.enums, mod.enum_order, mod.enum_order_loc)
            self.check_keys(mod)
            for enum in mod.enums:
                self.check_enum(enum)
        self.check_enums_globally(mods)
        self.check_class_ids(mods)
        for mod in mods:
            for cls in mod.classes:
                self.resolve_superclass(cls)
        for mod in mods:
            for cls in mod.classes:
                self.check_class(cls)
        for mod in mods:
            for cls in mod.classes:
                for m in cls.members:
                    self.resolve_member(cls, m)
        for mod in mods:
            for cls in mod.classes:
                self.check_members(cls)
        for mod in mods:
            self.check_expects(mod)
        self.check_totals()

    # ------------------------------------------------------------ modules

    def check_uses(self, mod: Module) -> None:
        seen: set[str] = set()
        for key, loc in mod.uses:
            if key == mod.key:
                self.error(loc, f"module '{mod.key}' uses itself")
            elif key in seen:
                self.error(loc, f"module '{key}' is used twice")
            elif key not in self.schema.modules:
                self.error(loc, f"unknown module '{key}' (not among the schema files read)"
                           f"{did_you_mean(key, self.schema.modules)}")
            seen.add(key)

    def reachable(self, mod: Module) -> set[str]:
        out = {mod.key, "core"}
        todo = [k for k, _ in mod.uses]
        while todo:
            key = todo.pop()
            if key in out or key not in self.schema.modules:
                continue
            out.add(key)
            todo.extend(k for k, _ in self.schema.modules[key].uses)
        return out

    def registration_order(self, mod: Module, what: str, items: list, order: list[OrderEntry] | None, order_loc) -> list:
        if order is None:
            # File order: the head file's definitions first, then those of
            # the other files by path, each file in definition order.
            head = mod.head.path if mod.head is not None else None
            return sorted(items, key=lambda it: (it.loc.path != head, it.loc.path))
        by_key: dict[str, object] = {}
        for it in items:
            by_key.setdefault(it.key, it)
        out = []
        listed: set[str] = set()
        for entry in order:
            it = by_key.get(entry.key)
            if entry.key in listed:
                self.error(entry.loc, f"'{entry.key}' is listed twice in the registration order")
                continue
            listed.add(entry.key)
            if it is None:
                self.error(entry.loc, f"the registration order names '{entry.key}', which module '{mod.key}' does not define"
                           f"{did_you_mean(entry.key, by_key)}")
                continue
            out.append(it)
        for it in items:
            if it.key not in listed:
                self.error(it.loc, f"'{it.key}' is missing from the 'order {what}' block ({order_loc})")
                out.append(it)
            elif it not in out:
                out.append(it)  # a duplicate key, reported by check_keys
        return out

    def check_keys(self, mod: Module) -> None:
        classes: dict[str, SchemaClass] = {}
        for cls in mod.classes:
            if cls.key in classes:
                self.error(cls.loc, f"duplicate class key '{cls.key}' in module '{mod.key}' (first at {classes[cls.key].loc})")
            else:
                classes[cls.key] = cls
        enums: dict[str, Enum] = {}
        for enum in mod.enums:
            if enum.key in enums:
                self.error(enum.loc, f"duplicate enumeration key '{enum.key}' in module '{mod.key}' (first at {enums[enum.key].loc})")
            else:
                enums[enum.key] = enum
            if enum.key in classes:
                self.error(enum.loc, f"'{enum.key}' names both a class ({classes[enum.key].loc}) and an enumeration of module '{mod.key}'")

    # ------------------------------------------------------------ enumerations

    def check_enum(self, enum: Enum) -> None:
        if enum.type_id <= 0:
            self.error(enum.loc, f"enumeration type id {enum.type_id} of '{enum.key}' is not positive")
        if not enum.values:
            self.error(enum.loc, f"enumeration '{enum.key}' has no values")
        keys: dict[str, object] = {}
        ids: dict[int, object] = {}
        for v in enum.values:
            if v.key in keys:
                self.error(v.loc, f"duplicate value key '{v.key}' in enumeration '{enum.key}' (first at {keys[v.key].loc})")
            else:
                keys[v.key] = v
            if v.id in ids:
                self.error(v.loc, f"duplicate value id {v.id} in enumeration '{enum.key}' ('{ids[v.id].key}' at {ids[v.id].loc})")
            else:
                ids[v.id] = v

    def check_enums_globally(self, mods: list[Module]) -> None:
        by_id: dict[int, Enum] = {}
        by_key: dict[str, Enum] = {}
        for mod in mods:
            for enum in mod.enums:
                other = by_id.get(enum.type_id)
                if other is not None and other is not enum:
                    self.error(enum.loc, f"enumeration type id {enum.type_id} of '{enum.qualified_name}' is already used by '{other.qualified_name}' ({other.loc})")
                else:
                    by_id[enum.type_id] = enum
                other = by_key.get(enum.key)
                if other is not None and other.module is not mod:
                    self.error(enum.loc, f"enumeration key '{enum.key}' is already used by '{other.qualified_name}' ({other.loc}); keys are unique across modules")
                else:
                    by_key.setdefault(enum.key, enum)

    # ------------------------------------------------------------ classes

    def check_class_ids(self, mods: list[Module]) -> None:
        by_model: dict[str | None, dict[int, SchemaClass]] = {}
        for mod in mods:
            ids = by_model.setdefault(mod.model, {})
            for cls in mod.classes:
                if cls.id < FIRST_CLASS_ID:
                    self.error(cls.loc, f"class id {cls.id} of '{cls.key}' is below {FIRST_CLASS_ID} (0 to 15 belong to the runtime)")
                    continue
                other = ids.get(cls.id)
                if other is not None:
                    self.error(cls.loc, f"duplicate class id {cls.id}: '{cls.qualified_name}' and '{other.qualified_name}' ({other.loc}) are in model '{mod.model}'")
                else:
                    ids[cls.id] = cls

    def lookup(self, ref: Ref, mod: Module, want: str):
        """Resolves a class ("class") or an enumeration ("enum") reference."""
        what = "class" if want == "class" else "enumeration"
        if ref.module is not None:
            target = self.schema.modules.get(ref.module)
            if target is None:
                self.error(ref.loc, f"unknown module '{ref.module}' in '{ref}'{did_you_mean(ref.module, self.schema.modules)}")
                return None
            if ref.module not in self.reach.get(mod.key, {mod.key, "core"}):
                self.error(ref.loc, f"'{ref}' is in module '{ref.module}', which module '{mod.key}' does not use")
                return None
            if not target.builtin and target.model != mod.model:
                self.error(ref.loc, f"'{ref}' is in model '{target.model}'; module '{mod.key}' is in model '{mod.model}'")
                return None
            places = [target]
        else:
            places = [mod, self.schema.modules["core"]]
        for place in places:
            cls, enum = place.find_class(ref.key), place.find_enum(ref.key)
            found = cls if want == "class" else enum
            if found is not None:
                ref.resolved = found
                return found
            if cls is not None or enum is not None:
                self.error(ref.loc, f"'{ref}' is {'an enumeration' if want == 'class' else 'a class'}, not {'a class' if want == 'class' else 'an enumeration'}")
                return None
        hint = "" if ref.module else " (write module.key for other modules)"
        known = [k for place in places for k in (place.classes if want == "class" else place.enums)]
        self.error(ref.loc, f"unknown {what} '{ref}'{did_you_mean(ref.key, [k.key for k in known]) or hint}")
        return None

    def resolve_superclass(self, cls: SchemaClass) -> None:
        if cls.superclass_ref is None:
            cls.superclass = self.schema.modules["core"].find_class("object")
            return
        sup = self.lookup(cls.superclass_ref, cls.module, "class")
        if sup is cls:
            self.error(cls.loc, f"class '{cls.key}' is its own superclass")
            sup = None
        cls.superclass = sup

    def check_class(self, cls: SchemaClass) -> None:
        # A cycle: walking up from the class comes back to it.
        seen: list[SchemaClass] = []
        c = cls.superclass
        while c is not None and c not in seen:
            if c is cls:
                path = " -> ".join([cls.key] + [x.key for x in seen] + [cls.key])
                self.error(cls.loc, f"class '{cls.key}' is its own superclass ({path})")
                break
            seen.append(c)
            c = c.superclass
        if cls.abstract:
            if cls.create == "own":
                self.error(cls.loc, f"abstract class '{cls.key}' makes no instances of its own (create=none, or create=inherit)")
            if cls.pool:
                self.error(cls.loc, f"abstract class '{cls.key}' has no instances to pool-allocate")
            if cls.new_instance:
                self.error(cls.loc, f"abstract class '{cls.key}' has no default constructor (new_instance)")
        else:
            if cls.create == "none":
                self.error(cls.loc, f"concrete class '{cls.key}' makes instances (create=own, or create=inherit)")
            if cls.engine == "none":
                self.error(cls.loc, f"concrete class '{cls.key}' needs an engine class (engine=generated or handwritten)")
            if cls.create == "inherit":
                # The superclass's create-instance makes the objects: nothing
                # of this class's own is allocated.
                if cls.pool:
                    self.error(cls.loc, f"'{cls.key}' makes its instances as its superclass (create=inherit): nothing to pool-allocate")
                if cls.new_instance:
                    self.error(cls.loc, f"'{cls.key}' makes its instances as its superclass (create=inherit): no default constructor (new_instance)")
        if cls.create == "inherit":
            sup = cls.superclass
            if sup is not None and sup.create not in ("own", "inherit"):
                self.error(cls.loc, f"'{cls.key}' inherits create-instance from '{sup.key}', which creates no instances")
        if cls.engine == "handwritten":
            self.resolve_engine_header(cls)
        if cls.new_instance == "create" and cls.engine != "handwritten":
            self.error(cls.loc, f"new_instance=create calls the hand-written class's create(); '{cls.key}' has no hand-written engine class")

    def resolve_engine_header(self, cls: SchemaClass) -> None:
        """The hand-written header: the module's folder, the class's own
        folder below it, and the engine class's name."""
        base = cls.module.handwritten
        if base is None and cls.engine_folder is None:
            self.error(
                cls.loc,
                f"'{cls.key}' has a hand-written engine class, but module '{cls.module.key}' names no folder "
                "for them (handwritten=FOLDER on its module line, or engine=handwritten:\"FOLDER\")",
            )
            return
        parts = [p for p in (base, cls.engine_folder) if p]
        cls.engine_header = f"{'/'.join(parts)}/{class_stem(cls)}.h"

    # ------------------------------------------------------------ members

    def check_members(self, cls: SchemaClass) -> None:
        inherited = cls.superclass.all_members() if cls.superclass is not None else []
        by_key = {m.key: m for m in inherited}
        by_id = {m.id: m for m in inherited}
        own_keys: dict[str, Member] = {}
        own_ids: dict[int, Member] = {}
        for m in cls.members:
            self.check_member(cls, m)
            if m.id < FIRST_MEMBER_ID:
                self.error(m.loc, f"member id {m.id} of '{m.key}' is below {FIRST_MEMBER_ID} (14 and 15 are the runtime's, 0 means none)")
            if m.key in own_keys:
                self.error(m.loc, f"duplicate member key '{m.key}' in class '{cls.key}' (first at {own_keys[m.key].loc})")
                continue
            own_keys[m.key] = m
            old = by_key.get(m.key)
            if m.redefine:
                if old is None:
                    self.error(m.loc, f"'{m.key}' redefines nothing: no superclass of '{cls.key}' has a member '{m.key}'")
                else:
                    self.check_redefinition(cls, m, old)
            elif old is not None:
                self.error(
                    m.loc,
                    f"member '{m.key}' repeats the inherited member of '{old.owner.qualified_name}' ({old.loc}); "
                    "a redefinition says 'redefine' and keeps the inherited id and place",
                )
                continue
            other = own_ids.get(m.id)
            if other is not None:
                self.error(m.loc, f"duplicate member id {m.id}: '{m.key}' and '{other.key}' ({other.loc}) in class '{cls.key}'")
                continue
            other = by_id.get(m.id)
            if other is not None and not (m.redefine and other.key == m.key):
                self.error(
                    m.loc,
                    f"duplicate member id {m.id}: '{m.key}' and the inherited '{other.key}' of "
                    f"'{other.owner.qualified_name}' ({other.loc}) in the chain of '{cls.key}'",
                )
                continue
            own_ids[m.id] = m

    def resolve_member(self, cls: SchemaClass, m: Member) -> None:
        if isinstance(m, Attribute):
            if m.enum is not None:
                self.lookup(m.enum, cls.module, "enum")
        elif isinstance(m, Relationship):
            self.lookup(m.target, cls.module, "class")
        elif isinstance(m, Operation):
            for p in m.params:
                if p.ref is not None:
                    self.lookup(p.ref, cls.module, "class" if p.type == OBJECT_TYPE else "enum")

    def check_member(self, cls: SchemaClass, m: Member) -> None:
        if isinstance(m, Attribute):
            self.check_attribute(cls, m)
        elif isinstance(m, Relationship):
            self.check_limits(m, f"'{m.key}'", "count", m.min_count, m.max_count)
        elif isinstance(m, Operation):
            keys: dict[str, object] = {}
            for p in m.params:
                if p.key in keys:
                    self.error(p.loc, f"duplicate parameter '{p.key}' of operation '{m.key}'")
                keys[p.key] = p
            if m.linked is not None:
                self.check_linked(cls, m)

    def check_linked(self, cls: SchemaClass, op: Operation) -> None:
        """A linked operation is another reducible operation of the same
        class, sent from the engine."""
        ops = {m.key: m for m in cls.members if isinstance(m, Operation)}
        target = ops.get(op.linked)
        where = f"operation '{op.key}' links '{op.linked}'"
        if target is None:
            self.error(op.loc, f"{where}, which is no operation of class '{cls.key}'{did_you_mean(op.linked, list(ops))}")
        elif target is op:
            self.error(op.loc, f"{where}: an operation cannot link itself")
        elif target.direction != "from_engine" or not target.reducible:
            self.error(op.loc, f"{where}, which is not a reducible operation sent from the engine ({target.loc})")
        else:
            op.linked_operation = target

    def check_attribute(self, cls: SchemaClass, a: Attribute) -> None:
        where = f"'{a.key}'"
        if a.kind in INT_RANGES:
            lo, hi = INT_RANGES[a.kind]
            for name, value in (("default", a.default), ("minimum", a.minimum), ("maximum", a.maximum)):
                if value is not None and not lo <= value <= hi:
                    self.error(a.loc, f"{name} {value} of {where} is outside the {a.kind} range {lo}..{hi}")
        if a.kind == "float":
            for name, value in (("default", a.default), ("minimum", a.minimum), ("maximum", a.maximum)):
                if value is not None and abs(value) > FLOAT_MAX:
                    self.error(a.loc, f"{name} {value} of {where} does not fit a float")
        if a.minimum is not None and a.maximum is not None and a.minimum > a.maximum:
            self.error(a.loc, f"minimum {a.minimum} of {where} is above its maximum {a.maximum}")
        if a.default is not None and a.kind in NUMERIC_KINDS:
            if a.minimum is not None and a.default < a.minimum:
                self.error(a.loc, f"default {a.default} of {where} is below its minimum {a.minimum}")
            if a.maximum is not None and a.default > a.maximum:
                self.error(a.loc, f"default {a.default} of {where} is above its maximum {a.maximum}")
        if a.bits != 32:
            lo, hi = FIELD_RANGES[a.bits]
            field = f"an {a.bits}-bit field" if a.bits == 8 else f"a {a.bits}-bit field"
            if a.minimum is None or a.maximum is None:
                self.error(a.loc, f"{field} needs min= and max= within {lo}..{hi}; {where} leaves its range open")
            elif a.minimum < lo or a.maximum > hi:
                self.error(a.loc, f"{field} cannot hold the range {a.minimum}..{a.maximum} of {where} ({lo}..{hi})")
        if a.kind == "string":
            self.check_limits(a, where, "length", a.min_length, a.max_length)
            if isinstance(a.default, str):
                length = len(a.default)
                if a.min_length is not None and length < a.min_length:
                    self.error(a.loc, f"default of {where} has {length} code points, below its minimum length {a.min_length}")
                if a.max_length is not None and length > a.max_length:
                    self.error(a.loc, f"default of {where} has {length} code points, above its maximum length {a.max_length}")
        if a.kind == ENUM_KIND:
            enum = a.enum.resolved
            if enum is not None and a.default is not None:
                a.default_value = enum.value(a.default)
                if a.default_value is None:
                    self.error(a.loc, f"default '{a.default}' of {where} is not a value of enumeration '{enum.qualified_name}'")
        if a.keep_apply and a.applied:
            self.error(a.loc, f"'keep_apply' keeps an apply operation that is never called; {where} is applied")
        if a.plain_setter and not a.reported:
            self.error(a.loc, f"'plain_setter' records engine changes; {where} is not reported")
        if a.forward_apply:
            if not a.applied:
                self.error(a.loc, f"'forward_apply' forwards applied changes; {where} is not applied")
            if a.kind not in FORWARDABLE:
                self.error(a.loc, f"'forward_apply' posts a bool, integer or real value; {where} is {a.kind}")

    def check_limits(self, m: Member, where: str, what: str, lo: int | None, hi: int | None) -> None:
        """A minimum and maximum length or count: each 0..2147483647, the
        minimum not above the maximum."""
        for name, value in ((f"minimum {what}", lo), (f"maximum {what}", hi)):
            if value is not None and not 0 <= value <= 2**31 - 1:
                self.error(m.loc, f"{name} {value} of {where} is outside 0..2147483647")
        if lo is not None and hi is not None and lo > hi:
            self.error(m.loc, f"minimum {what} {lo} of {where} is above its maximum {what} {hi}")

    def check_redefinition(self, cls: SchemaClass, m: Member, old: Member) -> None:
        here = f"redefinition of '{m.key}' in '{cls.key}'"
        if type(m) is not type(old):
            kind = lambda x: "an attribute" if isinstance(x, Attribute) else "a relationship" if isinstance(x, Relationship) else "an operation"
            self.error(m.loc, f"{here} changes its kind: it is {kind(old)} in '{old.owner.qualified_name}' ({old.loc})")
            return
        if m.id != old.id:
            self.error(m.loc, f"{here} changes its id from {old.id} to {m.id}; a redefinition keeps the id and place of the member it redefines ({old.loc})")
            return
        if isinstance(m, Attribute):
            fields = ("kind", "default", "minimum", "maximum", "bits", "min_length", "max_length",
                      "reported", "applied", "keep_apply", "not_reducible", "plain_setter", "forward_apply")
            changed = [f for f in fields if getattr(m, f) != getattr(old, f)]
            if m.kind == ENUM_KIND and old.kind == ENUM_KIND and m.enum.resolved is not old.enum.resolved:
                changed.append("enumeration")
        else:
            fields = ("cardinality", "reference", "singular", "null_allowed", "min_count", "max_count",
                      "reported", "applied")
            changed = [f for f in fields if getattr(m, f) != getattr(old, f)]
            new_t, old_t = m.target.resolved, old.target.resolved
            if new_t is not None and old_t is not None and not new_t.is_subclass_of(old_t):
                self.error(m.loc, f"{here}: target '{new_t.qualified_name}' is not a subclass of the inherited target '{old_t.qualified_name}' ({old.loc})")
        if changed:
            self.error(
                m.loc,
                f"{here} changes {', '.join(changed)} of the member it redefines ({old.loc}); "
                "only the optional flag and a relationship's target (narrower) may differ",
            )

    # ------------------------------------------------------------ counts

    @staticmethod
    def class_counts(classes: list[SchemaClass]) -> dict[str, int]:
        """What a list of classes defines: classes, abstract ones, and their own
        members by kind (a redefinition counts as that, not as an attribute or
        relationship) and together, those with the optional flag and the
        forwarded attributes, with the parameters of their operations."""
        members = [m for c in classes for m in c.members]
        own = [m for m in members if not m.redefine]
        return {
            "classes": len(classes),
            "abstract": sum(c.abstract for c in classes),
            "attributes": sum(isinstance(m, Attribute) for m in own),
            "relationships": sum(isinstance(m, Relationship) for m in own),
            "members": sum(isinstance(m, (Attribute, Relationship)) for m in own),
            "optional": sum(isinstance(m, (Attribute, Relationship)) and m.optional for m in own),
            "forwarded": sum(isinstance(m, Attribute) and m.forward_apply for m in own),
            "operations": sum(isinstance(m, Operation) for m in own),
            "parameters": sum(len(m.params) for m in own if isinstance(m, Operation)),
            "redefinitions": len(members) - len(own),
        }

    @classmethod
    def counts(cls, mod: Module) -> dict[str, int]:
        return {
            **cls.class_counts(mod.classes),
            "pool": sum(c.pool for c in mod.classes),
            "new_instance": sum(c.new_instance is not None for c in mod.classes),
            "enums": len(mod.enums),
            "values": mod.value_count(),
        }

    def check_expects(self, mod: Module) -> None:
        actual = self.counts(mod)
        for key, (value, loc) in mod.expects.items():
            if actual[key] != value:
                self.error(loc, f"module '{mod.key}' states {key}={value} but defines {actual[key]}")
        for sf in mod.files:
            if not sf.expects:
                continue
            defined = self.class_counts([c for c in mod.classes if c.loc.path == sf.path])
            for key, (value, loc) in sf.expects.items():
                if defined[key] != value:
                    self.error(loc, f"this file states {key}={value} but its classes define {defined[key]}")

    def check_totals(self) -> None:
        for total in self.schema.totals:
            sums = {k: 0 for k in total.counts}
            missing = False
            for key in total.modules:
                mod = self.schema.modules.get(key)
                if mod is None or mod.builtin:
                    self.error(total.loc, f"the total names module '{key}', which is not among the schema files read")
                    missing = True
                    continue
                actual = self.counts(mod)
                for k in sums:
                    sums[k] += actual[k]
            if missing:
                continue
            for k, value in total.counts.items():
                if sums[k] != value:
                    self.error(total.loc, f"the modules {', '.join(total.modules)} state {k}={value} in total but define {sums[k]}")


def validate(schema: Schema, diags: Diagnostics) -> None:
    Validator(schema, diags).run()
