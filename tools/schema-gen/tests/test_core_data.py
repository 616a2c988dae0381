"""The core model's class data: the counts, the spine, the time classes and
the user settings in full, the class tree of the areas transcribed so far, the
device model's classes, the probes and ports, the parameter atoms and chain
selectors, and the classes that wait for their members."""

import unittest
from pathlib import Path

from schema import Attribute, Operation, Relationship, load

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
# The device model's classes transcribed so far: superclass and engine class.
DEVICES = {
    "abstract_device": ("zorva_core.component", "generated"),
    "device": ("zorva_core.abstract_device", "handwritten"),
    "native_device": ("zorva_core.device", "handwritten"),
    "generic_module": ("zorva_core.component", "handwritten"),
    "root_generic_module": ("zorva_core.generic_module", "handwritten"),
    "group_module": ("zorva_core.generic_module", "handwritten"),
    "device_contents": ("zorva_core.root_generic_module", "handwritten"),
    "device_chain": ("zorva_core.component", "handwritten"),
    "device_chain_mixer_module": ("zorva_core.mixer_module", "handwritten"),
    "device_chain_meter": ("zorva_core.component", "handwritten"),
    "nested_device_chain_container": ("zorva_core.component", "generated"),
    "multi_nested_device_chain_container": ("zorva_core.nested_device_chain_container", "handwritten"),
    "multi_list_nested_device_chain_container": ("zorva_core.multi_nested_device_chain_container", "generated"),
    "parallel_nested_device_chain_container": ("zorva_core.multi_list_nested_device_chain_container", "handwritten"),
    "note_effect_layer": ("zorva_core.parallel_nested_device_chain_container", "handwritten"),
    "nested_device_chain_slot": ("zorva_core.nested_device_chain_container", "handwritten"),
    "nested_device_chain": ("zorva_core.channel", "handwritten"),
}
# The plug-in devices: superclass, engine class, own members and redefinitions.
PLUGIN_DEVICES = {
    "plugin_device_contents": ("zorva_core.component", "handwritten", 58),
    "vst2_plugin_device_contents": ("zorva_core.plugin_device_contents", "handwritten", 2),
    "vst3_plugin_device_contents": ("zorva_core.plugin_device_contents", "handwritten", 3),
    "plugin_device": ("zorva_core.device", "handwritten", 1),
    "vst2_plugin_device": ("zorva_core.plugin_device", "generated", 1),
    "vst3_plugin_device": ("zorva_core.plugin_device", "generated", 1),
    "plugin_root_generic_module": ("zorva_core.root_generic_module", "handwritten", 0),
    "plugin_multiout_device_chain_container": ("zorva_core.multi_list_nested_device_chain_container", "handwritten", 1),
    "plugin_output_nested_device_chain": ("zorva_core.nested_device_chain", "handwritten", 2),
}
# Auxiliary devices, preview sessions, page ids and layout items: the file
# that holds each area, and each class's superclass and own member ids
# (redefinitions included) in order.
DEVICE_AREAS = {
    "auxiliary.schema": {
        "auxiliary_device": ("zorva_core.abstract_device", [406, 6672, 6978]),
        "auxiliary_device_contents": ("zorva_core.generic_module", [6369, 6370, 6371, 6372, 6373, 6374, 6375, 6376]),
        "auxiliary_device_grid": ("zorva_core.component", [6729, 6428, 6633, 6723]),
        "preview_insert_auxiliary_device": ("core.object", [6720, 6721, 6722]),
        "modulator": ("zorva_core.auxiliary_device", [406]),
        "modulator_contents": ("zorva_core.auxiliary_device_contents", []),
        "modulator_grid": ("zorva_core.auxiliary_device_grid", [6428, 6633, 6627]),
        "module": ("zorva_core.auxiliary_device", [406, 7048, 7049]),
        "module_contents": ("zorva_core.auxiliary_device_contents", []),
        "module_grid": ("zorva_core.auxiliary_device_grid", [6428, 6633]),
    },
    "preview_sessions.schema": {
        "preview_session": ("core.object", []),
        "device_chain_preview_session": ("zorva_core.preview_session", [5441]),
        "device_chain_insert_preview_session": ("zorva_core.device_chain_preview_session", [5449]),
        "device_hot_swap_preview_session": ("zorva_core.device_chain_preview_session", [5443]),
        "modulator_grid_preview_session": ("zorva_core.preview_session", [6628]),
        "modulator_grid_insert_preview_session": ("zorva_core.modulator_grid_preview_session", [6626, 6690]),
        "modulator_hot_swap_preview_session": ("zorva_core.modulator_grid_preview_session", [6634]),
    },
    "pages_layouts.schema": {
        "remote_controls_page_group": ("core.object", []),
        "plugin_remote_controls_page_group": ("zorva_core.remote_controls_page_group", []),
        "remote_controls_page_id": ("core.object", [7026, 7027, 7028]),
        "ui_item": ("core.object", []),
        "knob_ui_item": ("zorva_core.ui_item", []),
        "label_ui_item": ("zorva_core.ui_item", [10313]),
        "xy_ui_item": ("zorva_core.ui_item", [10322]),
        "xy_ui_item_point": ("core.object", []),
        "ui_grid": ("core.object", [10323, 10324]),
        "desktop_settings": ("core.object", [17, 18]),
    },
}
DEVICE_AREA_CLASSES = {key for classes in DEVICE_AREAS.values() for key in classes}

# The routing classes (routing.schema) and the IO-bus presets
# (presets.schema): id, superclass, create mode, engine class, and the ids of
# the own members in order (redefinitions included).
ROUTING = {
    "io_bus": (267, "engine_object", "none", "generated", [656]),
    "source_io_bus": (49, "io_bus", "none", "generated", []),
    "destination_io_bus": (232, "io_bus", "none", "handwritten", [2197]),
    "io_bus_selector": (575, "engine_object", "none", "generated", []),
    "source_selector": (576, "io_bus_selector", "own", "handwritten", [4501, 6399, 7160]),
    "destination_selector": (577, "io_bus_selector", "own", "handwritten", [4477, 2204, 5064, 5074, 5075]),
    "hardware_note_bus_configuration": (1121, None, "own", "generated", [4517, 4518, 4519]),
    "hardware_note_source_bus_configuration": (1259, None, "none", "generated", [4963, 4964]),
    "control_script_note_source_bus_configuration":
        (1258, "hardware_note_source_bus_configuration", "own", "generated", [7436]),
    "audio_source": (83, "source_io_bus", "none", "generated", [208]),
    "selectable_audio_source": (574, "audio_source", "own", "handwritten", [4950]),
    "track_audio_source": (1078, "selectable_audio_source", "inherit", "generated", []),
    "track_pre_fader_audio_source": (1077, "track_audio_source", "own", "generated", []),
    "track_post_fader_audio_source": (1075, "track_audio_source", "own", "generated", []),
    "track_audio_source_with_compensation_delay": (1734, "track_audio_source", "own", "generated", []),
    "engine_device_audio_source": (1316, "selectable_audio_source", "own", "generated", []),
    "engine_device_chain_audio_source": (1381, "selectable_audio_source", "own", "generated", []),
    "engine_device_chain_audio_source_with_compensation_delay":
        (1794, "engine_device_chain_audio_source", "own", "generated", []),
    "device_related_audio_source": (1424, "selectable_audio_source", "inherit", "generated", [5186, 5187]),
    "device_audio_source": (1393, "device_related_audio_source", "own", "generated", []),
    "device_chain_audio_source": (1399, "device_related_audio_source", "own", "generated", []),
    "hardware_audio_source": (1108, "audio_source", "none", "generated", []),
    "engine_hardware_audio_source": (1072, "hardware_audio_source", "own", "handwritten", [686, 10296]),
    "send_audio_source": (637, "audio_source", "own", "handwritten", [5970]),
    "note_source": (265, "source_io_bus", "none", "generated", []),
    "selectable_note_source": (871, "note_source", "own", "handwritten", [5072, 7230]),
    "track_note_source": (1328, "selectable_note_source", "own", "generated", []),
    "track_note_source_with_compensation_delay": (1733, "track_note_source", "own", "generated", []),
    "engine_device_note_source": (1380, "selectable_note_source", "own", "generated", []),
    "engine_device_chain_note_source": (1549, "selectable_note_source", "own", "generated", []),
    "device_related_note_source": (1556, "selectable_note_source", "inherit", "generated", [5188, 5189]),
    "device_note_source": (1394, "device_related_note_source", "own", "generated", [5188]),
    "device_chain_note_source": (1555, "device_related_note_source", "own", "generated", []),
    "hardware_note_source": (1974, "note_source", "none", "generated", []),
    "engine_hardware_note_source": (1261, "hardware_note_source", "none", "generated", []),
    "control_script_note_source":
        (205, "engine_hardware_note_source", "own", "handwritten", [4294, 10301, 10696, 10604, 10624]),
    "direct_midi_note_source": (2053, "engine_hardware_note_source", "own", "handwritten", [7439, 7059]),
    "computer_keyboard_source": (489, "note_source", "own", "handwritten", [10298]),
    "omni_note_source": (490, "note_source", "own", "handwritten", [10297]),
    "onscreen_keyboard_source": (1544, "note_source", "own", "handwritten", [10299]),
    "audio_destination": (117, "destination_io_bus", "none", "generated", [269, 7193]),
    "hardware_audio_destination": (262, "audio_destination", "none", "generated", []),
    "engine_hardware_audio_destination": (1020, "hardware_audio_destination", "own", "handwritten", [653, 4524]),
    "track_audio_destination": (16, "audio_destination", "own", "handwritten", []),
    "monitoring_audio_destination": (639, "audio_destination", "own", "handwritten", []),
    "monitoring_router_audio_destination": (1057, "audio_destination", "own", "handwritten", []),
    "note_destination": (59, "destination_io_bus", "none", "generated", []),
    "hardware_note_destination": (170, "note_destination", "none", "generated", []),
    "engine_hardware_note_destination": (1096, "hardware_note_destination", "none", "generated", []),
    "direct_midi_note_destination": (2055, "engine_hardware_note_destination", "own", "handwritten", [7441, 7442]),
    "track_note_destination": (1325, "note_destination", "own", "handwritten", []),
    "device_midi_note_destination": (1398, "note_destination", "own", "handwritten", [5192, 5193]),
    "engine_device_midi_note_destination": (1326, "note_destination", "own", "handwritten", []),
    "routing_component": (862, "component", "none", "generated", []),
    "source_routing_component": (867, "routing_component", "none", "handwritten", [4312, 10083]),
    "audio_in_routing_component": (859, "source_routing_component", "own", "handwritten", []),
    "sidechain_routing_component": (861, "source_routing_component", "none", "generated", []),
    "audio_sidechain_routing_component": (857, "sidechain_routing_component", "own", "handwritten", []),
    "plugin_audio_sidechain_routing_component":
        (3407, "audio_sidechain_routing_component", "own", "handwritten", []),
    "note_sidechain_routing_component": (860, "sidechain_routing_component", "own", "handwritten", []),
    "destination_routing_component": (868, "routing_component", "none", "generated", [4313, 4321]),
    "audio_out_routing_component": (858, "destination_routing_component", "own", "handwritten", [4321]),
    "midi_out_routing_component": (863, "destination_routing_component", "own", "handwritten", [4321]),
    "monitoring_router": (1058, "engine_object", "own", "handwritten", [4488, 4490, 4669, 4670]),
}
PRESETS = {
    "source_io_bus_preset": (1067, None, "none", []),
    "audio_source_preset": (1068, "source_io_bus_preset", "none", [4497]),
    "track_audio_source_preset": (1073, "audio_source_preset", "none", [4499]),
    "track_pre_fader_audio_source_preset": (1074, "track_audio_source_preset", "own", []),
    "track_post_fader_audio_source_preset": (1076, "track_audio_source_preset", "own", []),
    "device_related_audio_source_preset": (1425, "audio_source_preset", "none", [5190]),
    "device_audio_source_preset": (1395, "device_related_audio_source_preset", "own", []),
    "device_chain_audio_source_preset": (1406, "device_related_audio_source_preset", "own", []),
    "device_related_audio_source_in_document_preset": (1426, "audio_source_preset", "none", [5202, 5190]),
    "device_audio_source_in_document_preset": (1401, "device_related_audio_source_in_document_preset", "own", []),
    "device_chain_audio_source_in_document_preset":
        (1407, "device_related_audio_source_in_document_preset", "own", []),
    "note_source_preset": (1069, "source_io_bus_preset", "none", []),
    "track_note_source_preset": (1427, "note_source_preset", "own", [5245]),
    "device_related_note_source_preset": (1554, "note_source_preset", "none", [5658]),
    "device_note_source_preset": (1553, "device_related_note_source_preset", "own", []),
    "device_chain_note_source_preset": (1550, "device_related_note_source_preset", "own", []),
    "device_related_note_source_in_document_preset": (1551, "note_source_preset", "none", [5656, 5657]),
    "device_note_source_in_document_preset": (1552, "device_related_note_source_in_document_preset", "own", []),
    "device_chain_note_source_in_document_preset":
        (1557, "device_related_note_source_in_document_preset", "own", []),
    "computer_keyboard_source_preset": (1071, "note_source_preset", "own", []),
    "omni_note_source_preset": (1070, "note_source_preset", "own", []),
    "onscreen_keyboard_source_preset": (1545, "note_source_preset", "own", []),
    "destination_io_bus_preset": (1062, None, "none", []),
    "audio_destination_preset": (1064, "destination_io_bus_preset", "none", [4494]),
    "track_audio_destination_preset": (1065, "audio_destination_preset", "own", [4495]),
    "machine_specific_hardware_audio_destination_preset": (1063, "audio_destination_preset", "own", []),
    "monitoring_router_audio_destination_preset": (1249, "audio_destination_preset", "own", []),
    "note_destination_preset": (1397, "destination_io_bus_preset", "none", []),
}

# The document, track, mixer and launcher classes (tracks.schema): id,
# abstract, superclass, engine class, and the count of own members and
# operations (a redefinition counted as a member).
TRACKS = {
    "zorva_document": (46, False, "zorva_core.component", "handwritten", 52, 11),
    "channel": (661, True, "zorva_core.component", "generated", 5, 0),
    "track_or_track_group": (478, True, "zorva_core.channel", "generated", 1, 0),
    "track": (144, False, "zorva_core.track_or_track_group", "handwritten", 40, 9),
    "track_group": (477, False, "zorva_core.track_or_track_group", "handwritten", 7, 0),
    "mixer_module": (568, True, "zorva_core.component", "handwritten", 8, 0),
    "track_mixer_module": (171, False, "zorva_core.mixer_module", "handwritten", 1, 0),
    "channel_track_mixer_module": (203, False, "zorva_core.track_mixer_module", "generated", 1, 0),
    "volume_value_atom": (1220, False, "zorva_core.special_decimal_value_atom", "generated", 0, 0),
    "pan_value_atom": (1219, False, "zorva_core.special_decimal_value_atom", "generated", 0, 0),
    "send_value_atom": (1218, False, "zorva_core.special_decimal_value_atom", "generated", 0, 0),
    "mute_value_atom": (1230, False, "zorva_core.special_boolean_value_atom", "generated", 0, 0),
    "send_module": (636, False, "zorva_core.component", "handwritten", 7, 0),
    "preview_note_player": (513, False, "zorva_core.component", "handwritten", 0, 8),
    "midi_parameter_container": (677, False, "zorva_core.component", "handwritten", 1, 0),
    "named_key": (866, False, "core.object", "generated", 3, 0),
    "queued_matrix_action": (99, True, "core.object", "generated", 0, 0),
    "record_into_slot_queued_matrix_action": (484, False, "zorva_core.queued_matrix_action", "generated", 1, 0),
    "stop_track_queued_matrix_action": (485, False, "zorva_core.queued_matrix_action", "generated", 0, 0),
    "launch_clip_queued_matrix_action": (1237, True, "zorva_core.queued_matrix_action", "generated", 1, 0),
    "launch_clip_from_beat_time_queued_matrix_action":
        (1231, False, "zorva_core.launch_clip_queued_matrix_action", "generated", 2, 0),
    "launch_clip_quantized_queued_matrix_action":
        (483, False, "zorva_core.launch_clip_queued_matrix_action", "generated", 0, 0),
    "automation_lane": (271, True, "zorva_core.engine_object", "generated", 1, 0),
    "permanent_automation_lane": (573, False, "zorva_core.automation_lane", "handwritten", 2, 0),
    "track_feedback": (3456, False, "zorva_core.shared_memory_analysis_atom", "handwritten", 0, 0),
    "selection_undo_snapshot_state": (3504, False, "core.object", "generated", 1, 0),
    "time_selection_undo_snapshot_state": (3505, False, "zorva_core.selection_undo_snapshot_state", "generated", 2, 0),
    "event_selection_undo_snapshot_state": (3506, False, "zorva_core.selection_undo_snapshot_state", "generated", 2, 0),
    "editor_selection_undo_snapshot_state": (3508, False, "core.object", "generated", 1, 0),
    "editor_layer": (911, True, "core.object", "none", 0, 0),
    "note_editor_layer": (896, True, "zorva_core.editor_layer", "none", 1, 0),
    "note_editor_clip_layer": (894, False, "zorva_core.note_editor_layer", "generated", 1, 0),
    "automation_follow_settings": (780, False, "core.object", "generated", 2, 0),
    "shared_timelines": (876, True, "zorva_core.engine_object", "generated", 1, 0),
    "shared_onset_timelines": (872, False, "zorva_core.shared_timelines", "handwritten", 1, 0),
    "slice_in_place_settings": (3541, False, "core.object", "generated", 2, 0),
    "slice_in_place_operation": (3539, False, "core.object", "generated", 2, 0),
    "slice_to_device_settings": (900, False, "core.object", "generated", 3, 0),
    "slice_to_device_operation": (1195, False, "core.object", "generated", 6, 0),
}
# The sampler's resources and zones (engine/model/core/sampling/), the audio
# file references and the prime locations (engine/model/core/media/) have
# hand-written engine classes; the other classes below generated ones.
SAMPLING_HANDWRITTEN = {"single_sample_resource", "multisample_resource", "multisample_zone",
                        "engine_audio_file_reference", "sample_reference_prime_location", "document_state"}

# The sample, file and sampler-resource classes (media.schema, sampler.schema):
# the file, id, abstract, superclass and own member ids in order.
MEDIA = {
    "media.schema": {
        "file_item_reference": (1192, True, "core.object", [4767, 4766]),
        "sample_reference": (1193, False, "zorva_core.file_item_reference", [152, 4792, 4793, 6641, 10655]),
        "sample_reference_handle": (475, False, "core.object", [1204]),
        "engine_audio_file_reference": (1877, False, "core.object", [6642, 6643]),
        "sample_reference_prime_location": (839, False, "core.object", [4046, 4047]),
        "media_manager": (705, False, "core.object", [6644, 4048]),
        "file_reference": (19, True, "core.object", []),
        "simple_file_reference": (1191, False, "zorva_core.file_reference", [4765]),
        "container_file_reference": (1190, False, "zorva_core.file_reference", [4764]),
        "file_checksum": (482, False, "core.object", [22]),
        "machine_specific_file_location": (42, False, "core.object", [56, 1229, 58, 59]),
        "machine_specific_file_locations": (692, False, "core.object", [3163]),
        "document_object_reference": (1590, True, "core.object", []),
        "direct_document_object_reference": (1589, False, "zorva_core.document_object_reference", [5735]),
        "device_item_reference": (1400, False, "zorva_core.document_object_reference", [5196]),
    },
    "sampler.schema": {
        "sampler_resource": (532, True, "zorva_core.engine_object", []),
        "single_sample_resource": (534, False, "zorva_core.sampler_resource",
                                   [1870, 4026, 1871, 1872, 1880, 2472, 1873, 1874, 1875, 1876, 1877, 4016, 1879,
                                    3987]),
        "multisample_resource": (531, False, "zorva_core.sampler_resource", [3996, 3997, 3998, 4003, 4004, 1898]),
        "multisample_zone": (536, False, "zorva_core.engine_object",
                             [1893, 1894, 1895, 1896, 1897, 7272, 7273, 3992, 3993, 3994, 3995, 7274, 7275, 7253, 9876,
                              9891, 9892, 9893]),
        "document_state": (877, False, "zorva_core.engine_object", [4327]),
        "synth_document": (3520, False, "zorva_core.zorva_document", []),
    },
}
MEDIA_CLASSES = {key for classes in MEDIA.values() for key in classes}
# The plug-in parameter atoms and the chain selectors: the file, each class's
# superclass, engine class and own member ids (redefinitions included) in order.
PARAMETER_ATOMS = [10483, 2952, 2977, 10414, 5341, 2975, 10440, 10441, 10442, 10375, 10376, 10377, 10565, 10567,
                   10563, 10564, 10833]
SELECTOR_AREAS = {
    "parameter_atoms.schema": {
        "plugin_device_parameter_atom": ("zorva_core.continuous_value_atom", "handwritten", [702] + PARAMETER_ATOMS),
        "vst2_plugin_device_parameter_atom": ("zorva_core.plugin_device_parameter_atom", "handwritten", []),
        "vst3_plugin_device_parameter_atom": ("zorva_core.plugin_device_parameter_atom", "handwritten", [10408]),
    },
    "chain_selectors.schema": {
        "chain_selector": ("zorva_core.multi_list_nested_device_chain_container", "generated", [7347]),
        "effect_selector": ("zorva_core.chain_selector", "handwritten", []),
        "instrument_selector": ("zorva_core.chain_selector", "handwritten", []),
        "note_effect_selector": ("zorva_core.chain_selector", "handwritten", []),
        "chain_selector_indexed_value_atom": ("zorva_core.indexed_value_atom", "generated", [702]),
    },
}
SELECTOR_AREA_CLASSES = {key for classes in SELECTOR_AREAS.values() for key in classes}
# The device-internal atoms and modulation, the proxy ports and component
# settings, and the drum pads: the file, each class's superclass, engine
# class and own members as (key, id, change-path and null flags) in order.
DEVICE_ATOM_AREAS = {
    "device_atoms.schema": {
        "source_or_destination_atom": ("zorva_core.atom", "none", []),
        "destination_atom": ("zorva_core.source_or_destination_atom", "none", []),
        "audio_source_atom": ("zorva_core.source_atom", "handwritten", []),
        "note_source_atom": ("zorva_core.source_atom", "handwritten", []),
        "audio_destination_atom": ("zorva_core.destination_atom", "handwritten", []),
        "note_destination_atom": ("zorva_core.destination_atom", "handwritten", []),
        "device_input_proxy_atom": ("zorva_core.atom", "handwritten", [
            ("device_source_ID", 9794, {"reported", "applied"}), ("is_note_proxy", 10295, {"reported", "applied"})]),
        "device_output_proxy_atom": ("zorva_core.atom", "handwritten", [
            ("device_destination_ID", 9817, {"reported", "applied"})]),
        "device_output_collector_atom": ("zorva_core.atom", "handwritten", [
            ("destination_ID", 9818, {"reported", "applied"}),
            ("sum_atom", 10532, {"optional", "reported", "applied"})]),
        "sum_atom": ("zorva_core.atom", "handwritten", [("inputs", 725, {"reported", "applied"})]),
        "modulation_source_atom": ("zorva_core.audio_source_atom", "handwritten", [
            ("mappings", 3616, {"optional", "applied"})]),
        "device_modulation_mapping": ("zorva_core.engine_object", "handwritten", [
            ("source", 3635, set()), ("amount", 3611, {"reported", "applied"}),
            ("is_polyphonic", 3638, {"reported", "applied"}),
            ("relative_delay", 5338, {"optional", "reported", "applied"})]),
    },
    "ports_settings.schema": {
        "proxy_port_component": ("zorva_core.component", "none", [
            ("port", 301, {"reported", "applied"}), ("name", 1179, {"optional", "reported", "applied"})]),
        "proxy_in_port_component": ("zorva_core.proxy_port_component", "handwritten", []),
        "proxy_out_port_component": ("zorva_core.proxy_port_component", "handwritten", []),
        "component_settings": ("zorva_core.engine_object", "handwritten", [
            ("inport_connections", 614, {"applied"}), ("is_polyphonic", 615, {"reported", "applied"}),
            ("is_effectively_polyphonic", 6673, {"reported", "applied"}), ("inport_connection_changed", 6382, set())]),
        "inport_connection": ("core.object", "generated", [
            ("processable_source_component", 6204, {"optional", "null_allowed", "reported", "applied"}),
            ("engine_outport_index", 6397, {"optional", "reported", "applied"}),
            ("high_quality", 1943, {"reported", "applied"}), ("unconnected_value", 6443, {"reported", "applied"})]),
    },
    "drum_pads.schema": {
        "drum_pads": ("zorva_core.multi_nested_device_chain_container", "handwritten", [
            ("drum_pads", 2279, {"optional", "applied"}),
            ("preview_note_player", 3071, {"optional", "reported", "applied"}),
            ("note_observer", 2419, {"optional", "reported", "applied"}), ("chokes", 6163, {"optional", "applied"})]),
        "drum_pad": ("core.object", "generated", [
            ("drum_device_chain", 2278, {"null_allowed", "reported", "applied"}), ("play_note", 2290, set()),
            ("is_dropping_onto", 2790, {"optional", "reported", "applied"})]),
        "drum_choke": ("core.object", "generated", [
            ("src_key", 6164, {"reported", "applied"}), ("dst_key", 6165, {"reported", "applied"})]),
    },
}
DEVICE_ATOM_CLASSES = {key for classes in DEVICE_ATOM_AREAS.values() for key in classes}
# The transport, launcher-matrix, tonal-space, event and timeline classes,
# one file each: id, abstract, superclass, engine class, and the count of
# own members and operations (a redefinition counted as a member).
TRANSPORT_AREAS = {
    "transport_components.schema": {
        "transport": (215, False, "zorva_core.component", "handwritten", 25, 10),
        "metronome": (179, False, "zorva_core.component", "handwritten", 5, 0),
        "groove": (107, False, "zorva_core.component", "handwritten", 6, 0),
        "ableton_link_component": (2003, False, "zorva_core.component", "handwritten", 4, 1),
        "tempo_value_atom": (1217, False, "zorva_core.special_decimal_value_atom", "generated", 1, 0),
        "crossfade_value_atom": (1404, False, "zorva_core.special_decimal_value_atom", "generated", 0, 0),
        "cue_mix_value_atom": (3511, False, "zorva_core.special_decimal_value_atom", "generated", 0, 0),
        "groove_shuffle_value_atom": (1221, False, "zorva_core.special_decimal_value_atom", "generated", 0, 0),
        "groove_accent_amount_value_atom": (1222, False, "zorva_core.special_decimal_value_atom", "generated", 0, 0),
        "groove_accent_phase_value_atom": (1223, False, "zorva_core.special_decimal_value_atom", "generated", 0, 0),
        "ableton_link_tempo_value_atom": (2064, False, "zorva_core.special_decimal_value_atom", "generated", 2, 0),
        "crossfade_mode_value_atom": (1405, False, "zorva_core.special_indexed_value_atom", "generated", 0, 0),
        "groove_accent_rate_value_atom": (1227, False, "zorva_core.special_indexed_value_atom", "generated", 0, 0),
        "groove_shuffle_rate_value_atom": (1229, False, "zorva_core.special_indexed_value_atom", "generated", 0, 0),
        "groove_enabled_value_atom": (1224, False, "zorva_core.special_boolean_value_atom", "generated", 0, 0),
        "groove_retrigger_on_submeasure_value_atom":
            (1225, False, "zorva_core.special_boolean_value_atom", "generated", 0, 0),
        "device_enabled_value_atom": (1497, False, "zorva_core.special_boolean_value_atom", "generated", 0, 0),
        "time_signature_value_atom": (2036, False, "zorva_core.discrete_value_atom", "handwritten", 9, 1),
    },
    "matrix_tonal.schema": {
        "slot_or_scene": (623, True, "zorva_core.engine_object", "generated", 0, 0),
        "slots_or_scenes": (624, True, "zorva_core.engine_object", "generated", 0, 0),
        "matrix_slot": (227, False, "zorva_core.slot_or_scene", "handwritten", 4, 0),
        "matrix_track_slots": (30, False, "zorva_core.slots_or_scenes", "handwritten", 1, 0),
        "tuning": (278, True, "core.object", "generated", 0, 0),
        "equal_tempered_tuning": (36, False, "zorva_core.tuning", "generated", 0, 0),
        "tonal_space": (230, True, "core.object", "generated", 3, 0),
        "twelve_tone_space": (251, False, "zorva_core.tonal_space", "generated", 2, 0),
    },
    "events.schema": {
        "temporal_event": (274, True, "zorva_core.engine_object", "handwritten", 1, 0),
        "enduring_event": (25, True, "zorva_core.temporal_event", "handwritten", 1, 0),
        "loop_region": (88, False, "zorva_core.enduring_event", "handwritten", 0, 0),
        "value_event": (156, True, "zorva_core.temporal_event", "generated", 2, 0),
        "integer_value_event": (1167, False, "zorva_core.value_event", "handwritten", 1, 0),
        "bool_value_event": (125, False, "zorva_core.value_event", "handwritten", 1, 0),
        "indexed_value_event": (106, False, "zorva_core.value_event", "handwritten", 1, 0),
        "time_signature_event": (96, False, "zorva_core.value_event", "handwritten", 10, 0),
        "decimal_value_event": (264, False, "zorva_core.value_event", "handwritten", 2, 0),
        "tempo_value_event": (903, False, "zorva_core.decimal_value_event", "generated", 0, 0),
        "onset_event": (515, False, "zorva_core.temporal_event", "handwritten", 1, 0),
        "simple_marker_event": (279, False, "zorva_core.temporal_event", "handwritten", 0, 0),
        "cue_marker": (620, True, "zorva_core.temporal_event", "handwritten", 0, 0),
        "start_marker": (617, False, "zorva_core.cue_marker", "generated", 0, 0),
        "stop_marker": (616, False, "zorva_core.cue_marker", "generated", 0, 0),
        "launch_marker": (770, False, "zorva_core.cue_marker", "generated", 0, 0),
        "titled_cue_marker": (614, False, "zorva_core.launch_marker", "generated", 1, 0),
        "note_or_clip_event": (255, True, "zorva_core.enduring_event", "generated", 2, 0),
        "clip_event": (252, True, "zorva_core.note_or_clip_event", "handwritten", 8, 0),
        "note_clip_event": (208, True, "zorva_core.clip_event", "handwritten", 4, 0),
        "audio_note_clip_event": (238, False, "zorva_core.note_clip_event", "handwritten", 9, 0),
        "instrument_note_clip_event": (71, False, "zorva_core.note_clip_event", "handwritten", 1, 0),
    },
    "timelines.schema": {
        "timeline": (207, True, "zorva_core.engine_object", "generated", 1, 0),
        "event_timeline": (221, True, "zorva_core.timeline", "handwritten", 2, 0),
        "enduring_event_timeline": (248, True, "zorva_core.event_timeline", "generated", 1, 0),
        "note_or_clip_event_timeline": (244, True, "zorva_core.enduring_event_timeline", "generated", 0, 0),
        "clip_event_timeline": (22, True, "zorva_core.note_or_clip_event_timeline", "generated", 1, 0),
        "note_clip_event_timeline": (82, False, "zorva_core.clip_event_timeline", "handwritten", 1, 0),
        "onset_event_timeline": (182, False, "zorva_core.event_timeline", "handwritten", 2, 0),
        "cue_marker_timeline": (619, True, "zorva_core.event_timeline", "handwritten", 3, 0),
        "arrangement_cue_marker_timeline": (618, False, "zorva_core.cue_marker_timeline", "handwritten", 2, 0),
        "clip_cue_marker_timeline": (615, False, "zorva_core.cue_marker_timeline", "handwritten", 3, 0),
        "top_level_timeline": (235, True, "zorva_core.timeline", "generated", 1, 0),
        "arrangement_timeline": (121, False, "zorva_core.top_level_timeline", "generated", 1, 0),
        "clip_content_timeline": (104, True, "zorva_core.top_level_timeline", "handwritten", 7, 0),
        "note_clip_content_timeline": (76, True, "zorva_core.clip_content_timeline", "handwritten", 2, 0),
        "audio_note_clip_content_timeline": (261, False, "zorva_core.note_clip_content_timeline", "handwritten", 1, 0),
        "instrument_note_clip_content_timeline":
            (191, False, "zorva_core.note_clip_content_timeline", "handwritten", 0, 0),
        "track_timeline": (225, False, "zorva_core.timeline", "handwritten", 3, 0),
        "value_event_timeline": (698, True, "zorva_core.event_timeline", "generated", 1, 0),
        "automation_event_timeline": (75, True, "zorva_core.value_event_timeline", "generated", 0, 0),
        "float_automation_event_timeline": (110, False, "zorva_core.automation_event_timeline", "handwritten", 0, 0),
        "tempo_automation_event_timeline":
            (905, False, "zorva_core.float_automation_event_timeline", "generated", 1, 0),
        "integer_automation_event_timeline": (1166, False, "zorva_core.automation_event_timeline", "handwritten", 0, 0),
        "enum_automation_event_timeline": (126, False, "zorva_core.automation_event_timeline", "handwritten", 0, 0),
        "bool_automation_event_timeline": (164, False, "zorva_core.automation_event_timeline", "handwritten", 0, 0),
        "time_signature_timeline": (2033, False, "zorva_core.automation_event_timeline", "handwritten", 1, 0),
        "automation_timeline": (472, True, "zorva_core.timeline", "generated", 3, 0),
        "arrangement_automation_timeline": (290, False, "zorva_core.automation_timeline", "handwritten", 0, 0),
        "clip_automation_timeline": (1131, True, "zorva_core.automation_timeline", "handwritten", 2, 0),
        "absolute_clip_automation_timeline": (60, False, "zorva_core.clip_automation_timeline", "handwritten", 0, 0),
        "additive_clip_automation_timeline": (1133, False, "zorva_core.clip_automation_timeline", "handwritten", 0, 0),
        "multiplicative_clip_automation_timeline":
            (1132, False, "zorva_core.clip_automation_timeline", "handwritten", 0, 0),
    },
}
TRANSPORT = {key: row for classes in TRANSPORT_AREAS.values() for key, row in classes.items()}
# The recorder, rendering, hardware-mapping, MIDI-component and preset
# areas: per file, each class's id, abstract flag, superclass, hand-written
# engine folder (None: generated) and own member ids in order (redefinitions
# and operations included).
RECORDING_AREAS = {
    "recorder.schema": {
        "clip_recorder": (470, True, "component", None, []),
        "track_recorder": (468, False, "clip_recorder", "recording", [
            4718, 4873, 4874, 1083, 1084, 1316, 1317, 3374, 3375, 5256, 5257, 2152, 2153, 1085, 1086, 2183, 2176,
            1089, 3591, 3593, 4665, 9695, 3592, 1090, 2139, 2140, 2141, 2142, 1081, 1082, 1091, 1092, 1080, 4906,
            4907, 4908, 5804, 2143, 3072, 3075, 10005, 2962, 5626, 5627, 4657, 4898, 4900, 4901, 2964, 10006, 2963,
            9694]),
        "engine_recorded_file_name_provider": (1148, False, "engine_object", "recording", [4715, 4716]),
    },
    "rendering.schema": {
        "rendering_task": (841, False, None, "rendering", [4072, 4073, 4074, 4075, 4076, 4125, 4522, 7096, 4342, 7493,
                                                    4343]),
        "rendering_sub_task": (842, False, None, "rendering", [4079, 4084]),
        "audio_rendering_sub_task": (843, False, "rendering_sub_task", "rendering", [4080, 7317, 4949, 9699, 9700]),
        "bounce_options": (1194, False, None, None, [4772, 7097, 7113, 7114]),
        "bounce_operation": (1210, False, None, None, [4789]),
    },
    "mappings.schema": {
        "hardware_controller_mappings": (3570, False, "engine_object", "hardware", [10927, 10777]),
        "hardware_control_mappings": (3553, True, "engine_object", None, []),
        "hardware_button_mappings": (3571, False, "hardware_control_mappings", "hardware", []),
        "continuous_hardware_control_mappings": (3572, True, "hardware_control_mappings", "hardware", [10752]),
        "absolute_hardware_control_mappings":
            (3555, False, "continuous_hardware_control_mappings", "hardware", [10752, 10778]),
        "relative_hardware_control_mappings":
            (3554, False, "continuous_hardware_control_mappings", "hardware", [10760, 10864]),
        "hardware_control_parameter_mapping": (3556, True, "engine_object", "hardware", [10672, 10673, 10674]),
        "absolute_hardware_control_parameter_mapping":
            (3557, False, "hardware_control_parameter_mapping", "hardware", [10754]),
        "relative_hardware_control_parameter_mapping":
            (3578, False, "hardware_control_parameter_mapping", "hardware", [10792]),
        "mapping_action": (1595, True, None, None, []),
        "button_mapping_action": (1597, True, "mapping_action", None, []),
        "knob_mapping_action": (1598, True, "mapping_action", None, []),
        "set_attribute_to_value_mapping_action": (1604, True, "button_mapping_action", None, [5744, 5745]),
        "set_bool_attribute_to_value_mapping_action":
            (1608, False, "set_attribute_to_value_mapping_action", None, []),
        "set_indexed_attribute_to_value_mapping_action":
            (1626, False, "set_attribute_to_value_mapping_action", None, [5745, 5846]),
        "set_numeric_attribute_to_value_mapping_action":
            (1625, True, "set_attribute_to_value_mapping_action", None, [5745]),
        "set_int32_attribute_to_value_mapping_action":
            (1607, False, "set_numeric_attribute_to_value_mapping_action", None, [5750]),
        "set_double_attribute_to_value_mapping_action":
            (1609, False, "set_numeric_attribute_to_value_mapping_action", None, [5745, 5752]),
        "invoke_operation_mapping_action": (1602, False, "button_mapping_action", None, [5698]),
        "set_attribute_to_knob_value_mapping_action":
            (1606, True, "knob_mapping_action", None, [5748, 5749, 5767, 10862]),
        "set_bool_attribute_to_knob_value_mapping_action":
            (1664, False, "set_attribute_to_knob_value_mapping_action", None, [5749, 6095, 6096, 6097]),
        "set_enum_attribute_to_knob_value_mapping_action":
            (1627, False, "set_attribute_to_knob_value_mapping_action", None, [5749, 5847, 5848]),
        "set_numeric_attribute_to_knob_value_mapping_action":
            (1605, False, "set_attribute_to_knob_value_mapping_action", None, [5749, 5746, 5747]),
    },
    "midi_components.schema": {
        "midi_clock_master_component": (1950, False, "component", "midi", [6959, 6960, 7239, 9919, 7131]),
        "midi_clock_slave_component": (1972, False, "component", "midi", [7052, 7237, 7311]),
        "midi_timecode_component": (1951, False, "component", "midi", [6964, 6965, 6994]),
        "note_latch_component": (3516, False, "component", "midi", [10691, 10692, 10693, 10694, 10695, 10698,
                                                                    10697]),
        "note_source_arpeggiator_component": (3497, False, "component", "midi", [
            10605, 10688, 10689, 10690, 10607, 10606, 10609, 10611, 10868]),
    },
    "preset_documents.schema": {
        "clip_or_preset_document": (1378, True, None, None, [5155, 5386]),
        "preset_document": (1377, False, "clip_or_preset_document", None, [5154]),
        "remote_controls_document": (1967, False, None, None, [7022, 7021]),
        "remote_controls_preset": (1959, True, None, None, []),
        "auxiliary_device_remote_controls_preset": (1965, False, "remote_controls_preset", None, []),
        "device_remote_controls_preset": (1966, False, "remote_controls_preset", None, []),
        "browsing_session_state_preset": (1663, False, None, None, [6092]),
        "preview_track_group": (641, False, "track_group", "track", []),
        "preview_transport": (659, False, "component", "track", [2858, 3034]),
        "file_preview_player": (642, False, "component", "track", [10475, 2749, 2854]),
    },
}
RECORDING = {key: row for classes in RECORDING_AREAS.values() for key, row in classes.items()}
INT32_FULL = (-(2**31), 2**31 - 1)
TIME = {
    "time": (24, [("integral_part", 36), ("fractional_part", 37)], "int32"),
    "time_range": (148, [("start", 380), ("duration", 381)], "double"),
    "fraction": (137, [("numerator", 322), ("denominator", 323)], "int32"),
}

# Every attribute fixed: no change-path flag, no default; Int32 over the
# full range.
USERS = {
    "per_user_engine_settings": (640, "zorva_core.component", "engine/model/core/PerUserEngineSettings.h", [
        ("user_name", 2748, "string"),
        ("file_preview_players", 9704, "many zorva_core.file_preview_player strong file_preview_player"),
    ]),
    "logged_in_user": (480, "core.object", None, [
        ("user_name", 1285, "string"), ("user_id", 2750, "int32"), ("machine_id", 1286, "string"),
        ("machine_name", 1294, "string"), ("machine_ip", 1288, "string"), ("port", 1287, "int32"),
    ]),
    "authorized_user_settings": (183, "core.object", None, [("user_name", 463, "string")]),
}

# The value types, the values and the control atoms: own member ids in order.
VALUES = {
    "boolean_value_type": [4755, 6957], "biquad_value_type": [616],
    "integer_value_type": [345, 346, 6956, 819, 820, 4723, 4724],
    "decimal_value_type": [292, 293, 891, 294, 295, 3014, 1988, 296, 4433],
    "time_signature_value_type": [7398], "indexed_value_type": [393, 6958], "indexed_value_item": [650],
    "value": [619], "numeric_value": [619], "integer_value": [619, 194], "string_value": [619, 271],
    "trigger_atom": [617],
    "value_atom": [702, 1241, 2772, 704, 2001, 5405, 3370, 3615, 3605, 7489, 2997, 2998, 950, 10744, 10745],
    "boolean_value_atom": [702, 210, 1158, 9801], "special_boolean_value_atom": [702],
    "decimal_value_atom": [702, 712, 1163, 9800], "special_decimal_value_atom": [702],
    "midi_parameter_atom": [702, 3064, 9989, 3065, 9990],
    "indexed_value_atom": [702, 457, 1159, 9802, 7354], "special_indexed_value_atom": [702],
    "integer_value_atom": [702, 828, 1160, 9803],
}
# Classes without members of their own in these areas, and those whose
# engine class is hand-written.
VALUES_WITHOUT_MEMBERS = {"value_type", "numeric_value_type", "tempo_value_type", "media_ref_value_type",
                          "sound_value_type", "string_value_type", "control_atom", "numeric_value_atom",
                          "continuous_value_atom", "discrete_value_atom", "settable_decimal_value_atom"}
VALUES_HANDWRITTEN = {"decimal_value_type", "indexed_value_type", "trigger_atom", "value_atom",
                      "boolean_value_atom", "decimal_value_atom", "midi_parameter_atom", "indexed_value_atom",
                      "integer_value_atom"}

# The analysis probes, ports and port observers: own member ids in order and
# the folder of a hand-written engine class (None: generated).
PROBES = {
    "engine_analysis_helper": ([1975], "analysis"), "engine_shared_memory_helper": ([3595], "analysis"),
    "scope_observer_component": ([7098], "analysis"), "analysis_atom": ([3595, 3371], "analysis"),
    "shared_memory_analysis_atom": ([3595], None), "oscilloscope_atom": ([5950, 5982, 5983], "analysis"),
    "lightweight_oscilloscope_atom": ([10466], "analysis"), "boolean_observer_atom": ([], None),
    "int_observer_atom": ([4828, 4826], None), "note_observer_atom": ([], None),
    "vu_meter_atom": ([4823], "analysis"), "cyclic_buffer_analysis_component": ([4865, 4866], None),
    "spectrum_readout_component": ([6572], None), "spectrum_analyser_component": ([6571, 6573], "analysis"),
    "led_atom": ([], None), "trigger_led_atom": ([169], None), "note_led_atom": ([169], None),
    "value_led_atom": ([], None), "gain_change_meter_atom": ([], None),
    "polyphonic_observer_atom": ([6534, 6533], "analysis"), "vu_meter_data": ([], None),
    "port": ([498, 4741, 499, 500, 1384], "ports"), "signal_port": ([372], None), "audio_port": ([], "ports"),
    "double_audio_port": ([], "ports"), "continuous_parameter_port": ([216], "ports"), "event_port": ([], None),
    "trigger_port": ([], "ports"), "note_port": ([], "ports"), "midi_port": ([], "ports"),
    "note_trigger_port": ([], "ports"), "float_array_port": ([], None), "tresk_event_port": ([6538, 7023], "ports"),
    "per_display_port": ([], None), "integer_per_display_port": ([4757], None),
    "boolean_per_display_port": ([4756], None), "value_port": ([426], None), "biquad_port": ([426], "ports"),
    "indexed_port": ([426], "ports"), "integer_port": ([426], "ports"), "boolean_port": ([426], "ports"),
    "numeric_port": ([426], None), "decimal_port": ([426], "ports"), "media_port": ([426], None),
    "sound_port": ([426], "ports"), "port_observer": ([6459, 6460, 6461], "ports"),
    "audio_port_observer": ([], None), "discrete_parameter_port_observer": ([], None),
    "event_port_observer": ([], None),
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
        self.assertEqual((len(classes), sum(c.abstract for c in classes)), (453, 129))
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

    def test_the_user_settings_in_full(self):
        for key, (cid, sup, header, members) in USERS.items():
            with self.subTest(cls=key):
                c = self.cls(key)
                self.assertEqual((c.id, c.abstract, c.superclass.qualified_name, c.engine_header),
                                 (cid, False, sup, header))
                described = []
                for m in c.members:
                    if isinstance(m, Relationship):
                        described.append((m.key, m.id, describe(m)))
                        self.assertEqual(flags(m), {"optional", "applied"})
                        continue
                    described.append((m.key, m.id, m.kind))
                    self.assertEqual((m.default, m.optional, flags(m)), (None, False, set()))
                    if m.kind == "int32":
                        self.assertEqual((m.minimum, m.maximum), INT32_FULL)
                self.assertEqual(described, members)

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
            "file_preview_player": ["component", "engine_object"],
            "component_settings": ["engine_object"],
        }
        for key, above in chains.items():
            with self.subTest(cls=key):
                chain = [c.key for c in self.cls(key).chain()][::-1][1:]
                self.assertEqual(chain[: len(above)], above)
        for key in ("special_boolean_value_atom", "special_decimal_value_atom", "special_indexed_value_atom"):
            self.assertEqual((self.cls(key).abstract, self.cls(key).create), (True, "inherit"))

    def test_the_value_types_and_control_atoms_in_full(self):
        for key, ids in VALUES.items():
            with self.subTest(cls=key):
                c = self.cls(key)
                self.assertEqual([m.id for m in c.members], ids)
                self.assertEqual(c.engine, "handwritten" if key in VALUES_HANDWRITTEN else "generated")
        for key in VALUES_WITHOUT_MEMBERS:
            with self.subTest(cls=key):
                self.assertEqual(self.cls(key).members, [])
        # tempo_value_type's nine members are decimal_value_type's.
        tempo = [m.id for c in self.cls("tempo_value_type").chain() for m in c.members if m.id >= 16]
        self.assertEqual(tempo, VALUES["decimal_value_type"])
        # The redefinitions narrow the target; optional only where allowed.
        for key in ("special_boolean_value_atom", "special_decimal_value_atom", "special_indexed_value_atom",
                    "midi_parameter_atom", "boolean_value_atom", "decimal_value_atom", "indexed_value_atom",
                    "integer_value_atom"):
            with self.subTest(redefinition=key):
                m = self.cls(key).members[0]
                self.assertEqual((m.key, m.id, m.reference, m.null_allowed), ("value_type", 702, "strong", False))
                self.assertEqual(m.optional, key.startswith("special") or key == "midi_parameter_atom")
        trigger = self.cls("trigger_atom").members[0]
        self.assertTrue(trigger.not_reducible)
        channel = self.cls("midi_parameter_atom").members[2]
        self.assertEqual((channel.key, channel.bits, channel.minimum, channel.maximum), ("midi_channel", 8, 0, 15))

    def test_the_device_model_as_transcribed(self):
        for key, (sup, engine) in DEVICES.items():
            with self.subTest(cls=key):
                c = self.cls(key)
                self.assertEqual((c.superclass.qualified_name, c.engine), (sup, engine))
                self.assertTrue(c.loc.path.endswith("/devices.schema"), c.loc)
                if engine == "handwritten":
                    self.assertEqual(c.engine_header,
                                     f"engine/model/core/devices/{''.join(w.title() for w in key.split('_'))}.h")
        in_file = [c.key for c in self.module.classes if c.loc.path.endswith("/devices.schema")]
        self.assertEqual(sorted(in_file), sorted(DEVICES))
        # The one redefinition narrows the contents of a native device.
        contents = [m for m in self.cls("native_device").all_members() if m.key == "device_contents"]
        self.assertEqual(len(contents), 1)
        self.assertEqual((contents[0].redefine, contents[0].target.resolved.key), (True, "device_contents"))

    def test_the_probes_and_ports_in_full(self):
        for key, (ids, folder) in PROBES.items():
            with self.subTest(cls=key):
                c = self.cls(key)
                self.assertEqual([m.id for m in c.members], ids)
                self.assertEqual(c.engine, "handwritten" if folder else "generated")
                if folder:
                    name = "".join(w.title() for w in key.split("_"))
                    self.assertEqual(c.engine_header, f"engine/model/core/{folder}/{name}.h")
        # The narrow fields and their ranges.
        for key, member, bounds in (("lightweight_oscilloscope_atom", 0, (1, 4)),
                                    ("int_observer_atom", 1, (2, 64)), ("polyphonic_observer_atom", 1, (1, 3))):
            with self.subTest(narrow=key):
                m = self.cls(key).members[member]
                self.assertEqual((m.bits, m.minimum, m.maximum), (8, *bounds))
        overlap = self.cls("spectrum_analyser_component").members[0]
        self.assertEqual((overlap.minimum, overlap.maximum, overlap.default), (0.0, 0.9, 0.0))
        # Given at creation: no change path, the buffer type recorded only.
        size, kind = self.cls("cyclic_buffer_analysis_component").members
        self.assertEqual((flags(size), flags(kind)), ({"optional"}, {"optional", "reported", "keep_apply"}))
        target, index, helper = self.cls("port_observer").members
        self.assertEqual([flags(m) for m in (target, index, helper)], [set(), set(), {"optional"}])
        self.assertEqual((target.reference, helper.reference), ("shared", "strong"))
        # Every probe helper: optional, strong, not settable, never null.
        for key, id_ in (("analysis_atom", 3595), ("shared_memory_analysis_atom", 3595),
                         ("polyphonic_observer_atom", 6534), ("scope_observer_component", 7098)):
            with self.subTest(helper=key):
                m = next(m for m in self.cls(key).members if m.id == id_)
                self.assertEqual((m.key, m.reference, flags(m)), ("engine_analysis_helper", "strong", {"optional"}))
        # The value ports' value_type: shared, optional, null allowed, applied.
        for key in ("value_port", "biquad_port", "sound_port", "decimal_port"):
            with self.subTest(value_type=key):
                m = self.cls(key).members[0]
                self.assertEqual((m.key, m.reference, flags(m)),
                                 ("value_type", "shared", {"optional", "null_allowed", "applied"}))

    def test_the_plugin_devices_as_transcribed(self):
        for key, (sup, engine, members) in PLUGIN_DEVICES.items():
            with self.subTest(cls=key):
                c = self.cls(key)
                self.assertEqual((c.superclass.qualified_name, c.engine, len(c.members)), (sup, engine, members))
                self.assertTrue(c.loc.path.endswith("/plugin_devices.schema"), c.loc)
                if engine == "handwritten":
                    self.assertEqual(c.engine_header,
                                     f"engine/model/core/plugin/{''.join(w.title() for w in key.split('_'))}.h")
        in_file = [c.key for c in self.module.classes if c.loc.path.endswith("/plugin_devices.schema")]
        self.assertEqual(sorted(in_file), sorted(PLUGIN_DEVICES))
        # A plural key holding one container answers its own singular key.
        chains = [m for m in self.cls("plugin_device_contents").members if m.key == "output_chains"][0]
        self.assertEqual((chains.cardinality, chains.singular), ("one", "output_chain"))

    def test_the_auxiliary_devices_sessions_and_layouts_as_transcribed(self):
        for path, classes in DEVICE_AREAS.items():
            in_file = [c.key for c in self.module.classes if c.loc.path.endswith("/" + path)]
            self.assertEqual(sorted(in_file), sorted(classes), path)
            for key, (sup, ids) in classes.items():
                with self.subTest(cls=key):
                    c = self.cls(key)
                    self.assertEqual((c.superclass.qualified_name, [m.id for m in c.members]), (sup, ids))
                    handwritten = key in {"device_chain_preview_session", "auxiliary_device",
                                          "auxiliary_device_contents", "auxiliary_device_grid"}
                    self.assertEqual(c.engine, "handwritten" if handwritten else "generated")
        self.assertEqual(self.cls("device_chain_preview_session").engine_header,
                         "engine/model/core/devices/DeviceChainPreviewSession.h")
        # Only the modulator grid's preview_session and the sessions' own
        # members are new among the kinds; the rest narrow in place.
        redefined = {c.key: [m.key for m in c.members if m.redefine] for c in self.module.classes
                     if c.key in DEVICE_AREA_CLASSES}
        self.assertEqual({k: v for k, v in redefined.items() if v}, {
            "auxiliary_device": ["device_contents"], "modulator": ["device_contents"], "module": ["device_contents"],
            "modulator_grid": ["auxiliary_devices", "playback_auxiliary_devices"],
            "module_grid": ["auxiliary_devices", "playback_auxiliary_devices"],
        })
        movable = [m.key for c in self.module.classes if c.key in DEVICE_AREA_CLASSES for m in c.members
                   if isinstance(m, Relationship) and m.cardinality == "movable"]
        self.assertEqual(movable, ["preview_playback_device", "preview_device"])

    def test_the_parameter_atoms_and_chain_selectors_as_transcribed(self):
        for path, classes in SELECTOR_AREAS.items():
            in_file = [c.key for c in self.module.classes if c.loc.path.endswith("/" + path)]
            self.assertEqual(sorted(in_file), sorted(classes), path)
            for key, (sup, engine, ids) in classes.items():
                with self.subTest(cls=key):
                    c = self.cls(key)
                    self.assertEqual((c.superclass.qualified_name, c.engine, [m.id for m in c.members]),
                                     (sup, engine, ids))
                    if engine == "handwritten":
                        folder = "devices" if key.endswith("_selector") else "plugin"
                        self.assertEqual(c.engine_header,
                                         f"engine/model/core/{folder}/{''.join(w.title() for w in key.split('_'))}.h")
        # value_type narrows in place; the one coalescing exception and the
        # three reducible reports.
        atom = self.cls("plugin_device_parameter_atom")
        self.assertEqual([(m.key, m.redefine, m.target.key) for m in atom.members[:1]],
                         [("value_type", True, "decimal_value_type")])
        self.assertEqual([m.key for m in atom.members if "not_reducible" in flags(m)], ["is_obsolete"])
        self.assertEqual([m.key for m in atom.members if isinstance(m, Operation) and m.reducible],
                         ["update_value_from_plugin", "set_value_from_automation_playback",
                          "set_document_value_from_engine"])
        self.assertEqual(sum(len(m.params) for m in atom.members if isinstance(m, Operation)), 20)
        self.assertEqual(flags(self.cls("vst3_plugin_device_parameter_atom").members[0]), set())
        selector_atom = self.cls("chain_selector").members[0]
        self.assertEqual((selector_atom.optional, selector_atom.null_allowed, flags(selector_atom)),
                         (True, False, {"optional"}))

    def test_the_device_atoms_settings_and_drum_pads_as_transcribed(self):
        for path, classes in DEVICE_ATOM_AREAS.items():
            in_file = [c.key for c in self.module.classes if c.loc.path.endswith("/" + path)]
            self.assertEqual(sorted(in_file), sorted(classes), path)
            for key, (sup, engine, members) in classes.items():
                with self.subTest(cls=key):
                    c = self.cls(key)
                    self.assertEqual((c.superclass.qualified_name, c.engine), (sup, engine))
                    self.assertEqual([(m.key, m.id, flags(m)) for m in c.members], members)
        self.assertEqual(self.cls("component_settings").engine_header,
                         "engine/model/core/devices/ComponentSettings.h")
        # sum_atom names both a class and the collector's member.
        self.assertEqual(self.cls("device_output_collector_atom").members[1].target.key, "sum_atom")
        ranges = {(c.key, m.key): (m.default, m.minimum, m.maximum) for c in self.module.classes
                  if c.key in DEVICE_ATOM_CLASSES for m in c.members if isinstance(m, Attribute) and m.kind == "int32"}
        self.assertEqual(ranges, {
            ("sum_atom", "inputs"): (1, 0, 99),
            ("device_modulation_mapping", "relative_delay"): (0,) + INT32_FULL,
            ("inport_connection", "engine_outport_index"): (0,) + INT32_FULL,
            ("drum_pad", "play_note"): (None,) + INT32_FULL,
            ("drum_choke", "src_key"): (None,) + INT32_FULL,
            ("drum_choke", "dst_key"): (None,) + INT32_FULL,
        })
        operation = self.cls("component_settings").members[3]
        self.assertEqual((operation.direction, [(p.key, p.ref.key, p.nullable) for p in operation.params]),
                         ("to_engine", [("inport_connection", "inport_connection", False)]))
        references = {(c.key, m.key): m.reference for c in self.module.classes if c.key in DEVICE_ATOM_CLASSES
                      for m in c.members if isinstance(m, Relationship) and m.reference != "strong"}
        self.assertEqual(references, {("device_modulation_mapping", "source"): "weak",
                                      ("inport_connection", "processable_source_component"): "weak",
                                      ("drum_pad", "drum_device_chain"): "shared"})

    def test_the_shared_atoms_and_the_assigned_controller(self):
        # class: (id, abstract, superclass, engine class)
        table = {
            "shared_resource_atom": (256, True, "zorva_core.atom", "handwritten"),
            "source_atom": (1998, True, "zorva_core.source_or_destination_atom", "generated"),
            "assigned_controller": (652, False, "core.object", "generated"),  # a root class of the model
            "remote_controls_preset_page_group": (1964, False, "zorva_core.remote_controls_page_group", "generated"),
        }
        for key, (cid, abstract, sup, engine) in table.items():
            with self.subTest(cls=key):
                c = self.cls(key)
                self.assertEqual((c.id, c.abstract, c.superclass.qualified_name, c.engine),
                                 (cid, abstract, sup, engine))
                if key != "assigned_controller":
                    self.assertEqual(c.members, [])
        members = self.cls("assigned_controller").members
        self.assertEqual([(m.key, m.id, m.kind) for m in members],
                         [("assignment_id", 2795, "uuid"), ("index_in_group", 2796, "int32")])
        self.assertEqual([(m.default, m.optional) for m in members], [(None, False), (None, False)])
        self.assertEqual(flags(members[0]), {"reported", "applied", "not_reducible"})
        self.assertEqual(flags(members[1]), {"reported", "applied"})
        self.assertEqual((members[1].minimum, members[1].maximum), INT32_FULL)

    def test_the_document_track_mixer_and_launcher_classes(self):
        for key, (cid, abstract, sup, engine, members, operations) in TRACKS.items():
            with self.subTest(cls=key):
                c = self.cls(key)
                own = [m for m in c.members if not isinstance(m, Operation)]
                self.assertEqual((c.id, c.abstract, c.superclass.qualified_name, c.engine, len(own),
                                  len(c.members) - len(own)), (cid, abstract, sup, engine, members, operations))
                if engine == "handwritten":
                    # The onset timelines sit with the sampler that reads them.
                    folder = "sampling" if key == "shared_onset_timelines" else "track"
                    self.assertEqual(c.engine_folder, folder)
        self.assertEqual(len(TRACKS), 39)

    def test_the_decided_member_details_of_the_tracks(self):
        def member(cls, key):
            return next(m for m in self.cls(cls).members if m.key == key)
        for key in ("arm", "monitor", "auto_monitor"):
            self.assertEqual(flags(member("track", key)), {"reported", "applied", "forward_apply"}, key)
        for cls, key, lo, hi in (("track", "pitch_bend_range_up", 1, 24), ("track", "pitch_bend_range_down", -24, -1),
                                 ("channel", "filter_note_channel", -1, 15),
                                 ("channel", "override_note_channel", -1, 15)):
            m = member(cls, key)
            self.assertEqual((m.bits, m.minimum, m.maximum), (8, lo, hi), key)
        for key in ("is_assigning_preset", "is_assigning_plugin_preset"):
            self.assertIn("not_reducible", flags(member("zorva_document", key)), key)
        reducible = [m.key for c in TRACKS for m in self.cls(c).members
                     if isinstance(m, Attribute) and m.not_reducible]
        self.assertEqual(reducible, ["is_assigning_preset", "is_assigning_plugin_preset"])
        self.assertEqual(member("zorva_document", "launch_quantization").default, "bar")
        timelines = member("shared_onset_timelines", "timelines")
        self.assertTrue(timelines.redefine)
        self.assertEqual((timelines.id, timelines.target.resolved.key), (4326, "onset_event_timeline"))
        # The two selection kinds' times share keys, not ids.
        self.assertEqual([m.id for m in self.cls("time_selection_undo_snapshot_state").members], [10649, 10650])
        self.assertEqual([m.id for m in self.cls("event_selection_undo_snapshot_state").members], [10651, 10652])

    def test_the_routing_classes_and_presets(self):
        def check(key, cid, sup, create, engine, ids):
            c = self.cls(key)
            self.assertEqual((c.id, c.superclass.qualified_name, c.create, c.engine, [m.id for m in c.members]),
                             (cid, "zorva_core." + sup if sup else "core.object", create, engine, ids))
            # Concrete unless it creates nothing; create=inherit stays concrete.
            self.assertEqual(c.abstract, create == "none")
            if engine == "handwritten":
                self.assertEqual(c.engine_folder, "routing")
        for key, (cid, sup, create, engine, ids) in ROUTING.items():
            with self.subTest(cls=key):
                check(key, cid, sup, create, engine, ids)
        for key, (cid, sup, create, ids) in PRESETS.items():
            with self.subTest(cls=key):
                check(key, cid, sup, create, "generated", ids)
        self.assertEqual((len(ROUTING), sum(v[2] == "none" for v in ROUTING.values())), (64, 19))
        self.assertEqual((len(PRESETS), sum(v[2] == "none" for v in PRESETS.values())), (28, 11))

    def test_the_decided_member_details_of_the_routing(self):
        def member(cls, key):
            return next(m for m in self.cls(cls).members if m.key == key)
        mute = member("send_audio_source", "track_mixers_to_mute_from")
        self.assertEqual((mute.key, mute.singular, mute.reference), ("track_mixers_to_mute_from",) * 2 + ("weak",))
        for cls, target in (("audio_out_routing_component", "selectable_audio_source"),
                            ("midi_out_routing_component", "selectable_note_source"),
                            ("device_note_source", "engine_device_note_source")):
            m = self.cls(cls).members[0]
            self.assertTrue(m.redefine, cls)
            self.assertEqual(m.target.resolved.key, target, cls)
        channel = member("destination_selector", "midi_channel")
        self.assertEqual((channel.bits, channel.minimum, channel.maximum, channel.default), (8, 0, 15, 0))
        for cls, key in (("audio_source", "audio_bus_type"), ("audio_destination", "audio_bus_type"),
                         ("audio_source_preset", "audio_bus_type"), ("audio_destination_preset", "audio_bus_type")):
            self.assertIsNone(member(cls, key).default, cls)
        self.assertEqual(member("control_script_note_source_bus_configuration", "script_name").default, "")
        # Every preset member is required and has no default.
        for key in PRESETS:
            for m in self.cls(key).members:
                self.assertFalse(m.optional, m.key)
                if isinstance(m, Attribute):
                    self.assertIsNone(m.default, m.key)

    def test_the_sample_file_and_sampler_classes_as_transcribed(self):
        for path, classes in MEDIA.items():
            in_file = [c.key for c in self.module.classes if c.loc.path.endswith("/" + path)]
            self.assertEqual(sorted(in_file), sorted(classes), path)
            for key, (cid, abstract, sup, ids) in classes.items():
                with self.subTest(cls=key):
                    c = self.cls(key)
                    described = (c.id, c.abstract, c.superclass.qualified_name, c.engine, [m.id for m in c.members])
                    engine = "handwritten" if key in SAMPLING_HANDWRITTEN else "generated"
                    self.assertEqual(described, (cid, abstract, sup, engine, ids))

    def test_the_decided_member_details_of_the_samples_and_files(self):
        def member(cls, key):
            return next(m for m in self.cls(cls).members if m.key == key)
        # The narrow fields: every bound and crossfade width fits.
        for key, lo, hi, bits in (("low_key", 0, 127, 8), ("high_velocity", 1, 127, 8), ("high_select", 0, 127, 8),
                                  ("low_key_cf", 0, 128, 16), ("high_select_cf", 0, 128, 16)):
            m = member("multisample_zone", key)
            self.assertEqual((m.bits, m.minimum, m.maximum), (bits, lo, hi), key)
        root = member("single_sample_resource", "root_key")
        self.assertEqual((root.bits, root.minimum, root.maximum, root.default), (8, 0, 127, 60))
        for key in ("low_key", "high_key"):
            self.assertEqual((member("multisample_zone", key).default, member("multisample_zone", key).optional),
                             (None, False), key)
        # Settable with recording; applied only; fixed.
        for cls, key in (("file_item_reference", "file_reference"), ("device_item_reference", "item"),
                         ("multisample_zone", "resource")):
            self.assertEqual(flags(member(cls, key)) - {"optional"}, {"reported", "applied"}, key)
            self.assertFalse(member(cls, key).null_allowed, key)
        self.assertEqual(flags(member("sample_reference_handle", "sample_reference")), {"applied"})
        for cls, key in (("simple_file_reference", "file_item_reference"),
                         ("direct_document_object_reference", "referenced_object"),
                         ("document_state", "shared_onset_timelines"),
                         ("engine_audio_file_reference", "engine_lookup_id"),
                         ("sample_reference_prime_location", "local_playback_path"), ("file_checksum", "checksum")):
            self.assertEqual(flags(member(cls, key)), set(), key)
        targets = (member("direct_document_object_reference", "referenced_object"),
                   member("device_item_reference", "item"))
        self.assertEqual([(m.reference, m.target.resolved.key) for m in targets],
                         [("shared", "object"), ("weak", "object")])
        ranges = member("sample_reference_prime_location", "interleaved_block_ranges")
        self.assertEqual((ranges.kind, flags(ranges)), ("int32_array", {"reported", "applied"}))
        self.assertEqual(member("multisample_zone", "zone_logic").default, "always_play")
        self.assertEqual(member("single_sample_resource", "loop_mode").default, "off")
        self.assertEqual(member("multisample_resource", "name").default, "Init")
    def test_the_transport_matrix_event_and_timeline_classes(self):
        for area, classes in TRANSPORT_AREAS.items():
            for key, (cid, abstract, sup, engine, members, operations) in classes.items():
                with self.subTest(cls=key):
                    c = self.cls(key)
                    own = [m for m in c.members if not isinstance(m, Operation)]
                    self.assertEqual(Path(c.loc.path).name, area)
                    self.assertEqual((c.id, c.abstract, c.superclass.qualified_name, c.engine, len(own),
                                      len(c.members) - len(own)), (cid, abstract, sup, engine, members, operations))
                    if engine == "handwritten":
                        folders = {"events.schema": "events", "timelines.schema": "timeline",
                                   "matrix_tonal.schema": "track"}
                        self.assertEqual(c.engine_folder, folders.get(area, "transport"))
        self.assertEqual([len(c) for c in TRANSPORT_AREAS.values()], [18, 8, 22, 31])
        self.assertEqual(sum(row[1] for row in TRANSPORT.values()), 24)

    def test_the_decided_member_details_of_the_transport_classes(self):
        def member(cls, key):
            return next(m for m in self.cls(cls).members if m.key == key)
        not_reducible = [m.key for c in TRANSPORT for m in self.cls(c).members
                         if isinstance(m, Attribute) and m.not_reducible]
        self.assertEqual(not_reducible, ["playback_start_time", "playback_start_time_in_seconds",
                                         "loop_start_time_in_seconds", "is_playing", "record",
                                         "pre_roll_on_transport_start"])
        # Written by the engine only: refused from the user interface.
        for cls, key in (("transport", "playback_start_time"), ("ableton_link_component", "num_peers")):
            m = member(cls, key)
            self.assertEqual(flags(m) - {"optional", "not_reducible"}, {"reported"}, key)
            self.assertTrue(m.plain_setter, key)
        self.assertEqual(flags(member("ableton_link_component", "use_star_stop_sync")),
                         {"optional", "reported", "applied"})
        self.assertEqual(member("note_clip_event", "BPM").default, -1.0)
        self.assertEqual(member("matrix_slot", "clip").cardinality, "movable")
        ops = {m.key: m for c in TRANSPORT for m in self.cls(c).members if isinstance(m, Operation)}
        self.assertEqual(len(ops), 12)
        self.assertEqual([k for k, op in ops.items() if op.reducible], ["set_value_from_automation_playback"])
        self.assertEqual(ops["set_value_from_automation_playback"].direction, "from_engine")
        launch = self.schema.modules["zorva_core"].find_enum("launch_mode")
        self.assertEqual([(v.key, v.id) for v in launch.values],
                         [("play_with_quantization", 0), ("continue_immediately", 2), ("continue_with_quantization", 1)])
        quantization = self.schema.modules["zorva_core"].find_enum("launch_quantization")
        self.assertIn(("eight", 8), [(v.key, v.id) for v in quantization.values])
        # Redefinitions keep the inherited id and narrow the target.
        for cls, key, mid, target in (("tempo_value_atom", "value_type", 702, "tempo_value_type"),
                                      ("ableton_link_tempo_value_atom", "value_type", 702, "tempo_value_type"),
                                      ("time_signature_value_atom", "value_type", 702, "time_signature_value_type"),
                                      ("audio_note_clip_event", "content_timeline", 648,
                                       "audio_note_clip_content_timeline"),
                                      ("tempo_automation_event_timeline", "events", 543, "tempo_value_event"),
                                      ("arrangement_timeline", "cue_marker_timeline", 2447,
                                       "arrangement_cue_marker_timeline")):
            m = member(cls, key)
            self.assertTrue(m.redefine, (cls, key))
            self.assertEqual((m.id, m.target.resolved.key), (mid, target), (cls, key))
        for cls, key, mid in (("ableton_link_tempo_value_atom", "value", 712), ("twelve_tone_space", "root_pitch", 593),
                              ("twelve_tone_space", "root_frequency", 594),
                              ("arrangement_cue_marker_timeline", "is_loop_enabled", 2449)):
            m = member(cls, key)
            self.assertEqual((m.redefine, m.id), (True, mid), (cls, key))

    def test_the_recorder_rendering_mapping_midi_and_preset_classes(self):
        for path, classes in RECORDING_AREAS.items():
            in_file = [c.key for c in self.module.classes if c.loc.path.endswith("/" + path)]
            self.assertEqual(sorted(in_file), sorted(classes), path)
            for key, (cid, abstract, sup, folder, ids) in classes.items():
                with self.subTest(cls=key):
                    c = self.cls(key)
                    described = (c.id, c.abstract, c.superclass.qualified_name, c.engine, c.engine_folder,
                                 [m.id for m in c.members])
                    self.assertEqual(described, (cid, abstract, "zorva_core." + sup if sup else "core.object",
                                                 "handwritten" if folder else "generated", folder, ids))
        self.assertEqual([(len(c), sum(row[1] for row in c.values())) for c in RECORDING_AREAS.values()],
                         [(3, 1), (5, 0), (23, 9), (5, 0), (10, 2)])
        self.assertEqual(sum(isinstance(m, Operation) for key in RECORDING for m in self.cls(key).members), 57)

    def test_the_decided_member_details_of_the_recorder_and_rendering_classes(self):
        def member(cls, key):
            return next(m for m in self.cls(cls).members if m.key == key)
        ops = {m.key: m for m in self.cls("track_recorder").members if isinstance(m, Operation)}
        self.assertEqual([k for k, op in ops.items() if op.reducible], ["extend_recording_clip"])
        self.assertEqual([k for k, op in ops.items() if op.direction == "to_engine"],
                         ["simulate_error_on_recording_audio"])
        linked = {k: op.linked_operation.key for k, op in ops.items() if op.linked_operation is not None}
        self.assertEqual(linked, {"stop_recording_instrument_clip": "extend_recording_clip",
                                  "stop_recording_audio_clip": "extend_recording_clip"})
        self.assertEqual([p.key for p in ops["start_instrument_note"].params],
                         ["mode", "beat_time", "note_id", "channel", "key", "velocity"])
        self.assertEqual(ops["set_note_pan"].params[3].key, "pan")
        # Fixed after creation: no change path; a String without a default.
        for cls, key in (("engine_recorded_file_name_provider", "base_name"), ("rendering_task", "start_beat_time"),
                         ("rendering_task", "dither"), ("audio_rendering_sub_task", "output_file"),
                         ("audio_rendering_sub_task", "error_simulation_mode")):
            m = member(cls, key)
            self.assertEqual(flags(m), set(), key)
            self.assertIsNone(m.default, key)
        self.assertEqual(flags(member("engine_recorded_file_name_provider", "recording_number")), {"applied"})
        self.assertEqual(flags(member("rendering_task", "bit_depth")), {"reported", "keep_apply"})
        rendering = member("rendering_task", "is_currently_rendering")
        self.assertEqual((flags(rendering), rendering.default), ({"applied", "not_reducible"}, False))
        self.assertEqual(flags(member("rendering_task", "engine_shared_memory_helper")), {"optional"})
        self.assertEqual(member("rendering_sub_task", "source_object").reference, "weak")
        self.assertEqual(member("relative_hardware_control_parameter_mapping", "sensitivity").id, 10792)
        scale = member("set_attribute_to_knob_value_mapping_action", "relative_adjustment_scale")
        self.assertEqual((scale.default, scale.minimum, scale.maximum), (1.0, -10.0, 10.0))
        for cls in ("hardware_control_parameter_mapping", "set_bool_attribute_to_knob_value_mapping_action"):
            for key in ("min_normalized_value", "max_normalized_value", "min_value", "max_value"):
                m = next((m for m in self.cls(cls).members if m.key == key), None)
                if m is not None:
                    self.assertEqual((m.minimum, m.maximum), (0.0, 1.0), (cls, key))
        # Every member of the MIDI components is optional.
        for key, (_, _, _, _, ids) in RECORDING_AREAS["midi_components.schema"].items():
            self.assertTrue(all(m.optional for m in self.cls(key).members if not isinstance(m, Operation)), key)
        for cls, key, target in (("absolute_hardware_control_mappings", "parameter_mappings",
                                  "absolute_hardware_control_parameter_mapping"),
                                 ("set_enum_attribute_to_knob_value_mapping_action", "value_type",
                                  "indexed_value_type"),
                                 ("set_double_attribute_to_value_mapping_action", "value_type", "decimal_value_type")):
            m = member(cls, key)
            self.assertTrue(m.redefine, (cls, key))
            self.assertEqual(m.target.resolved.key, target, (cls, key))

    def test_the_other_classes_wait_for_their_members(self):
        full = set(SPINE) | set(TIME) | set(USERS) | set(VALUES) | VALUES_WITHOUT_MEMBERS | set(DEVICES)
        full |= set(PROBES) | DEVICE_AREA_CLASSES | set(PLUGIN_DEVICES) | SELECTOR_AREA_CLASSES
        full |= {"shared_resource_atom", "assigned_controller"} | set(TRACKS)
        full |= MEDIA_CLASSES | DEVICE_ATOM_CLASSES
        full |= set(TRANSPORT) | set(ROUTING) | set(PRESETS) | set(RECORDING)
        for c in self.module.classes:
            if c.key not in full:
                with self.subTest(cls=c.key):
                    self.assertEqual(c.members, [])
                    self.assertEqual(c.engine, "generated")


if __name__ == "__main__":
    unittest.main()
