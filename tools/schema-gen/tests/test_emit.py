import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

from schema import SchemaError
from schema import emit
from schema.emit import kinds, names
from schema.peer import to_peer_side

from .support import SCHEMA_DIR, TOOL, load_texts

SCHEMAGEN = str(TOOL / "schemagen.py")

HEAD = "module demo model=demo namespace=demo::model\n"


def run(*args):
    return subprocess.run([sys.executable, SCHEMAGEN, *args], cwd=TOOL, capture_output=True, text=True, timeout=60)


def generated(text: str, module: str = "demo") -> dict[str, str]:
    """The generated files of a module written as one schema file."""
    schema, errors = load_texts({"demo.schema": text})
    assert schema is not None, errors
    p = emit.plan(schema, module)
    return emit.render(schema, p)


def refusals(text: str) -> list[str]:
    schema, errors = load_texts({"demo.schema": text})
    assert schema is not None, errors
    try:
        emit.plan(schema, "demo")
    except SchemaError as e:
        return [str(d)[str(d).index("demo.schema"):] for d in e.diagnostics]
    return []


class NamesTest(unittest.TestCase):
    def test_class_names_follow_the_keys(self):
        cases = {
            "UUID_protocol_value": "UUIDProtocolValue",
            "insert_item_from_JSON_data_change_request": "InsertItemFromJSONDataChangeRequest",
            "sync_int32_value_change_request": "SyncInt32ValueChangeRequest",
            "relative_2s_compliment": "Relative2sCompliment",
            "Kasier3": "Kasier3",
            "OS16X": "OS16X",
            "zorva_core_enums": "ZorvaCoreEnums",
        }
        for key, name in cases.items():
            self.assertEqual(names.camel(key), name, key)

    def test_value_accessors_avoid_keywords_and_the_runtime(self):
        self.assertEqual(names.enum_value_accessor("default"), "default_")
        self.assertEqual(names.enum_value_accessor("int"), "int_")
        self.assertEqual(names.enum_value_accessor("getName"), "getName_")
        self.assertEqual(names.enum_value_accessor("Kasier3"), "Kasier3")

    def test_literals(self):
        self.assertEqual(kinds.int_literal(-(2**31), 32), "(-2147483647 - 1)")
        self.assertEqual(kinds.int_literal(-(2**63), 64), "(-9223372036854775807LL - 1)")
        self.assertEqual(kinds.int_literal(127, 32), "127")
        self.assertEqual(kinds.real_literal(0.5, True), "0.5f")
        self.assertEqual(kinds.real_literal(-96, False), "-96.0")
        self.assertEqual(kinds.real_literal(1e-30, True), "1e-30f")
        self.assertEqual(kinds.string_literal('a "b" \\ é'), '"a \\"b\\" \\\\ \\303\\251"')


class GeneratedCodeTest(unittest.TestCase):
    def test_runtime_operations_are_not_hidden(self):
        files = generated(
            HEAD
            + "class thing 16\n"
            + "  attr object_id 16 int32\n  attr type 17 int32\n  attr level 18 int32 bits=8 min=-5 max=5\n"
            + "  rel properties 19 many target=thing singular=property ref=shared applied\n"
            + "  rel parent 20 one target=thing ref=weak null_allowed\nend\n"
        )
        base = files["demo/ThingBase.h"]
        for declared in (
            "int32_t getObjectIdAttribute() const",
            "void setObjectIdAttributeRaw(int32_t value)",
            "int32_t getTypeAttribute() const",
            "int8_t mLevel = 0;",
            "mLevel = static_cast<int8_t>(value);",
            "getPropertyItemCount() const",
            "getPropertyItem(uint64_t index) const",
            "virtual void removeAllPropertiesItems();",
            "::demo::model::Thing* getParentTarget() const;",
        ):
            self.assertIn(declared, base)
        self.assertNotIn("getObjectId()", base)

    def test_an_abstract_class_below_a_concrete_one_answers_abstract(self):
        files = generated(
            HEAD
            + "class top 16\nend\n"
            + "class below 17 : top abstract create=inherit engine=none\nend\n"
        )
        source = files["demo/BelowClass.cpp"]
        self.assertIn("bool BelowClass::isAbstract() const { return true; }", source)
        self.assertNotIn("createInstance", files["demo/BelowClass.h"])
        self.assertNotIn("demo/Below.h", files)

    def test_a_concrete_class_can_make_its_superclass(self):
        files = generated(
            HEAD
            + "class top 16\nend\n"
            + "class made_as_top 17 : top create=inherit\nend\n"
        )
        source = files["demo/MadeAsTopClass.cpp"]
        self.assertIn("bool MadeAsTopClass::isAbstract() const { return false; }", source)
        self.assertNotIn("createInstance", files["demo/MadeAsTopClass.h"])
        self.assertNotIn("createInstance", source)
        self.assertIn("demo/MadeAsTop.h", files, "its engine class is the base of its subclasses'")

    def test_enumerations_without_a_default_take_their_first_value(self):
        files = generated(
            HEAD
            + "enum shade 900\n  dark 3\n  default -1\nend\n"
            + "class thing 16\n  attr a 16 enum=shade default=none\n  attr b 17 enum=shade default=default\nend\n"
        )
        source = files["demo/ThingClass.cpp"]
        self.assertIn("findValueDefinitionById(-1)", source)
        self.assertEqual(source.count("getDefaultValue() const"), 1, "only b names a default")
        self.assertIn("static Shade* default_();", files["demo/Shade.h"])
        enums = files["demo/DemoEnums.cpp"]
        self.assertLess(enums.index("addValue(Shade::dark())"), enums.index("addValue(Shade::default_())"))

    def test_string_lengths_and_item_counts_are_stored_when_given(self):
        files = generated(
            HEAD
            + "class thing 16\n"
            + '  attr name 16 string default="new" min_length=1 max_length=8\n'
            + "  attr note 17 string max_length=0\n"
            + "  attr free 18 string\n"
            + "  rel items 19 many target=thing singular=item ref=shared min_count=2 max_count=3\n"
            + "  rel some 20 many target=thing singular=some ref=weak min_count=1\n"
            + "  rel any 21 many target=thing singular=any ref=weak\n"
            + "end\n"
        )
        source = files["demo/ThingClass.cpp"]

        def body(nested):
            start = source.index(f"ThingClass::{nested}::{nested}()")
            return source[start : source.index("}", start)]

        name = body("NameAttributeDefinition")
        self.assertIn("mMinimumLength = 1;", name)
        self.assertIn("mMaximumLength = 8;", name)
        note = body("NoteAttributeDefinition")
        self.assertIn("mMaximumLength = 0;", note)
        self.assertNotIn("mMinimumLength", note)
        self.assertNotIn("Length", body("FreeAttributeDefinition"))
        items = body("ItemsRelationshipDefinition")
        for line in ("mMinimumCount = 2;", "mMaximumCount = 3;", "mHasMaximumCount = true;"):
            self.assertIn(line, items)
        some = body("SomeRelationshipDefinition")
        self.assertIn("mMinimumCount = 1;", some)
        self.assertNotIn("mHasMaximumCount", some)
        self.assertNotIn("Count", body("AnyRelationshipDefinition"))

    def test_the_banner_names_the_definition_and_narrow_fields_store_one_way(self):
        files = generated(
            HEAD
            + "class thing 16\n"
            + "  attr level 16 int32 bits=16 min=-5 max=5 reported applied\nend\n"
        )
        self.assertTrue(files["demo/ThingBase.h"].startswith(
            "// Generated by the model code generator from demo.schema:2; do not edit.\n"))
        self.assertTrue(files["demo/DemoModule.h"].startswith(
            "// Generated by the model code generator from demo.schema:1; do not edit.\n"))
        stores = files["demo/ThingClass.cpp"].count("static_cast<int16_t>(value)")
        stores += files["demo/ThingBase.h"].count("static_cast<int16_t>(value)")
        # setRaw, setAndRecord, setLevelRaw and applyLevel: each narrows.
        self.assertEqual(stores, 5, files["demo/ThingClass.cpp"])

    def test_real_applies_compare_ordered_and_the_others_by_inequality(self):
        files = generated(
            HEAD
            + "class thing 16\n"
            + "  attr gain 16 double applied\n"
            + "  attr trim 17 float applied forward_apply\n"
            + "  attr curve 18 float_array applied\n"
            + "  attr count 19 int32 applied\n"
            + "  attr steps 20 int32 applied forward_apply\n"
            + "  attr level 21 double reported\nend\n"
        )
        source = files["demo/ThingClass.cpp"]
        self.assertIn('#include "ostrel/core/objects/OrderedCompare.h"', source)
        for test in ("if (::ostrel::core::differsOrdered(mGain, value))",
                     "if (!::ostrel::core::differsOrdered(mTrim, value))",
                     "if (::ostrel::core::differsOrdered(mCurve, value))",
                     "if (mCount != value)",
                     "if (mSteps == value)"):
            self.assertIn(test, source)
        self.assertEqual(source.count("differsOrdered"), 3, "only in the applies")
        plain = generated(HEAD + "class thing 16\n  attr level 16 double reported\n  attr count 17 int32 applied\nend\n")
        self.assertNotIn("OrderedCompare", plain["demo/ThingClass.cpp"], "no real apply, no include")

    def test_a_forwarded_attribute_names_its_message_id_beside_its_apply(self):
        files = generated(
            HEAD
            + "class thing 16\n"
            + "  attr trim 17 float applied forward_apply\n"
            + "  attr object_id 18 int32 applied forward_apply\n"
            + "  attr count 19 int32 applied\nend\n"
        )
        header = files["demo/ThingBase.h"]
        self.assertIn('#include "ostrel/core/seams/NodeMessages.h"', header)
        constant = "static constexpr int32_t kForwardedTrim = ::ostrel::core::forwardedValueMessageId(17);\n"
        # the constant stands right before the apply it posts from
        self.assertIn(constant + "    // A change from the user interface: stores the value when it differs.\n"
                      "    virtual void applyTrim(float value);", header)
        self.assertIn("kForwardedObjectIdAttribute = ::ostrel::core::forwardedValueMessageId(18);", header,
                      "the accessor stem, suffix and all")
        self.assertNotIn("kForwardedCount", header, "an apply that is not forwarded has none")
        source = files["demo/ThingClass.cpp"]
        self.assertIn("::ostrel::core::postNodeMessage(this, kForwardedTrim, ", source)
        self.assertNotIn("forwardedValueMessageId", source, "the apply posts the named constant")
        plain = generated(HEAD + "class thing 16\n  attr count 17 int32 applied\nend\n")
        self.assertNotIn("NodeMessages.h", plain["demo/ThingBase.h"], "nothing forwarded, no include")

    def test_byte_arrays_travel_in_the_links_byte_box(self):
        files = generated(
            "module demo model=demo namespace=demo::model handwritten=demo/hw\n"
            + "class thing 16 engine=handwritten\n"
            + "  op told 17 from_engine\n    param data byte_array\n  end\n"
            + "  op tell 18 to_engine\n    param data byte_array\n  end\nend\n"
        )
        source = files["demo/ThingClass.cpp"]
        self.assertIn("arguments.emplace_back(::ostrel::core::boxByteArray(data));", source)
        self.assertIn("->tell(::ostrel::core::byteArrayArgument(this, arguments, 0));", source)
        self.assertIn("virtual void tell(const std::vector<int8_t>& data) = 0;", files["demo/ThingBase.h"])

    def test_a_sync_class_answers_is_sync_from_its_data_class(self):
        files = generated(
            "module demo model=demo namespace=demo::model handwritten=demo/hw\n"
            + "class request 16 engine=handwritten\nend\n"
            + "class sync_request 17 : request sync\nend\n"
        )
        self.assertIn("bool isSync() const override { return true; }", files["demo/SyncRequestBase.h"])
        self.assertNotIn("isSync", files["demo/RequestBase.h"])
        self.assertIn('#include "demo/hw/Request.h"', files["demo/SyncRequestBase.h"])
        self.assertIn("class SyncRequest : public ::demo::model::SyncRequestBase {};", files["demo/SyncRequest.h"])

    def test_a_concrete_class_below_a_hand_written_one_guards_its_creation(self):
        files = generated(
            "module demo model=demo namespace=demo::model handwritten=demo/hw\n"
            + "class spine 16 abstract engine=handwritten\nend\n"
            + "class leaf 17 : spine\nend\n"
            + "class plain 18\nend\n"
        )
        leaf = files["demo/LeafClass.cpp"]
        self.assertIn("if constexpr (std::is_abstract_v<E>)", leaf)
        self.assertIn("throw ::ostrel::core::CannotReadAbstractObjectException(cls);", leaf)
        self.assertIn("LeafClass::createInstance() { return newLeaf<::demo::model::Leaf>(this); }", leaf)
        self.assertIn("PlainClass::createInstance() { return ::ostrel::core::ModelObject::make<::demo::model::Plain>(); }",
                      files["demo/PlainClass.cpp"])


class PeerSideTest(unittest.TestCase):
    BASE = """module base model=demo namespace=demo::base handwritten=demo/hw
class thing 16 engine=handwritten
  attr level 16 int32 min=0 max=9
  attr gain 17 double applied forward_apply
  rel parts 18 many target=thing singular=part ref=strong
  op reset 19 to_engine
    param hard bool
  end
  op told 20 from_engine
end
"""
    TOP = """module top model=demo namespace=demo::top
uses base
class leaf 30 : base.thing new_instance
end
"""

    def peer_files(self, module):
        schema, errors = load_texts({"base.schema": self.BASE, "top.schema": self.TOP})
        self.assertIsNone(errors or None, errors)
        to_peer_side(schema, "peer::ns")
        return emit.render(schema, emit.plan(schema, module))

    def test_the_peer_side_holds_the_same_members_in_its_own_namespace(self):
        files = self.peer_files("base")
        self.assertIn("peer/ns/base/ThingBase.h", files)
        self.assertIn("peer/ns/base/Thing.h", files, "the engine class is generated")
        base = files["peer/ns/base/ThingBase.h"]
        self.assertIn("namespace peer::ns::demo::base {", base)
        self.assertNotIn("demo/hw", "".join(files.values()))
        # Every member accepts changes from the link; the fixed ones too.
        for declared in ("virtual void applyLevel(int32_t value);", "virtual void applyGain(double value);",
                         "virtual void insertPart(", "virtual void reset(bool) {}", "virtual void told();"):
            self.assertIn(declared, base)
        source = files["peer/ns/base/ThingClass.cpp"]
        self.assertNotIn("postNodeMessage", source, "a forwarded apply only stores")
        self.assertIn('"level", 16, false', source, "keys and ids as on the engine side")

    def test_a_used_module_is_reached_on_its_peer_side(self):
        files = self.peer_files("top")
        leaf = files["peer/ns/top/LeafBase.h"]
        self.assertIn('#include "peer/ns/base/Thing.h"', leaf)
        self.assertIn("class LeafBase : public ::peer::ns::demo::base::Thing {", leaf)
        self.assertNotIn("is_abstract", files["peer/ns/top/LeafClass.cpp"], "no hand-written class above")

    def test_outputs_lists_what_generate_writes_for_the_peer(self):
        with tempfile.TemporaryDirectory() as tmp:
            r = run("generate", "--module", "zorva_core_enums", "--peer", "standin", "--out", tmp, str(SCHEMA_DIR))
            self.assertEqual(r.returncode, 0, r.stderr)
            written = sorted(str(p.relative_to(tmp)) for p in Path(tmp).rglob("*") if p.is_file())
        listed = run("outputs", "--module", "zorva_core_enums", "--peer", "standin", str(SCHEMA_DIR))
        self.assertEqual(sorted(listed.stdout.split()), written)
        self.assertIn("standin/zorva_core_enums/DeviceType.h", written)
        self.assertEqual(run("outputs", "--module", "zorva_core_enums", "--peer", "not a namespace",
                             str(SCHEMA_DIR)).returncode, 2)


class OwnNameTest(unittest.TestCase):
    def test_a_class_can_carry_a_cpp_name_apart_from_its_key(self):
        text = HEAD.replace("\n", " handwritten=engine/demo\n") + "class wire_named_thing 16 engine=handwritten name=PlainThing\nend\n"
        files = generated(text)
        self.assertIn("demo/PlainThingBase.h", files)
        self.assertIn("demo/PlainThingClass.h", files)
        self.assertFalse(any("WireNamedThing" in f or "WireNamedThing" in body for f, body in files.items()))
        self.assertIn('#include "engine/demo/PlainThing.h"', files["demo/PlainThingClass.cpp"])
        self.assertTrue(any("getPlainThingClass()" in body for body in files.values()))
        # The key still names the class on the link.
        self.assertTrue(any('"wire_named_thing"' in body for body in files.values()))

    def test_a_cpp_name_is_refused_when_it_is_no_class_name_or_clashes(self):
        schema, errors = load_texts({"demo.schema": HEAD + "class thing 16 name=lower_case\nend\n"})
        self.assertIsNone(schema)
        self.assertRegex(errors[0], r"demo\.schema:2: .*bad C\+\+ name 'lower_case'")
        messages = refusals(HEAD + "class one 16 name=Two\nend\nclass two 17\nend\n")
        self.assertTrue(messages[0].startswith("demo.schema:4: the definition class of 'two' is named TwoClass"), messages)


class RefusalsTest(unittest.TestCase):
    def test_handlers_need_a_hand_written_engine_class(self):
        messages = refusals(HEAD + "class thing 16\n  op ping 17 to_engine\nend\n")
        self.assertEqual(len(messages), 1, messages)
        self.assertTrue(messages[0].startswith("demo.schema:2: class 'thing' has operations to the engine"), messages)
        self.assertEqual(refusals(HEAD + "class thing 16\n  op ping 17 from_engine\nend\n"), [])

    def test_two_entities_with_one_name_are_refused(self):
        messages = refusals(HEAD + "enum colour 900\n  red 0\nend\nclass colour_definition 16\nend\n")
        self.assertEqual(len(messages), 1, messages)
        self.assertTrue(messages[0].startswith("demo.schema:2: the definition class of enumeration 'colour' is named "
                                               "ColourDefinition, like the engine class of 'colour_definition'"), messages)
        self.assertTrue(messages[0].endswith("demo.schema:5)"), messages)


class CommandLineTest(unittest.TestCase):
    def test_generate_writes_what_outputs_lists(self):
        with tempfile.TemporaryDirectory() as tmp:
            r = run("generate", "--module", "ostrel_protocol", "--out", tmp, str(SCHEMA_DIR))
            self.assertEqual(r.returncode, 0, r.stderr)
            written = sorted(str(p.relative_to(tmp)) for p in Path(tmp).rglob("*") if p.is_file())
        listed = run("outputs", "--module", "ostrel_protocol", str(SCHEMA_DIR))
        self.assertEqual(listed.returncode, 0, listed.stderr)
        self.assertEqual(sorted(listed.stdout.split()), written)
        self.assertIn("ostrel_protocol/OstrelProtocolModule.h", written)
        self.assertIn("ostrel_protocol/UUIDProtocolValueBase.h", written)

    def test_generate_refuses_a_broken_schema_naming_file_and_line(self):
        with tempfile.TemporaryDirectory() as tmp:
            broken = Path(tmp, "broken.schema")
            broken.write_text(HEAD + "enum shade 900\n  dark 1\n  light 1\nend\n", encoding="utf-8")
            r = run("generate", "--module", "demo", "--out", tmp, str(broken))
            self.assertEqual(r.returncode, 1)
            self.assertIn(f"{broken}:4: duplicate value id 1 in enumeration 'shade'", r.stderr)
            self.assertFalse(Path(tmp, "demo").exists(), "nothing is written")
            # The file list is still known, so that the build can report the fault.
            listed = run("outputs", "--module", "demo", str(broken))
            self.assertEqual(listed.returncode, 0)
            self.assertIn("demo/Shade.h", listed.stdout.split())

    def test_generate_names_an_unknown_module(self):
        r = run("generate", "--module", "nothing", "--out", "/nonexistent", str(SCHEMA_DIR))
        self.assertEqual(r.returncode, 1)
        self.assertIn("no module 'nothing'", r.stderr)

    def test_facts_state_the_schema(self):
        with tempfile.TemporaryDirectory() as tmp:
            out = Path(tmp, "facts.h")
            r = run("facts", "--module", "zorva_core_enums", "--out", str(out), str(SCHEMA_DIR))
            self.assertEqual(r.returncode, 0, r.stderr)
            text = out.read_text(encoding="utf-8")
        self.assertIn('{"zorva_core_enums.device_type", "device_type", 944, {', text)
        self.assertIn("::zrv::core_enums::DeviceType::audio_to_note()", text)


if __name__ == "__main__":
    unittest.main()
