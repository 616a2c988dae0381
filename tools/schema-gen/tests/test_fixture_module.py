"""The fixture modules use every construct of the format; they load cleanly
and come out as the typed model that the emitters will read."""

import unittest

from schema import Attribute, Operation, Relationship, load

from .support import FIXTURES


class FixtureModuleTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.schema = load([str(FIXTURES / "good")])

    def cls(self, name):
        found = self.schema.find_class(name)
        self.assertIsNotNone(found, name)
        return found

    def member(self, cls_name, key):
        return next(m for m in self.cls(cls_name).all_members() if m.key == key)

    def test_modules_and_registration_order(self):
        app = self.schema.modules["fixture_app"]
        self.assertEqual(app.model, "fixture")
        self.assertEqual(app.namespace, "fx::app")
        self.assertEqual([u for u, _ in app.uses], ["fixture_base"])
        # The order block decides, not the files.
        self.assertEqual(
            [c.key for c in app.classes],
            ["device", "atom", "special_atom", "decimal_type", "gain_atom", "note_port", "plain_thing"],
        )
        base = self.schema.modules["fixture_base"]
        self.assertEqual([c.key for c in base.classes], ["engine_thing", "component", "port", "value_type"])
        self.assertEqual([e.key for e in base.enums], ["filter_mode", "unit_kind"])

    def test_enumeration_values_keep_definition_order_and_ids(self):
        mode = self.schema.find_enum("fixture_base.filter_mode")
        self.assertEqual([(v.key, v.id) for v in mode.values], [("bypass", 13), ("lowpass", 0), ("highpass", -1)])
        self.assertEqual(mode.qualified_name, "fixture_base.filter_mode")
        self.assertEqual(mode.type_id, 900)

    def test_attribute_kinds_and_values(self):
        cases = [
            # key, kind, default, minimum, maximum, bits
            ("enabled", "bool", True, None, None, 32),
            ("channel", "int32", 0, 0, 15, 8),
            ("voices", "int32", 1, 1, 512, 16),
            ("count", "int32", None, -(2**31), 2**31 - 1, 32),
            ("position", "int64", -5, -(2**63), None, 32),
            ("gain", "float", 0.5, 0.0, 1.0, 32),
            ("level", "double", -96.0, -144.0, 24.0, 32),
            ("label", "string", 'a "quoted" # text', None, None, 32),
            ("filter", "enum", "highpass", None, None, 32),
            ("shape", "enum", None, None, None, 32),
            ("id", "uuid", None, None, None, 32),
        ]
        for key, kind, default, lo, hi, bits in cases:
            with self.subTest(key=key):
                a = self.member("fixture_app.atom", key)
                self.assertIsInstance(a, Attribute)
                self.assertEqual((a.kind, a.default, a.minimum, a.maximum, a.bits), (kind, default, lo, hi, bits))
                self.assertIs(type(a.default), type(default))
        arrays = ["blob", "flags", "shorts", "ints", "longs", "floats", "doubles", "names"]
        kinds = [self.member("fixture_app.atom", k).kind for k in arrays]
        self.assertEqual(
            kinds,
            ["byte_array", "bool_array", "int16_array", "int32_array", "int64_array", "float_array", "double_array", "string_array"],
        )

    def test_enumeration_defaults_resolve_to_values(self):
        f = self.member("fixture_app.atom", "filter")
        self.assertIs(f.enum.resolved, self.schema.find_enum("fixture_base.filter_mode"))
        self.assertEqual((f.default_value.key, f.default_value.id), ("highpass", -1))
        shape = self.member("fixture_app.atom", "shape")
        self.assertIsNone(shape.default_value)
        self.assertEqual(shape.enum.resolved.values[0].key, "sine")

    def test_change_path_flags(self):
        cases = [
            # key, reported, applied, fixed, extra flags set
            ("enabled", True, True, False, {"not_reducible"}),
            ("channel", False, True, False, {"forward_apply"}),
            ("label", True, False, False, set()),
            ("voices", False, False, True, set()),
            ("shape", False, False, True, set()),
        ]
        extras = ("keep_apply", "not_reducible", "plain_setter", "forward_apply")
        for key, reported, applied, fixed, flags in cases:
            with self.subTest(key=key):
                a = self.member("fixture_app.atom", key)
                self.assertEqual((a.reported, a.applied, a.fixed), (reported, applied, fixed))
                self.assertEqual({f for f in extras if getattr(a, f)}, flags)
        self.assertTrue(self.member("fixture_base.port", "name").plain_setter)
        self.assertTrue(self.member("fixture_base.value_type", "unit").keep_apply)
        self.assertTrue(self.member("fixture_app.atom", "count").optional)

    def test_relationships(self):
        children = self.member("fixture_app.device", "children")
        self.assertIsInstance(children, Relationship)
        self.assertEqual((children.cardinality, children.singular, children.reference), ("many", "children", "strong"))
        self.assertIs(children.target.resolved, self.cls("fixture_base.component"))
        self.assertEqual(self.member("fixture_app.device", "selected").singular, "selection")
        watchers = self.member("fixture_app.device", "watchers")
        self.assertEqual((watchers.reference, watchers.applied, watchers.fixed), ("weak", False, True))
        self.assertEqual(watchers.target.resolved.qualified_name, "core.object")
        slot = self.member("fixture_app.device", "slot")
        self.assertEqual((slot.cardinality, slot.singular, slot.reported, slot.applied), ("movable", "slot", True, True))
        self.assertEqual(self.member("fixture_app.device", "owner").singular, "keeper", "a one-to-one's own singular key")
        settings = self.member("fixture_base.component", "settings")
        self.assertTrue(settings.null_allowed)
        self.assertFalse(self.member("fixture_app.device", "owner").null_allowed)

    def test_operations_and_parameters(self):
        restart = self.member("fixture_app.atom", "restart")
        self.assertIsInstance(restart, Operation)
        self.assertEqual((restart.direction, restart.reducible, restart.sync, restart.params), ("from_engine", True, False, []))
        probe = self.member("fixture_app.atom", "probe")
        self.assertTrue(probe.sync)
        self.assertEqual([(p.key, p.type, p.nullable) for p in probe.params], [("device", "object", True), ("rates", "double_array", False)])
        self.assertIs(probe.params[0].ref.resolved, self.cls("fixture_base.port"))
        define = self.member("fixture_app.atom", "define")
        self.assertEqual(define.direction, "to_engine")
        self.assertEqual(
            [p.type for p in define.params],
            ["bool", "int32", "int64", "float", "double", "string", "uuid", "byte_array", "int32_array", "enum", "object"],
        )
        self.assertIs(define.params[9].ref.resolved, self.schema.find_enum("fixture_app.shape"))

    def test_class_flags(self):
        cases = [
            # class, abstract, create, engine, header, pool, new_instance
            ("fixture_base.engine_thing", True, "none", "handwritten", "fx/base/EngineThing.h", False, None),
            ("fixture_app.atom", True, "none", "none", None, False, None),
            ("fixture_app.special_atom", True, "inherit", "generated", None, False, None),
            ("fixture_app.gain_atom", False, "own", "handwritten", "fx/app/GainAtom.h", True, None),
            ("fixture_app.device", False, "own", "handwritten", "fx/app/Device.h", False, "create"),
            ("fixture_app.note_port", False, "own", "generated", None, False, "bind"),
        ]
        for name, abstract, create, engine, header, pool, new_instance in cases:
            with self.subTest(cls=name):
                c = self.cls(name)
                self.assertEqual(
                    (c.abstract, c.create, c.engine, c.engine_header, c.pool, c.new_instance),
                    (abstract, create, engine, header, pool, new_instance),
                )

    def test_chains_cross_modules_and_start_at_the_runtime_classes(self):
        chain = [c.qualified_name for c in self.cls("fixture_app.special_atom").chain()]
        self.assertEqual(
            chain,
            ["core.object", "fixture_base.engine_thing", "fixture_base.component", "fixture_app.atom", "fixture_app.gain_atom", "fixture_app.special_atom"],
        )
        self.assertEqual(
            [m.key for m in self.cls("fixture_base.value_type").properties()],
            ["managed_object_ID", "UUID", "unit"],
        )

    def test_redefinitions_take_the_inherited_place(self):
        props = self.cls("fixture_app.note_port").properties()
        self.assertEqual([m.key for m in props], ["managed_object_ID", "name", "value_type"])
        redefined = props[2]
        self.assertTrue(redefined.redefine)
        self.assertTrue(redefined.optional)
        self.assertIs(redefined.owner, self.cls("fixture_app.note_port"))
        self.assertIs(redefined.target.resolved, self.cls("fixture_app.decimal_type"))
        # A redefinition further up stays in force below it.
        gain = [m for m in self.cls("fixture_app.special_atom").properties() if m.key in ("settings", "count")]
        self.assertEqual([m.owner.key for m in gain], ["gain_atom", "special_atom"])
        keys = [m.key for m in self.cls("fixture_app.special_atom").properties()]
        self.assertEqual(keys[:4], ["managed_object_ID", "in_ports", "settings", "mode"])
        self.assertEqual(len(keys), len(set(keys)))


if __name__ == "__main__":
    unittest.main()
