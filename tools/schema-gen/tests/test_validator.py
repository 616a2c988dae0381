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


if __name__ == "__main__":
    unittest.main()
