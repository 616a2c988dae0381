"""Validation rules that need several modules or levels to show."""

import unittest

from .support import errors, load_texts

A = """module a model=m namespace=t::a
class root 16
  rel part 16 one target=object ref=strong
end
class piece 17
end
class small_piece 18 : piece
end
"""
B = """module b model=m namespace=t::b
uses a
class middle 20 : a.root
  redefine rel part 16 one target=a.piece ref=strong
end
"""


class ValidatorTest(unittest.TestCase):
    def test_modules_reach_what_their_used_modules_use(self):
        c = """module c model=m namespace=t::c
uses b
class leaf 30 : a.root
end
"""
        schema, diags = load_texts({"a.schema": A, "b.schema": B, "c.schema": c})
        self.assertEqual(diags, [])
        self.assertEqual([x.key for x in schema.find_class("c.leaf").chain()], ["object", "root", "leaf"])

    def test_a_redefinition_is_compared_with_the_nearest_one(self):
        c = """module c model=m namespace=t::c
uses b
class narrower 30 : b.middle
  redefine rel part 16 one target=a.small_piece ref=strong optional
end
class wider 31 : b.middle
  redefine rel part 16 one target=object ref=strong
end
"""
        found = errors({"a.schema": A, "b.schema": B, "c.schema": c})
        self.assertEqual(len(found), 1, found)
        self.assertRegex(found[0], r"^c\.schema:7: .*target 'core\.object' is not a subclass of the inherited target 'a\.piece'")

    def test_wire_order_follows_the_chain_with_redefinitions_in_place(self):
        c = """module c model=m namespace=t::c
uses b
class leaf 30 : b.middle
  attr first 17 int32
  redefine rel part 16 one target=a.small_piece ref=strong
  attr second 18 int32
end
"""
        schema, diags = load_texts({"a.schema": A, "b.schema": B, "c.schema": c})
        self.assertEqual(diags, [])
        props = schema.find_class("c.leaf").properties()
        self.assertEqual([(m.key, m.owner.key) for m in props],
                         [("managed_object_ID", "object"), ("part", "leaf"), ("first", "leaf"), ("second", "leaf")])

    def test_an_own_class_comes_before_the_runtime_classes(self):
        text = """module a model=m namespace=t::a
class object 16
end
class thing 17 : object
end
"""
        schema, diags = load_texts({"a.schema": text})
        self.assertEqual(diags, [])
        self.assertEqual(schema.find_class("a.thing").superclass.qualified_name, "a.object")

    def test_hand_written_headers_follow_the_module_folder(self):
        head = """module m model=m namespace=t::m handwritten=engine/model/m
class plain 16 engine=handwritten
end
class below 17 engine=handwritten:"sub/deeper"
end
"""
        schema, diags = load_texts({"m.schema": head})
        self.assertEqual(diags, [])
        self.assertEqual(schema.find_class("m.plain").engine_header, "engine/model/m/Plain.h")
        self.assertEqual(schema.find_class("m.below").engine_header, "engine/model/m/sub/deeper/Below.h")
        # The folder set on the head line serves the classes of other files.
        other = "module m\nclass elsewhere 18 engine=handwritten\nend\n"
        schema, diags = load_texts({"m.schema": head, "n.schema": other})
        self.assertEqual(diags, [])
        self.assertEqual(schema.find_class("m.elsewhere").engine_header, "engine/model/m/Elsewhere.h")
        # Without a module folder a class names its own, from the root.
        lone = """module m model=m namespace=t::m
class own 16 engine=handwritten:"a/b"
end
class lost 17 engine=handwritten
end
"""
        schema, diags = load_texts({"m.schema": lone})
        self.assertEqual(len(diags), 1, diags)
        self.assertRegex(diags[0], r"^m\.schema:4: 'lost' has a hand-written engine class, but module 'm' names no folder")
        diags = errors({"m.schema": "module m model=m namespace=t::m\nclass own 16 engine=handwritten:\"a/b\"\nend\n"})
        self.assertEqual(diags, [])

    def test_without_an_order_block_the_head_file_comes_first(self):
        files = {
            "b_head.schema": "module m model=m namespace=t::m\nclass two 20\nend\nclass one 19\nend\n",
            "a_more.schema": "module m\nclass four 22\nend\n",
            "c_more.schema": "module m\nclass three 21\nend\n",
        }
        schema, diags = load_texts(files)
        self.assertEqual(diags, [])
        self.assertEqual([c.key for c in schema.modules["m"].classes], ["two", "one", "four", "three"])

    def test_options_continue_on_deeper_lines_and_faults_name_their_line(self):
        text = """module m model=m namespace=t::m
class thing 16
  attr level 16 int32
      min=0 max=9
      default=4 reported
  attr other 17 int32
  op ping 18 from_engine
    param a int32
  end
end
"""
        schema, diags = load_texts({"m.schema": text})
        self.assertEqual(diags, [])
        level = schema.find_class("m.thing").members[0]
        self.assertEqual((level.minimum, level.maximum, level.default, level.reported), (0, 9, 4, True))
        self.assertEqual([p.key for p in schema.find_class("m.thing").members[2].params], ["a"])
        found = errors({"m.schema": text.replace("default=4 reported", "default=4 reportd")})
        self.assertEqual(len(found), 1, found)
        self.assertRegex(found[0], r"^m\.schema:5: unknown flag 'reportd' for attr \(did you mean 'reported'\?\)")

    def test_unknown_names_get_the_nearest_known_one(self):
        text = """module m model=m namespace=t::m
uses cor
class thing 16 : thng
  rel part 16 one target=thing ref=strong
  attr shade 17 enum=colur default=none
end
enum colour 900
  red 0
end
"""
        found = errors({"m.schema": text})
        self.assertEqual(len(found), 3, found)
        self.assertIn("m.schema:2: unknown module 'cor' (not among the schema files read) (did you mean 'core'?)", found)
        self.assertIn("m.schema:3: unknown class 'thng' (did you mean 'thing'?)", found)
        self.assertIn("m.schema:5: unknown enumeration 'colur' (did you mean 'colour'?)", found)


if __name__ == "__main__":
    unittest.main()
