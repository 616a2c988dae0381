"""The protocol schema against the record views of the link: class ids,
members in wire order with ids and kinds, and the class settings. The
tables here are transcribed from the record descriptions independently of
the schema file."""

import unittest

from schema import Attribute, Relationship, load

from .support import SCHEMA_DIR

OBJECT_ID = ("object_id", 29, "int32")
PROPERTY_ID = ("property_id", 82, "int32")
RELATIONSHIP_ID = ("relationship_id", 83, "int32")
INSERT_INDEX = ("insert_index", 73, "int32")

# Attribute value change requests: plain id, key, sync id, sync key, value member.
ATTRIBUTE_CHANGES = [
    (35, "bool_value_change_request", 34, "sync_bool_value_change_request", ("value", 34, "bool")),
    (73, "int32_value_change_request", 18, "sync_int32_value_change_request", ("value", 63, "int32")),
    (43, "int64_value_change_request", 37, "sync_int64_value_change_request", ("value", 40, "int64")),
    (92, "float_value_change_request", 42, "sync_float_value_change_request", ("value", 77, "float")),
    (82, "double_value_change_request", 54, "sync_double_value_change_request", ("value", 71, "double")),
    (22, "string_value_change_request", 27, "sync_string_value_change_request", ("value", 21, "string")),
    (64, "enum_value_change_request", 53, "sync_enum_value_change_request", ("enum_value_id", 56, "int32")),
    (108, "UUID_value_change_request", 107, "sync_UUID_value_change_request", ("value", 84, "uuid")),
    (69, "bool_array_value_change_request", 67, "sync_bool_array_value_change_request", ("value", 59, "bool_array")),
    (61, "int16_array_value_change_request", 78, "sync_int16_array_value_change_request", ("value", 54, "int16_array")),
    (57, "int32_array_value_change_request", 94, "sync_int32_array_value_change_request", ("value", 51, "int32_array")),
    (47, "int64_array_value_change_request", 56, "sync_int64_array_value_change_request", ("value", 45, "int64_array")),
    (49, "float_array_value_change_request", 98, "sync_float_array_value_change_request", ("value", 47, "float_array")),
    (58, "double_array_value_change_request", 66, "sync_double_array_value_change_request", ("value", 52, "double_array")),
    (70, "string_array_value_change_request", 89, "sync_string_array_value_change_request", ("value", 60, "string_array")),
    (55, "byte_array_value_change_request", 93, "sync_byte_array_value_change_request", ("value", 50, "byte_array")),
]

# Concrete records: class id -> (key, members after the class id, in wire order).
RECORDS = {}
for plain_id, plain, sync_id, sync, value in ATTRIBUTE_CHANGES:
    RECORDS[plain_id] = (plain, [OBJECT_ID, PROPERTY_ID, value])
    RECORDS[sync_id] = (sync, [OBJECT_ID, PROPERTY_ID, value])
RECORDS.update(
    {
        # Relationship and pointer change requests.
        38: ("insert_item_with_id_change_request", [OBJECT_ID, RELATIONSHIP_ID, INSERT_INDEX, ("object_id_to_insert", 36, "int32")]),
        50: ("insert_item_from_data_change_request", [OBJECT_ID, RELATIONSHIP_ID, INSERT_INDEX, ("object_data", 48, "byte_array")]),
        84: ("insert_item_from_JSON_data_change_request", [OBJECT_ID, RELATIONSHIP_ID, INSERT_INDEX, ("object_data", 72, "string")]),
        29: ("remove_item_change_request", [OBJECT_ID, RELATIONSHIP_ID, ("index_to_remove", 30, "int32")]),
        118: ("delete_item_change_request", [OBJECT_ID, RELATIONSHIP_ID, ("index_to_remove", 30, "int32")]),
        109: ("remove_all_items_change_request", [OBJECT_ID, RELATIONSHIP_ID]),
        87: ("set_pointer_value_to_object_change_request", [OBJECT_ID, PROPERTY_ID, ("to_object_id", 74, "int32")]),
        59: ("sync_set_pointer_value_to_object_change_request", [OBJECT_ID, PROPERTY_ID, ("to_object_id", 74, "int32")]),
        51: ("set_pointer_value_to_null_change_request", [OBJECT_ID, PROPERTY_ID]),
        85: ("sync_set_pointer_value_to_null_change_request", [OBJECT_ID, PROPERTY_ID]),
        119: ("release_item_for_move_change_request", [OBJECT_ID, PROPERTY_ID]),
        62: ("set_pointer_value_from_data_change_request", [OBJECT_ID, PROPERTY_ID, ("object_data", 55, "byte_array")]),
        106: ("set_pointer_value_from_JSON_data_change_request", [OBJECT_ID, PROPERTY_ID, ("object_data", 55, "string")]),
        # Operation invocation and composite requests.
        39: ("invoke_operation_request", [OBJECT_ID, ("operation_id", 81, "int32"), ("arguments", 37, "many:protocol_value:argument:shared")]),
        90: ("sync_invoke_operation_request", [OBJECT_ID, ("operation_id", 81, "int32"), ("arguments", 37, "many:protocol_value:argument:shared")]),
        95: ("composite_request", [("requests", 78, "many:object:request:shared")]),
        # Protocol values.
        19: ("null_protocol_value", []),
        30: ("void_protocol_value", []),
        24: ("bool_protocol_value", [("value", 22, "bool")]),
        41: ("byte_protocol_value", [("value", 39, "int32")]),
        96: ("int16_protocol_value", [("value", 79, "int32")]),
        88: ("int32_protocol_value", [("value", 75, "int32")]),
        48: ("int64_protocol_value", [("value", 46, "int64")]),
        40: ("float_protocol_value", [("value", 38, "float")]),
        76: ("double_protocol_value", [("value", 66, "double")]),
        44: ("string_protocol_value", [("value", 41, "string")]),
        32: ("UUID_protocol_value", [("value", 32, "uuid")]),
        21: ("enum_value_protocol_value", [("enum_name", 19, "string"), ("enum_value_id", 20, "int32")]),
        81: ("pointer_protocol_value", [("pointer_id", 70, "int32")]),
        36: ("object_protocol_value", [("object_data", 35, "byte_array")]),
        52: ("list_protocol_value", [("values", 49, "many:protocol_value:value:shared")]),
        17: ("bool_array_protocol_value", [("value", 18, "bool_array")]),
        91: ("int16_array_protocol_value", [("value", 76, "int16_array")]),
        25: ("int32_array_protocol_value", [("value", 23, "int32_array")]),
        68: ("int64_array_protocol_value", [("value", 58, "int64_array")]),
        33: ("float_array_protocol_value", [("value", 33, "float_array")]),
        31: ("double_array_protocol_value", [("value", 31, "double_array")]),
        97: ("string_array_protocol_value", [("value", 80, "string_array")]),
        72: ("byte_array_protocol_value", [("value", 62, "byte_array")]),
        # Login, users and client-side events.
        79: ("login_request", [("user_name", 67, "string"), ("password", 68, "string"), ("response_queue_capacity_semaphore_name", 105, "string")]),
        26: (
            "login_succeeded_response",
            [
                ("document_data", 24, "byte_array"),
                ("actual_user_name", 25, "string"),
                ("user_id", 26, "int32"),
                ("client_id_bit_count", 85, "int32"),
                ("users", 27, "many:user_info:user:shared"),
                ("request_queue_capacity_semaphore_name", 101, "string"),
            ],
        ),
        121: ("login_refused_response", [("reason", 106, "string")]),
        16: ("user_info", [("user_name", 16, "string"), ("user_id", 17, "int32")]),
        23: ("error_value", []),
        75: ("user_added_event", [("user_info", 65, "one:user_info:user_info:strong")]),
        80: ("user_removed_event", [("user_id", 69, "int32")]),
    }
)

# Abstract classes: id -> (key, superclass key).
ABSTRACT = {
    28: ("request", "object"),
    101: ("object_change_request", "request"),
    77: ("property_value_change_request", "object_change_request"),
    63: ("attribute_value_change_request", "property_value_change_request"),
    83: ("set_pointer_value_change_request", "property_value_change_request"),
    100: ("one_to_many_relationship_change_request", "object_change_request"),
    86: ("insert_item_change_request", "one_to_many_relationship_change_request"),
    102: ("client_side_request", "request"),
    103: ("server_side_request", "request"),
    20: ("protocol_value", "object"),
    120: ("login_response", "object"),
}

POOLED = {"bool_protocol_value", "double_protocol_value", "double_value_change_request",
          "sync_double_value_change_request", "invoke_operation_request", "sync_invoke_operation_request"}
NEW_INSTANCE = {"null_protocol_value": "bind", "void_protocol_value": "bind", "error_value": "bind",
                "list_protocol_value": "create", "composite_request": "create"}
INT32_FULL = (-(2**31), 2**31 - 1)
INT64_FULL = (-(2**63), 2**63 - 1)


def kind_of(m):
    if isinstance(m, Relationship):
        return f"{m.cardinality}:{m.target.resolved.key}:{m.singular}:{m.reference}"
    return m.kind


class ProtocolSchemaTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.schema = load([str(SCHEMA_DIR / "ostrel_protocol")])
        cls.module = cls.schema.modules["ostrel_protocol"]
        cls.by_id = {c.id: c for c in cls.module.classes}

    def test_module(self):
        self.assertEqual(self.module.model, "protocol")
        self.assertEqual(self.module.namespace, "ostrel::protocol")
        self.assertEqual([u for u, _ in self.module.uses], ["core"])
        self.assertEqual(len(self.module.classes), 89)
        self.assertEqual(set(self.by_id), set(RECORDS) | set(ABSTRACT))

    def test_registration_order(self):
        keys = [c.key for c in self.module.classes]
        positions = {
            1: "bool_protocol_value",
            2: "login_response",
            3: "sync_set_pointer_value_to_null_change_request",
            41: "invoke_operation_request",
            55: "user_info",
            68: "request",
            89: "set_pointer_value_from_data_change_request",
        }
        self.assertEqual({n: keys[n - 1] for n in positions}, positions)

    def test_class_ids_leave_the_stated_gaps(self):
        for cid in (45, 46, 60, 65, 71, 74, 99, 104, 105, *range(110, 118)):
            self.assertNotIn(cid, self.by_id)
        self.assertEqual(self.by_id[16].key, "user_info")
        self.assertEqual(self.by_id[121].key, "login_refused_response")
        self.assertEqual(min(self.by_id), 16)
        self.assertEqual(max(self.by_id), 121)

    def test_records_in_wire_order(self):
        for cid, (key, members) in RECORDS.items():
            with self.subTest(cls=key):
                cls = self.by_id[cid]
                self.assertEqual(cls.key, key)
                self.assertFalse(cls.abstract)
                props = cls.properties()
                self.assertEqual((props[0].key, props[0].id, props[0].optional), ("managed_object_ID", 14, True))
                self.assertEqual([(m.key, m.id, kind_of(m)) for m in props[1:]], members)

    def test_abstract_classes(self):
        for cid, (key, superclass) in ABSTRACT.items():
            with self.subTest(cls=key):
                cls = self.by_id[cid]
                self.assertEqual((cls.key, cls.abstract, cls.create), (key, True, "none"))
                self.assertEqual(cls.superclass.key, superclass)

    def test_sync_variants_derive_from_their_plain_class(self):
        for _, plain, _, sync, _ in ATTRIBUTE_CHANGES:
            self.assertEqual(self.schema.find_class(f"ostrel_protocol.{sync}").superclass.key, plain)
        chain = [c.key for c in self.schema.find_class("ostrel_protocol.sync_int64_value_change_request").chain()]
        self.assertEqual(
            chain,
            ["object", "request", "object_change_request", "property_value_change_request",
             "attribute_value_change_request", "int64_value_change_request", "sync_int64_value_change_request"],
        )

    def test_member_settings(self):
        for cls in self.module.classes:
            for m in cls.members:
                with self.subTest(cls=cls.key, member=m.key):
                    self.assertFalse(m.optional)
                    if isinstance(m, Relationship):
                        self.assertEqual(m.applied, m.cardinality == "many")
                        self.assertFalse(m.null_allowed)
                        continue
                    self.assertIsInstance(m, Attribute)
                    self.assertTrue(m.fixed)
                    narrow = {("byte_protocol_value", "value"): (8, (-128, 127)),
                              ("int16_protocol_value", "value"): (16, (-32768, 32767))}.get((cls.key, m.key))
                    if m.kind == "int32":
                        bits, bounds = narrow or (32, INT32_FULL)
                        self.assertEqual((m.bits, (m.minimum, m.maximum), m.default), (bits, bounds, None))
                    elif m.kind == "int64":
                        self.assertEqual(((m.minimum, m.maximum), m.default), (INT64_FULL, None))
                    elif m.kind == "string":
                        self.assertEqual(m.default, "")
                    elif m.kind == "bool":
                        self.assertIs(m.default, False)
                    else:
                        self.assertEqual((m.default, m.minimum, m.maximum), (None, None, None))

    def test_class_settings(self):
        for cls in self.module.classes:
            with self.subTest(cls=cls.key):
                self.assertEqual(cls.pool, cls.key in POOLED)
                self.assertEqual(cls.new_instance, NEW_INSTANCE.get(cls.key))
                self.assertEqual(cls.sync, cls.key.startswith("sync_"))
                if cls.sync:
                    self.assertEqual(cls.engine, "generated")
                    continue
                self.assertEqual(cls.engine, "handwritten")
                is_value = any(c.key == "protocol_value" for c in cls.chain())
                folder = "values" if is_value else "requests"
                name = "".join(w if w.isupper() else w[:1].upper() + w[1:] for w in cls.key.split("_"))
                self.assertEqual(cls.engine_header, f"ostrel/protocol/{folder}/{name}.h")
        self.assertEqual(self.schema.find_class("ostrel_protocol.UUID_protocol_value").engine_header,
                         "ostrel/protocol/values/UUIDProtocolValue.h")


if __name__ == "__main__":
    unittest.main()
