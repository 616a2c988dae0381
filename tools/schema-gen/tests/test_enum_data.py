"""The enumerations of the engine's model modules: counts, registration
order, and the facts that users of the values rely on."""

import unittest

from schema import load

from .support import SCHEMA_DIR

MODULES = ("zorva_core_enums", "zorva_core", "zorva_common_atoms", "zorva_preferences")

# Module -> (enumerations, values, {position: (key, type id)}).
REGISTRATION = {
    "zorva_core_enums": (1, 4, {1: ("device_type", 944)}),
    "zorva_core": (61, 365, {
        1: ("auto_suspend_mode", 1474), 2: ("timeline_grid", 948), 10: ("svf_filter_type", 974),
        20: ("pitch_grid_view_mode", 943), 39: ("audio_bus_type", 961), 42: ("accent_rate", 947),
        59: ("window_function", 1850), 61: ("voice_retrigger_mode", 3475),
    }),
    "zorva_common_atoms": (16, 66, {
        1: ("interpolation_mode", 970), 2: ("svf_filter_resonance_mode", 982), 3: ("comparison", 975),
        4: ("buffer_writer_mode", 971), 5: ("polyphony_mode", 980), 6: ("mix_mode", 973),
        7: ("dynamics_domain", 972), 8: ("placeholder_delay_unit", 1439), 9: ("out_of_bounds_mode", 969),
        10: ("buffer_reader_mode", 977), 11: ("noise_color", 983), 12: ("svf_filter_nonlinearity", 981),
        13: ("mono_mode", 3495), 14: ("arpeggiator_mode", 1233), 15: ("biquad_filter_type", 976),
        16: ("lfo_shape", 978),
    }),
    "zorva_preferences": (7, 25, {
        1: ("recording_quantization_grid", 1512), 2: ("bar_roll_count", 924),
        3: ("selectable_audio_device_state", 1558), 4: ("audio_io_device_connection_state", 1732),
        5: ("preferences_audio_bus_type", 1054), 6: ("controller_take_over_mode", 2028),
        7: ("midi_preferences_timecode_rate", 1957),
    }),
}


class EnumerationDataTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.schema = load([str(SCHEMA_DIR)])
        cls.enums = [e for m in MODULES for e in cls.schema.modules[m].enums]

    def enum(self, qualified):
        e = self.schema.find_enum(qualified)
        self.assertIsNotNone(e, qualified)
        return e

    def ids(self, qualified):
        return [v.id for v in self.enum(qualified).values]

    def test_counts(self):
        self.assertEqual(len(self.enums), 85)
        self.assertEqual(sum(len(e.values) for e in self.enums), 460)
        for mod, (enums, values, _) in REGISTRATION.items():
            with self.subTest(module=mod):
                m = self.schema.modules[mod]
                self.assertEqual((len(m.enums), m.value_count()), (enums, values))
                self.assertEqual(m.model, "engine")
                self.assertEqual(len(m.classes), {"zorva_core": 453, "zorva_common_atoms": 147, "zorva_preferences": 27}.get(mod, 0))

    def test_registration_positions(self):
        for mod, (_, _, positions) in REGISTRATION.items():
            listed = self.schema.modules[mod].enums
            for n, (key, type_id) in positions.items():
                with self.subTest(module=mod, position=n):
                    self.assertEqual((listed[n - 1].key, listed[n - 1].type_id), (key, type_id))

    def test_type_ids_and_keys_are_unique_across_modules(self):
        self.assertEqual(len({e.type_id for e in self.enums}), 85)
        self.assertEqual(len({e.key for e in self.enums}), 85)
        self.assertEqual((min(e.type_id for e in self.enums), max(e.type_id for e in self.enums)), (914, 3540))
        self.assertEqual(max(len(e.values) for e in self.enums), 34)

    def test_device_type_lives_in_its_own_module(self):
        dt = self.enum("zorva_core_enums.device_type")
        self.assertEqual(dt.type_id, 944)
        self.assertEqual([(v.key, v.id) for v in dt.values],
                         [("audio_to_audio", 0), ("note_to_note", 1), ("note_to_audio", 2), ("audio_to_note", 3)])
        self.assertIsNone(self.schema.find_enum("zorva_core.device_type"))

    def test_values_as_spelled_and_numbered(self):
        wf = self.enum("zorva_core.window_function")
        self.assertEqual(wf.value("Kasier3").id, 9)
        self.assertIsNone(wf.value("Kaiser3"))
        self.assertNotIn(1, self.ids("zorva_core.window_function"))
        self.assertEqual(wf.values[0].key, "Rectangular")
        self.assertNotIn(9, self.ids("zorva_core.warp_mode"))
        self.assertNotIn(2, self.ids("zorva_preferences.controller_take_over_mode"))
        self.assertEqual(self.enum("zorva_core.oversampling").value("OS1X").id, 0)
        self.assertIsNone(self.enum("zorva_core.oversampling").value("os1x"))
        self.assertEqual([v.key for v in self.enum("zorva_common_atoms.svf_filter_resonance_mode").values], ["Q", "R2"])

    def test_first_values(self):
        cases = {
            "zorva_core.svf_filter_type": ("bypass", 13),
            "zorva_core.timeline_grid": ("none", -1),
            "zorva_core.quantize_grid": ("halfs", 2),
            "zorva_core.audio_bus_type": ("unsupported", -1),
            "zorva_core.clip_automation_selector": ("absolute", 1),
            "zorva_common_atoms.buffer_reader_mode": ("circular_buffer_delay", 0),
        }
        for qualified, first in cases.items():
            with self.subTest(enum=qualified):
                v = self.enum(qualified).values[0]
                self.assertEqual((v.key, v.id), first)
        for single in ("zorva_common_atoms.buffer_reader_mode", "zorva_common_atoms.buffer_writer_mode"):
            self.assertEqual(self.ids(single), [0])

    def test_negative_ids(self):
        negative = sorted((e.qualified_name, v.key) for e in self.enums for v in e.values if v.id < 0)
        self.assertEqual(negative, [("zorva_core.audio_bus_type", "unsupported"), ("zorva_core.timeline_grid", "none")])
        self.assertNotIn(-1, self.ids("zorva_preferences.preferences_audio_bus_type"))

    def test_used_modules(self):
        uses = {m: [u for u, _ in self.schema.modules[m].uses] for m in MODULES}
        self.assertEqual(uses, {
            "zorva_core_enums": ["core"],
            "zorva_core": ["zorva_core_enums"],
            "zorva_common_atoms": ["zorva_core", "tresk"],
            "zorva_preferences": ["zorva_core"],
        })


if __name__ == "__main__":
    unittest.main()
