"""The core model's class data: the counts, the spine and the time classes
in full, the class tree of the areas transcribed so far, and the classes
that wait for their members."""

import unittest

from schema import Attribute, Relationship, load

from .support import SCHEMA_DIR

SPINE = {
    # class: (id, superclass, members as (key, id, kind, flags))
    "engine_object": (28, "core.object", []),
    "component": (97, "zorva_core.engine_object", [
        ("in_ports", 228, "many zorva_core.port strong in_port", {"optional", "applied"}),
        ("out_ports", 229, "many zorva_core.port strong out_port", {"optional", "applied"}),
        ("settings", 6194, "one zorva_core.component_settings strong settings", {"null_allowed", "reported", "applied"}),
    ]),
    "component_with_channel_count": (912, "zorva_core.component", [
        ("channel_count", 607, "enum zorva_core.channel_count parent", {"reported", "applied"}),
    ]),
    "atom": (233, "zorva_core.component_with_channel_count", [
        ("oversampling", 608, "enum zorva_core.oversampling OS1X", {"reported", "applied"}),
    ]),
}
INT32_FULL = (-(2**31), 2**31 - 1)
TIME = {
    "time": (24, [("integral_part", 36), ("fractional_part", 37)], "int32"),
    "time_range": (148, [("start", 380), ("duration", 381)], "double"),
    "fraction": (137, [("numerator", 322), ("denominator", 323)], "int32"),
}


def describe(m):
    if isinstance(m, Relationship):
        return f"{m.cardinality} {m.target.resolved.qualified_name} {m.reference} {m.singular}"
    default = m.default_value.key if m.default_value else m.default
    return f"{m.kind} {m.enum.resolved.qualified_name} {default}"


def flags(m):
    names = ("optional", "null_allowed", "reported", "applied", "not_reducible", "forward_apply", "keep_apply")
    return {n for n in names if getattr(m, n, False)}


class CoreDataTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.schema = load([str(SCHEMA_DIR)])
        cls.module = cls.schema.modules["zorva_core"]

    def cls(self, key):
        found = self.module.find_class(key)
        self.assertIsNotNone(found, key)
        return found

    def test_counts(self):
        classes = self.module.classes
        self.assertEqual((len(classes), sum(c.abstract for c in classes)), (453, 132))
        self.assertEqual(len({c.id for c in classes}), 453)
        self.assertEqual([c.key for c in classes[:3]], ["numeric_value_atom", "track_group", "engine_object"])
        self.assertEqual(classes[-1].key, "tempo_automation_event_timeline")

    def test_the_spine_in_full_with_hand_written_engine_classes(self):
        for key, (cid, sup, members) in SPINE.items():
            with self.subTest(cls=key):
                c = self.cls(key)
                self.assertEqual((c.id, c.abstract, c.superclass.qualified_name), (cid, True, sup))
                self.assertEqual(c.engine_header, f"engine/model/core/{''.join(w.title() for w in key.split('_'))}.h")
                self.assertEqual([(m.key, m.id, describe(m), flags(m)) for m in c.members], members)

    def test_the_time_classes_in_full(self):
        for key, (cid, members, kind) in TIME.items():
            with self.subTest(cls=key):
                c = self.cls(key)
                self.assertEqual((c.id, c.abstract, c.engine, c.superclass.qualified_name),
                                 (cid, False, "generated", "core.object"))
                self.assertEqual([(m.key, m.id) for m in c.members], members)
                for m in c.members:
                    self.assertIsInstance(m, Attribute)
                    self.assertEqual((m.kind, m.default, m.optional, flags(m)), (kind, None, False, {"reported", "applied"}))
                    bounds = INT32_FULL if kind == "int32" else (None, None)
                    self.assertEqual((m.minimum, m.maximum), bounds)

    def test_the_class_tree_of_the_areas_transcribed(self):
        chains = {
            "special_decimal_value_atom": ["decimal_value_atom", "continuous_value_atom", "numeric_value_atom",
                                           "value_atom", "control_atom", "atom"],
            "gain_change_meter_atom": ["value_led_atom", "led_atom", "shared_memory_analysis_atom", "analysis_atom",
                                       "component_with_channel_count"],
            "sound_port": ["media_port", "value_port", "event_port", "port"],
            "tempo_value_type": ["decimal_value_type", "numeric_value_type", "value_type"],
            "engine_shared_memory_helper": ["engine_analysis_helper", "engine_object"],
            "source_atom": ["source_or_destination_atom"],
            "remote_controls_preset_page_group": ["remote_controls_page_group"],
        }
        for key, above in chains.items():
            with self.subTest(cls=key):
                chain = [c.key for c in self.cls(key).chain()][::-1][1:]
                self.assertEqual(chain[: len(above)], above)
        for key in ("special_boolean_value_atom", "special_decimal_value_atom", "special_indexed_value_atom"):
            self.assertEqual((self.cls(key).abstract, self.cls(key).create), (True, "inherit"))

    def test_the_other_classes_wait_for_their_members(self):
        full = set(SPINE) | set(TIME)
        for c in self.module.classes:
            if c.key not in full:
                with self.subTest(cls=c.key):
                    self.assertEqual(c.members, [])
                    self.assertEqual(c.engine, "generated")


if __name__ == "__main__":
    unittest.main()
